/*
 * Streams one XML part out of a zip package: libxml2 pulls bytes through ZipRead as its reader
 * moves on. OpenPackage gives the archive, the constructor opens the part and a reader on it, and
 * Advance then steps through nodes that Is and Attribute examine and Skip passes over. Advance
 * returns false both at the end and on an error, so CheckErrors has to follow the loop to tell the
 * two apart.
 */
#include "app/sheet/zipxmlreader.h"

#include "app/sheet/uspreadsheet.h"

#include <mutex>

namespace kv::sheet {

namespace {

int ZipRead(void* context, char* buffer, int len)
{
    const zip_int64_t n = zip_fread(static_cast<zip_file_t*>(context), buffer, zip_uint64_t(len));
    // To libxml2 zero bytes mean the end of the data and -1 a failed read, so a broken entry does
    // not pass for a short one.
    return n < 0 ? -1 : int(n);
}

// Leaves the zip file open: the destructor and the constructor's failure path close it, and
// closing it here too would free it twice.
int ZipClose(void*)
{
    return 0;
}

// Keeps libxml2's first complaint for the exception instead of printing it.
void OnXmlError(void* arg, const char* msg, xmlParserSeverities severity, xmlTextReaderLocatorPtr)
{
    auto* first = static_cast<std::string*>(arg);
    if (severity >= XML_PARSER_SEVERITY_ERROR && first->empty() && msg)
        *first = msg;
}

const xmlChar* X(const char* s)
{
    return reinterpret_cast<const xmlChar*>(s);
}

} // namespace

zip_t* OpenPackage(const std::string& path)
{
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!za)
        throw ESpreadSheetError("the file is not a readable zip package");
    return za;
}

TZipXmlReader::TZipXmlReader(zip_t* archive, const std::string& part) : m_part(part)
{
    // libxml2 sets up its shared tables once, before any reader may run in another thread.
    static std::once_flag xmlReady;
    std::call_once(xmlReady, [] { xmlInitParser(); });
    m_file = zip_fopen(archive, part.c_str(), 0);
    if (!m_file)
        throw ESpreadSheetError("the package has no " + part);
    m_reader = xmlReaderForIO(&ZipRead, &ZipClose, m_file, part.c_str(), nullptr,
                              XML_PARSE_NONET | XML_PARSE_HUGE);
    if (!m_reader) {
        // The destructor does not run when the constructor throws, so the file is closed by hand.
        zip_fclose(m_file);
        throw ESpreadSheetError("libxml2 cannot read " + part);
    }
    xmlTextReaderSetErrorHandler(m_reader, &OnXmlError, &m_error);
}

TZipXmlReader::~TZipXmlReader()
{
    xmlFreeTextReader(m_reader);
    zip_fclose(m_file);
}

void TZipXmlReader::CheckErrors() const
{
    if (!m_error.empty())
        throw ESpreadSheetError(m_part + ": " + m_error);
    if (xmlTextReaderReadState(m_reader) == XML_TEXTREADER_MODE_ERROR)
        throw ESpreadSheetError(m_part + " is not well-formed XML");
}

bool TZipXmlReader::Is(const char* ns, const char* local) const
{
    const xmlChar* name = xmlTextReaderConstLocalName(m_reader);
    if (!name || !xmlStrEqual(name, X(local)))
        return false;
    const xmlChar* uri = xmlTextReaderConstNamespaceUri(m_reader);
    return !ns || (uri && xmlStrEqual(uri, X(ns)));
}

std::string TZipXmlReader::Attribute(const char* ns, const char* local) const
{
    xmlChar* v = ns ? xmlTextReaderGetAttributeNs(m_reader, X(local), X(ns))
                    : xmlTextReaderGetAttribute(m_reader, X(local));
    if (!v)
        return {};
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
}

void TZipXmlReader::Skip()
{
    // An empty element has no content to pass, so the reader stays on it and the next Advance
    // reads on as usual.
    if (!xmlTextReaderIsEmptyElement(m_reader))
        m_standing = xmlTextReaderNext(m_reader) == 1;
}

bool TZipXmlReader::Advance()
{
    if (m_standing) {
        m_standing = false;
        return true;
    }
    return xmlTextReaderRead(m_reader) == 1;
}

} // namespace kv::sheet
