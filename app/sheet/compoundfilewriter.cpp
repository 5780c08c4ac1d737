/*
 * Builds a compound file with one stream under its root, wholly in memory. The number of sectors
 * in each region is settled first, since the tables count themselves; only then is the buffer
 * allocated and filled region by region. The regions lie end to end, so chains are plain runs of
 * numbers and positions follow from firstFat, firstDifat and dirSector. Changing the order of the
 * regions means changing those three together with the table entries.
 */
#include "app/sheet/compoundfilewriter.h"

#include <cstring>

namespace kv::sheet {

namespace {

constexpr uint32_t kSector = 512;
// Values from kDifatSector up are markers and can never be sector numbers. kFree and kNoStream are
// equal but used in different fields: one in sector tables, the other in directory links.
constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr uint32_t kMiniCutoff = 4096;
constexpr uint32_t kHeaderDifat = 109;
constexpr uint32_t kPerSector = kSector / 4;

// Bytes are written one by one, low byte first, so the result does not depend on the machine's
// byte order.
void Put16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); }
void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

// Fills one 128-byte entry at e. The name may have at most 31 characters, leaving room for its
// null; the stored length counts bytes with that null, so "Root Entry" gives 22. An empty name
// gives 0, as an unused entry needs. child is the index of a directory entry, not a sector.
void DirectoryEntry(uint8_t* e, const std::u16string& name, uint8_t type, uint32_t child,
                    uint32_t start, uint32_t size)
{
    std::memset(e, 0, 128);
    for (size_t i = 0; i < name.size() && i < 31; ++i)
        Put16(e + 2 * i, name[i]);
    Put16(e + 64, uint16_t(name.empty() ? 0 : (name.size() + 1) * 2));
    e[66] = type;
    e[67] = 1;                              // black
    Put32(e + 68, kNoStream);               // left sibling
    Put32(e + 72, kNoStream);               // right sibling
    Put32(e + 76, child);
    Put32(e + 116, start);
    Put32(e + 120, size);
}

} // namespace

std::vector<uint8_t> TCompoundFileWriter::Build(const std::u16string& streamName, std::vector<uint8_t> stream)
{
    // A stream below the cutoff would belong in the mini stream. Padding it with zeros keeps it in
    // regular sectors, and the directory records the padded size: 100 bytes become a stream of
    // 4096.
    if (stream.size() < kMiniCutoff)
        stream.resize(kMiniCutoff, 0);
    const uint32_t streamSectors = uint32_t((stream.size() + kSector - 1) / kSector);

    // Sectors: stream, FAT, DIFAT, directory. The FAT must also cover its own sectors.
    uint32_t fatSectors = 0, difatSectors = 0;
    // Each added table sector needs an entry too, so the counts are repeated until they stop
    // changing. With 127 stream sectors the totals are 128, 129 and 130, and the FAT grows from 1
    // to 2 sectors and stays there. The needs never shrink, so the loop settles.
    for (;;) {
        const uint32_t total = streamSectors + fatSectors + difatSectors + 1;
        const uint32_t needFat = (total + kPerSector - 1) / kPerSector;
        // Rounded up to 127 numbers per DIFAT sector: 110 to 236 FAT sectors need one, 237 need
        // two.
        const uint32_t needDifat =
            needFat > kHeaderDifat ? (needFat - kHeaderDifat + kPerSector - 2) / (kPerSector - 1) : 0;
        if (needFat == fatSectors && needDifat == difatSectors)
            break;
        fatSectors = needFat;
        difatSectors = needDifat;
    }
    const uint32_t firstFat = streamSectors;
    const uint32_t firstDifat = firstFat + fatSectors;
    const uint32_t dirSector = firstDifat + difatSectors;
    const uint32_t totalSectors = dirSector + 1;

    // The extra sector is the header. The zero fill also supplies the unused end of the stream's
    // last sector.
    std::vector<uint8_t> out(size_t(kSector) * (1 + totalSectors), 0);
    uint8_t* h = out.data();
    static const uint8_t kMagic[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(h, kMagic, 8);
    Put16(h + 24, 0x003E);                  // minor version
    Put16(h + 26, 0x0003);                  // major version 3
    Put16(h + 28, 0xFFFE);                  // little-endian
    Put16(h + 30, 9);                       // 512-byte sectors
    Put16(h + 32, 6);                       // 64-byte mini sectors
    Put32(h + 44, fatSectors);
    Put32(h + 48, dirSector);
    Put32(h + 56, kMiniCutoff);
    Put32(h + 60, kEndOfChain);             // no mini FAT
    Put32(h + 64, 0);
    Put32(h + 68, difatSectors ? firstDifat : kEndOfChain);
    Put32(h + 72, difatSectors);
    for (uint32_t i = 0; i < kHeaderDifat; ++i)
        Put32(h + 76 + 4 * i, i < fatSectors ? firstFat + i : kFree);

    auto sector = [&](uint32_t n) { return out.data() + size_t(kSector) * (n + 1); };

    std::memcpy(sector(0), stream.data(), stream.size());

    std::vector<uint32_t> fat(size_t(fatSectors) * kPerSector, kFree);
    // The stream's sectors follow one another: of 8 sectors, 0 to 6 each point to the next and 7
    // ends the chain.
    for (uint32_t i = 0; i < streamSectors; ++i)
        fat[i] = i + 1 < streamSectors ? i + 1 : kEndOfChain;
    // Table sectors are not chained through the FAT; they only carry a marker so that they do not
    // count as free.
    for (uint32_t i = 0; i < fatSectors; ++i)
        fat[firstFat + i] = kFatSector;
    for (uint32_t i = 0; i < difatSectors; ++i)
        fat[firstDifat + i] = kDifatSector;
    fat[dirSector] = kEndOfChain;
    // The FAT sectors are adjacent, so the table is written as one array across them.
    for (size_t i = 0; i < fat.size(); ++i)
        Put32(sector(firstFat) + 4 * i, fat[i]);

    // FAT sectors beyond the header's 109 are listed in DIFAT sectors, 127 each plus a link.
    for (uint32_t d = 0; d < difatSectors; ++d) {
        uint8_t* s = sector(firstDifat + d);
        for (uint32_t i = 0; i < kPerSector - 1; ++i) {
            // The second DIFAT sector (d = 1) starts with FAT sector 109 + 127 = 236.
            const uint32_t fatIndex = kHeaderDifat + d * (kPerSector - 1) + i;
            Put32(s + 4 * i, fatIndex < fatSectors ? firstFat + fatIndex : kFree);
        }
        Put32(s + 4 * (kPerSector - 1), d + 1 < difatSectors ? firstDifat + d + 1 : kEndOfChain);
    }

    uint8_t* dir = sector(dirSector);
    // The root has no mini stream, hence the end marker and size 0; its child is entry 1, the
    // stream, which starts at sector 0.
    DirectoryEntry(dir, u"Root Entry", 5, 1, kEndOfChain, 0);
    DirectoryEntry(dir + 128, streamName, 2, kNoStream, 0, uint32_t(stream.size()));
    // Two unused entries fill the 512-byte directory sector, which holds four.
    DirectoryEntry(dir + 256, u"", 0, kNoStream, 0, 0);
    DirectoryEntry(dir + 384, u"", 0, kNoStream, 0, 0);
    return out;
}

} // namespace kv::sheet
