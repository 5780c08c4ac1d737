/*
 * Keeps the cache's entries as four parallel string lists, read from the enciphered index file and
 * written back to it. One entry is the same position in all four lists, so an addition or removal
 * has to touch each of them. EnsureDiskCache makes the program-wide instance, and FreeDiskCache
 * raises g_ending around its deletion, which is what lets the destructor write the index. The next
 * serial number is shared by the whole program and is derived from the last entry read.
 */
#include "catalog/descr/diskcache.h"

#include "app/config/appcipher.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace kv {

namespace {

const QString kIndexFile = QStringLiteral("cachinfo.dat");
int g_nextSerial = 12345;
bool g_ending = false;
TDiskCache* g_cache = nullptr;

} // namespace

int DiskCacheNextSerial()
{
    return g_nextSerial;
}

TDiskCache::TDiskCache(const QString& folder)
    : m_folder(folder.endsWith(u'/') ? folder : folder + u'/')
{
    QDir().mkpath(m_folder);
    QFile file(m_folder + kIndexFile);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // The lines end in CR LF; splitting at the LF leaves a CR that the trimming below removes.
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (QStringList* list : {&m_keys, &m_seconds, &m_thirds, &m_fileNames})
        list->reserve(lines.size());
    for (const QByteArray& raw : lines) {
        const QByteArray cipher = raw.trimmed();
        if (cipher.isEmpty())
            continue;
        QString line;
        try {
            line = DecryptAppString(QString::fromLatin1(cipher));
        } catch (const EReadError&) {
            // A line that cannot be deciphered costs only its own entry; the others still load.
            continue;
        }
        // Key, second and third end at a "|"; the file name takes the rest of the line.
        QStringView fields[3];
        qsizetype from = 0;
        int found = 0;
        for (; found < 3; ++found) {
            const qsizetype bar = line.indexOf(u'|', from);
            if (bar < 0)
                break;
            fields[found] = QStringView(line).mid(from, bar - from).trimmed();
            from = bar + 1;
        }
        // The second field may be empty; the key, the third field and the file name may not.
        if (found < 3 || fields[0].isEmpty())
            continue;
        const QStringView fileName = QStringView(line).mid(from).trimmed();
        if (fields[2].isEmpty() || fileName.isEmpty())
            continue;
        m_keys << fields[0].toString();
        m_seconds << fields[1].toString();
        m_thirds << fields[2].toString();
        m_fileNames << fileName.toString();
    }
    if (!m_fileNames.isEmpty()) {
        bool ok = false;
        // The serial is read from the five characters after the first one: a last name
        // "a12350.zip" makes 12351 the next serial, and a name without a number there restarts at
        // 1111.
        const int serial = m_fileNames.last().mid(1, 5).toInt(&ok);
        g_nextSerial = ok ? serial + 1 : 1111;
    }
}

TDiskCache::~TDiskCache()
{
    if (g_ending)
        WriteIndex();
}

void TDiskCache::WriteIndex() const
{
    // QSaveFile replaces the old index only on commit, so an interrupted write leaves the old one
    // whole.
    QSaveFile file(m_folder + kIndexFile);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray out;
    // Nothing is escaped: a "|" may stand only in the file name, because the reader splits at the
    // first three.
    for (int i = 0; i < m_keys.size(); ++i)
        out += EncryptAppString(m_keys[i] + u'|' + m_seconds[i] + u'|' + m_thirds[i] + u'|' + m_fileNames[i])
                   .toLatin1() +
               "\r\n";
    file.write(out);
    file.commit();
}

void TDiskCache::Clear()
{
    // Runs from the end so that a removal does not shift the entries still to be visited.
    for (int i = m_keys.size() - 1; i >= 0; --i) {
        // Entries name bare files of the cache folder; anything else is not ours to delete.
        const QString name = m_fileNames[i];
        if (!name.contains(u'/') && !name.contains(u'\\') && name != u".." && name != u".")
            QFile::remove(m_folder + name);
        m_keys.removeAt(i);
        m_seconds.removeAt(i);
        m_thirds.removeAt(i);
        m_fileNames.removeAt(i);
    }
}

// The folder counts only on the call that makes the cache; later calls return the existing one
// whatever they pass.
TDiskCache* EnsureDiskCache(const QString& folder)
{
    if (!g_cache)
        g_cache = new TDiskCache(folder);
    return g_cache;
}

TDiskCache* ProgramDiskCache()
{
    return g_cache;
}

void FreeDiskCache()
{
    // The destructor reads this flag, so it has to be set before the delete.
    g_ending = true;
    delete g_cache;
    g_cache = nullptr;
    g_ending = false;
}

} // namespace kv
