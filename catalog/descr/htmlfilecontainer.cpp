/*
 * Loads, holds and saves a description packed as a ZIP archive: an HTML text, its pictures and a
 * list of their MD5 sums. A tag scanner reports the src values of img tags as spans, and the
 * container rewrites those spans when picture names change form. Loading can unpack the pictures
 * in use into a temporary folder and turn bare names into full paths; saving with embedding goes
 * the other way and rebuilds the picture list from the text. The folder lives until the container
 * is cleared or destroyed, and paths into it die with it.
 */
#include "catalog/descr/htmlfilecontainer.h"

#include "app/config/appfolders.h"
#include "app/routines.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QUrl>

#include <zip.h>

#include <cstdio>
#include <stdexcept>

namespace kv {

namespace {

// Both names are matched without regard to case on loading and written exactly like this on
// saving.
const QString kIndexEntry = QStringLiteral("index.html");
const QString kHashEntry = QStringLiteral("hashlist.txt");

// The exception text is UTF-8, so a handler has to read what() back with fromUtf8, as
// GetDataWithChangedImageFolder does.
[[noreturn]] void Fail(const QString& text)
{
    throw std::runtime_error(text.toStdString());
}

// Only the white space HTML knows between attributes; QChar::isSpace would also accept a
// non-breaking space, which belongs to a value.
bool IsSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Decodes in one pass and never scans its own output again, so "&amp;lt;" gives "&lt;" and not a
// bare bracket. Unknown or malformed entities stay as they were written.
QString DecodeEntities(const QString& text)
{
    if (!text.contains(u'&'))
        return text;
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != u'&') {
            out += text[i];
            continue;
        }
        const qsizetype semi = text.indexOf(u';', i + 1);
        // A lone ampersand, as in "x=1&y=2", must not swallow text up to some distant semicolon.
        // At most 9 characters may stand between the two signs, enough for "#1114111", the highest
        // decimal code point.
        if (semi < 0 || semi - i > 10) {
            out += text[i];
            continue;
        }
        const QString name = text.mid(i + 1, semi - i - 1);
        QString rep;
        if (name == u"amp")
            rep = QStringLiteral("&");
        else if (name == u"lt")
            rep = QStringLiteral("<");
        else if (name == u"gt")
            rep = QStringLiteral(">");
        else if (name == u"quot")
            rep = QStringLiteral("\"");
        else if (name == u"apos")
            rep = QStringLiteral("'");
        else if (name.startsWith(u'#')) {
            bool ok = false;
            const uint code = name.size() > 1 && (name[1] == u'x' || name[1] == u'X') ? name.mid(2).toUInt(&ok, 16)
                                                                                     : name.mid(1).toUInt(&ok, 10);
            // A failed conversion, zero and values above the Unicode range leave rep null, which
            // counts as an unknown entity below.
            if (ok && code > 0 && code <= 0x10FFFF)
                rep = QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
        }
        // Only the ampersand is copied here; the loop then takes the characters after it as
        // ordinary text.
        if (rep.isNull()) {
            out += text[i];
            continue;
        }
        out += rep;
        // The loop's own increment steps past the semicolon.
        i = semi;
    }
    return out;
}

// Makes a value fit between double quotes, which is why the apostrophe needs no escape.
QString EscapeAttribute(const QString& value)
{
    QString out = value;
    // The ampersand has to go first, or the ampersands of the entities added below would be
    // escaped again.
    out.replace(u'&', QStringLiteral("&amp;"));
    out.replace(u'"', QStringLiteral("&quot;"));
    out.replace(u'<', QStringLiteral("&lt;"));
    out.replace(u'>', QStringLiteral("&gt;"));
    return out;
}

// The lower-case extensions of the picture formats the graphics library reads.
const QSet<QString>& PictureExtensions()
{
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (const QByteArray& f : QImageReader::supportedImageFormats())
            set.insert(QString::fromLatin1(f).toLower());
        // Both spellings are added by hand, so JPEG entries are kept whichever of them the library
        // lists.
        set.insert(QStringLiteral("jpg"));
        set.insert(QStringLiteral("jpeg"));
        return set;
    }();
    return extensions;
}

QString Md5Hex(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// The local file an img src names: an absolute path or a file: URL; empty for anything else
// (relative names, web addresses, data).
QString LocalPathOfSrc(const QString& src)
{
    if (src.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return QUrl(src).toLocalFile();
    // A src starting with two slashes looks like an absolute path but in HTML is a web address
    // without its scheme.
    if (QDir::isAbsolutePath(src) && !src.startsWith(QLatin1String("//")))
        return src;
    return QString();
}

// Compares canonical paths, so symbolic links and ".." are resolved first. A path that doesn't
// exist has an empty canonical form and counts as outside.
bool IsInsideFolder(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString canonicalFolder = QFileInfo(folder).canonicalFilePath();
    const QString canonicalPath = QFileInfo(path).canonicalFilePath();
    // The added slash keeps a sibling such as "/tmp/ab" from passing as part of "/tmp/a".
    return !canonicalFolder.isEmpty() && canonicalPath.startsWith(canonicalFolder + u'/');
}

// Reads one entry whole; size must be the unpacked size from the entry's stat record. A short or
// failed read throws, so callers never see partly filled bytes.
QByteArray ReadEntry(zip_t* archive, zip_uint64_t index, zip_uint64_t size)
{
    zip_file_t* file = zip_fopen_index(archive, index, 0);
    if (!file)
        Fail(QString::fromUtf8(zip_strerror(archive)));
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    const zip_int64_t got = size ? zip_fread(file, bytes.data(), size) : 0;
    // Closed before the length check, because Fail throws and nothing else would release the
    // handle.
    zip_fclose(file);
    if (got != zip_int64_t(size))
        Fail(QStringLiteral("Ошибка чтения архива"));
    return bytes;
}

// Gives every line a CR LF ending, the last one included. One final line break is dropped first so
// it isn't doubled: both "a" and "a\n" become "a\r\n". LoadFromFile takes that last pair off
// again.
QByteArray AsCrLfLines(const QString& text)
{
    if (text.isEmpty())
        return QByteArray();
    QString normal = text;
    normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normal.replace(u'\r', u'\n');
    if (normal.endsWith(u'\n'))
        normal.chop(1);
    normal.replace(u'\n', QLatin1String("\r\n"));
    return (normal + QLatin1String("\r\n")).toUtf8();
}

QString TempRoot()
{
    // A configured folder that can't be created is passed over in favour of the system one.
    if (AppFolders && !AppFolders->TempPath.isEmpty() && QDir().mkpath(AppFolders->TempPath))
        return AppFolders->TempPath;
    return QDir::tempPath() + u'/';
}

} // namespace

// Tag scanner --------------------------------------------------------------------------------

std::vector<THtmlSrcSpan> FindImgSources(const QString& html)
{
    // Spans come out in ascending order without overlapping, which ReplaceImgSources relies on.
    // Start and Length cover the quotes while Value is the decoded text between them: for
    // src="a.png" with the opening quote at position 9, Start is 9, Length 7 and Value a.png.
    std::vector<THtmlSrcSpan> result;
    const qsizetype n = html.size();
    qsizetype i = 0;
    while (i < n) {
        if (html[i] != u'<') {
            ++i;
            continue;
        }
        if (html.mid(i, 4) == QLatin1String("<!--")) {
            const qsizetype end = html.indexOf(QLatin1String("-->"), i + 4);
            // A comment without an end hides the rest of the text.
            i = end < 0 ? n : end + 3;
            continue;
        }
        qsizetype p = i + 1;
        if (p < n && html[p] == u'/')
            ++p;
        const qsizetype nameStart = p;
        while (p < n && (html[p].isLetterOrNumber() || html[p] == u'-' || html[p] == u':'))
            ++p;
        // A bracket with no name after it, as in "a < b" or a doctype, is not taken as a tag;
        // scanning goes on with the next character.
        if (p == nameStart) {
            ++i;
            continue;
        }
        const QString tag = html.mid(nameStart, p - nameStart).toLower();
        // Closing tags run through the same attribute loop, but must not yield a source.
        const bool isImg = tag == u"img" && html[i + 1] != u'/';
        bool haveSrc = false;
        // Attributes up to the closing ">", quoted values taken whole.
        while (p < n && html[p] != u'>') {
            if (IsSpace(html[p]) || html[p] == u'/') {
                ++p;
                continue;
            }
            const qsizetype attrStart = p;
            while (p < n && !IsSpace(html[p]) && html[p] != u'=' && html[p] != u'>' && html[p] != u'/')
                ++p;
            const QString attr = html.mid(attrStart, p - attrStart).toLower();
            // Happens on a stray "=" where a name should start; without this step the loop would
            // stand still.
            if (p == attrStart) {
                ++p;
                continue;
            }
            qsizetype q = p;
            while (q < n && IsSpace(html[q]))
                ++q;
            // An attribute without a value. p is already behind its name, so the loop goes on with
            // whatever follows.
            if (q >= n || html[q] != u'=')
                continue;
            ++q;
            while (q < n && IsSpace(html[q]))
                ++q;
            qsizetype valueStart = q, valueEnd = q, spanEnd = q;
            if (q < n && (html[q] == u'"' || html[q] == u'\'')) {
                const QChar quote = html[q];
                const qsizetype close = html.indexOf(quote, q + 1);
                valueStart = q + 1;
                // An unclosed quote takes the rest of the text as its value.
                valueEnd = close < 0 ? n : close;
                spanEnd = close < 0 ? n : close + 1;
            } else {
                // A slash doesn't end an unquoted value, so src=a/b.png is taken whole.
                while (valueEnd < n && !IsSpace(html[valueEnd]) && html[valueEnd] != u'>')
                    ++valueEnd;
                spanEnd = valueEnd;
            }
            // Of repeated src attributes in one tag only the first counts, as in browsers.
            if (isImg && !haveSrc && attr == u"src") {
                haveSrc = true;
                result.push_back({q, spanEnd - q, DecodeEntities(html.mid(valueStart, valueEnd - valueStart))});
            }
            p = spanEnd;
        }
        i = p + 1;
        // Script and style bodies are not markup.
        if (tag == u"script" || tag == u"style") {
            const qsizetype end = html.indexOf(QLatin1String("</") + tag, i, Qt::CaseInsensitive);
            i = end < 0 ? n : end;
        }
    }
    return result;
}

// Replaces each span, old quotes included, with the new value escaped and in double quotes, so
// unquoted and single-quoted values come out double-quoted. The changes must be in the ascending
// order FindImgSources gives.
QString ReplaceImgSources(const QString& html, const std::vector<std::pair<THtmlSrcSpan, QString>>& changes)
{
    QString out = html;
    // From the last span back, so earlier positions stay valid.
    for (auto it = changes.rbegin(); it != changes.rend(); ++it)
        out.replace(it->first.Start, it->first.Length, u'"' + EscapeAttribute(it->second) + u'"');
    return out;
}

// Strips folders written with either slash: "pics\a.png" gives "a.png", and a folder entry such as
// "pics/" gives an empty name, which callers skip. The result is later appended to the image
// folder path, so it must not lead out of it.
QString BareEntryName(const QString& entryName)
{
    QString name = entryName;
    name.replace(u'\\', u'/');
    name = name.mid(name.lastIndexOf(u'/') + 1);
    if (name == u"." || name == u"..")
        return QString();
    return name;
}

// The first match wins and case is ignored. Callers pass raw src values too, so a src with a
// folder part doesn't match a bare name.
int THtmlFileImageList::IndexOfName(const QString& name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].FileName.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Container ----------------------------------------------------------------------------------

THtmlFileContainer::THtmlFileContainer() = default;

// Takes the unpacked picture files along, so a page still showing them by path loses them.
THtmlFileContainer::~THtmlFileContainer()
{
    Clear();
}

// Changes the text only; pictures no longer named in it stay in the list until EmbedLocalImages
// drops them.
void THtmlFileContainer::SetHtml(const QString& text)
{
    if (m_html != text)
        m_html = text;
}

void THtmlFileContainer::Clear()
{
    m_dir.reset();   // removes the folder with its contents
    m_imageFolder.clear();
    m_html.clear();
    m_images.Clear();
    m_hashList.clear();
}

// Creates the folder on first need and returns the same one until Clear. The base name therefore
// matters only on the first call. The returned path ends in a slash, so file names can be appended
// directly.
QString THtmlFileContainer::EnsureImageFolder(const QString& baseName)
{
    if (m_dir)
        return m_imageFolder;
    QString stem = ReplaceFileNameChars(baseName, u'_');
    if (stem.isEmpty())
        stem = QStringLiteral("descr");
    // QTemporaryDir replaces the trailing X characters with a unique part and deletes the folder
    // when destroyed.
    auto dir = std::make_unique<QTemporaryDir>(TempRoot() + stem + QStringLiteral("-XXXXXX"));
    if (!dir->isValid())
        Fail(QStringLiteral("Не удалось создать папку для изображений: ") + dir->errorString());
    m_imageFolder = dir->path() + u'/';
    // Stored only after the validity check, so a failed attempt leaves m_dir null and a later call
    // tries again.
    m_dir = std::move(dir);
    return m_imageFolder;
}

// Replaces the whole content. A missing file is no error and leaves the container empty; a file
// that can't be opened as an archive throws.
void THtmlFileContainer::LoadFromFile(const QString& fileName, bool extractImages)
{
    Clear();
    if (!QFileInfo(fileName).isFile())
        return;
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(fileName).constData(), ZIP_RDONLY, &error);
    if (!archive) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, error);
        const QString text = QString::fromUtf8(zip_error_strerror(&ze));
        zip_error_fini(&ze);
        Fail(text + QStringLiteral("; File: ") + fileName);
    }
    try {
        const zip_int64_t count = zip_get_num_entries(archive, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            zip_stat_t st;
            // Entries whose name or unpacked size isn't known are skipped, since ReadEntry needs
            // the size.
            if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME) ||
                !(st.valid & ZIP_STAT_SIZE))
                continue;
            const QString name = BareEntryName(QString::fromUtf8(st.name));
            if (name.isEmpty())
                continue;
            if (name.compare(kIndexEntry, Qt::CaseInsensitive) == 0) {
                QString text = QString::fromUtf8(ReadEntry(archive, zip_uint64_t(i), st.size));
                // A byte order mark would otherwise end up as an invisible first character of the
                // text.
                if (text.startsWith(QChar(0xFEFF)))
                    text.remove(0, 1);
                // Undoes the line ending that AsCrLfLines adds, so loading and saving again
                // doesn't lengthen the text.
                if (text.endsWith(QLatin1String("\r\n")))
                    text.chop(2);
                m_html = text;
            } else if (name.compare(kHashEntry, Qt::CaseInsensitive) == 0) {
                const QString text = QString::fromUtf8(ReadEntry(archive, zip_uint64_t(i), st.size));
                for (QString line : text.split(u'\n', Qt::SkipEmptyParts)) {
                    line = line.trimmed();
                    if (!line.isEmpty())
                        m_hashList << line;
                }
            } else if (PictureExtensions().contains(QFileInfo(name).suffix().toLower())) {
                // Two entries with one bare name: the first one is kept.
                if (m_images.IndexOfName(name) >= 0)
                    continue;
                m_images.Add({name, QString(), ReadEntry(archive, zip_uint64_t(i), st.size)});
            }
        }
    } catch (...) {
        // The archive is a plain C handle, so it has to be released by hand before the exception
        // goes on. Discarding closes it without writing anything.
        zip_discard(archive);
        throw;
    }
    zip_discard(archive);
    // Runs after the loop because the hash list may stand before or after the pictures in the
    // archive.
    ApplyHashList();
    if (extractImages)
        ExtractImagesToFolder();
}

// Each line has the form name=sum and is split at the first "=". The first line that fits a
// picture wins; with a non-empty list, a picture without a line ends up with no sum.
void THtmlFileContainer::ApplyHashList()
{
    if (m_hashList.isEmpty())
        return;
    for (int i = 0; i < m_images.Count(); ++i) {
        THtmlFileImageItem& item = m_images.GetItem(i);
        item.MD5.clear();
        for (const QString& line : m_hashList) {
            const qsizetype eq = line.indexOf(u'=');
            if (eq > 0 && line.left(eq).compare(item.FileName, Qt::CaseInsensitive) == 0) {
                item.MD5 = line.mid(eq + 1).trimmed();
                break;
            }
        }
    }
}

// Writes out only pictures the text refers to and points their src at the full path. Sources that
// match no held picture stay unchanged, and without any match no folder is created.
void THtmlFileContainer::ExtractImagesToFolder()
{
    const std::vector<THtmlSrcSpan> spans = FindImgSources(m_html);
    std::vector<std::pair<THtmlSrcSpan, QString>> changes;
    QSet<int> written;
    for (const THtmlSrcSpan& span : spans) {
        const int index = m_images.IndexOfName(span.Value);
        if (index < 0)
            continue;
        const THtmlFileImageItem& item = m_images.GetItem(index);
        const QString path = EnsureImageFolder() + item.FileName;
        // A picture used several times is written once, but each of its spans still gets the new
        // path.
        if (!written.contains(index)) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(item.Data) != item.Data.size())
                Fail(QStringLiteral("Не удалось записать файл ") + path);
            written.insert(index);
        }
        changes.push_back({span, path});
    }
    m_html = ReplaceImgSources(m_html, changes);
}

// Appends without looking for an entry of the same name; the caller checks that first. Returns
// false, with the list unchanged, if the file can't be opened or has no usable name.
bool THtmlFileContainer::AddImageFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    THtmlFileImageItem item;
    item.FileName = BareEntryName(path);
    item.Data = file.readAll();
    item.MD5 = Md5Hex(item.Data);
    if (item.FileName.isEmpty())
        return false;
    m_images.Add(std::move(item));
    return true;
}

// Rebuilds the picture list from what the text names now, so pictures no longer used drop out.
// Full paths turn into bare names, for example "/tmp/x/a.png" into "a.png". It changes the
// container itself, not a copy.
void THtmlFileContainer::EmbedLocalImages()
{
    THtmlFileImageList held;
    // The old list moves to held and m_images starts empty; only pictures met in the text are put
    // back.
    std::swap(held, m_images);
    std::vector<std::pair<THtmlSrcSpan, QString>> changes;
    for (const THtmlSrcSpan& span : FindImgSources(m_html)) {
        const QString path = LocalPathOfSrc(span.Value);
        if (path.isEmpty()) {
            // A bare name of a picture already held stays with the description.
            const int index = held.IndexOfName(span.Value);
            if (index >= 0 && m_images.IndexOfName(span.Value) < 0)
                m_images.Add(held.GetItem(index));
            continue;
        }
        const QFileInfo info(path);
        const QString name = BareEntryName(path);
        // The src of a file that is gone stays as it is.
        if (!info.isFile() || name.isEmpty())
            continue;
        // Only our own unpacked pictures or files that really are pictures get read: a text
        // from elsewhere can name any file of the user.
        if (!IsInsideFolder(path, m_imageFolder) && !QImageReader(path).canRead())
            continue;
        if (m_images.IndexOfName(name) < 0 && !AddImageFile(path))
            continue;
        changes.push_back({span, m_images.GetItem(m_images.IndexOfName(name)).FileName});
    }
    m_html = ReplaceImgSources(m_html, changes);
}

// Writes a complete archive beside the target and then renames it, so a failure on the way leaves
// the existing file as it was.
void THtmlFileContainer::SaveToFile(const QString& fileName, bool embedLocal, bool keepLoaded)
{
    if (embedLocal)
        EmbedLocalImages();
    const QFileInfo target(fileName);
    // The target's own folder is used because a rename can't cross file systems. For "/d/a.zip"
    // the name starts with "/d/.a.zip." and ends in a unique part.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    if (!temp.open())
        Fail(QStringLiteral("Не удалось записать файл ") + fileName + QStringLiteral(": ") + temp.errorString());
    const QString tempName = temp.fileName();
    temp.close();

    // libzip reads the buffers only in zip_close, so index, hashes and the picture data must stay
    // alive and unchanged until then.
    const QByteArray index = AsCrLfLines(m_html);
    QByteArray hashes;
    for (int i = 0; i < m_images.Count(); ++i) {
        const THtmlFileImageItem& item = m_images.GetItem(i);
        // Pictures without a sum get no line in the list.
        if (!item.MD5.isEmpty())
            hashes += (item.FileName + u'=' + item.MD5).toUtf8() + "\r\n";
    }

    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(tempName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        Fail(QStringLiteral("Не удалось записать файл ") + fileName);
    auto add = [&](const QString& name, const QByteArray& bytes) {
        // The final 0 tells libzip not to free the buffer, which belongs to the QByteArray.
        zip_source_t* source = zip_source_buffer(archive, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        if (!source)
            return false;
        const zip_int64_t at = zip_file_add(archive, name.toUtf8().constData(), source,
                                            ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
        if (at < 0) {
            // The archive takes over the source only when the add succeeds; after a failure it is
            // still ours to free.
            zip_source_free(source);
            return false;
        }
        zip_set_file_compression(archive, zip_uint64_t(at), ZIP_CM_DEFLATE, 0);
        return true;
    };
    bool ok = add(kIndexEntry, index);
    for (int i = 0; ok && i < m_images.Count(); ++i)
        ok = add(m_images.GetItem(i).FileName, m_images.GetItem(i).Data);
    ok = ok && add(kHashEntry, hashes);
    if (!ok) {
        // The error text belongs to the archive, so it is copied before the discard.
        const QString text = QString::fromUtf8(zip_strerror(archive));
        zip_discard(archive);
        QFile::remove(tempName);
        Fail(text + QStringLiteral("; File: ") + fileName);
    }
    if (zip_close(archive) != 0) {
        const QString text = QString::fromUtf8(zip_strerror(archive));
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        QFile::remove(tempName);
        Fail(text + QStringLiteral("; File: ") + fileName);
    }
    // Temporary files are created for the owner alone; the target should be readable by others as
    // well. Done before the rename, so the file appears under its final name with these rights.
    QFile::setPermissions(tempName, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    // std::rename replaces an existing target on POSIX systems, while QFile::rename refuses to.
    if (std::rename(QFile::encodeName(tempName).constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        QFile::remove(tempName);
        Fail(QStringLiteral("Не удалось записать файл ") + fileName);
    }
    // Clearing also removes the unpacked pictures, which are no longer needed once embedded. With
    // keepLoaded the text stays, now with bare picture names.
    if (embedLocal && !keepLoaded)
        Clear();
}

// Turns br and hr tags into line breaks and then drops everything between angle brackets. Entities
// are not decoded.
QString THtmlFileContainer::GetPlainText() const
{
    static const QRegularExpression breaks(QStringLiteral("<(br|hr)>"), QRegularExpression::CaseInsensitiveOption);
    QString text = m_html;
    // Has to come before the loop, which would remove these tags without a trace.
    text.replace(breaks, QStringLiteral("\r\n"));
    QString out;
    out.reserve(text.size());
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            const qsizetype close = text.indexOf(u'>', i + 1);
            // A bracket that is never closed isn't a tag, so the rest is kept as text.
            if (close < 0) {
                out += text.mid(i);
                break;
            }
            i = close + 1;
            continue;
        }
        out += text[i++];
    }
    return out;
}

// Returns a copy of the text with "a.png" turned into "image/a.png" for held pictures; the
// container stays unchanged. Pictures already unpacked are named by full path, so those sources
// don't match and stay as they are.
QString THtmlFileContainer::GetDataWithChangedImageFolder() const
{
    if (m_images.Count() == 0)
        return m_html;
    try {
        std::vector<std::pair<THtmlSrcSpan, QString>> changes;
        for (const THtmlSrcSpan& span : FindImgSources(m_html)) {
            const int index = m_images.IndexOfName(span.Value);
            // The lookup ignores case, so this demands the exact spelling: a src "A.png" for a
            // picture "a.png" is left alone.
            if (index >= 0 && m_images.GetItem(index).FileName == span.Value)
                changes.push_back({span, QStringLiteral("image/") + span.Value});
        }
        return ReplaceImgSources(m_html, changes);
    } catch (const std::exception& e) {
        Fail(QStringLiteral("HtmlFileContainer.GetDataWithChangedImageFolder >> Error: ") +
             QString::fromUtf8(e.what()) + QStringLiteral("; File: ") + m_imageFolder);
    }
}

// Replaces only the text; pictures and hash lines stay. The encoding comes from a byte order mark,
// else UTF-8 if the bytes are valid, else the charset the page names. Returns false for an empty
// text as well as for a file that can't be opened, which leaves the old text in place.
bool THtmlFileContainer::LoadFromHtmlFile(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    QString text;
    if (auto bom = QStringConverter::encodingForData(bytes); bom) {
        QStringDecoder decoder(*bom, QStringDecoder::Flag::Stateless);
        text = decoder.decode(bytes);
        if (text.startsWith(QChar(0xFEFF)))
            text.remove(0, 1);
    } else {
        // Stateless makes a sequence cut off at the end count as an error instead of being held
        // back for a next call.
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        text = utf8.decode(bytes);
        if (utf8.hasError()) {
            static const QRegularExpression meta(QStringLiteral("charset\\s*=\\s*[\"']?([A-Za-z0-9_\\-]+)"),
                                                 QRegularExpression::CaseInsensitiveOption);
            // Latin-1 maps each byte to one character, so the ASCII charset name can be searched
            // before the encoding is known.
            const QRegularExpressionMatch m = meta.match(QString::fromLatin1(bytes.left(4096)));
            QStringDecoder named(m.hasMatch() ? m.captured(1).toLatin1().constData() : "windows-1251");
            // Covers a page naming an encoding Qt doesn't know.
            if (!named.isValid())
                named = QStringDecoder("windows-1251");
            // Qt may lack windows-1251 too, depending on how it was built; Latin-1 then at least
            // keeps the ASCII part readable.
            text = named.isValid() ? named.decode(bytes) : QString::fromLatin1(bytes);
        }
    }
    m_html = text;
    return !m_html.isEmpty();
}

} // namespace kv
