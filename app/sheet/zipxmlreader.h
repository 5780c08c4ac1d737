#pragma once

// One XML part of a zip package (ODS content, XLSX sheets and their relations) read as a
// stream through libxml2's reader, without unpacking the part into memory first.

#include <libxml/xmlreader.h>
#include <zip.h>

#include <string>

namespace kv::sheet {

class TZipXmlReader {
public:
    // `archive` stays open and owned by the caller. Throws ESpreadSheetError when the part is
    // missing or cannot be read.
    TZipXmlReader(zip_t* archive, const std::string& part);
    ~TZipXmlReader();
    TZipXmlReader(const TZipXmlReader&) = delete;
    TZipXmlReader& operator=(const TZipXmlReader&) = delete;

    xmlTextReaderPtr Reader() const { return m_reader; }
    // Throws ESpreadSheetError when libxml2 reported an error on the way.
    void CheckErrors() const;

    // Whether the current node is named `local` in namespace `ns` (any namespace when null).
    bool Is(const char* ns, const char* local) const;
    // An attribute of the current element; empty when absent. `ns` may be null.
    std::string Attribute(const char* ns, const char* local) const;

    // Passes over the current element with all it holds; the reader then already stands on
    // the node after it, which the next Advance hands out without reading on.
    void Skip();
    bool Advance();

private:
    zip_file_t* m_file = nullptr;
    xmlTextReaderPtr m_reader = nullptr;
    std::string m_part;
    std::string m_error;
    bool m_standing = false;
};

// Opens a zip package for reading; throws ESpreadSheetError.
zip_t* OpenPackage(const std::string& path);

} // namespace kv::sheet
