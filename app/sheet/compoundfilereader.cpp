/*
 * Loads a whole compound file into memory and copies one stream out of it. The constructor works
 * in a fixed order because each part is found through the one before: header, allocation table,
 * directory, then the mini allocation table and mini stream. Stream() afterwards only searches the
 * directory and follows the chain of the entry it finds. Chain() is the common walker for all of
 * these except the allocation table itself, which has to be gathered sector by sector before any
 * chain can be followed.
 */
#include "app/sheet/compoundfilereader.h"

#include "app/sheet/uspreadsheet.h"

#include <QFile>

#include <cctype>
#include <cstdint>
#include <cstring>

namespace kv::sheet {

namespace {

// The highest number a real sector can have. Larger values are markers such as free or end of
// chain, so loops over chains stop on them.
constexpr uint32_t kMaxSector = 0xFFFFFFFA;

// Little-endian: the bytes D0 CF give 0xCFD0. The casts to uint8_t keep a signed char from
// spreading its sign bit. The range is not checked, so callers make sure that at + 1 lies inside
// the text.
uint16_t U16(const std::string& b, size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

uint32_t U32(const std::string& b, size_t at)
{
    return uint32_t(U16(b, at)) | uint32_t(U16(b, at + 2)) << 16;
}

[[noreturn]] void Damaged(const char* what)
{
    throw ESpreadSheetError(std::string("the compound file is damaged: ") + what);
}

class TCompoundFile {
public:
    explicit TCompoundFile(std::string bytes) : m_file(std::move(bytes))
    {
        static const char kSignature[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
        // 512 bytes cover every fixed header read below: the last of the 109 table entries starts
        // at 0x4C + 4 * 108 = 508 and ends at 512.
        if (m_file.size() < 512 || m_file.compare(0, 8, kSignature, 8) != 0)
            throw ESpreadSheetError("the file is not a compound file");
        const uint16_t shift = U16(m_file, 0x1E);
        if (shift != 9 && shift != 12)
            Damaged("sector size");
        m_sector = size_t(1) << shift;
        m_miniCutoff = U32(m_file, 0x38);
        // The allocation table's sectors: 109 in the header, the rest in the DIFAT chain.
        std::vector<uint32_t> fatSectors;
        const uint32_t fatCount = U32(m_file, 0x2C);
        for (size_t i = 0; i < 109 && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(U32(m_file, 0x4C + 4 * i));
        uint32_t difat = U32(m_file, 0x44);
        // The guard ends a DIFAT chain that runs in a circle: it cannot have more links than the
        // file has sectors.
        for (size_t guard = 0; fatSectors.size() < fatCount && difat <= kMaxSector; ++guard) {
            if (guard > SectorCount())
                Damaged("allocation table chain");
            const size_t at = Offset(difat);
            // The last four bytes of a DIFAT sector are the link to the next one, so a 512-byte
            // sector lists 127 table sectors, not 128.
            for (size_t i = 0; i + 1 < m_sector / 4 && fatSectors.size() < fatCount; ++i)
                fatSectors.push_back(U32(m_file, at + 4 * i));
            difat = U32(m_file, at + m_sector - 4);
        }
        // The sectors are joined in listed order, so m_fat[s] is the sector that follows sector s.
        for (const uint32_t s : fatSectors) {
            const size_t at = Offset(s);
            for (size_t i = 0; i < m_sector / 4; ++i)
                m_fat.push_back(U32(m_file, at + 4 * i));
        }
        // No length is known for this chain; size_t(-1) makes Chain() read to the end marker and
        // skip the length check.
        m_directory = Chain(U32(m_file, 0x30), m_fat, nullptr, m_sector, size_t(-1));
        const std::string miniFat = Chain(U32(m_file, 0x3C), m_fat, nullptr, m_sector, size_t(-1));
        for (size_t i = 0; i + 4 <= miniFat.size(); i += 4)
            m_miniFat.push_back(U32(miniFat, i));
        // The first entry must be complete, because its start and size are read next.
        if (m_directory.size() < 128)
            Damaged("directory");
        // The root entry's start and size describe the mini stream. An end marker with size 0
        // gives an empty one.
        m_ministream = Chain(U32(m_directory, 0x74), m_fat, nullptr, m_sector, size_t(U32(m_directory, 0x78)));
    }

    // Directory order decides which match is returned, not the order of the wanted names.
    std::string Stream(const std::vector<std::string>& names) const
    {
        for (size_t e = 0; e + 128 <= m_directory.size(); e += 128) {
            if (m_directory[e + 0x42] != 2)
                continue;                                // not a stream
            // The stored length counts bytes and includes the closing null, which the loop leaves
            // out: "Workbook" has length 18 and gives 8 characters. The cap of 64 is the size of
            // the name field. Only the low byte of each character is compared, enough for ASCII
            // names.
            const size_t length = std::min<size_t>(U16(m_directory, e + 0x40), 64);
            std::string name;
            for (size_t i = 0; i + 2 < length; i += 2)
                name += char(std::tolower(uint8_t(m_directory[e + i])));
            for (const std::string& wanted : names) {
                std::string lower;
                for (const char ch : wanted)
                    lower += char(std::tolower(uint8_t(ch)));
                if (name != lower)
                    continue;
                const uint32_t start = U32(m_directory, e + 0x74);
                const size_t size = U32(m_directory, e + 0x78);
                // Streams below the cutoff live in 64-byte units of the mini stream, with their
                // own table. At a cutoff of 4096, 4095 bytes are read there and 4096 bytes from
                // regular sectors.
                return size < m_miniCutoff ? Chain(start, m_miniFat, &m_ministream, 64, size)
                                           : Chain(start, m_fat, nullptr, m_sector, size);
            }
        }
        throw ESpreadSheetError("the compound file holds no workbook stream");
    }

private:
    size_t SectorCount() const { return m_file.size() / m_sector; }
    size_t Offset(uint32_t sector) const
    {
        // The header takes up the first sector's place, so with 512-byte sectors sector 0 starts
        // at 512.
        const size_t at = (size_t(sector) + 1) * m_sector;
        if (at + m_sector > m_file.size())
            Damaged("a sector past the end of the file");
        return at;
    }
    // The bytes of a sector chain (of the file, or of the mini stream when `mini` is given),
    // cut to `size`.
    std::string Chain(uint32_t start, const std::vector<uint32_t>& table, const std::string* mini, size_t unit,
                      size_t size) const
    {
        std::string out;
        size_t steps = 0;
        // The step to table[s] runs after the body, so the range check there protects it. More
        // steps than table entries means a loop. A size of 1000 takes two 512-byte sectors and is
        // cut from 1024 afterwards.
        for (uint32_t s = start; s <= kMaxSector && out.size() < size; s = table[s]) {
            if (s >= table.size() || ++steps > table.size())
                Damaged("a sector chain");
            if (mini) {
                if ((size_t(s) + 1) * unit > mini->size())
                    Damaged("a mini sector past the mini stream");
                out.append(*mini, size_t(s) * unit, unit);
            } else {
                out.append(m_file, Offset(s), unit);
            }
        }
        if (size != size_t(-1)) {
            if (out.size() < size)
                Damaged("a stream shorter than its directory entry says");
            out.resize(size);
        }
        return out;
    }

    std::string m_file;
    size_t m_sector = 512;
    size_t m_miniCutoff = 4096;
    std::vector<uint32_t> m_fat;
    std::vector<uint32_t> m_miniFat;
    std::string m_directory;
    std::string m_ministream;
};

} // namespace

std::string TCompoundFileReader::ReadStream(const std::string& path, const std::vector<std::string>& names)
{
    QFile file(QFile::decodeName(path.c_str()));
    if (!file.open(QIODevice::ReadOnly))
        throw ESpreadSheetError("the file cannot be read");
    const QByteArray bytes = file.readAll();
    // The length is passed explicitly because the content holds zero bytes.
    return TCompoundFile(std::string(bytes.constData(), size_t(bytes.size()))).Stream(names);
}

} // namespace kv::sheet
