// The scheduled price-list import as a scheduler runs it: the program in command mode with
// /importprice naming a profile of the user's import.xml, its command log and its exit code.

#include "tests/importexport/sheetfile.h"
#include "app/config/uprofilexml.h"
#include "app/sheet/uspreadsheet.h"
#include "tests/app/main/programprocess.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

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
    // import.xml with one profile per (title, file), each linking code, name and category.
    void Profiles(const std::vector<std::pair<QString, QString>>& profiles)
    {
        kv::TProfileXML list;
        for (const auto& [title, file] : profiles) {
            list.CurrentIndex = list.AddProfile(title, 0) - 1;
            list.SetValue("price-filename", file);
            list.SetValue("col-field--1", "1");
            list.SetValue("col-field--3", "2");
            list.SetValue("col-field--25", "3");
        }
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
    std::string Numbers() const
    {
        QStringList numbers;
        for (const QStringList& row : kvtest::SqlRows(inst.folder.database(), "select fnumber from tproducts order by 1"))
            numbers << row[0];
        return numbers.join(' ').toStdString();
    }

    Installation inst;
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
    std::vector<QStringList> rows;
    for (int i = 1; i <= 6000; ++i)
        rows.push_back({QStringLiteral("N%1").arg(i, 5, 10, QChar('0')), QStringLiteral("Товар %1").arg(i), "Раздел"});
    const QString file = Price("big.csv", rows);
    Profiles({{"большой", file}});
    const QString mark = inst.folder.dataDir() + "/userdata/import-running.ini";
    QProcess program;
    inst.prepare(program);
    program.start(inst.program, {"/importprice=большой", "/logfile=killed.log"});
    ASSERT_TRUE(program.waitForStarted());
    // Killed once a chunk is in: the mark then counts written rows.
    QElapsedTimer waited;
    waited.start();
    while (!ReadAll(mark).contains("rows=1") && program.state() == QProcess::Running && waited.elapsed() < 120000)
        QThread::msleep(5);
    ASSERT_EQ(program.state(), QProcess::Running) << "the import ended before it could be killed";
    ::kill(pid_t(program.processId()), SIGKILL);
    program.waitForFinished();
    ASSERT_TRUE(QFile::exists(mark));

    const QStringList log = Import("большой", 0);
    const QStringList told = log.filter("Предыдущий импорт из файла «" + file + "»");
    ASSERT_EQ(told.size(), 2) << "at the start and by the import: " << log.join('|').toStdString();
    EXPECT_TRUE(told[0].contains("не был завершен: записано строк файла: ")) << told[0].toStdString();
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_EQ(kvtest::SqlRows(inst.folder.database(), "select count(*), count(distinct fnumber) from tproducts")[0],
              (QStringList{"6000", "6000"}));
}

} // namespace
