// Attached files: the archive storage on real files and the frame over it on the offscreen
// platform.

#include "app/uhttprequest.h"
#include "documents/clients/filelinkstorage.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uframefileslink.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/dialoganswer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest/QTest>

#include <unistd.h>

namespace {

using kv::TFileLinkStorage;

// Checks the attachment archive on real files in a temporary directory, then the list frame on top
// of it. The storage tests drive TFileLinkStorage directly, with helpers that write source files
// and read entries back. The frame fixture derives from the same base and opens the archive that
// Archive() names, so a frame action can be checked on disk. File choosers and the opener are
// replaced by callbacks, and a DialogAnswer has to exist before the action that raises its dialog.
// Size texts and archive names are checked apart, without a fixture.
class FilesLinkTest : public ::testing::Test {
protected:
    // The QFile closes as it leaves scope, so the bytes are on disk when the caller uses the path.
    // A repeated name overwrites the earlier source.
    QString Source(const QString& name, const QByteArray& bytes)
    {
        QDir().mkpath(dir.filePath("src"));
        const QString path = dir.filePath("src/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QByteArray Bytes(TFileLinkStorage& storage, int index)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        EXPECT_TRUE(storage.ExtractToStream(index, buffer));
        return buffer.data();
    }
    QStringList Names(const TFileLinkStorage& storage)
    {
        QStringList names;
        for (int i = 0; i < storage.Count(); ++i)
            names << storage.GetItem(i).Name;
        return names;
    }
    // The fixture makes only the src folder; attach has to appear with the first successful
    // AddFiles.
    QString Archive() const { return dir.filePath("attach/id00007.zip"); }
    QTemporaryDir dir;
};

TEST_F(FilesLinkTest, StorageAddsReplacesAndDeletesEntries)
{
    TFileLinkStorage storage(Archive());
    EXPECT_EQ(storage.Count(), 0);
    ASSERT_TRUE(storage.AddFiles(Source("report.pdf", "old report")));
    // Equal bytes would shrink if packed, so the Size of 5000 expected below is the length of the
    // unpacked file.
    ASSERT_TRUE(storage.AddFiles(Source("фото.jpg", QByteArray(5000, 'x'))));
    EXPECT_TRUE(QFile::exists(Archive()));
    // The name differs from report.pdf only in the case of Latin letters, so it replaces that
    // entry. The old one goes and the new one is appended with its own spelling, which moves it
    // from index 0 to index 1.
    ASSERT_TRUE(storage.AddFiles(Source("Report.PDF", "new report")));
    EXPECT_EQ(Names(storage), (QStringList{"фото.jpg", "Report.PDF"}));
    EXPECT_EQ(Bytes(storage, 1), "new report");
    EXPECT_EQ(storage.GetItem(0).Size, 5000);
    EXPECT_EQ(Bytes(storage, 0), QByteArray(5000, 'x'));
    // A full path is accepted: the folders are ignored and the last part alone is matched.
    EXPECT_EQ(storage.IndexOf("/some/where/REPORT.pdf"), 1);
    EXPECT_EQ(storage.IndexOf("ФОТО.jpg"), -1); // only Latin letters ignore their case

    // A second object takes its list from the disk, so equal names show that the list in memory
    // matches what was written.
    TFileLinkStorage reopened(Archive());
    EXPECT_EQ(Names(reopened), Names(storage));
    ASSERT_TRUE(reopened.Delete(0));
    EXPECT_EQ(Names(reopened), QStringList{"Report.PDF"});
    EXPECT_FALSE(reopened.Delete(-1));
    // Removing the last entry removes the zip itself instead of leaving an empty archive.
    ASSERT_TRUE(reopened.Delete(0));
    EXPECT_FALSE(QFile::exists(Archive()));

    // A source that cannot be opened throws, while an archive that cannot be written makes
    // AddFiles return false and fill LastError, as the next test shows.
    EXPECT_THROW(storage.AddFiles(dir.filePath("src/нет такого")), EFOpenError);
}

TEST_F(FilesLinkTest, AFailedWriteKeepsTheArchiveAndItsList)
{
    {
        TFileLinkStorage storage(Archive());
        ASSERT_TRUE(storage.AddFiles(Source("a.txt", "a")));
    }
    struct Case {
        const char* name;
        std::function<void()> spoil, mend;
        bool skip;
    };
    const QString folder = dir.filePath("attach");
    // The archive file keeps its own permissions; the failure comes from the folder, which then
    // refuses to have files created, renamed or removed. Sources go to src and can still be
    // written.
    const Case cases[] = {
        {"read-only folder",
         [&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner); },
         [&] { QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner); },
         geteuid() == 0}, // permissions do not bind the superuser
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skip)
            continue;
        QFile f(Archive());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        TFileLinkStorage storage(Archive());
        c.spoil();
        EXPECT_FALSE(storage.AddFiles(Source("b.txt", "b")));
        EXPECT_FALSE(storage.LastError().isEmpty());
        EXPECT_EQ(Names(storage), QStringList{"a.txt"});
        EXPECT_FALSE(storage.Delete(0));
        EXPECT_EQ(Names(storage), QStringList{"a.txt"});
        // Mending precedes the ASSERT because a failing ASSERT returns at once, and a folder left
        // read-only would keep QTemporaryDir from emptying it.
        c.mend();
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
    }

    // A file that is no archive is left as it is.
    QFile bad(dir.filePath("attach/bad.zip"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a zip");
    bad.close();
    TFileLinkStorage storage(bad.fileName());
    EXPECT_EQ(storage.Count(), 0);
    // A broken archive lists no entries, just like a missing one, but adding to it must fail;
    // otherwise the foreign contents would be replaced.
    EXPECT_FALSE(storage.AddFiles(Source("c.txt", "c")));
    ASSERT_TRUE(bad.open(QIODevice::ReadOnly));
    EXPECT_EQ(bad.readAll(), "not a zip");
}

TEST(FileSizeText, SizesReadInTheLocale)
{
    // A default-constructed QLocale holds the current default, which is put back at the end so
    // that later tests in the process do not inherit the Russian one.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // The unit changes only above its limit: 1048576 is still 1024 Кб. At most two decimals are
    // shown and trailing zeros go: 3500000 / 1048576 = 3.338 gives 3,34, while 1536 / 1024 gives
    // 1,5.
    const std::pair<qint64, const char*> cases[] = {
        {0, "0 байт"},          {1023, "1023 байт"},           {1024, "1 Кб"},
        {1536, "1,5 Кб"},       {1048576, "1024 Кб"},          {3145728, "3 Мб"},
        {3500000, "3,34 Мб"},   {5368709120LL, "5 Гб"},        {3221225472LL, "3 Гб"},
    };
    for (const auto& [size, text] : cases) {
        SCOPED_TRACE(size);
        EXPECT_EQ(kv::FormatFileSize(size), QString::fromUtf8(text));
    }
    QLocale::setDefault(saved);
}

TEST(ClientArchiveNames, StayInsideTheirFolder)
{
    // Separators, the colon and the tab each become a dash. The dots of "../x" may stay, since
    // without the slash they are part of a plain name, but "." and ".." alone name folders and
    // give an empty result.
    const std::pair<const char*, const char*> cases[] = {
        {"id00007", "id00007"}, {"../x", "..-x"}, {"a/b", "a-b"}, {"a\\b:c", "a-b-c"},
        {"a\tb", "a-b"},        {"", ""},         {".", ""},      {"..", ""},
    };
    for (const auto& [number, name] : cases) {
        SCOPED_TRACE(number);
        EXPECT_EQ(kv::ClientArchiveName(QString::fromUtf8(number)), QString::fromUtf8(name));
    }
}

class FilesFrameTest : public FilesLinkTest {
protected:
    void SetUp() override
    {
        host.resize(420, 260);
        // The pointer goes in null and comes back set to the frame. A later call with the same
        // pointer opens it again with other rights, as the read-only test does.
        kv::TfFrameFilesLink::OpenStorage(frame, &host, dir.filePath("attach"), "id00007", true);
        frame->resize(host.size());
        frame->OnOpenFile = [this](const QString& file) { opened << file; };
    }
    // Sends one event, either the enter or the drop, straight to the viewport, where a scroll area
    // receives its drag events. Returns 1 if it was accepted and 0 if not.
    int Drag(kv::TfFrameFilesLink* f, const QStringList& files, bool drop)
    {
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& file : files)
            urls << QUrl::fromLocalFile(file);
        data.setUrls(urls);
        QWidget* viewport = f->ListFileLink->viewport();
        if (drop) {
            QDropEvent event(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &event);
            return event.isAccepted() ? 1 : 0;
        }
        QDragEnterEvent event(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
        return event.isAccepted() ? 1 : 0;
    }
    kvtest::IconSetImages icons;
    QWidget host;
    kv::TfFrameFilesLink* frame = nullptr;
    QStringList opened;
};

TEST_F(FilesFrameTest, FilesAreAddedOpenedSavedAndDeleted)
{
    EXPECT_EQ(frame->ListFileLink->count(), 0);
    EXPECT_FALSE(QFile::exists(Archive()));
    QString chosen = Source("Договор поставки.pdf", QByteArray(1536, 'd'));
    // The lambda holds chosen by reference, so assigning a new path later changes what the next
    // add picks.
    frame->OnChooseOpenFile = [&] { return chosen; };
    ASSERT_TRUE(frame->aFileLinkAdd->isEnabled());
    frame->aFileLinkAdd->trigger();
    ASSERT_EQ(frame->ListFileLink->count(), 1);
    EXPECT_EQ(frame->ListFileLink->item(0)->text(), "Договор поставки.pdf\n~" + kv::FormatFileSize(1536));
    EXPECT_TRUE(QFile::exists(Archive()));

    {
        kvtest::DialogAnswer answer("aOK");
        frame->aFileLinkAdd->trigger();
        QTRY_VERIFY(answer.shown);
        EXPECT_EQ(answer.text, "Файл с именем «Договор поставки.pdf» уже прикреплен!");
    }
    EXPECT_EQ(frame->ListFileLink->count(), 1);
    chosen = Source("photo.jpg", "jpeg");
    frame->aFileLinkAdd->trigger();
    ASSERT_EQ(frame->ListFileLink->count(), 2);

    frame->ListFileLink->setCurrentRow(0);
    ASSERT_TRUE(frame->aFileLinkEdit->isEnabled());
    // Opening the same entry twice must give two separate copies, so the second does not overwrite
    // one that may still be in use.
    frame->aFileLinkEdit->trigger();
    frame->aFileLinkEdit->trigger();
    ASSERT_EQ(opened.size(), 2);
    EXPECT_NE(opened[0], opened[1]);
    for (const QString& file : opened) {
        EXPECT_TRUE(QFileInfo(file).fileName().startsWith("~"));
        EXPECT_TRUE(file.endsWith(".pdf"));
        EXPECT_EQ(QFileInfo(file).size(), 1536);
        QFile::remove(file);
    }

    const QString target = dir.filePath("saved.pdf");
    frame->OnChooseSaveFile = [&](const QString& proposed, const QString& suffix) {
        EXPECT_EQ(proposed, "Договор поставки.pdf");
        EXPECT_EQ(suffix, "pdf");
        return target;
    };
    frame->aFileLinkSave->trigger();
    EXPECT_EQ(QFileInfo(target).size(), 1536);
    {
        // Four bytes in place of 1536 let the size tell whether the save replaced the file: 4
        // after the answer No, 1536 after Yes.
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    {
        kvtest::DialogAnswer answer("aNo");
        frame->aFileLinkSave->trigger();
        EXPECT_EQ(answer.text, "Файл «saved.pdf» уже существует<br>Заменить?");
    }
    EXPECT_EQ(QFileInfo(target).size(), 4);
    {
        kvtest::DialogAnswer answer("aYes");
        frame->aFileLinkSave->trigger();
        EXPECT_TRUE(answer.shown);
    }
    EXPECT_EQ(QFileInfo(target).size(), 1536);

    host.show();
    QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
    host.grab().save(KOVREL_BINARY_DIR "/screenshots/fileslink.png");

    {
        kvtest::DialogAnswer answer("aYes");
        frame->aFileLinkDelete->trigger();
        EXPECT_EQ(answer.text, "Вы действительно хотите удалить прикрепленный файл «Договор поставки.pdf»?");
    }
    ASSERT_EQ(frame->ListFileLink->count(), 1);
    EXPECT_TRUE(frame->ListFileLink->item(0)->text().startsWith("photo.jpg\n~"));
}

TEST_F(FilesFrameTest, ReadOnlyFramesOfferNoChangesAndRefuseDrops)
{
    const QString file = Source("a.txt", "a");
    // Both events are accepted, yet the count of 1 afterwards shows that the file is added by the
    // drop and not by the enter.
    EXPECT_EQ(Drag(frame, {file}, false), 1);
    EXPECT_EQ(Drag(frame, {file}, true), 1);
    ASSERT_EQ(frame->ListFileLink->count(), 1);

    kv::TfFrameFilesLink::OpenStorage(frame, &host, dir.filePath("attach"), "id00007", false);
    // isVisible is false for a child of a hidden window, so without show the checks for hidden
    // buttons would pass for nothing.
    host.show();
    EXPECT_FALSE(frame->sbFileLinkAdd->isVisible());
    EXPECT_FALSE(frame->sbFileLinkDelete->isVisible());
    EXPECT_TRUE(frame->sbFileLinkEdit->isVisible());
    const QList<QAction*> menu = frame->pmFileLinkEdit->actions();
    EXPECT_EQ(menu, (QList<QAction*>{frame->aFileLinkEdit, frame->aFileLinkSave}));
    EXPECT_FALSE(frame->aFileLinkAdd->isEnabled());
    EXPECT_EQ(Drag(frame, {Source("b.txt", "b")}, false), 0);
    EXPECT_EQ(Drag(frame, {Source("b.txt", "b")}, true), 0);
    EXPECT_EQ(frame->ListFileLink->count(), 1);

    // A key that can name no archive opens no storage.
    kv::TfFrameFilesLink::OpenStorage(frame, &host, dir.filePath("attach"), "..", true);
    EXPECT_EQ(frame->Storage(), nullptr);
    EXPECT_FALSE(frame->aFileLinkAdd->isEnabled());
}

} // namespace
