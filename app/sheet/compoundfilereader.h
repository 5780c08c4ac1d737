#pragma once

// Reads one stream out of a compound file (OLE2, versions 3 and 4), from regular sectors or
// the mini stream, every sector chain checked against the file's size and for loops.

#include <string>
#include <vector>

namespace kv::sheet {

class TCompoundFileReader {
public:
    // The first stream whose name is one of `names` (ASCII, matched case-insensitively);
    // throws ESpreadSheetError when the file is no compound file, is damaged, or holds none.
    static std::string ReadStream(const std::string& path, const std::vector<std::string>& names);
};

} // namespace kv::sheet
