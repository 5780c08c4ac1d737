/*
 * Keeps a list of file names with their MD5 digests and converts it to and from one line of text,
 * "name|digest" entries joined by semicolons. LoadFromText fills the list, AddFile and DeleteFile
 * change it, and SaveToText writes it back. Names carry no folder when they come from AddFile, and
 * they are looked up without regard to letter case.
 */
#include "app/start/filesupdatepro.h"

#include "app/routines.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace kv {

namespace {

// Loading and saving must use the same pair; quoting is what lets a name containing a semicolon
// survive the round trip.
constexpr QChar kDelimiter = u';';
constexpr QChar kQuote = u'"';

// A digest only from exactly 32 hexadecimal digits; anything else gives the zero digest,
// which never equals a real file's digest, so the file counts as changed.
TMd5Digest ParseDigest(const QString& text)
{
    TMd5Digest digest{};
    if (text.size() != 32)
        return digest;
    for (int i = 0; i < 16; ++i) {
        const int high = HexDigitValue(text[2 * i]);
        const int low = HexDigitValue(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return TMd5Digest{};
        // Two digits make one byte: "1f" gives 1 * 16 + 15 = 31.
        digest[std::size_t(i)] = std::uint8_t(high * 16 + low);
    }
    return digest;
}

} // namespace

namespace {

QString DigestToText(const TMd5Digest& digest)
{
    // Gives two digits per byte, so 16 bytes make exactly the 32 digits that ParseDigest demands.
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(digest.data()), int(digest.size())).toHex());
}

} // namespace

QString TFileUpdateInfo::DigestText() const
{
    return DigestToText(Digest);
}

QString TFilesUpdatePro::FileDigestText(const QString& path)
{
    return DigestToText(FileDigest(path));
}

// Entries are appended without clearing the list or looking for duplicates; of two equal names
// IndexOf finds the first.
void TFilesUpdatePro::LoadFromText(const QString& text)
{
    for (const QString& entry : DelimitedTextToList(text, kDelimiter, kQuote)) {
        // The first bar splits the entry, and all that follows must be the digest. An entry
        // without a bar is kept under its name alone.
        const qsizetype bar = entry.indexOf(u'|');
        auto info = std::make_unique<TFileUpdateInfo>();
        info->Name = bar < 0 ? entry : entry.left(bar);
        if (info->Name.isEmpty())
            continue;
        if (bar >= 0)
            info->Digest = ParseDigest(entry.mid(bar + 1));
        m_items.push_back(std::move(info));
    }
}

QString TFilesUpdatePro::SaveToText() const
{
    QStringList entries;
    for (const auto& item : m_items)
        entries << item->Name + u'|' + item->DigestText();
    return ListToDelimitedText(entries, kDelimiter, kQuote);
}

TMd5Digest TFilesUpdatePro::FileDigest(const QString& path)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    QFile file(path);
    // A file that can't be opened adds nothing to the hash and so gets the digest of empty input;
    // only a failure while reading raises.
    if (file.open(QIODevice::ReadOnly)) {
        char block[1024];
        for (;;) {
            const qint64 got = file.read(block, sizeof block);
            if (got < 0)
                throw EInOutError(QStringLiteral("Ошибка чтения файла %1: %2")
                                      .arg(path, file.errorString()).toStdString());
            if (got == 0)
                break;
            // Only the bytes just read are hashed: a file of 2500 bytes arrives as 1024, 1024 and
            // 452.
            hash.addData(QByteArrayView(block, got));
        }
    }
    TMd5Digest digest{};
    const QByteArray result = hash.result();
    std::copy(result.begin(), result.end(), digest.begin());
    return digest;
}

TFileUpdateInfo* TFilesUpdatePro::AddFile(const QString& path)
{
    const QFileInfo file(path);
    // A folder is no file to digest (reading it would fail).
    if (!file.isFile())
        return nullptr;
    // Computed before the list is touched, so a read error leaves the entries as they were.
    const TMd5Digest digest = FileDigest(path);
    // The name without its folder is the key: adding a/base.dat and then b/base.dat leaves one
    // entry, with the second file's digest.
    const QString name = file.fileName();
    const int index = IndexOf(name);
    TFileUpdateInfo* info = nullptr;
    if (index >= 0) {
        info = m_items[std::size_t(index)].get();
    } else {
        m_items.push_back(std::make_unique<TFileUpdateInfo>());
        info = m_items.back().get();
    }
    info->Name = name;
    info->Digest = digest;
    // The list keeps ownership. Entries are allocated singly, so the pointer survives growth of
    // the list but not DeleteFile of that name.
    return info;
}

bool TFilesUpdatePro::DeleteFile(const QString& name)
{
    const int index = IndexOf(name);
    if (index < 0)
        return false;
    // Frees the entry and moves the later ones down, so indexes from an earlier IndexOf no longer
    // hold.
    m_items.erase(m_items.begin() + index);
    return true;
}

int TFilesUpdatePro::IndexOf(const QString& name) const
{
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    }
    return -1;
}

} // namespace kv
