// File-digest lists: the stored text form (with its quoting) and digests of real files.

#include "app/start/filesupdatepro.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using kv::TFilesUpdatePro;

namespace {

// Real files are written into a temporary folder and added to a list, whose text is compared with
// the stored form: name|digest entries joined by semicolons. Text also goes the other way, through
// LoadFromText, to show which entries survive damage and which get a zero digest. AddFile
// refreshes an entry whose name matches in any letter case, while LoadFromText appends, so a check
// of loading needs a new list unless doubling is what it looks for.
const QString kEmptyMd5 = QStringLiteral("d41d8cd98f00b204e9800998ecf8427e");
const QString kMd5OfA = QStringLiteral("0cc175b9c0f1b6a831c399e269772661");
// What DigestText gives for an entry whose digest was missing or malformed. It differs from
// kEmptyMd5, so an unread digest can't pass for that of an empty file.
const QString kZero = QString(32, u'0');

class FilesUpdateProTest : public ::testing::Test {
protected:
    // The local QFile closes when the function returns, so the bytes are on disk before the caller
    // hands the path to AddFile. A failed open is recorded, but the test goes on.
    QString Write(const QString& name, const QByteArray& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    QTemporaryDir m_dir;
};

TEST_F(FilesUpdateProTest, DigestsFilesAndWritesTheStoredForm)
{
    TFilesUpdatePro list;
    EXPECT_EQ(list.SaveToText(), QString());
    // AddFile gets a full path, yet the saved text holds just the file name.
    ASSERT_NE(list.AddFile(Write("a.jpg", "")), nullptr);
    ASSERT_NE(list.AddFile(Write("b.jpg", "a")), nullptr);
    EXPECT_EQ(list.SaveToText(), "a.jpg|" + kEmptyMd5 + ";b.jpg|" + kMd5OfA);

    // Same name in other letter case: the entry is refreshed and renamed, not added.
    auto* info = list.AddFile(Write("A.JPG", "a"));
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(list.Count(), 2);
    // Position 0 shows that the refreshed entry kept its place ahead of b.jpg.
    EXPECT_EQ(list.IndexOf("a.JpG"), 0);
    EXPECT_EQ(info->Name, "A.JPG");
    EXPECT_EQ(info->DigestText(), kMd5OfA);

    EXPECT_EQ(list.AddFile(m_dir.filePath("missing.jpg")), nullptr);
    EXPECT_EQ(list.AddFile(m_dir.path()), nullptr) << "a folder is no file";
    EXPECT_EQ(list.Count(), 2);

    EXPECT_TRUE(list.DeleteFile("B.jpg"));
    // The line before removed the entry despite the other letter case, so nothing is left to
    // match.
    EXPECT_FALSE(list.DeleteFile("b.jpg"));
    EXPECT_EQ(list.SaveToText(), "A.JPG|" + kMd5OfA);
}

TEST_F(FilesUpdateProTest, UnreadableFileCountsAsEmpty)
{
    const QString path = Write("locked.jpg", "data");
    QFile::setPermissions(path, QFileDevice::Permissions());
    // A superuser can open the file in spite of its missing permissions; the digest would then be
    // that of "data" and the expectation below would fail.
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        GTEST_SKIP() << "running with rights that read any file";
    TFilesUpdatePro list;
    auto* info = list.AddFile(path);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->DigestText(), kEmptyMd5);
}

TEST_F(FilesUpdateProTest, NamesWithBlanksQuotesAndSemicolonsRoundTrip)
{
    const QStringList names = {"my photo.jpg", "say \"cheese\".jpg", "a;b.jpg", "tab\there.png",
                               "фото товара.jpg", "plain.jpg"};
    TFilesUpdatePro list;
    // Each file holds its own name as content, so the digests differ and a swap between entries
    // would show.
    for (const QString& name : names)
        ASSERT_NE(list.AddFile(Write(name, name.toUtf8())), nullptr) << name.toStdString();
    const QString text = list.SaveToText();
    EXPECT_TRUE(text.startsWith("\"my photo.jpg|")) << text.toStdString();
    EXPECT_TRUE(text.contains("\"say \"\"cheese\"\".jpg|")) << text.toStdString();
    // The semicolon directly before plain.jpg shows that a name without special characters gets no
    // quotes, which is why that name comes last in the list.
    EXPECT_TRUE(text.endsWith(";plain.jpg|" + TFilesUpdatePro::FileDigestText(m_dir.filePath("plain.jpg"))))
        << text.toStdString();

    TFilesUpdatePro back;
    back.LoadFromText(text);
    ASSERT_EQ(back.Count(), names.size());
    for (int i = 0; i < back.Count(); ++i) {
        EXPECT_EQ(back.GetItem(i)->Name, names[i]);
        EXPECT_EQ(back.GetItem(i)->Digest, list.GetItem(i)->Digest);
    }
    EXPECT_EQ(back.SaveToText(), text);

    // The quotes are what holds a name with a blank together.
    TFilesUpdatePro unquoted;
    unquoted.LoadFromText("my photo.jpg|" + kMd5OfA);
    ASSERT_EQ(unquoted.Count(), 2);
    EXPECT_EQ(unquoted.GetItem(0)->Name, "my");
    EXPECT_EQ(unquoted.GetItem(0)->DigestText(), kZero);
    EXPECT_EQ(unquoted.GetItem(1)->Name, "photo.jpg");
    EXPECT_EQ(unquoted.GetItem(1)->DigestText(), kMd5OfA);
}

TEST_F(FilesUpdateProTest, DamagedTextsLoadWithZeroDigests)
{
    // names[i] and digests[i] describe the same entry. A digest of 31 or 33 digits, or with a "g"
    // in it, loads as zeros but keeps its entry; capital digits are accepted and come back small.
    // An entry without a name is dropped, empty entries between semicolons are passed over, and an
    // unclosed quote runs to the end of the text.
    const struct {
        QString text;
        QStringList names;
        QStringList digests;
    } cases[] = {
        {"", {}, {}},
        {"a.jpg|" + kMd5OfA.left(31), {"a.jpg"}, {kZero}},
        {"a.jpg|" + kMd5OfA + "0", {"a.jpg"}, {kZero}},
        {"a.jpg|" + kMd5OfA.left(31) + "g", {"a.jpg"}, {kZero}},
        {"a.jpg|" + kMd5OfA.toUpper(), {"a.jpg"}, {kMd5OfA}},
        {"a.jpg", {"a.jpg"}, {kZero}},
        {"|" + kMd5OfA + ";b.jpg|x|y", {"b.jpg"}, {kZero}},
        {";;\"unclosed.jpg|" + kMd5OfA, {"unclosed.jpg"}, {kMd5OfA}},
    };
    for (const auto& c : cases) {
        TFilesUpdatePro list;
        list.LoadFromText(c.text);
        QStringList names, digests;
        for (int i = 0; i < list.Count(); ++i) {
            names << list.GetItem(i)->Name;
            digests << list.GetItem(i)->DigestText();
        }
        EXPECT_EQ(names, c.names) << c.text.toStdString();
        EXPECT_EQ(digests, c.digests) << c.text.toStdString();
    }

    // Loading appends: the same text twice doubles the entries.
    TFilesUpdatePro list;
    list.LoadFromText("a.jpg|" + kMd5OfA + ";b.jpg|" + kEmptyMd5);
    list.LoadFromText("a.jpg|" + kMd5OfA + ";b.jpg|" + kEmptyMd5);
    EXPECT_EQ(list.Count(), 4);
}

} // namespace
