#pragma once

// The files attached to one record, kept together in one ZIP archive: list, add, delete and
// extract entries. Each entry is named by the bare name of the file it came from; names are
// unique ignoring the letter case of Latin letters. The archive changes in place: entries
// that stay are copied as they are, a failed change leaves the old archive. Widget-free.

#include <QString>

#include <vector>

class QIODevice;

namespace kv {

struct TFileLinkData {
    QString Name;
    qint64 Size = 0;
};

class TFileLinkStorage {
public:
    // Reads the entry list when the archive exists.
    explicit TFileLinkStorage(const QString& archiveFileName);

    const QString& ArchiveFileName() const { return m_archive; }
    void LoadList();
    int Count() const { return int(m_items.size()); }
    const TFileLinkData& GetItem(int index) const { return m_items.at(size_t(index)); }
    // The entry named as the bare name of the path, ignoring Latin letter case; -1 when none.
    int IndexOf(const QString& fileName) const;
    // Adds the file under its bare name, replacing an entry of that name. A source that cannot
    // be read raises EFOpenError; a failed archive write answers false (LastError) with the
    // old archive and its list kept.
    bool AddFiles(const QString& fileName);
    // Removes the entry; the archive goes with its last entry. -1 does nothing.
    bool Delete(int index);
    // Writes the entry into the target file (replaced), and with `open` opens it with the
    // system's handler for its type.
    bool ExtractToFile(int index, const QString& targetFileName, bool open);
    bool ExtractToStream(int index, QIODevice& stream);
    // The entries of another archive join this one ("name (2).ext" where a name is taken); the
    // other archive is deleted only after they are written.
    bool MergeFrom(const QString& otherArchiveFileName);
    const QString& LastError() const { return m_lastError; }

private:
    bool Fail(const QString& text);

    QString m_archive;
    std::vector<TFileLinkData> m_items;
    QString m_lastError;
};

// The size for display: bytes, Кб, Мб or Гб with at most two decimals in the locale's form.
QString FormatFileSize(qint64 size);

} // namespace kv
