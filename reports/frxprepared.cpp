/*
 * Holds the sources of a report's pictures under small integer ids and decodes them on request
 * through a cache that drops the least recently used first. An id is an index into the list of
 * sources, which only grows, so ids in prepared pages stay valid. The cache is a list in order of
 * use plus a hash of iterators into it; both and the byte count must change together. The report's
 * font table works in the same way, with indexes that stay put.
 */
#include "reports/frxprepared.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

namespace kv::report {

int TfrxPictureStore::Add(const QString& key, Source source)
{
    const auto it = m_byKey.constFind(key);
    if (it != m_byKey.constEnd())
        return *it;
    m_sources.push_back(std::move(source));
    const int id = int(m_sources.size()) - 1;
    m_byKey.insert(key, id);
    return id;
}

int TfrxPictureStore::AddFile(const QString& fileName)
{
    if (fileName.isEmpty())
        return -1;
    // The prefixes "f:" and "d:" keep file names and data hashes apart in the one key table.
    const QString key = QStringLiteral("f:") + fileName;
    const auto it = m_byKey.constFind(key);
    if (it != m_byKey.constEnd())
        return *it;
    // only the header is read here; the picture is decoded when drawn
    QImageReader reader(fileName);
    // A failure is not remembered, so a file that appears later can still be added.
    if (!QFileInfo(fileName).isFile() || !reader.canRead() || !reader.size().isValid())
        return -1;
    return Add(key, {fileName, {}, reader.size()});
}

int TfrxPictureStore::AddData(const QByteArray& data)
{
    if (data.isEmpty())
        return -1;
    // Keyed by content: equal bytes from different places share one id and one cache entry.
    const QString key = QStringLiteral("d:")
                        + QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha1).toHex());
    const auto it = m_byKey.constFind(key);
    if (it != m_byKey.constEnd())
        return *it;
    QBuffer buffer;
    buffer.setData(data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead() || !reader.size().isValid())
        return -1;
    return Add(key, {{}, data, reader.size()});
}

// One decoded copy is kept per id. A request with another `most` discards it and decodes again.
QImage TfrxPictureStore::Image(int id, const QSize& most)
{
    if (id < 0 || id >= int(m_sources.size()))
        return {};
    const auto hit = m_cacheIndex.constFind(id);
    if (hit != m_cacheIndex.constEnd()) {
        if ((*hit)->most == most) {
            // Moves the entry to the recently used end; splice keeps the iterator in the index
            // valid.
            m_cache.splice(m_cache.end(), m_cache, *hit);
            return (*hit)->image;
        }
        m_cachedBytes -= (*hit)->image.sizeInBytes();
        m_cache.erase(*hit);
        m_cacheIndex.remove(id);
    }
    const Source& s = m_sources[size_t(id)];
    QBuffer buffer;
    QImageReader reader;
    if (!s.file.isEmpty()) {
        reader.setFileName(s.file);
    } else {
        buffer.setData(s.data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
    }
    reader.setAutoTransform(true);
    const QSize natural = reader.size();
    // 4000 x 3000 for 1000 x 1000 is decoded as 1000 x 750. The lower bound saves very flat
    // pictures: 5000 x 2 for 100 x 100 would come to 100 x 0 and becomes 100 x 1.
    if (most.isValid() && natural.isValid() && (natural.width() > most.width() || natural.height() > most.height()))
        reader.setScaledSize(natural.scaled(most, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    const qint64 bytes = image.sizeInBytes();
    // A picture larger than the whole limit empties the cache and is still kept. A failed decoding
    // is cached too, as a null image of 0 bytes.
    while (!m_cache.empty() && m_cachedBytes + bytes > m_cacheLimit) {
        m_cachedBytes -= m_cache.front().image.sizeInBytes();
        m_cacheIndex.remove(m_cache.front().id);
        m_cache.pop_front();
    }
    m_cache.push_back({id, most, image});
    m_cacheIndex.insert(id, std::prev(m_cache.end()));
    m_cachedBytes += bytes;
    return image;
}

QSize TfrxPictureStore::NaturalSize(int id) const
{
    return id >= 0 && id < int(m_sources.size()) ? m_sources[size_t(id)].size : QSize();
}

QByteArray TfrxPictureStore::SourceBytes(int id) const
{
    if (id < 0 || id >= int(m_sources.size()))
        return {};
    const Source& s = m_sources[size_t(id)];
    if (s.file.isEmpty())
        return s.data;
    QFile file(s.file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TfrxPictureStore::Describe(int id) const
{
    if (id < 0 || id >= int(m_sources.size()))
        return {};
    const Source& s = m_sources[size_t(id)];
    return s.file.isEmpty() ? QStringLiteral("(встроенный рисунок)") : s.file;
}

std::int16_t TfrxPreparedReport::FontIndex(const QFont& font)
{
    const QString key = font.key();
    const auto it = m_fontIndex.constFind(key);
    if (it != m_fontIndex.constEnd())
        return std::int16_t(*it);
    // Keeps the index within 16 bits; past that many fonts, new ones are shown in the first font.
    if (m_fonts.size() >= 32000)
        return 0;
    m_fonts.push_back(font);
    m_fontIndex.insert(key, int(m_fonts.size()) - 1);
    return std::int16_t(m_fonts.size() - 1);
}

void TfrxPreparedReport::Clear()
{
    // Pictures and fonts stay, and with them their ids and indexes.
    m_pages.clear();
}

} // namespace kv::report
