// Description ZIPs on real files: what is written, what comes back, where pictures are unpacked
// and which files a description's text may make us read.

#include "catalog/descr/htmlfilecontainer.h"

#include "tests/catalog/descrfiles.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QStringEncoder>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>

#include <zip.h>

namespace {

using kvtest::MakeZip;
using kvtest::ReadFile;
using kvtest::WriteFile;

using kv::THtmlFileContainer;

QString Md5(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

// Entries of a ZIP in order, with their bytes.
std::vector<std::pair<QString, QByteArray>> ZipEntries(const QString& path)
{
    std::vector<std::pair<QString, QByteArray>> out;
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error);
    if (!z)
        return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(z, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(z, zip_uint64_t(i), 0, &st);
        QByteArray bytes(qsizetype(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, zip_uint64_t(i), 0);
        if (st.size)
            zip_fread(f, bytes.data(), st.size);
        zip_fclose(f);
        out.push_back({QString::fromUtf8(st.name), bytes});
    }
    zip_discard(z);
    return out;
}

class HtmlFileContainerTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.path() + u'/' + name; }
};

TEST_F(HtmlFileContainerTest, EmbeddingSaveStoresTheBareNameWithItsDigest)
{
    QDir().mkpath(Path("pics"));
    const QByteArray png = kvtest::PictureBytes(qRgb(200, 10, 10));
    WriteFile(Path("pics/a.png"), png);
    THtmlFileContainer c;
    c.SetHtml("<p>x</p><img src=\"" + Path("pics/a.png") + "\" alt=\"\"/>");
    c.SaveToFile(Path("A0001.zip"), true);

    const auto entries = ZipEntries(Path("A0001.zip"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "index.html");
    EXPECT_EQ(entries[0].second, "<p>x</p><img src=\"a.png\" alt=\"\"/>\r\n");
    EXPECT_EQ(entries[1].first, "a.png");
    EXPECT_EQ(entries[1].second, png);
    EXPECT_EQ(entries[2].first, "hashlist.txt");
    EXPECT_EQ(entries[2].second, ("a.png=" + Md5(png) + "\r\n").toLatin1());
    EXPECT_TRUE(c.Html().isEmpty()) << "an embedding save clears";
    EXPECT_EQ(c.Images().Count(), 0);
}

TEST_F(HtmlFileContainerTest, LoadingUnpacksIntoAFolderOfItsOwnNotBesideTheFile)
{
    const QByteArray png = kvtest::PictureBytes(qRgb(1, 2, 3));
    MakeZip(Path("A0001.zip"), {{"index.html", "<img src=\"a.png\">\r\n"}, {"a.png", png},
                                {"hashlist.txt", ("a.png=" + Md5(png) + "\r\n").toLatin1()}});
    THtmlFileContainer c;
    c.LoadFromFile(Path("A0001.zip"), true);
    const QString folder = c.ImageFolder();
    ASSERT_FALSE(folder.isEmpty());
    EXPECT_FALSE(folder.startsWith(dir.path()));
    EXPECT_FALSE(QFileInfo::exists(Path("A0001")));
    EXPECT_EQ(c.Html(), "<img src=\"" + folder + "a.png\">");
    EXPECT_EQ(ReadFile(folder + "a.png"), png);
    EXPECT_EQ(c.Images().GetItem(0).MD5, Md5(png));
    c.Clear();
    EXPECT_FALSE(QFileInfo::exists(folder));

    c.LoadFromFile(Path("A0001.zip"), false);
    EXPECT_TRUE(c.ImageFolder().isEmpty()) << "a load without extraction makes no folder";
    EXPECT_EQ(c.GetDataWithChangedImageFolder(), "<img src=\"image/a.png\">");
    EXPECT_EQ(c.Html(), "<img src=\"a.png\">");
}

TEST_F(HtmlFileContainerTest, MissingFileLeavesTheContainerEmptyAndMissingDigestsStayEmpty)
{
    THtmlFileContainer c;
    c.LoadFromFile(Path("none.zip"), true);
    EXPECT_TRUE(c.Html().isEmpty());
    EXPECT_TRUE(c.ImageFolder().isEmpty());

    MakeZip(Path("B.zip"), {{"INDEX.HTML", "<img src=\"a.png\"><img src=\"b.jpg\">"},
                            {"a.png", "1"}, {"b.jpg", "2"}, {"notes.txt", "ignored"},
                            {"HashList.txt", "a.png=abc\r\n"}});
    c.LoadFromFile(Path("B.zip"), false);
    ASSERT_EQ(c.Images().Count(), 2);
    EXPECT_EQ(c.Images().GetItem(0).MD5, "abc");
    EXPECT_EQ(c.Images().GetItem(1).MD5, "");
    EXPECT_EQ(c.Images().IndexOfName("B.JPG"), 1);
    EXPECT_EQ(c.Images().IndexOfName("notes.txt"), -1);
}

TEST_F(HtmlFileContainerTest, EntryNamesBecomeBareNames)
{
    const QByteArray png = kvtest::PictureBytes(qRgb(9, 9, 9));
    MakeZip(Path("T.zip"), {{"index.html", "<img src=\"x.png\"><img src=\"y.png\">"},
                            {"../../x.png", png}, {"sub\\..\\y.png", png}, {"..", png}});
    THtmlFileContainer c;
    c.LoadFromFile(Path("T.zip"), true);
    ASSERT_EQ(c.Images().Count(), 2);
    EXPECT_EQ(c.Images().GetItem(0).FileName, "x.png");
    EXPECT_EQ(c.Images().GetItem(1).FileName, "y.png");
    EXPECT_TRUE(QFileInfo::exists(c.ImageFolder() + "x.png"));
    const QDir parent = QFileInfo(c.ImageFolder().chopped(1)).dir();
    EXPECT_FALSE(QFileInfo::exists(parent.filePath("x.png")));
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(parent.path()).dir().filePath("x.png")));
}

TEST_F(HtmlFileContainerTest, ExactlyTheImgSourcesAreRewritten)
{
    struct Case {
        const char* name;
        QString html;
        QString expected;   // "%" stands for the unpacking folder
    };
    const Case cases[] = {
        {"repeat", "<img src=\"a.png\"><img src='a.png'>", "<img src=\"%a.png\"><img src=\"%a.png\">"},
        {"longer src and the name in the text", "a.png <img src=\"aa.png\"><img src=\"a.png\">",
         "a.png <img src=\"%aa.png\"><img src=\"%a.png\">"},
        {"entity", "<img alt=\"a.png\" src=\"b&amp;c.png\">", "<img alt=\"a.png\" src=\"%b&amp;c.png\">"},
        {"unquoted", "<IMG SRC=a.png width=3>", "<IMG SRC=\"%a.png\" width=3>"},
        {"comment and unknown", "<!-- <img src=\"a.png\"> --><img src=\"z.png\">",
         "<!-- <img src=\"a.png\"> --><img src=\"z.png\">"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        MakeZip(Path("S.zip"), {{"index.html", k.html.toUtf8()}, {"a.png", "A"}, {"aa.png", "AA"}, {"b&c.png", "BC"}});
        THtmlFileContainer c;
        c.LoadFromFile(Path("S.zip"), true);
        QString expected = k.expected;
        expected.replace("%", QString(c.ImageFolder()).replace("&", "&amp;"));
        EXPECT_EQ(c.Html(), expected);
    }
}

TEST_F(HtmlFileContainerTest, EmbeddingReadsOnlyOurFolderOrRealPictures)
{
    const QByteArray png = kvtest::PictureBytes(qRgb(5, 6, 7));
    MakeZip(Path("E.zip"), {{"index.html", "<img src=\"in.png\">"}, {"in.png", png}});
    WriteFile(Path("outside.png"), png);
    WriteFile(Path("id_rsa.png"), "-----BEGIN PRIVATE KEY-----\n");
    WriteFile(Path("id_rsa"), "-----BEGIN PRIVATE KEY-----\n");
    THtmlFileContainer c;
    c.LoadFromFile(Path("E.zip"), true);
    c.SetHtml(c.Html() + "<img src=\"" + Path("outside.png") + "\"><img src=\"file://" + Path("id_rsa.png") +
              "\"><img src=\"" + Path("id_rsa") + "\">");
    c.SaveToFile(Path("E.zip"), true);

    THtmlFileContainer back;
    back.LoadFromFile(Path("E.zip"), false);
    ASSERT_EQ(back.Images().Count(), 2);
    EXPECT_EQ(back.Images().GetItem(0).FileName, "in.png");
    EXPECT_EQ(back.Images().GetItem(1).FileName, "outside.png");
    EXPECT_TRUE(back.Html().startsWith("<img src=\"in.png\"><img src=\"outside.png\">"));
    EXPECT_TRUE(back.Html().contains("id_rsa.png\"")) << "the text keeps what it named";
    for (const auto& [name, bytes] : ZipEntries(Path("E.zip")))
        EXPECT_FALSE(bytes.contains("PRIVATE KEY")) << qPrintable(name);
}

TEST_F(HtmlFileContainerTest, AnEntryLeftOutOfTheTextIsDroppedByTheNextSave)
{
    MakeZip(Path("D.zip"), {{"index.html", "<img src=\"a.png\"><img src=\"b.png\">"}, {"a.png", "A"}, {"b.png", "B"}});
    THtmlFileContainer c;
    c.LoadFromFile(Path("D.zip"), true);
    c.SetHtml("<img src=\"" + c.ImageFolder() + "b.png\">");
    c.SaveToFile(Path("D.zip"), true);
    const auto entries = ZipEntries(Path("D.zip"));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].first, "b.png");
}

TEST_F(HtmlFileContainerTest, TwoContainersOnOneFileKeepTheirOwnFolders)
{
    MakeZip(Path("X.zip"), {{"index.html", "<img src=\"a.png\">"}, {"a.png", "A"}});
    THtmlFileContainer view, editor;
    view.LoadFromFile(Path("X.zip"), true);
    editor.LoadFromFile(Path("X.zip"), true);
    EXPECT_NE(view.ImageFolder(), editor.ImageFolder());
    view.Clear();
    EXPECT_TRUE(QFileInfo::exists(editor.ImageFolder() + "a.png"));
    editor.SaveToFile(Path("X.zip"), true, true);
    EXPECT_EQ(ZipEntries(Path("X.zip")).size(), 3u);
}

TEST_F(HtmlFileContainerTest, KeptAfterSavingTheSecondSaveAndTheReloadStillHoldThePictures)
{
    MakeZip(Path("K.zip"), {{"index.html", "<p>t</p><img src=\"a.png\">"}, {"a.png", "A"}});
    THtmlFileContainer c;
    c.LoadFromFile(Path("K.zip"), true);
    const QString edited = c.Html() + "<p>more</p>";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        c.SetHtml(edited);
        c.SaveToFile(Path("K.zip"), true, true);
        EXPECT_FALSE(c.ImageFolder().isEmpty());
        EXPECT_TRUE(QFileInfo::exists(c.ImageFolder() + "a.png"));
    }
    THtmlFileContainer back;
    back.LoadFromFile(Path("K.zip"), false);
    EXPECT_EQ(back.Html(), "<p>t</p><img src=\"a.png\"><p>more</p>");
    ASSERT_EQ(back.Images().Count(), 1);
    EXPECT_EQ(back.Images().GetItem(0).Data, "A");
}

TEST_F(HtmlFileContainerTest, AFailedWriteKeepsTheOldFile)
{
    // A name at the file system's limit leaves no room for the temporary file beside it.
    const QString target = Path(QString(250, u'z') + ".zip");
    WriteFile(target, "PK old description");
    const QByteArray before = ReadFile(target);
    THtmlFileContainer c;
    c.SetHtml("new");
    EXPECT_THROW(c.SaveToFile(target, false), std::exception);
    EXPECT_EQ(ReadFile(target), before);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    EXPECT_THROW(c.SaveToFile(Path("missing/folder/a.zip"), false), std::exception);
}

TEST_F(HtmlFileContainerTest, PlainTextDropsTagsAndBreaksLines)
{
    THtmlFileContainer c;
    c.SetHtml("a<br>b<HR>c<b>d</b>");
    EXPECT_EQ(c.GetPlainText(), "a\r\nb\r\ncd");
    c.SetHtml("x &amp; y <unclosed");
    EXPECT_EQ(c.GetPlainText(), "x &amp; y <unclosed");
}

TEST_F(HtmlFileContainerTest, HtmlFilesAreReadInTheirEncoding)
{
    const QString text = QString::fromUtf8("<p>Привет</p>");
    struct Case {
        const char* name;
        QByteArray bytes;
        QString expected;
    };
    QStringEncoder cp1251("windows-1251");
    ASSERT_TRUE(cp1251.isValid());
    const QByteArray win = cp1251.encode(text);
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const Case cases[] = {
        {"utf-8 BOM", "\xEF\xBB\xBF" + text.toUtf8(), text},
        {"utf-16 BOM", utf16.encode(text), text},
        {"plain utf-8", text.toUtf8(), text},
        {"windows-1251 without meta", win, text},
        {"meta charset koi8-r", "<meta charset=\"koi8-r\">\xF0", QString::fromUtf8("<meta charset=\"koi8-r\">П")},
        {"empty", "", ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        WriteFile(Path("in.txt"), k.bytes);
        THtmlFileContainer c;
        EXPECT_EQ(c.LoadFromHtmlFile(Path("in.txt")), !k.expected.isEmpty());
        EXPECT_EQ(c.Html(), k.expected);
    }
}

} // namespace
