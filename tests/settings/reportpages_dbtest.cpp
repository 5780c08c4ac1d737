// The report list pages on a fresh database with the reports folder in a temporary data
// folder and the real template reader and writer behind the page's hooks.

#include "grid/uvocab.h"
#include "reports/module/dmreport.h"
#include "reports/module/freportselect.h"
#include "reports/module/templateinfo.h"
#include "settings/data/reportlistdata.h"
#include "settings/pages/reportlistpage.h"
#include "settings/pages/settingslistpages.h"
#include "tests/settings/adminfixture.h"
#include "tests/support/dialoganswer.h"

#include <QAction>
#include <QFile>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>

#include <csignal>
#include <sys/resource.h>

namespace {

using kvtest::GridLoaded;
using P = kv::settings::TSettingPage;
using kvtest::SqlExec;

// Builds the smallest template the reader accepts. Application and type stand on two lines of the
// description attribute, and the line break is written as character references because an XML
// parser turns a raw one inside an attribute into a space.
QByteArray TemplateText(const QString& application, const QString& type)
{
    return QString("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<TfrxReport ReportOptions.Name=\"Шаблон\" "
                   "ReportOptions.Description.Text=\"application=%1&#13;&#10;reporttype=%2\">"
                   "<TfrxReportPage Name=\"Page1\"/></TfrxReport>\n")
        .arg(application, type)
        .toUtf8();
}

// The bytes reach the disk when the QFile goes out of scope. A failed ASSERT leaves only this
// helper; the calling test goes on.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing file reads as a marker text, so it cannot be mistaken for an empty one in a
// comparison.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// The report sections share one TReportListPage and one grid; showing another section changes the
// task and loads the list again. The template hooks are global, so they are set for each test and
// cleared after it.
class ReportPages : public kvtest::AdminFixture {
protected:
    void SetUp() override
    {
        // The base set-up comes first because the lines below already use AppFolders and
        // AppConnection.
        AdminFixture::SetUp();
        QDir().mkpath(kv::AppFolders->ReportsPath);
        kv::TReportTemplateHooks& hooks = kv::ReportTemplateHooks();
        // Reading and rewriting go through the real template code, so the tests can check the
        // files themselves. Only the blank template is made up here.
        hooks.ReadTemplate = kv::report::ReadTemplateInfo;
        hooks.RewriteTemplate = kv::report::RewriteTemplateInfo;
        hooks.BlankTemplate = [] { return TemplateText("", ""); };
        panel.resize(600, 400);
        pages = new kv::TSettingsListPages(&panel, kv::AppConnection, &panel);
        pages->BuildPage(P::Reports, &panel);
        pages->BuildPage(P::EditorReports, &panel);
        page = pages->ReportPage();
        Show(P::Reports);
    }
    void TearDown() override
    {
        // Some tests install hooks that capture their local variables by reference. Those locals
        // are gone by now, so the hooks must not stay set.
        kv::ReportTemplateHooks() = {};
        AdminFixture::TearDown();
    }
    // The actions depend on the loaded list and its focused row, so they are updated only once the
    // grid has loaded.
    void Show(P id)
    {
        pages->PageShown(id);
        ASSERT_TRUE(GridLoaded(page->Grid()));
        page->UpdateActions();
    }
    QString Folder() const { return kv::AppFolders->ReportsPath; }
    // A stored report of type 0 (task 3) with its file.
    int Stored(const QString& name, const QString& file)
    {
        // The counter is static and runs on from test to test. The first key is 51, and no two
        // calls share one, even inside a loop.
        static int key = 50;
        ++key;
        // The row goes in by SQL, past the page, so the list does not know it until it is shown
        // again. That is why tests call Focus afterwards.
        SqlExec(upgraded.path(), QString("insert into treports (fid, fname, ftype, fsourcefilename) values (%1, '%2', 0, '%3')")
                                     .arg(key).arg(name, file));
        // The template carries type 0 like the row, and the application name kovrel8, which lets a
        // test tell whether a file was rewritten or replaced.
        Write(Folder() + file, TemplateText("kovrel8", "0"));
        return key;
    }
    void Focus(int key)
    {
        // Going to the other section and back makes the list load again, so rows written by SQL in
        // the meantime are found.
        Show(P::EditorReports);
        Show(P::Reports);
        page->Grid()->FocusRow(page->Grid()->FindRowByID(key), false);
        // Show updated the actions before the row was focused, so they need a second update for
        // this report.
        page->UpdateActions();
    }

    QWidget panel;
    kv::TSettingsListPages* pages = nullptr;
    kv::TReportListPage* page = nullptr;
};

TEST_F(ReportPages, EachPageListsItsTaskAndReloadsWhenShown)
{
    // The editor section comes twice, the second time after the client section, to show that each
    // load replaces the rows of the one before.
    struct {
        P page;
        kv::TReportTask task;
        const char* rows;
    } cases[] = {{P::Reports, kv::TReportTask::Catalog, "4"},   // 4: the shipped catalog
                 {P::EditorReports, kv::TReportTask::Editor, "1,2,3"},
                 {P::ClientReports, kv::TReportTask::Client, ""},
                 {P::EditorReports, kv::TReportTask::Editor, "1,2,3"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.page));
        Show(c.page);
        EXPECT_EQ(page->Task(), c.task);
        QStringList ids;
        for (int i = 0; i < page->Grid()->RowCount(); ++i)
            ids << QString::number(page->Grid()->RowAt(i)->ID);
        // The keys are sorted as text, which equals number order only while they have one digit,
        // as here.
        ids.sort();
        EXPECT_EQ(ids.join(','), c.rows);
        EXPECT_TRUE(page->aReportAdd->isEnabled());
    }
    // CatalogViews is not a report section, so leaving for it must switch the add action off.
    pages->PageShown(P::CatalogViews);
    page->UpdateActions();
    EXPECT_FALSE(page->aReportAdd->isEnabled());
    // The client section was never built separately, yet it answers with the same shared grid.
    EXPECT_EQ(pages->PageGrid(P::ClientReports), page->Grid());
}

TEST_F(ReportPages, AddingWritesTheFileThenTheRowInEveryMode)
{
    // Both sources carry kovrel8, and the stored one type 0. The expected kovrel10:16 can
    // therefore come only from rewriting the copy, not from copying alone.
    const int source = Stored("Каталог", "catalog.fr3");
    const QString outside = folder.dataDir() + "/outside.fr3";
    Write(outside, TemplateText("kovrel8", "16"));
    // Mode 0 copies the report whose key is in existing, mode 1 reads the file in path, mode 2
    // starts from the blank template. The last three cases fail on a key without a report, a path
    // without a file and a mode outside these.
    struct {
        const char* label;
        int existing, mode;
        QString path;
        bool added;
    } cases[] = {{"copy of a report", source, 0, {}, true},
                 {"from a file", -1, 1, outside, true},
                 {"blank", -1, 2, {}, true},
                 {"copy of a missing report", 999, 0, {}, false},
                 {"a missing file", -1, 1, folder.dataDir() + "/none.fr3", false},
                 {"unknown mode", -1, 5, {}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString before = One("select count(*) from treports");
        page->AddReportFromTemplate(c.existing, c.mode, "Прайс", c.path, 16);
        if (!c.added) {
            // A failed addition must leave the number of rows as it was.
            EXPECT_EQ(One("select count(*) from treports"), before);
            continue;
        }
        // The page focuses the report it has just added, which is how the test learns the key. The
        // file name follows from it: key 60 gives report60.fr3.
        const int key = page->Grid()->FocusedRow()->ID;
        const QString file = QString("report%1.fr3").arg(key);
        // The type is the 16 passed in, also when the copied report has type 0, and the new report
        // is open to clients.
        EXPECT_EQ(One(QString("select fname || ':' || ftype || ':' || fsourcefilename || ':' || faccessclient from treports "
                              "where fid = %1").arg(key)),
                  QString::fromUtf8("Прайс:16:%1:1").arg(file));
        EXPECT_EQ(page->Grid()->GetValueAsString("typename"), QString::fromUtf8("Прайс-лист"));
        QString application, type;
        // The file is read back from disk, so the header must have been rewritten in the copy and
        // not only in the row.
        ASSERT_TRUE(kv::report::ReadTemplateInfo(Folder() + file, &application, &type));
        EXPECT_EQ(application + ":" + type, "kovrel10:16");
    }
    // A file that cannot be written makes no row.
    QDir().mkpath(Folder() + QString("report%1.fr3").arg(One("select gen_id(treports, 0) + 1 from rdb$database")));
    // gen_id with step 0 reads the generator without moving it. With the generator at 60 the
    // folder made above is called report61.fr3, the name the next report needs for its file, so
    // the file cannot be opened for writing.
    const QString before = One("select count(*) from treports");
    page->AddReportFromTemplate(-1, 2, "Прайс", {}, 16);
    EXPECT_EQ(One("select count(*) from treports"), before);
    ASSERT_FALSE(dialogs.isEmpty());
}

// Runs the whole way through the windows: the action opens the list of types, the choice opens the
// dialog for a new report, and its OK adds the report and focuses it.
TEST_F(ReportPages, AddPicksATypeThenTheNewReportDialogMakesTheReport)
{
    // QPointer becomes null when the dialog is deleted, so it never points to a closed form.
    QPointer<kv::report::TfFormReportAdd> dialog;
    // The hook still opens the real form and only keeps hold of it, because the page itself does
    // not hand it out.
    kv::ReportTemplateHooks().ShowReportAdd = [&](kv::TNativeConnection* connection, int type, const QString& title,
                                                  kv::TChildDoc* launcher, kv::TSelectEvent onDone) {
        dialog = kv::report::ShowReportAddForm(connection, type, title, launcher, std::move(onDone));
    };
    page->aReportAdd->trigger();
    TfVocab* pick = kv::FindChildForm<TfVocab>(0, false, true);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->windowTitle(), QString::fromUtf8("Выберите вид отчета"));
    ASSERT_TRUE(GridLoaded(pick->Grid));
    ASSERT_EQ(pick->Grid->RowCount(), 2) << "the types of task 3";
    // Type 16 is picked by key and not by position, so the order of the list does not matter.
    pick->Grid->FocusRow(pick->Grid->FindRowByID(16), false);
    pick->Select();
    // The dialog may open only after Select has returned, so the test keeps the event loop running
    // until it is there.
    QTRY_VERIFY(dialog);
    // The dialog proposes the title of the chosen type as the report's name. The test keeps it, so
    // the same words are expected in the row.
    EXPECT_EQ(dialog->eReportName->text(), QString::fromUtf8("Прайс-лист"));
    dialog->rbBlank->setChecked(true);
    dialog->aOK->trigger();
    // The focused row is checked first, since there may be none while the list loads again. Only
    // then is the name compared.
    QTRY_VERIFY(page->Grid()->FocusedRow() && page->Grid()->GetValueAsString("fname") == QString::fromUtf8("Прайс-лист"));
    const int key = page->Grid()->FocusedRow()->ID;
    EXPECT_EQ(One(QString("select fname || ':' || ftype from treports where fid = %1").arg(key)), QString::fromUtf8("Прайс-лист:16"));
    QString application, type;
    ASSERT_TRUE(kv::report::ReadTemplateInfo(Folder() + QString("report%1.fr3").arg(key), &application, &type));
    EXPECT_EQ(application + ":" + type, "kovrel10:16");
}

// A file is taken when its application is one of ours, in capitals or not, and its type is known:
// 17 still passes, 18 and a text that is no number do not.
TEST_F(ReportPages, ImportTakesOurTemplatesOnly)
{
    struct {
        const char* label;
        const char* application;
        const char* type;
        bool accepted;
    } cases[] = {{"kovrel", "kovrel", "0", true},         {"capitals", "KOVREL8", "17", true},
                 {"our own new reports", "kovrel10", "0", true}, {"another program", "other", "0", false},
                 {"type 18", "kovrel", "18", false},       {"no type", "kovrel8", "x", false}};
    QTemporaryDir source;
    // Each case gets a file name of its own, import1.fr3 to import6.fr3, so no import meets a
    // listed file and the question about replacing never comes up.
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = source.filePath(QString("import%1.fr3").arg(++n));
        Write(path, TemplateText(c.application, c.type));
        // The log is emptied for each case, so the single message expected below belongs to this
        // import.
        dialogs.clear();
        const QString before = One("select count(*) from treports");
        page->ImportReportFile(path);
        ASSERT_EQ(dialogs.size(), 1);
        if (c.accepted) {
            EXPECT_EQ(dialogs[0], QString::fromUtf8("Файл отчета успешно добавлен."));
            EXPECT_EQ(One(QString("select ftype from treports where fsourcefilename = 'import%1.fr3'").arg(n)), c.type);
            // Unlike adding, an import leaves the template's header alone: a file marked kovrel
            // stays so.
            EXPECT_EQ(Read(Folder() + QString("import%1.fr3").arg(n)), Read(path)) << "copied unchanged";
        } else {
            EXPECT_EQ(dialogs[0], QString::fromUtf8("Неизвестный файл отчета!"));
            // The count was taken before the call, so a refused file must not leave a row behind.
            EXPECT_EQ(One("select count(*) from treports"), before);
        }
    }
}

TEST_F(ReportPages, ImportOfAListedFileAsksWhetherToReplaceIt)
{
    QTemporaryDir source;
    const QString path = source.filePath("price.fr3");
    const QByteArray text = TemplateText("kovrel8", "16");
    Write(path, text);
    // Without the log the dialogs really open, and DialogAnswers can press the named buttons in
    // them.
    kv::SetHtmlDialogLog(nullptr);
    struct {
        const char* answer;
        int newRows;
        bool replaced;
    } cases[] = {{"aCancel", 0, false}, {"aYes", 0, true}, {"aNo", 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Called in each round, this writes price.fr3 back with type 0. The imported text has type
        // 16, so comparing the two tells whether the file was replaced.
        const int key = Stored("Прайс", "price.fr3");
        const int before = One("select count(*) from treports").toInt();
        // The first answer goes to the question about replacing, the second to the message that
        // may follow.
        kvtest::DialogAnswers answers({c.answer, "aOK"});
        page->ImportReportFile(path);
        ASSERT_FALSE(answers.texts.isEmpty());
        EXPECT_TRUE(answers.texts[0].contains("price.fr3"));
        EXPECT_EQ(One("select count(*) from treports").toInt(), before + c.newRows);
        EXPECT_EQ(Read(Folder() + "price.fr3") == text, c.replaced);
        if (c.newRows) {
            const int added = page->Grid()->FocusedRow()->ID;
            // The added report may not share price.fr3, so it gets the name made from its key, as
            // with adding.
            EXPECT_EQ(One(QString("select fsourcefilename from treports where fid = %1").arg(added)), QString("report%1.fr3").arg(added));
        }
        // The row is removed so that the next round again finds one report listed with price.fr3.
        SqlExec(upgraded.path(), QString("delete from treports where fid = %1").arg(key));
    }
}

TEST_F(ReportPages, RenamesStayInsideTheReportsFolder)
{
    const int key = Stored("Прайс", "price.fr3");
    // This file lies in the folder without a row, so the refusal has to come from looking at the
    // disk and not at the list.
    Write(Folder() + "taken.fr3", "x");
    Focus(key);
    // The extension is added before the name is checked, which is why the messages show "../x.fr3"
    // for a typed "../x".
    struct {
        const char* label;
        const char* typed;
        const char* message;
    } refused[] = {{"parent folder", "../x", "Недопустимое имя файла отчета «../x.fr3»."},
                   {"sub folder", "a/b", "Недопустимое имя файла отчета «a/b.fr3»."},
                   {"existing file", "taken", "Файл с именем «taken.fr3» уже существует. Задайте другое имя файла."}};
    for (const auto& c : refused) {
        SCOPED_TRACE(c.label);
        dialogs.clear();
        page->RenameReportFile(c.typed);
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_EQ(dialogs[0], QString::fromUtf8(c.message));
        // Row and file have to agree after a refusal: the old name is still stored and the old
        // file still there.
        EXPECT_EQ(One(QString("select fsourcefilename from treports where fid = %1").arg(key)), "price.fr3");
        EXPECT_TRUE(QFile::exists(Folder() + "price.fr3"));
    }
    EXPECT_FALSE(QFile::exists(folder.dataDir() + "/x.fr3"));
    // Blanks and Cyrillic letters are allowed in a file name. The row and the file on disk change
    // together.
    page->RenameReportFile("прайс 2024");
    EXPECT_EQ(One(QString("select fsourcefilename from treports where fid = %1").arg(key)), QString::fromUtf8("прайс 2024.fr3"));
    EXPECT_FALSE(QFile::exists(Folder() + "price.fr3"));
    EXPECT_TRUE(QFile::exists(Folder() + QString::fromUtf8("прайс 2024.fr3")));

    // Names: blanks only change nothing, blanks around a name are kept; the template follows.
    page->RenameReport("   ");
    EXPECT_EQ(One(QString("select fname from treports where fid = %1").arg(key)), QString::fromUtf8("Прайс"));
    page->RenameReport(" Прайс опт ");
    // The brackets make the blanks at both ends visible in the comparison.
    EXPECT_EQ(One(QString("select '[' || fname || ']' from treports where fid = %1").arg(key)), QString::fromUtf8("[ Прайс опт ]"));
    // Renaming the report also writes the name into its template, blanks included, so the file is
    // loaded afresh to check it.
    EXPECT_EQ(kv::report::TfrxReport::LoadFromFile(Folder() + QString::fromUtf8("прайс 2024.fr3"))->ReportName(),
              QString::fromUtf8(" Прайс опт "));

    // A stored name with a folder part is never followed.
    SqlExec(upgraded.path(), QString("update treports set fsourcefilename = '../../etc.fr3' where fid = %1").arg(key));
    // The page works with the values it has read, so the changed row must be loaded again before
    // the rename.
    Focus(key);
    dialogs.clear();
    page->RenameReportFile("y");
    ASSERT_EQ(dialogs.size(), 1);
    // The message names the stored file and not the typed "y": the old name is checked as well as
    // the new one.
    EXPECT_EQ(dialogs[0], QString::fromUtf8("Недопустимое имя файла отчета «../../etc.fr3»."));
}

// Another program (a second attachment) changes or deletes the report while the list shows it:
// a rename is refused with the reason, the stored values stay the other program's, and the
// template files stay as they were.
TEST_F(ReportPages, RenamesNeverWriteOverAnotherProgramsReport)
{
    // A changed value is refused with the name of the field, a deleted row with its own text. Each
    // pair runs once for the report's name and once for its file.
    struct {
        const char* label;
        const char* other;   // what the other program does to row %1
        bool file;           // the file name is renamed, else the report's name
        const char* message; // the start of the message
        const char* name;    // stored afterwards ("" when the row is gone)
        const char* source;
    } cases[] = {
        {"name changed", "update treports set fname = 'Чужой' where fid = %1", false,
         "Наименование отчета не изменено. Данные изменены другим пользователем, пока окно было открыто: «Наименование».",
         "Чужой", "price.fr3"},
        {"name deleted", "delete from treports where fid = %1", false,
         "Наименование отчета не изменено. Запись удалена другим пользователем", "", ""},
        {"file changed", "update treports set fsourcefilename = 'other.fr3' where fid = %1", true,
         "Файл отчета не переименован. Данные изменены другим пользователем, пока окно было открыто: «Файл отчета».",
         "Прайс", "other.fr3"},
        {"file deleted", "delete from treports where fid = %1", true,
         "Файл отчета не переименован. Запись удалена другим пользователем", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Every round starts without the file, so the one found after the refusal is the one this
        // round has written.
        QFile::remove(Folder() + "price.fr3");
        const int key = Stored("Прайс", "price.fr3");
        // The order matters: Focus makes the page read the row, and only then does the other
        // program change it. Loading the list after the change would hide the conflict.
        Focus(key);
        SqlExec(upgraded.path(), QString::fromUtf8(c.other).arg(key));
        dialogs.clear();
        const bool written = c.file ? page->RenameReportFile("новый") : page->RenameReport("Новый");
        EXPECT_FALSE(written);
        ASSERT_EQ(dialogs.size(), 1);
        EXPECT_TRUE(dialogs[0].startsWith(QString::fromUtf8(c.message))) << dialogs[0].toStdString();
        const QString row = One(QString("select fname || '|' || fsourcefilename from treports where fid = %1").arg(key));
        EXPECT_EQ(row, *c.name ? QString::fromUtf8(c.name) + "|" + c.source : QString("<none>"));
        EXPECT_TRUE(QFile::exists(Folder() + "price.fr3"));
        // The refused rename must not have moved the file on disk before it noticed the conflict.
        EXPECT_FALSE(QFile::exists(Folder() + QString::fromUtf8("новый.fr3")));
        // A name another program stored is shown, and a name given again is written against it;
        // otherwise the list shows what it read.
        EXPECT_EQ(page->Grid()->GetValueAsString("fname"),
                  QString::fromUtf8(std::string(c.label) == "name changed" ? "Чужой" : "Прайс"));
        SqlExec(upgraded.path(), QString("delete from treports where fid = %1").arg(key));
    }
}

TEST_F(ReportPages, TheDesignerOpensOnlyTemplatesOfTheReportsFolder)
{
    QStringList opened;
    // The hook only notes the file name it is given, so no designer opens and the test can count
    // the calls.
    kv::ReportTemplateHooks().DesignReport = [&](kv::TNativeConnection*, const QString& file) { opened << file; };
    const int key = Stored("Прайс", "price.fr3");
    Focus(key);
    page->aReportEdit->trigger();
    // The designer gets the bare file name, without the path of the reports folder.
    EXPECT_EQ(opened, QStringList{"price.fr3"});
    SqlExec(upgraded.path(), QString("update treports set fsourcefilename = '/etc/passwd' where fid = %1").arg(key));
    Focus(key);
    page->aReportEdit->trigger();
    // The count stays at 1 from the first call: an absolute path is refused before the hook is
    // reached.
    EXPECT_EQ(opened.size(), 1);
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0], QString::fromUtf8("Недопустимое имя файла отчета «/etc/passwd»."));
}

TEST_F(ReportPages, AFailingSaveKeepsTheTemplate)
{
    const QString path = Folder() + "big.fr3";
    QByteArray text = TemplateText("kovrel8", "0");
    // The long author text takes the file past 4000 bytes, well over the limit of 1024 set below,
    // so writing it back must fail.
    text.insert(text.indexOf("ReportOptions.Name"), "ReportOptions.Author=\"" + QByteArray(4000, 'a') + "\" ");
    Write(path, text);
    // Files may not grow past 1 KB while the template is written back.
    std::signal(SIGXFSZ, SIG_IGN);
    // Passing the file size limit raises SIGXFSZ, which would end the process. With the signal
    // ignored the write returns an error, which the code under test can handle.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the process may raise the soft limit
    // again afterwards.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = kv::report::RewriteTemplateInfo(path, "Новое имя", "kovrel8", 0);
    // The limit applies to the whole process, so it is lifted straight after the call, before a
    // check can write anything.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_FALSE(written);
    // The old text must be complete, so a failed save may not have cut the file short on the way.
    EXPECT_EQ(Read(path), text);
    // The same call passes without the limit, which shows that the limit and not the template made
    // it fail.
    EXPECT_TRUE(kv::report::RewriteTemplateInfo(path, "Новое имя", "kovrel8", 0));
}

TEST_F(ReportPages, DeleteAsksAndKeepsTheFileForALaterImport)
{
    const int key = Stored("Прайс", "price.fr3");
    Focus(key);
    // With the log off the question really opens, and DialogAnswer can press a button in it.
    kv::SetHtmlDialogLog(nullptr);
    {
        // The inner block ends the first answer before the import needs its own.
        kvtest::DialogAnswer yes("aYes");
        page->aReportDel->trigger();
        EXPECT_TRUE(yes.text.contains(QString::fromUtf8("отчет «Прайс»")));
    }
    EXPECT_EQ(One(QString("select count(*) from treports where fid = %1").arg(key)), "0");
    EXPECT_EQ(page->Grid()->FindRowByID(key), nullptr);
    // Only the row is deleted. The template stays in the reports folder, and the rest of the test
    // imports it again.
    ASSERT_TRUE(QFile::exists(Folder() + "price.fr3"));
    QTemporaryDir source;
    const QString again = source.filePath("price.fr3");
    QFile::copy(Folder() + "price.fr3", again);
    // One OK is enough: the file still lies in the folder, but no row lists it, so the import does
    // not ask about replacing it.
    kvtest::DialogAnswer done("aOK");
    page->ImportReportFile(again);
    EXPECT_EQ(One("select count(*) from treports where fsourcefilename = 'price.fr3'"), "1");
}

TEST_F(ReportPages, WithoutTheRightsOnlyTheListShows)
{
    const int key = Stored("Прайс", "price.fr3");
    // The role is changed before the pages are built anew, so that building them already happens
    // with the rights of role 2.
    kv::AppUser().SetUserType(2);
    delete pages;
    pages = new kv::TSettingsListPages(&panel, kv::AppConnection, &panel);
    auto* own = new QWidget(&panel);
    pages->BuildPage(P::Reports, own);
    // The page from SetUp belonged to the deleted object, so the pointer has to be fetched again
    // before Focus uses it.
    page = pages->ReportPage();
    Focus(key);
    EXPECT_FALSE(page->aReportAdd->isEnabled());
    EXPECT_FALSE(page->aReportRename->isEnabled());
    EXPECT_FALSE(page->aReportRenameFileName->isEnabled());
    EXPECT_FALSE(page->aReportSetupFromFile->isEnabled());
    EXPECT_FALSE(page->aReportEdit->isEnabled());
    // The calls go past the disabled actions on purpose: the methods have to check the rights
    // themselves, and the row must stay as stored.
    page->RenameReport("Другое");
    page->RenameReportFile("other");
    EXPECT_EQ(One(QString("select fname || ':' || fsourcefilename from treports where fid = %1").arg(key)),
              QString::fromUtf8("Прайс:price.fr3"));
}

} // namespace
