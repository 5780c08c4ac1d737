/*
 * Builds the input files that the description tests read back: PictureBytes encodes a one-colour
 * image in memory, and MakeZip or WriteFile puts such bytes on disk. The ASSERT macros return from
 * the helper alone, so a failed write is reported but the calling test runs on.
 */
#pragma once

// Files for the description tests: small real pictures, description ZIPs made by hand with
// libzip (entries in the order given), whole-file reads and writes.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>

#include <zip.h>

#include <utility>
#include <vector>

namespace kvtest {

inline QByteArray PictureBytes(QRgb color, int w = 40, int h = 30, const char* format = "PNG")
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

inline void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

inline QByteArray ReadFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline void MakeZip(const QString& path, const std::vector<std::pair<QString, QByteArray>>& entries)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(z, nullptr);
    for (const auto& [name, bytes] : entries) {
        // The last argument 0 leaves the bytes with the caller. libzip reads them at zip_close, so
        // entries must outlive that call.
        zip_source_t* s = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
        ASSERT_GE(zip_file_add(z, name.toUtf8().constData(), s, ZIP_FL_OVERWRITE), 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

} // namespace kvtest
