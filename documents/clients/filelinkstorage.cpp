/*
 * Keeps a list of attached files in step with the ZIP archive that holds them, using libzip. An
 * operation opens the archive afresh, queues its changes on the handle and has them written in one
 * go when the handle is closed; an error before that drops the handle and the changes with it. The
 * list is reread after a change, so an index taken before one must not be used after it. Entries
 * are found again by name, not by their place in the archive.
 */
#include "documents/clients/filelinkstorage.h"
#include "app/config/appfolders.h"

#include "app/data/unativesql.h"
#include "app/uhttprequest.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QUrl>

#include <zip.h>

#include <memory>

namespace kv {

namespace {

// zip_discard drops whatever was queued, so an early return in the methods below leaves the file
// on disk as it was.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// For a failed zip_open, which gives a code but no handle to ask. The text is copied before
// zip_error_fini frees the error.
QString ZipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString ZipErrorText(zip_t* archive)
{
    return QString::fromLocal8Bit(zip_strerror(archive));
}

ZipPtr OpenZip(const QString& path, int flags, QString& error)
{
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), flags, &code);
    if (!archive)
        error = ZipErrorText(code);
    return ZipPtr(archive);
}

// Writes the changes; the archive is gone afterwards either way.
bool CloseZip(ZipPtr& archive, QString& error)
{
    // zip_close frees the handle only on success, so release() keeps the deleter from freeing it
    // again. After a failure the handle still lives: it gives the error text and is discarded by
    // the caller's pointer.
    if (zip_close(archive.get()) == 0) {
        archive.release();
        return true;
    }
    error = ZipErrorText(archive.get());
    return false;
}

QString BareName(const QString& path)
{
    return QFileInfo(path).fileName();
}

} // namespace

TFileLinkStorage::TFileLinkStorage(const QString& archiveFileName) : m_archive(archiveFileName)
{
    if (QFileInfo::exists(m_archive))
        LoadList();
}

// Rereads the list so that it matches the archive left on disk, and answers false for callers to
// return directly.
bool TFileLinkStorage::Fail(const QString& text)
{
    m_lastError = text;
    LoadList();
    return false;
}

// An archive that can't be opened gives an empty list and leaves LastError alone. Entries that
// can't be examined are skipped, so a place in m_items may differ from the place in the archive.
void TFileLinkStorage::LoadList()
{
    m_items.clear();
    QString error;
    ZipPtr archive = OpenZip(m_archive, ZIP_RDONLY, error);
    if (!archive)
        return;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &st) != 0)
            continue;
        TFileLinkData item;
        item.Name = QString::fromUtf8(st.name);
        item.Size = (st.valid & ZIP_STAT_SIZE) ? qint64(st.size) : 0;
        m_items.push_back(item);
    }
}

int TFileLinkStorage::IndexOf(const QString& fileName) const
{
    const QString name = BareName(fileName);
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(m_items[size_t(i)].Name, name))
            return i;
    return -1;
}

// The source is opened only to test it, so an unreadable file raises before the archive is
// touched. libzip reads the data itself when CloseZip runs, so the file must still be there then.
bool TFileLinkStorage::AddFiles(const QString& fileName)
{
    m_lastError.clear();
    QFile source(fileName);
    if (!source.open(QIODevice::ReadOnly))
        throw EFOpenError(
            QStringLiteral("Не удается открыть файл \"%1\": %2").arg(fileName, source.errorString()).toStdString());
    source.close();
    // ZIP_CREATE makes a missing archive but not a missing folder, hence the folder first.
    MakeDataFolder(QFileInfo(m_archive).absolutePath());
    QString error;
    ZipPtr archive = OpenZip(m_archive, ZIP_CREATE, error);
    if (!archive)
        return Fail(error);
    const QString name = BareName(fileName);
    const int old = IndexOf(name);
    if (old >= 0) {
        // The old entry is located by its stored spelling, which may differ in case: adding
        // report.pdf over REPORT.pdf deletes REPORT.pdf, where otherwise both would stay.
        const zip_int64_t at = zip_name_locate(archive.get(), m_items[size_t(old)].Name.toUtf8().constData(), 0);
        if (at >= 0)
            zip_delete(archive.get(), zip_uint64_t(at));
    }
    zip_source_t* data = zip_source_file(archive.get(), QFile::encodeName(fileName).constData(), 0, -1);
    if (!data)
        return Fail(ZipErrorText(archive.get()));
    // On success the archive owns the source; after a failure it is still the caller's to free.
    if (zip_file_add(archive.get(), name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(data);
        return Fail(ZipErrorText(archive.get()));
    }
    if (!CloseZip(archive, error))
        return Fail(error);
    LoadList();
    return true;
}

bool TFileLinkStorage::Delete(int index)
{
    m_lastError.clear();
    if (index < 0 || index >= Count())
        return false;
    QString error;
    ZipPtr archive = OpenZip(m_archive, 0, error);
    if (!archive)
        return Fail(error);
    const zip_int64_t at = zip_name_locate(archive.get(), m_items[size_t(index)].Name.toUtf8().constData(), 0);
    if (at < 0 || zip_delete(archive.get(), zip_uint64_t(at)) != 0)
        return Fail(ZipErrorText(archive.get()));
    // With its last entry gone, the archive file is removed.
    if (!CloseZip(archive, error))
        return Fail(error);
    LoadList();
    return true;
}

// Errors are set directly instead of through Fail, since reading changes nothing and the list
// stays valid. On false the stream may already hold part of the entry.
bool TFileLinkStorage::ExtractToStream(int index, QIODevice& stream)
{
    m_lastError.clear();
    if (index < 0 || index >= Count())
        return false;
    QString error;
    ZipPtr archive = OpenZip(m_archive, ZIP_RDONLY, error);
    if (!archive) {
        m_lastError = error;
        return false;
    }
    zip_file_t* file = zip_fopen(archive.get(), m_items[size_t(index)].Name.toUtf8().constData(), 0);
    if (!file) {
        m_lastError = ZipErrorText(archive.get());
        return false;
    }
    char buffer[64 * 1024];
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            m_lastError = QString::fromLocal8Bit(zip_file_strerror(file));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (stream.write(buffer, n) != n) {
            m_lastError = stream.errorString();
            ok = false;
            break;
        }
    }
    zip_fclose(file);
    return ok;
}

// The index is checked before the target is removed, so a bad index costs no existing file.
bool TFileLinkStorage::ExtractToFile(int index, const QString& targetFileName, bool open)
{
    if (index < 0 || index >= Count())
        return false;
    QFile::remove(targetFileName);
    QFile target(targetFileName);
    if (!target.open(QIODevice::WriteOnly))
        throw EFOpenError(
            QStringLiteral("Не удается создать файл \"%1\": %2").arg(targetFileName, target.errorString()).toStdString());
    const bool ok = ExtractToStream(index, target);
    // Closed before the system's handler is started, so that it finds the whole file on disk.
    target.close();
    if (ok && open)
        QDesktopServices::openUrl(QUrl::fromLocalFile(targetFileName));
    return ok;
}

bool TFileLinkStorage::MergeFrom(const QString& otherArchiveFileName)
{
    m_lastError.clear();
    if (!QFileInfo::exists(otherArchiveFileName))
        return true;
    QString error;
    // The sources made below read from this archive only when the target is closed, so it must
    // stay open until then. Declared first, it is also released after the target on an early
    // return.
    ZipPtr other = OpenZip(otherArchiveFileName, ZIP_RDONLY, error);
    if (!other)
        return Fail(error);
    ZipPtr archive = OpenZip(m_archive, ZIP_CREATE, error);
    if (!archive)
        return Fail(error);
    // Names added in this run join the list too, so two entries of the other archive with one bare
    // name don't collide.
    std::vector<QString> taken;
    for (const TFileLinkData& item : m_items)
        taken.push_back(item.Name);
    auto isTaken = [&taken](const QString& name) {
        for (const QString& t : taken)
            if (SameTextAscii(t, name))
                return true;
        return false;
    };
    const zip_int64_t count = zip_get_num_entries(other.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(other.get(), zip_uint64_t(i), 0, &st) != 0)
            continue;
        const QString bare = BareName(QString::fromUtf8(st.name));
        if (bare.isEmpty())
            continue;
        // The number goes before the last extension: a taken "a.tar.gz" becomes "a.tar (2).gz",
        // then "a.tar (3).gz". A name such as ".profile" has no base part and is numbered whole:
        // ".profile (2)".
        QString name = bare;
        const QFileInfo info(bare);
        const QString base = info.completeBaseName().isEmpty() ? bare : info.completeBaseName();
        const QString ext = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                                ? QString()
                                : QLatin1Char('.') + info.suffix();
        for (int n = 2; isTaken(name); ++n)
            name = QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(ext);
        zip_source_t* data = zip_source_zip(archive.get(), other.get(), zip_uint64_t(i), 0, 0, -1);
        if (!data)
            return Fail(ZipErrorText(archive.get()));
        if (zip_file_add(archive.get(), name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(data);
            return Fail(ZipErrorText(archive.get()));
        }
        taken.push_back(name);
    }
    if (!CloseZip(archive, error))
        return Fail(error);
    // Closed before the removal, as Windows refuses to delete an open file.
    other.reset();
    QFile::remove(otherArchiveFileName);
    LoadList();
    return true;
}

QString FormatFileSize(qint64 size)
{
    if (size < 1024)
        return QString::number(size) + QStringLiteral(" байт");
    double value = 0;
    QString unit;
    // The bounds are strict, so exactly 1048576 bytes show as "1024 Кб". 1536 bytes give 1.50 and,
    // after the trailing zeros are cut, "1,5 Кб" in a locale with a comma; 2048 lose the comma as
    // well and give "2 Кб".
    if (size > 1073741824LL) {
        value = double(size) / 1073741824.0;
        unit = QStringLiteral(" Гб");
    } else if (size > 1048576LL) {
        value = double(size) / 1048576.0;
        unit = QStringLiteral(" Мб");
    } else {
        value = double(size) / 1024.0;
        unit = QStringLiteral(" Кб");
    }
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    QString text = locale.toString(value, 'f', 2);
    const QString point = locale.decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0')))
            text.chop(1);
        if (text.endsWith(point))
            text.chop(point.size());
    }
    return text + unit;
}

} // namespace kv
