#pragma once

// The file cache in the user's cache folder with its enciphered index "cachinfo.dat": one line
// per entry, key | second | third | file name. The program-wide instance loads the index when it
// is made and writes it back when the program ends.

#include <QString>
#include <QStringList>

namespace kv {

class TDiskCache {
public:
    // Makes the folder when missing and reads its index.
    explicit TDiskCache(const QString& folder);
    // Writes the index back when the program is ending.
    ~TDiskCache();
    TDiskCache(const TDiskCache&) = delete;
    TDiskCache& operator=(const TDiskCache&) = delete;

    // Deletes every cached file and forgets its entry.
    void Clear();
    void WriteIndex() const;

    int Count() const { return int(m_keys.size()); }
    const QString& Folder() const { return m_folder; }
    const QStringList& Keys() const { return m_keys; }
    const QStringList& Seconds() const { return m_seconds; }
    const QStringList& Thirds() const { return m_thirds; }
    const QStringList& FileNames() const { return m_fileNames; }

private:
    QStringList m_keys, m_seconds, m_thirds, m_fileNames;
    QString m_folder;
};

// The serial number the next cached file would get.
int DiskCacheNextSerial();
// The program-wide cache on `folder`, made on the first call.
TDiskCache* EnsureDiskCache(const QString& folder);
TDiskCache* ProgramDiskCache();
// At the program's end: frees the program-wide cache, which writes its index.
void FreeDiskCache();

} // namespace kv
