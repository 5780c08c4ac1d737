#pragma once

// A list of file names with the MD5 digests of their contents, held in one text: entries
// "name|32 hex digits" joined by ";" (an entry with a blank, control character, quote or ";"
// is written in double quotes). A product's picture list is such a text; a changed digest
// tells that the file changed.

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

namespace kv {

// A file that opened but could not be read.
class EInOutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TMd5Digest = std::array<std::uint8_t, 16>;

class TFileUpdateInfo {
public:
    QString Name;            // file name without folder
    TMd5Digest Digest{};     // all zero when unknown or unreadable in the text

    QString DigestText() const;   // 32 lower-case hex digits
};

class TFilesUpdatePro {
public:
    TFilesUpdatePro() = default;
    TFilesUpdatePro(const TFilesUpdatePro&) = delete;
    TFilesUpdatePro& operator=(const TFilesUpdatePro&) = delete;

    // Appends the entries of `text` (existing entries stay). Damaged digests load as zero;
    // entries without a name are skipped. Never fails.
    void LoadFromText(const QString& text);
    QString SaveToText() const;

    // Digests the file and refreshes the entry of the same name (letter case ignored), or
    // appends one; the entry takes the name as `path` gives it. Nothing happens and nullptr
    // comes back when the file does not exist. A file that cannot be opened counts as empty;
    // a read error after opening raises EInOutError.
    TFileUpdateInfo* AddFile(const QString& path);
    // Removes the first entry of that name (letter case ignored); false when there is none.
    bool DeleteFile(const QString& name);

    int Count() const { return int(m_items.size()); }
    TFileUpdateInfo* GetItem(int index) const { return m_items.at(std::size_t(index)).get(); }
    int IndexOf(const QString& name) const;

    // MD5 of the file's bytes; the digest of no bytes when it cannot be opened.
    static TMd5Digest FileDigest(const QString& path);
    static QString FileDigestText(const QString& path);

private:
    std::vector<std::unique_ptr<TFileUpdateInfo>> m_items;
};

} // namespace kv
