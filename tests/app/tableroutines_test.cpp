// Product picture names and related-panel titles.

#include "app/config/appfolders.h"
#include "app/start/filesupdatepro.h"
#include "app/tableroutines.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Its temporary folder holds one.jpg and three.jpg but no two.jpg, so a list can name a picture
// that has no file. The folder goes when the fixture does.
struct PictureFolder {
    PictureFolder()
    {
        // The closing slash belongs to the path: expected values append the bare file name
        // straight to it.
        folders.ProductImagesPath = dir.path() + QLatin1Char('/');
        for (const char* name : {"one.jpg", "three.jpg"}) {
            QFile f(dir.filePath(QString::fromLatin1(name)));
            f.open(QIODevice::WriteOnly);
            f.write("x");
        }
    }
    // Adds each name in turn to one list through UpdateFileListText. A missing file exists, empty,
    // just for that call, so two.jpg ends up listed yet absent from the folder.
    QString ListOf(const QStringList& names)
    {
        QString text;
        for (const QString& name : names) {
            QFile f(dir.filePath(name));
            // True just for a file created here, which keeps the removal below away from the
            // fixture's own pictures.
            const bool made = !f.exists() && f.open(QIODevice::WriteOnly);
            if (made)
                f.close();
            kv::UpdateFileListText(dir.filePath(name), text);
            if (made)
                QFile::remove(dir.filePath(name));
        }
        // The list holds bare names.
        return text.replace(dir.path() + QLatin1Char('/'), QString());
    }
    QTemporaryDir dir;
    kv::TAppFolders folders;
};

TEST(ProductImageFileName, NamesFromTheNumber)
{
    PictureFolder p;
    // Shared by the whole process and not put back afterwards.
    kv::ImageFileExt = QStringLiteral(".jpg");
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "A/1", 1, QString(), false, true), "A-1.jpg");
    // The suffix is the picture number less one, and the first picture has none: 3 gives ".2". The
    // slash in the product number becomes a dash.
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "A/1", 3, QString(), false, true), "A-1.2.jpg");
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "1234", 2, QString(), true, false),
              p.folders.ProductImagesPath + "1234.1.jpg");
}

TEST(ProductImageFileName, NamesFromTheStoredList)
{
    PictureFolder p;
    const QString list = p.ListOf({"one.jpg", "two.jpg", "three.jpg"});
    // Two separators mean three entries; the numbers below count on that.
    ASSERT_EQ(list.count(';'), 2) << list.toStdString();
    // With the last argument true, entries without a file are skipped before counting, so number 2
    // is three.jpg; with false it is two.jpg.
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "1", 2, list, false, true), "three.jpg");
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "1", 2, list, false, false), "two.jpg");
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "1", 3, list, false, true), "");
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "1", 1, list, true, true), p.folders.ProductImagesPath + "one.jpg");
}

TEST(ProductImageFileName, StoredNamesStayInsideTheImagesFolder)
{
    PictureFolder p;
    const QString list = QStringLiteral("../secret.jpg|00000000000000000000000000000000;"
                                        "/etc/passwd|00000000000000000000000000000000;"
                                        "one.jpg|00000000000000000000000000000000");
    // The two outside paths take up no number, even with the file check off: one.jpg, stored
    // third, is number 1 and nothing is left for 2.
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "1", 1, list, true, false), p.folders.ProductImagesPath + "one.jpg");
    EXPECT_EQ(kv::BuildProductImageFileName(p.folders, "1", 2, list, true, false), "");
}

TEST(RelatedPanelTitle, FilledUpToFiveWithDefaultTitles)
{
    // Panel indexes start at 0 while default titles count from 1, so index 2 gives title 3. Stored
    // titles are split at "~" and lose their quotes.
    EXPECT_EQ(kv::RelatedPanelTitle(QString(), 0), "Сопутсвующие товары 1");
    EXPECT_EQ(kv::RelatedPanelTitle(QStringLiteral("Аксессуары~\"Запасные части\""), 1), "Запасные части");
    EXPECT_EQ(kv::RelatedPanelTitle(QStringLiteral("Аксессуары~\"Запасные части\""), 2), "Сопутсвующие товары 3");
    EXPECT_EQ(kv::RelatedPanelTitle(QStringLiteral("Аксессуары~\"Запасные части\""), 4), "Сопутсвующие товары 5");
    EXPECT_THROW(kv::RelatedPanelTitle(QString(), 5), std::out_of_range);
}

} // namespace
