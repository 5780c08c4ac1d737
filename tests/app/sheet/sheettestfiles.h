#pragma once

// Files the spreadsheet tests write and the parts of zip packages they look into.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

inline void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One part of a zip package; empty when the package or the part is missing.
inline QByteArray ZipEntry(const QString& path, const char* name)
{
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!za)
        return {};
    QByteArray out;
    zip_stat_t st;
    if (zip_stat(za, name, 0, &st) == 0) {
        zip_file_t* f = zip_fopen(za, name, 0);
        out.resize(qsizetype(st.size));
        zip_fread(f, out.data(), st.size);
        zip_fclose(f);
    }
    zip_discard(za);
    return out;
}

// An ODS package of a content part as given (and its mimetype).
inline void MakeOds(const QString& path, const QByteArray& content)
{
    int error = 0;
    zip_t* za = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(za, nullptr);
    static const char mime[] = "application/vnd.oasis.opendocument.spreadsheet";
    zip_file_add(za, "mimetype", zip_source_buffer(za, mime, sizeof mime - 1, 0), 0);
    zip_file_add(za, "content.xml", zip_source_buffer(za, content.constData(), zip_uint64_t(content.size()), 0), 0);
    ASSERT_EQ(zip_close(za), 0);
}
