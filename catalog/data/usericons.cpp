/*
 * Fits user pictures to the icon list's size, appends them to the list and writes the user's part
 * of the list to a zip archive. AddUserIcon uses EmptyIconSlot as the transparent ground for
 * pictures of other proportions. WriteUserIconArchive builds the archive in a file beside the
 * target and puts it in the target's place only after libzip has closed it, so a failure leaves
 * the old archive as it was.
 */
#include "catalog/data/usericons.h"

#include "controls/htmldrawing.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>

#include <zip.h>

#include <cstdio>

namespace kv {

QImage EmptyIconSlot(QSize size)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

// One pixel with any opacity makes the slot count as used; a null image or one without an alpha
// channel is never an empty slot.
bool IsEmptyIconSlot(const QImage& image)
{
    if (image.isNull() || !image.hasAlphaChannel())
        return false;
    // In this format each pixel is one 32-bit QRgb, which the cast of the scan line below relies
    // on.
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x)
            if (qAlpha(line[x]) != 0)
                return false;
    }
    return true;
}

int AddUserIcon(TImageList& icons, const QString& fileName)
{
    QImageReader reader(fileName);
    QImage image = reader.read();
    if (image.isNull())
        return -1;
    // For a 16x16 list a 64x32 picture is scaled to 16x8 here and then drawn at (0, 4) of the
    // square.
    if (image.size() != icons.Size())
        image = image.scaled(icons.Size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (image.size() != icons.Size()) {
        // A picture of other proportions is centred on a transparent square.
        QImage square = EmptyIconSlot(icons.Size());
        QPainter painter(&square);
        painter.drawImage((square.width() - image.width()) / 2, (square.height() - image.height()) / 2, image);
        painter.end();
        image = square;
    }
    return icons.Add(image);
}

bool WriteUserIconArchive(const TImageList& icons, int firstUser, const QString& path, QString* error)
{
    const QString aside = path + QStringLiteral(".new");
    // A leftover must go first: the existence check after closing takes a file of this name for
    // the new archive.
    QFile::remove(aside);
    auto fail = [&](const QString& text, zip_t* archive) {
        if (archive)
            zip_discard(archive);
        QFile::remove(aside);
        if (error)
            *error = text;
        return false;
    };
    int code = 0;
    zip_t* archive = zip_open(QFile::encodeName(aside).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return fail(QStringLiteral("Не удалось создать файл ") + aside, nullptr);
    // The sources point into these buffers until the archive is closed.
    std::vector<QByteArray> pngs;
    // qMax keeps a firstUser beyond the count from turning into a huge unsigned size: 40 icons and
    // firstUser 45 reserve 0.
    pngs.reserve(size_t(qMax(0, icons.Count() - firstUser)));
    for (int index = firstUser; index < icons.Count(); ++index) {
        QByteArray& png = pngs.emplace_back();
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        icons.Image(index).save(&buffer, "PNG");
        // The last argument 0 tells libzip not to free the buffer, which stays owned by pngs.
        zip_source_t* source = zip_source_buffer(archive, png.constData(), zip_uint64_t(png.size()), 0);
        const QByteArray name = QByteArray::number(index) + ".png";
        if (!source || zip_file_add(archive, name.constData(), source, ZIP_FL_OVERWRITE) < 0) {
            // libzip takes over the source only when the add succeeds, so after a failed add it is
            // still ours to free.
            if (source)
                zip_source_free(source);
            return fail(QString::fromUtf8(zip_strerror(archive)), archive);
        }
    }
    if (zip_close(archive) != 0) {
        // A failed zip_close leaves the archive open; its message is copied before fail discards
        // the archive.
        const QString text = QString::fromUtf8(zip_strerror(archive));
        return fail(text, archive);
    }
    // libzip writes nothing for an empty archive: an empty user list leaves no file.
    if (!QFile::exists(aside)) {
        QFile::remove(path);
        return true;
    }
    // On POSIX systems std::rename replaces an existing target, where QFile::rename would refuse
    // one.
    if (std::rename(QFile::encodeName(aside).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(QStringLiteral("Не удалось заменить файл ") + path, nullptr);
    return true;
}

} // namespace kv
