// The scheduled price-list import as a scheduler runs it: the program in command mode with
// /importprice naming a profile of the user's import.xml, its command log and its exit code.

#include "tests/importexport/sheetfile.h"
#include "tests/importexport/handxlsx.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/nativetransaction.h"
#include "app/data/sharing.h"
#include "app/data/unativesqlfirebird.h"
#include "app/sheet/uspreadsheet.h"
#include "tests/support/programprocess.h"
#include "tests/support/httpserver.h"
#include "tests/support/importprofiles.h"
#include "tests/support/slowpicturesite.h"
#include "tests/support/upgradeddb.h"
#include "importexport/importcatalogthread.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <functional>

#include <csignal>

namespace {

using kvtest::Installation;
using kvtest::Messages;
using kvtest::ReadAll;

class ImportProgram : public ::testing::Test {
protected:
    // A price list of the given rows (code, name, category) in the data folder.
    QString Price(const QString& name, const std::vector<QStringList>& rows)
    {
        return kvtest::WriteSheet(inst.folder.dataDir() + "/" + name, rows);
    }
    // import.xml with one profile per (title, file), each linking code, name and category, and
    // the stock column to the fourth when `stockClear` names the profiles that clear stock.
    void Profiles(const std::vector<std::pair<QString, QString>>& profiles, const QStringList& stockClear = {})
    {
        kv::TProfileXML list;
        for (const auto& [title, file] : profiles) {
            kvtest::AddCodeNameCategoryProfile(list, title, file);
            if (!stockClear.isEmpty())
                list.SetValue("col-field--6", "4");
            if (stockClear.contains(title))
                list.SetValue("state-clear", "1");
        }
        QDir().mkpath(inst.folder.dataDir() + "/userdata");
        list.SaveToFile(inst.folder.dataDir() + "/userdata/import.xml");
    }
    // import.xml with the one profile of these values.
    void Profile(const QString& title, const std::vector<std::pair<QString, QString>>& values)
    {
        kv::TProfileXML list;
        list.CurrentIndex = list.AddProfile(title, 0) - 1;
        for (const auto& [key, value] : values)
            list.SetValue(key, value);
        QDir().mkpath(inst.folder.dataDir() + "/userdata");
        list.SaveToFile(inst.folder.dataDir() + "/userdata/import.xml");
    }
    // Runs the program with /importprice=<profile>; the command log's messages.
    QStringList Import(const QString& profile, int wantExit)
    {
        QFile::remove(inst.logFile("x.log"));
        const auto r = inst.run({"/importprice=" + profile, "/logfile=x.log"});
        EXPECT_EQ(r.exitCode, wantExit) << r.errors.toStdString();
        return Messages(ReadAll(inst.logFile("x.log")));
    }
    // The rows of a query on the installation's database, "a|b" lines.
    std::string Listed(const QString& sql) const
    {
        QStringList lines;
        for (const QStringList& row : kvtest::SqlRows(inst.folder.database(), sql))
            lines << row.join('|');
        return lines.join('\n').toStdString();
    }
    std::string Numbers() const
    {
        QStringList numbers;
        for (const QStringList& row : kvtest::SqlRows(inst.folder.database(), "select fnumber from tproducts order by 1"))
            numbers << row[0];
        return numbers.join(' ').toStdString();
    }

    // Starts an import of the profile and kills the program once `killWhen` holds for its
    // run mark; false when the run ended first.
    bool KillImport(const QString& profile, const std::function<bool(const QByteArray& mark)>& killWhen)
    {
        QProcess program;
        inst.prepare(program);
        program.start(inst.program, {"/importprice=" + profile, "/logfile=killed.log"});
        EXPECT_TRUE(program.waitForStarted());
        kvtest::WaitForProgram(program, [&] {
            const QByteArray mark = ReadAll(kMark());
            return !mark.isEmpty() && killWhen(mark);
        });
        const bool running = program.state() == QProcess::Running;
        ::kill(pid_t(program.processId()), SIGKILL);
        program.waitForFinished();
        return running;
    }
    QString kMark() const { return inst.folder.dataDir() + "/userdata/import-running.ini"; }
    // Rows of code, name and one of 20 top categories.
    static std::vector<QStringList> NumberedRows(int count)
    {
        std::vector<QStringList> rows;
        for (int i = 1; i <= count; ++i)
            rows.push_back({QStringLiteral("N%1").arg(i, 5, 10, QChar('0')), QStringLiteral("Товар %1").arg(i),
                            QStringLiteral("Группа %1").arg(i % 20)});
        return rows;
    }
    // A second copy of the program (another folder, so another single-instance key) whose
    // config.def names this installation's data folder, as a second scheduled job runs it.
    QString SecondProgram()
    {
        const QString program = copyDir.filePath("kovrel10");
        if (!QFile::exists(program)
            && ::link(QFile::encodeName(inst.program).constData(), QFile::encodeName(program).constData()) != 0) {
            EXPECT_TRUE(QFile::copy(inst.program, program));
            QFile::setPermissions(program, QFile::permissions(inst.program));
        }
        QFile config(copyDir.filePath("config.def"));
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[config]\nbase_data_path=" + inst.folder.dataDir().toUtf8() + "\n");
        return program;
    }
    void Start(QProcess& p, const QString& program, const QStringList& args)
    {
        inst.prepare(p);
        p.start(program, args);
        EXPECT_TRUE(p.waitForStarted());
    }
    static int Finish(QProcess& p)
    {
        QString why;
        if (!kvtest::WaitForEnd(p, {}, &why)) {
            ADD_FAILURE() << "the program did not end: " << why.toStdString();
            p.kill();
            p.waitForFinished();
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
    // Waits until the file holds the text or the process ended; whether it holds it.
    static bool WaitForText(const QString& file, const QString& text, QProcess& p)
    {
        return kvtest::WaitForProgram(p, [&] { return QString::fromUtf8(ReadAll(file)).contains(text); });
    }
    static int Count(const QStringList& log, const QString& prefix)
    {
        const QStringList lines = log.filter(prefix);
        return lines.isEmpty() ? -1 : lines.first().mid(prefix.size()).toInt();
    }
    QTemporaryDir copyDir;
    // The rows written so far, as the run mark counts them.
    static int MarkedRows(const QByteArray& mark)
    {
        const int at = mark.indexOf("rows=");
        return at < 0 ? -1 : mark.mid(at + 5).split('\n').first().trimmed().toInt();
    }

    // The program's imports, not its upgrade: a database at the current version.
    Installation inst{true, kvtest::Schema::Current};
};

TEST_F(ImportProgram, ProfileByNameOrNumberAndAnUnknownNameFails)
{
    Profiles({{"csv", Price("price.csv", {{"C-1", "Из CSV", "Раздел"}})},
              {"xlsx", Price("price.xlsx", {{"X-1", "Из XLSX", "Раздел"}})}});
    QStringList log = Import("xlsx", 0);
    EXPECT_TRUE(log.contains("Выбран профиль «xlsx»")) << log.join('|').toStdString();
    EXPECT_EQ(Numbers(), "X-1");
    log = Import("ods", 1);
    EXPECT_EQ(log.filter("Ошибка: профиль импорта «ods» не найден").size(), 1) << log.join('|').toStdString();
    EXPECT_EQ(Numbers(), "X-1");
    Import("1", 0);
    EXPECT_EQ(Numbers(), "C-1 X-1");
}

TEST_F(ImportProgram, SheetWithoutRowsIsAnError)
{
    const QString blank = inst.folder.dataDir() + "/blank.csv";
    {
        QFile f(blank);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(";;\r\n;;\r\n");
    }
    Profiles({{"пустой", Price("empty.xlsx", {})}, {"пробелы", blank}});
    for (const QString profile : {"пустой", "пробелы"}) {
        SCOPED_TRACE(profile.toStdString());
        const QStringList log = Import(profile, 1);
        EXPECT_EQ(log.filter("нет ни одной строки с данными").size(), 1) << log.join('|').toStdString();
        EXPECT_TRUE(log.filter("Добавлено позиций").isEmpty()) << log.join('|').toStdString();
    }
}

// A run killed on its way leaves its mark: the next start and the next import say that it did
// not finish and how far it got, and the next import completes the catalog exactly.
TEST_F(ImportProgram, KilledImportIsToldAndTheNextRunCompletesIt)
{
    // The run waits at its first row's picture once its first chunk is in.
    kvtest::SlowPictureSite site;
    std::vector<QStringList> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back({QStringLiteral("N%1").arg(i, 5, 10, QChar('0')), QStringLiteral("Товар %1").arg(i), "Раздел",
                        i == 1 ? site.Address() : QString()});
    const QString file = Price("big.csv", rows);
    Profiles({{"большой", file}});
    {
        kv::TProfileXML list;
        list.LoadFromFile(inst.folder.dataDir() + "/userdata/import.xml");
        list.CurrentIndex = 0;
        list.SetValue("col-field--20", "4");
        list.SaveToFile(inst.folder.dataDir() + "/userdata/import.xml");
    }
    const QString mark = inst.folder.dataDir() + "/userdata/import-running.ini";
    QProcess program;
    inst.prepare(program);
    program.start(inst.program, {"/importprice=большой", "/logfile=killed.log"});
    ASSERT_TRUE(program.waitForStarted());
    // Killed once a chunk is in: the mark then counts written rows.
    ASSERT_TRUE(site.Reached(program)) << "the import ended before it could be killed";
    ASSERT_TRUE(ReadAll(mark).contains("rows=1"));
    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished();
    ASSERT_TRUE(QFile::exists(mark));
    site.LetGo();

    const QStringList log = Import("большой", 0);
    // The killed run's lock went with it: the next run does not wait.
    EXPECT_TRUE(log.filter("уже идет импорт").isEmpty()) << log.join('|').toStdString();
    const QStringList told = log.filter("Предыдущий импорт из файла «" + file + "»");
    ASSERT_EQ(told.size(), 1) << "once, at the start: " << log.join('|').toStdString();
    // The mark is written once its chunk is in: a kill between the two leaves it a chunk behind.
    EXPECT_TRUE(told[0].contains("не был завершен: записано строк файла: не менее ")) << told[0].toStdString();
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*), count(distinct fnumber) from tproducts")[0],
              (QStringList{"300", "300"}));
}

// A run that clears stock and is killed anywhere leaves every listed product its old stock or
// its new one, never 0; what the list does not name is cleared only by a run that got through.
// The kill points are chunks of the run (ten of them), so the test's work does not grow with the
// machine's load.
TEST_F(ImportProgram, KilledStockClearingLeavesListedProductsTheirOldOrNewStock)
{
    constexpr int kChunk = kv::import::TImportCatalogThread::kChunkRows;
    constexpr int kRows = 10 * kChunk;
    const QString listed = QString::number(kRows);
    std::vector<QStringList> before, after;
    for (int i = 1; i <= kRows; ++i) {
        const QString number = QStringLiteral("N%1").arg(i, 5, 10, QChar('0'));
        before.push_back({number, QStringLiteral("Товар %1").arg(i), "Раздел", "5"});
        after.push_back({number, QStringLiteral("Товар %1").arg(i), "Раздел", "7"});
    }
    before.push_back({"ВНЕ-СПИСКА", "Снят с продажи", "Раздел", "5"});
    Profiles({{"было", Price("before.csv", before)}, {"стало", Price("after.csv", after)}}, {"стало"});
    Import("было", 0);
    const auto stocks = [&] {
        return kvtest::SqlRows(inst.folder.database(),
                               "select iif(fnumber = 'ВНЕ-СПИСКА', 1, 0), fstate, count(*) from tproducts group by 1, 2 "
                               "order by 1, 2");
    };
    ASSERT_EQ(stocks(), (std::vector<QStringList>{{"0", "5", listed}, {"1", "5", "1"}}));

    const struct {
        const char* name;
        std::function<bool(const QByteArray&)> killWhen;
    } points[] = {
        {"before the first chunk", [](const QByteArray& mark) { return MarkedRows(mark) == 0; }},
        {"after the first chunk", [](const QByteArray& mark) { return MarkedRows(mark) > 0; }},
        {"half way", [](const QByteArray& mark) { return MarkedRows(mark) >= kRows / 2; }},
        {"in the last chunk", [](const QByteArray& mark) { return MarkedRows(mark) >= kRows - kChunk; }},
    };
    for (const auto& point : points) {
        SCOPED_TRACE(point.name);
        if (!KillImport("стало", point.killWhen)) {
            ADD_FAILURE() << "the import ended before it could be killed";
            continue;
        }
        for (const QStringList& row : stocks()) {
            SCOPED_TRACE(row.join('|').toStdString());
            EXPECT_TRUE(row[1] == "5" || (row[0] == "0" && row[1] == "7"));
        }
    }
    QFile::remove(kMark());
    Import("стало", 0);
    EXPECT_EQ(stocks(), (std::vector<QStringList>{{"0", "7", listed}, {"1", "0", "1"}}));
}

// Two scheduled imports of one list into one database at once: they take turns, so every
// product is stored once; what one adds the other finds unchanged, and both end well.
TEST_F(ImportProgram, TwoImportsAtOnceTakeTurns)
{
    Profiles({{"список", Price("list.csv", NumberedRows(5000))}});
    QProcess first, second;
    Start(first, inst.program, {"/importprice=список", "/logfile=first.log"});
    Start(second, SecondProgram(), {"/importprice=список", "/logfile=" + copyDir.filePath("second.log")});
    EXPECT_EQ(Finish(first), 0);
    EXPECT_EQ(Finish(second), 0);
    const QStringList logs[] = {Messages(ReadAll(inst.logFile("first.log"))),
                                Messages(ReadAll(copyDir.filePath("second.log")))};
    int added = 0, updated = 0, unchanged = 0;
    for (const QStringList& log : logs) {
        SCOPED_TRACE(log.join('|').toStdString());
        EXPECT_TRUE(log.filter("не был завершен").isEmpty()) << "a running import's mark is its own";
        EXPECT_EQ(log.last(), kvtest::kEnd);
        added += Count(log, "Добавлено позиций: ");
        updated += Count(log, "Обновлено позиций: ");
        unchanged += std::max(0, Count(log, "Позиций без изменений: "));
    }
    EXPECT_EQ(added, 5000);
    EXPECT_EQ(updated, 0);
    EXPECT_EQ(unchanged, 5000);
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*), count(distinct fnumber) from tproducts")[0],
              (QStringList{"5000", "5000"}));
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*) from tdirectories where fparent = 0 and fid <> 0")[0],
              (QStringList{"20"}));
    EXPECT_FALSE(QFile::exists(kMark()));
}

// An import that finds another one running waits for it and says for what and since when; the
// other run's mark is neither called unfinished nor removed. Here the test holds the lock as a
// running import does.
TEST_F(ImportProgram, ImportWaitsForTheRunningOneAndLeavesItsMark)
{
    Profiles({{"список", Price("list.csv", NumberedRows(10))}});
    auto connection = kvtest::ConnectTo(inst.folder.database());
    auto holder = std::make_unique<kv::sharing::TJobLock>(connection.get(), kv::sharing::kImportJobTable);
    ASSERT_TRUE(holder->TryTake("/склад/другой прайс.xlsx"));
    kv::import::TImportRunMark running;
    running.File = "/склад/другой прайс.xlsx";
    running.Started = "16.12.2026 10:00:00";
    kv::TAppFolders folders;
    folders.UserPath = inst.folder.dataDir() + "/userdata/";
    kv::import::WriteImportRunMark(folders, running);

    QProcess waiting;
    Start(waiting, SecondProgram(), {"/importprice=список", "/logfile=" + copyDir.filePath("waiting.log")});
    ASSERT_TRUE(WaitForText(copyDir.filePath("waiting.log"), "уже идет импорт", waiting))
        << ReadAll(copyDir.filePath("waiting.log")).toStdString();
    const QStringList said = Messages(ReadAll(copyDir.filePath("waiting.log"))).filter("уже идет импорт");
    ASSERT_EQ(said.size(), 1);
    EXPECT_TRUE(said[0].contains("из файла «/склад/другой прайс.xlsx» (начат ")) << said[0].toStdString();
    EXPECT_TRUE(said[0].contains("Импорт ждет его окончания с ")) << said[0].toStdString();
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*) from tproducts")[0], QStringList{"0"});
    EXPECT_TRUE(QFile::exists(kMark()));

    // The running import ends as one does: its mark goes, then its lock.
    kv::import::RemoveImportRunMark(folders);
    holder.reset();
    EXPECT_EQ(Finish(waiting), 0);
    const QStringList log = Messages(ReadAll(copyDir.filePath("waiting.log")));
    EXPECT_TRUE(log.filter("не был завершен").isEmpty()) << log.join('|').toStdString();
    EXPECT_EQ(log.filter("Другой импорт закончился; импорт начат.").size(), 1) << log.join('|').toStdString();
    EXPECT_EQ(Count(log, "Добавлено позиций: "), 10);
    EXPECT_FALSE(QFile::exists(kMark()));
}

// A start says that an import was not finished only of a run that really ended unfinished, and
// once. Beside another import that runs (held as a run holds it, or a program's import), or that
// ends while the start looks (the run removes its mark, then lets its lock go, in the moment the
// start waits for that lock), the mark is that run's own; after a killed run the start says it
// once, and so does the next import.
TEST_F(ImportProgram, AStartSaysAnImportWasUnfinishedOnlyOfARunThatWas)
{
    Profiles({{"список", Price("list.csv", NumberedRows(3000))}});
    kv::TAppFolders folders;
    folders.UserPath = inst.folder.dataDir() + "/userdata/";
    kv::import::TImportRunMark running;
    running.File = "/склад/другой прайс.xlsx";
    running.Started = "16.12.2026 10:00:00";
    // The start's statement that waits for the import's lock, seen from outside through one
    // attachment kept for the test; each look in a transaction of its own, the monitoring
    // tables' snapshot being taken once per transaction.
    const auto watcher = kvtest::ConnectTo(inst.folder.database());
    const auto startWaits = [&] {
        kv::TNativeTransaction look(watcher.get());
        auto q = kv::CreateNativeQuery(watcher.get());
        q->SetSQL("select count(*) from mon$statements where mon$state = 1 and "
                  "mon$sql_text starting with 'UPDATE TIMPORT_RUN'");
        q->Open();
        return q->GetFieldString(0) != "0";
    };
    // The start's notices, with the other import in the given state while it starts.
    enum class Other { Runs, ProgramImports, EndsWhileTheStartLooks, Killed };
    const auto notices = [&](Other other, bool* caught = nullptr) {
        auto connection = kvtest::ConnectTo(inst.folder.database());
        std::unique_ptr<kv::sharing::TJobLock> holder;
        QProcess import;
        if (other == Other::Killed) {
            EXPECT_TRUE(KillImport("список", [](const QByteArray& mark) { return MarkedRows(mark) >= 1; }));
        } else if (other == Other::ProgramImports) {
            Start(import, SecondProgram(), {"/importprice=список", "/logfile=" + copyDir.filePath("import.log")});
            kvtest::WaitForProgram(import, [&] { return MarkedRows(ReadAll(kMark())) >= 1; });
        } else {
            holder = std::make_unique<kv::sharing::TJobLock>(connection.get(), kv::sharing::kImportJobTable);
            EXPECT_TRUE(holder->TryTake(running.File));
            kv::import::WriteImportRunMark(folders, running);
        }
        QFile::remove(inst.logFile("start.log"));
        QProcess start;
        Start(start, inst.program, {"/loadorders", "/logfile=start.log"});
        if (other == Other::EndsWhileTheStartLooks) {
            const bool waits = kvtest::WaitForProgram(start, startWaits);
            if (caught)
                *caught = waits && start.state() == QProcess::Running;
            kv::import::RemoveImportRunMark(folders);
            holder.reset();
        }
        EXPECT_EQ(Finish(start), 0);
        const QStringList log = Messages(ReadAll(inst.logFile("start.log")));
        if (other == Other::ProgramImports) {
            EXPECT_EQ(Finish(import), 0);
        }
        if (holder) {
            kv::import::RemoveImportRunMark(folders);
            holder.reset();
        }
        return log.filter("не был завершен");
    };
    EXPECT_EQ(notices(Other::Runs), QStringList());
    EXPECT_EQ(notices(Other::ProgramImports), QStringList());
    EXPECT_FALSE(QFile::exists(kMark()));
    // The moment is caught while the start waits for the lock (at most a second); a few tries.
    bool caught = false;
    for (int attempt = 0; attempt < 3 && !caught; ++attempt)
        EXPECT_EQ(notices(Other::EndsWhileTheStartLooks, &caught), QStringList());
    EXPECT_TRUE(caught) << "the start was never seen waiting for the lock";
    const QStringList killed = notices(Other::Killed);
    ASSERT_EQ(killed.size(), 1) << killed.join('|').toStdString();
    EXPECT_TRUE(killed[0].contains("Предыдущий импорт из файла «" + inst.folder.dataDir() + "/list.csv»"))
        << killed[0].toStdString();
    // A command-mode import after it says it once too (at its start, not again when it runs).
    const QStringList next = Import("список", 0);
    EXPECT_EQ(next.filter("не был завершен").size(), 1) << next.join('|').toStdString();
    EXPECT_FALSE(QFile::exists(kMark()));
}

// SIGTERM during a scheduled import ends it as a failure does: the chunk under way is written,
// the log says what was and was not done and ends with the failure, the mark stays so the next
// run says so too, and that run completes the catalog. Pictures are brought in per chunk, so
// the products before the first row the mark names have theirs.
TEST_F(ImportProgram, SignalEndsTheImportSayingWhatItLeft)
{
    const QString pictures = inst.folder.dataDir() + "/fotos";
    QDir().mkpath(pictures);
    {
        QFile picture(pictures + "/p.jpg");
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(QByteArray(2000, 'j'));
    }
    std::vector<QStringList> rows = NumberedRows(1500);
    for (QStringList& row : rows)
        row << "p.jpg";
    Profiles({{"с картинками", Price("big.csv", rows)}});
    {
        kv::TProfileXML list;
        list.LoadFromFile(inst.folder.dataDir() + "/userdata/import.xml");
        list.CurrentIndex = 0;
        list.SetValue("col-field--20", "4");
        list.SetValue("product-images-dir", pictures);
        list.SaveToFile(inst.folder.dataDir() + "/userdata/import.xml");
    }
    QProcess program;
    Start(program, inst.program, {"/importprice=с картинками", "/logfile=signal.log"});
    kvtest::WaitForProgram(program, [&] { return MarkedRows(ReadAll(kMark())) >= 1; });
    ASSERT_EQ(program.state(), QProcess::Running) << "the import ended before the signal";
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_EQ(Finish(program), 1);

    const QStringList log = Messages(ReadAll(inst.logFile("signal.log")));
    SCOPED_TRACE(log.join('|').toStdString());
    const int stored = kvtest::SqlRows(inst.folder.database(), "select count(*) from tproducts")[0][0].toInt();
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, 1500);
    EXPECT_EQ(log.filter(QStringLiteral("Импорт прерван сигналом завершения программы: импортировано строк файла: %1; "
                                        "строки начиная с %2 не импортированы.")
                             .arg(stored)
                             .arg(stored + 1))
                  .size(),
              1);
    EXPECT_EQ(Count(log, "Добавлено позиций: "), stored);
    EXPECT_EQ(log.filter(" - Импорт завершен с ошибками.").size(), 1);
    EXPECT_EQ(log.last(), kvtest::kEndFailed);
    ASSERT_TRUE(QFile::exists(kMark()));
    const QByteArray mark = ReadAll(kMark());
    EXPECT_EQ(MarkedRows(mark), stored);
    // Where pictures stop, the log and the mark say alike; every product above that row has its own.
    const int at = mark.indexOf("files-from=");
    const int filesFrom = at < 0 ? 0 : mark.mid(at + 11).split('\n').first().trimmed().toInt();
    const QString withoutFiles = QStringLiteral("картинки и описания позиций начиная со строки %1 не импортированы").arg(filesFrom);
    EXPECT_EQ(log.filter(withoutFiles).size(), filesFrom > 0 ? 1 : 0);
    const int lastWithPicture = filesFrom > 0 ? filesFrom - 1 : stored;
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(),
                              QStringLiteral("select count(*) from tproducts where fnumber <= 'N%1' and coalesce(fpicture, '') = ''")
                                  .arg(lastWithPicture, 5, 10, QChar('0')))[0],
              QStringList{"0"});

    const QStringList next = Import("с картинками", 0);
    const QStringList told = next.filter("не был завершен: записано строк файла: не менее " + QString::number(stored));
    EXPECT_EQ(told.size(), 1) << next.join('|').toStdString();
    if (filesFrom > 0 && !told.isEmpty()) {
        EXPECT_TRUE(told[0].contains(
            QStringLiteral("Картинки и описания позиций начиная со строки %1 не импортированы").arg(filesFrom)));
    }
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*), count(distinct fnumber) from tproducts")[0],
              (QStringList{"1500", "1500"}));
    EXPECT_FALSE(QFile::exists(kMark()));
}

// A shop site for the download: `waiting` orders announced; their download answered with a
// server error when `broken`; every request answered so when `down`.
struct AnnouncingSite {
    AnnouncingSite(int waiting, bool broken, bool down = false)
    {
        server.setHandler([=, this](const kvtest::RecordedRequest& r) {
            asked = asked + 1;
            if (down)
                return kvtest::ScriptedReply::Status(503, "Service Unavailable");
            if (r.body.contains("orders_count"))
                return kvtest::ScriptedReply::Ok("{\"total\":\"" + QByteArray::number(waiting) + "\"}");
            return broken ? kvtest::ScriptedReply::Status(500, "Server Error")
                          : kvtest::ScriptedReply::Ok("{\"orders\":[]}");
        });
    }
    kvtest::LocalHttpServer server;
    std::atomic<int> asked = 0;
};

// A scheduler reads the exit status and the log's last line: every run that did not write all
// it should have ends with 1 and says so last; the download's other sites still run.
TEST_F(ImportProgram, ExitStatusAndLastLineTellAFailedRun)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 300; ++i)
        rows.push_back({QStringLiteral("B%1").arg(i), QStringLiteral("Товар %1").arg(i), "Раздел"});
    rows[200][0] = "BAD";
    Profiles({{"хороший", Price("good.csv", {{"G-1", "Товар", "Раздел"}})},
              {"сбойный", Price("bad.csv", rows)},
              {"без файла", inst.folder.dataDir() + "/нет такого.csv"}});
    kvtest::SqlExec(inst.folder.database(), "create exception test_bad_row 'bad row'");
    kvtest::SqlExec(inst.folder.database(), "create trigger test_bad_row for tproducts before insert as begin "
                                            "if (new.fnumber = 'BAD') then exception test_bad_row; end");
    AnnouncingSite broken(1, true), good(0, false), down(0, false, true);
    const auto sites = [&](const std::vector<AnnouncingSite*>& list) {
        kv::TProfileXML xml;
        for (AnnouncingSite* site : list) {
            xml.CurrentIndex = xml.AddProfile("site", 0) - 1;
            xml.SetValue("http-addr", site->server.url("/shop"));
            xml.SetValue("http-pass", "секрет");
            xml.SetValue("download-orders", "1");
        }
        auto connection = kvtest::ConnectTo(inst.folder.database());
        kv::TAppConst(connection.get()).WriteBlob(kv::kcSiteProfiles, xml.SaveToText(), true);
    };
    const QString failed = kvtest::kEndFailed;
    const struct {
        const char* name;
        QStringList args;
        std::vector<AnnouncingSite*> sites;
        int exit;
        QString last;
        QString said; // a line the run's log holds
    } cases[] = {
        {"import that wrote every row", {"/importprice=хороший"}, {}, 0, kvtest::kEnd, " - Импорт завершен."},
        {"import whose chunk failed", {"/importprice=сбойный"}, {}, 1, failed, " - Импорт завершен с ошибками."},
        {"import without its file", {"/importprice=без файла"}, {}, 1, failed, "Ошибка: файл прайс-листа"},
        {"download that got through", {"/loadorders"}, {&good}, 0, kvtest::kEnd, "Проверка новых заказов"},
        {"download whose first site failed", {"/loadorders"}, {&broken, &good}, 1, failed,
         "Загрузка заказов и клиентов завершена с ошибками."},
        {"download whose site was down", {"/loadorders"}, {&down, &good}, 1, failed, "Ошибка загрузки заказов. Сайт ответил кодом 503 (сайт временно недоступен)."},
        {"good import, failed download", {"/importprice=хороший", "/loadorders"}, {&broken}, 1, failed,
         " - Импорт завершен."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sites(c.sites);
        const int goodAsked = good.asked;
        QFile::remove(inst.logFile("x.log"));
        const auto r = inst.run(c.args + QStringList{"/logfile=x.log"});
        EXPECT_EQ(r.exitCode, c.exit) << r.errors.toStdString();
        const QStringList log = Messages(ReadAll(inst.logFile("x.log")));
        ASSERT_FALSE(log.isEmpty());
        EXPECT_EQ(log.last(), c.last) << log.join('|').toStdString();
        EXPECT_EQ(log.filter(c.said).size(), 1) << log.join('|').toStdString();
        if (std::find(c.sites.begin(), c.sites.end(), &good) != c.sites.end()) {
            EXPECT_GT(good.asked, goodAsked) << "the good site ran too";
        }
    }
}


// A scheduled import of a supplier's list with each kind of bad cell between good rows, into a
// category shown by a condition: the captions row is skipped with a line, the condition is said
// once, every refused row and value has its line under the file's row number, nothing of a
// refused cell reaches the catalog (not even a manufacturer its row names), the end lines count
// them, and the exit status is 1.
TEST_F(ImportProgram, BadCellsAreRefusedRowByRowAndTheExitSaysSo)
{
    const QString db = inst.folder.database();
    kvtest::SqlExec(db, "insert into tdirectories (fid, fparent, fname, ffilterdata) values (500, 0, 'Акции', "
                        "'P.FPRICE < 100')");
    kvtest::SqlExec(db, "insert into tproducts (fid, fnumber, fname, fprice, fstate, fiddirectories) values "
                        "(next value for TPRODUCTS, 'E-1', 'Старое имя', 500, 4, 500)");
    const QString file = Price("bad.xlsx", {{"Код", "Наименование", "Цена", "Остаток", "Производитель"},
                                            {"G-1", "Гвоздь", "10", "1", "Acme"},
                                            {"B-1", "Переполнение", "99999999999999999999", "1", "Призрак"},
                                            {"B-2", "Переполнение 2", "1E20", "1", "Призрак"},
                                            {"G-2", "Шуруп", "1 250,50 руб.", "2", "Acme"},
                                            {"B-3", "Дробь", "12½", "1", "Призрак"},
                                            {"B-4", "Скобки", "(100)", "1", "Призрак"},
                                            {"B-5", "Тильда", "~100", "1", "Призрак"},
                                            {"B-6", "Процент", "0,5%", "1", "Призрак"},
                                            {"B-7", "Сумма", "12+3", "1", "Призрак"},
                                            {"B-8", "Половина", "1/2", "1", "Призрак"},
                                            {"B-9", "Доллары", "$1,000", "1", "Призрак"},
                                            {"B-10", "Минус", "-5", "1", "Призрак"},
                                            {"E-1", "Новое имя", "23О0", "3000000000", "Acme"},
                                            {"G-3", "Саморез", "15", "много", "Acme"}});
    Profile("плохой", {{"price-filename", file},
                       {"col-field--1", "1"},
                       {"col-field--3", "2"},
                       {"col-field-4", "3"},
                       {"col-field--6", "4"},
                       {"col-field--13", "5"},
                       {"category-load-mode", "2"},
                       {"category-load-mode-tocategory-catid", "500"}});

    const QStringList log = Import("плохой", 1);
    const QString all = log.join('\n');
    QStringList products;
    for (const QStringList& row : kvtest::SqlRows(db, "select p.fnumber, p.fname, p.fprice, p.fstate, "
                                                      "coalesce(m.fname, '-'), p.fiddirectories from tproducts p "
                                                      "left join tmanufacturer m on m.fid = p.fidmanufacturer "
                                                      "order by p.fnumber"))
        products << row.join('|');
    EXPECT_EQ(products.join('\n').toStdString(), "E-1|Новое имя|500.00|4|Acme|500\n"
                                                 "G-1|Гвоздь|10.00|1|Acme|500\n"
                                                 "G-2|Шуруп|1250.50|2|Acme|500\n"
                                                 "G-3|Саморез|15.00|0|Acme|500");
    EXPECT_EQ(kvtest::SqlRows(db, "select count(*) from tmanufacturer where fname = 'Призрак'")[0][0], "0");
    const struct {
        int row;
        const char* said;
    } lines[] = {
        {3, "вне пределов поля «Цена»"}, {4, "вне пределов поля «Цена»"}, {6, "«½»"}, {7, "перед числом знак «(»"},
        {8, "«~»"},
        {9, "«%»"},  {10, "«+»"},  {11, "«/»"}, {12, "и как тысячи, и как дробь"}, {13, "отрицательн"},
        {14, "Прежнее значение оставлено."}, {15, "«много»"},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.row);
        const QStringList found = log.filter(QStringLiteral(" Строка (%1) Ошибка: ").arg(l.row));
        ASSERT_FALSE(found.isEmpty()) << all.toStdString();
        EXPECT_TRUE(found[0].contains(QString::fromUtf8(l.said))) << found.join('\n').toStdString();
    }
    // Row 14 has two: the price and the stock, each kept as it was.
    EXPECT_EQ(log.filter(QStringLiteral(" Строка (14) ")).size(), 2) << all.toStdString();
    EXPECT_EQ(log.filter(" Строка (").size(), 13) << all.toStdString();
    EXPECT_EQ(log.filter("Позиция не создана.").size(), 10) << all.toStdString();
    EXPECT_EQ(log.filter("похожа на заголовки столбцов файла и пропущена").size(), 1) << all.toStdString();
    EXPECT_EQ(log.filter("Раздел «Акции» показывает позиции по условию отбора").size(), 1) << all.toStdString();
    EXPECT_EQ(log.filter("Не задан раздел каталога").size(), 0) << all.toStdString();
    for (const char* end : {"Добавлено позиций: 3", "Обновлено позиций: 1", "Не импортировано строк: 10",
                            "Не записано значений: 3"})
        EXPECT_EQ(log.filter(QString::fromUtf8(end)).size(), 1) << end << "\n" << all.toStdString();
    EXPECT_TRUE(all.contains(" - Импорт завершен с ошибками.")) << all.toStdString();
}

// A workbook as a script's writer makes it (texts inline, no shared strings, numbers marked
// t="n") imports its prices in a scheduled run; a cell the reader cannot take (an error value)
// is named by row, column and what it holds, the product keeps its price, and the exit status is 1.
TEST_F(ImportProgram, AnInlineTextWorkbookImportsItsPricesAndAnUnreadableCellFailsTheRun)
{
    const QString db = inst.folder.database();
    kvtest::SqlExec(db, "insert into tproducts (fid, fnumber, fname, fprice) values (next value for TPRODUCTS, "
                        "'I-2', 'Второй', 7)");
    using kvtest::XlsxError, kvtest::XlsxRow, kvtest::XlsxText;
    const auto number = [](const char* ref, const char* value) {
        return "<c r=\"" + QByteArray(ref) + "\" t=\"n\"><v>" + value + "</v></c>";
    };
    const QString file = kvtest::WriteXlsxSheetData(
        inst.folder.dataDir() + "/inline.xlsx",
        XlsxRow(1, XlsxText("A1", "I-1") + XlsxText("B1", "Первый") + number("C1", "100.5") + XlsxText("D1", "Раздел"))
            + XlsxRow(2, XlsxText("A2", "I-2") + XlsxText("B2", "Второй") + XlsxError("C2", "#N/A")
                             + XlsxText("D2", "Раздел"))
            + XlsxRow(3, XlsxText("A3", "I-3") + XlsxText("B3", "Третий") + number("C3", "3") + XlsxText("D3", "Раздел")));
    Profile("скрипт", {{"price-filename", file}, {"col-field--1", "1"}, {"col-field--3", "2"}, {"col-field-4", "3"},
                       {"col-field--25", "4"}});
    const QStringList log = Import("скрипт", 1);
    const QString all = log.join('\n');
    EXPECT_EQ(Listed("select fnumber, fprice from tproducts order by fnumber"), "I-1|100.50\nI-2|7.00\nI-3|3.00");
    EXPECT_EQ(log.filter(" Строка (2) Ошибка: Значение атрибута «Цена» (столбец 3) не прочитано из файла: в ячейке — "
                         "ошибка #N/A. Прежнее значение оставлено.")
                  .size(),
              1)
        << all.toStdString();
    for (const char* end : {"Добавлено позиций: 2", "Не записано значений: 1"})
        EXPECT_EQ(log.filter(QString::fromUtf8(end)).size(), 1) << end << "\n" << all.toStdString();
    EXPECT_TRUE(all.contains(" - Импорт завершен с ошибками.")) << all.toStdString();
}

// Values the catalog cannot hold as the file gives them, in a scheduled run: two codes longer
// than their column that share their first 50 characters are two refused rows, never one
// product written twice; a price with more decimals than its column is stored rounded with a
// line; one that is not zero but would round to zero refuses its row; the exit status is 1.
TEST_F(ImportProgram, LongKeysAndRoundedPricesAreSaidAndTheExitSaysSo)
{
    const QString stem(50, u'К');
    const QString file = Price("round.xlsx", {{"Код", "Наименование", "Цена"},
                                              {stem + "-первый", "Первый", "10"},
                                              {stem + "-второй", "Второй", "20"},
                                              {"R-1", "Запятая", "1,234"},
                                              {"R-2", "Точка", "1.234"},
                                              {"Z-1", "Почти ноль", "0,000001"},
                                              {"G-1", "Гвоздь", "5"}});
    Profile("округление",
            {{"price-filename", file}, {"col-field--1", "1"}, {"col-field--3", "2"}, {"col-field-4", "3"}, {"start-row", "2"}});

    const QStringList log = Import("округление", 1);
    const QString all = log.join('\n');
    EXPECT_EQ(Listed("select fnumber, fname, fprice from tproducts order by fnumber"),
              "G-1|Гвоздь|5.00\nR-1|Запятая|1.23\nR-2|Точка|1.23");
    const struct {
        int row;
        const char* said;
    } lines[] = {
        {2, "Значение ключевого поля «Код товара» (столбец 1) не подходит"},
        {3, "Значение ключевого поля «Код товара» (столбец 1) не подходит"},
        {4, "Значение атрибута «Цена» (столбец 3) округлено: «1,234» записано как 1,23"},
        {5, "Значение атрибута «Цена» (столбец 3) округлено: «1.234» записано как 1,23"},
        {6, "«0,000001» — не ноль, а при округлении до 2 знаков после запятой стало бы нулём. Строка не импортирована."},
    };
    for (const auto& l : lines) {
        SCOPED_TRACE(l.row);
        const QStringList found = log.filter(QStringLiteral(" Строка (%1) Ошибка: ").arg(l.row));
        ASSERT_EQ(found.size(), 1) << all.toStdString();
        EXPECT_TRUE(found[0].contains(QString::fromUtf8(l.said))) << found[0].toStdString();
    }
    EXPECT_EQ(log.filter(" Строка (").size(), 5) << all.toStdString();
    for (const char* end : {"Добавлено позиций: 3", "Не импортировано строк: 3", "Округлено значений: 2"})
        EXPECT_EQ(log.filter(QString::fromUtf8(end)).size(), 1) << end << "\n" << all.toStdString();
    EXPECT_TRUE(all.contains(" - Импорт завершен с ошибками.")) << all.toStdString();
}

// Rows without a category go to the root: one line a run with their count, none per row.
TEST_F(ImportProgram, RowsWithoutACategoryAreCountedOnce)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= 30; ++i)
        rows.push_back({QStringLiteral("R%1").arg(i), QStringLiteral("Товар %1").arg(i), QString()});
    Profiles({{"корень", Price("root.csv", rows)}});
    const QStringList log = Import("корень", 0);
    EXPECT_EQ(log.filter("Не задан раздел каталога").size(), 0) << log.join('\n').toStdString();
    EXPECT_EQ(log.filter("Позиций без раздела каталога записано в раздел «Корневой раздел»: 30.").size(), 1)
        << log.join('\n').toStdString();
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*) from tproducts where fiddirectories = 0")[0][0],
              "30");
}

} // namespace
