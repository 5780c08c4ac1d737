#pragma once

// Writes a compound file (OLE2, version 3, 512-byte sectors) holding one stream. Streams
// shorter than the 4096-byte mini-stream cut-off are padded with zeros up to it, so that every
// stream lies in regular sectors and no mini stream is needed.

#include <cstdint>
#include <string>
#include <vector>

namespace kv::sheet {

class TCompoundFileWriter {
public:
    // The whole file: header, stream sectors, allocation tables and directory.
    static std::vector<uint8_t> Build(const std::u16string& streamName, std::vector<uint8_t> stream);
};

} // namespace kv::sheet
