// The program's own report-script functions, directly and from templates.

#include "reports/reportfunctions.h"
#include "app/config/appfolders.h"
#include "reports/frxengine.h"
#include "tests/reports/reportfixture.h"
#include "tests/support/tempdatafolder.h"

#include <QDate>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::report;

namespace {
// Turns a calendar date into the day number the report functions take, counted from 30 December
// 1899, so Day(1900, 1, 1) is 2. The result is whole; a caller adds a fraction for the time of
// day.
double Day(int y, int m, int d)
{
    return double(QDate(1899, 12, 30).daysTo(QDate(y, m, d)));
}

// The text of a one-memo template evaluated with the program's helpers set up.
QString RunMemo(const QString& text, const QString& script = QString())
{
    // The text goes through the whole path: template, engine, prepared pages, then the first text
    // item found on them. When nothing was printed the result is an empty string, so a case
    // expecting "" passes both for a blank text item and for none.
    auto report = kvtest::LoadTemplate(kvtest::TemplateText(kvtest::Band("TfrxReportTitle", "T", 0, 20, kvtest::Memo("M", text)), script));
    TfrxEngine engine(*report);
    TfrxPreparedReport prepared;
    // ASSERT_TRUE can't be used here, since it returns without a value and this function returns a
    // QString.
    EXPECT_TRUE(engine.Prepare(prepared));
    EXPECT_TRUE(engine.Faults().isEmpty()) << engine.Faults().join("\n").toStdString();
    const QStringList texts = kvtest::AllTexts(prepared);
    return texts.isEmpty() ? QString() : texts[0];
}
} // namespace

TEST(ReportFunctions, NumbersInWords)
{
    struct Case {
        const char* name;
        double value;
        const char* expected;
    };
    // Each expected text ends with a blank, which is part of the result. The words agree in gender
    // with what is counted: 21000 gives "одна тысяча", while 121 ends in "один". Teens take the
    // plural form, as in 11000. The sign and the fraction are dropped, not rounded: 7.99 stays
    // seven.
    const std::vector<Case> cases = {
        {"zero", 0, "Ноль "},
        {"eleven", 11, "Одиннадцать "},
        {"two thousand", 2000, "Две тысячи "},
        {"twenty-one thousand", 21000, "Двадцать одна тысяча "},
        {"a million", 1000000, "Один миллион "},
        {"hundred twelve", 112, "Сто двенадцать "},
        {"hundred twenty-one", 121, "Сто двадцать один "},
        {"negative drops the sign", -5, "Пять "},
        {"fraction dropped", 7.99, "Семь "},
        {"thousands teen", 11000, "Одиннадцать тысяч "},
        {"billions", 2000000001, "Два миллиарда один "},
        {"past 32 bits", 5000000000.0, "Пять миллиардов "},
        {"not a number", std::nan(""), "Ноль "},
    };
    for (const Case& c : cases) {
        // Names the case in the failure message, as the checks of all rows share one line.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NumberToText(c.value), QString::fromUtf8(c.expected));
    }
}

TEST(ReportFunctions, AmountsInWords)
{
    struct Case {
        const char* name;
        double value;
        const char* expected;
    };
    // Kopecks are two digits with a leading zero, and their word follows the number: 01 копейка,
    // 22 копейки, 05 and 12 копеек. Rounding comes before the split into rubles and kopecks, so
    // 1.999 becomes 200 kopecks and prints as two rubles 00. 0.125 is exact in binary, a true tie
    // of 12.5 kopecks that goes to the even 12. Unlike NumberToText, a minus is spelled out.
    const std::vector<Case> cases = {
        {"twenty-one one", 21.01, "Двадцать один рубль 01 копейка"},
        {"twelve", 12.12, "Двенадцать рублей 12 копеек"},
        {"three", 3.05, "Три рубля 05 копеек"},
        {"thousands", 1234.5, "Одна тысяча двести тридцать четыре рубля 50 копеек"},
        {"zero", 0, "Ноль рублей 00 копеек"},
        {"kopecks that round up carry to the rubles", 1.999, "Два рубля 00 копеек"},
        {"half a kopeck to even", 0.125, "Ноль рублей 12 копеек"},
        {"negative", -5.5, "Минус пять рублей 50 копеек"},
        {"eleven rubles", 11.22, "Одиннадцать рублей 22 копейки"},
        {"beyond 32 bits", 3000000000.0, "Три миллиарда рублей 00 копеек"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CurrencyToText(c.value), QString::fromUtf8(c.expected));
    }
}

TEST(ReportFunctions, DatesNamesAndTexts)
{
    EXPECT_EQ(DateToText(Day(2012, 1, 1)), "1 января 2012 г.");
    EXPECT_EQ(DateToText(Day(2020, 5, 5)), "5 мая 2020 г.");
    // 0.75 is 18:00. The time must be cut off: rounding the day number would give 1 January 2000.
    EXPECT_EQ(DateToText(Day(1999, 12, 31) + 0.75), "31 декабря 1999 г.");
    struct Case {
        const char* name;
        const char* fio;
        const char* expected;
    };
    // Runs of blanks separate the parts, and a hyphen doesn't, so a double surname stays whole.
    // Only the parts after the surname shrink to initials.
    const std::vector<Case> cases = {
        {"surname only", "Иванов", "Иванов"},
        {"surname and name", "Иванов Иван", "Иванов И."},
        {"full", "Иванов Иван Иванович", "Иванов И. И."},
        {"blanks around", "  Петров   Пётр   Петрович  ", "Петров П. П."},
        {"double name", "Салтыков-Щедрин Михаил Евграфович", "Салтыков-Щедрин М. Е."},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFIOShort(QString::fromUtf8(c.fio)), QString::fromUtf8(c.expected));
    }
    // CR, LF, tab and form feed each become one blank, hence two blanks after "a", while \x01
    // vanishes. The literal is split because "d" and "e" are hex digits and would otherwise be
    // read as part of the escapes before them.
    EXPECT_EQ(StripStr("a\r\nb\tc\x01" "d\x0C" "e"), "a  b cd e");
}

TEST(ReportFunctions, DeclaredUnderTheirCategory)
{
    const auto& list = ReportFunctionDeclarations();
    // The size and both ends of the list are pinned, so adding, removing or moving a function
    // there means updating these checks.
    ASSERT_EQ(list.size(), 17u);
    EXPECT_STREQ(list.front().declaration, "function GetAttrValueAsString(AttrList : String; FieldName : String):String;");
    EXPECT_STREQ(list.back().declaration, "function GetProductsSQL : String;");
    EXPECT_STREQ(kReportFunctionCategory, "Специализированные");
    // every declared name is served, in any letter case
    for (const auto& d : list) {
        const QString decl = QString::fromUtf8(d.declaration);
        // Takes the second word and cuts it at "(" or ":", which covers functions with parameters
        // and those without, such as GetProductsSQL.
        const QString name = decl.section(' ', 1, 1).section('(', 0, 0).section(':', 0, 0).trimmed();
        SCOPED_TRACE(name.toStdString());
        if (name.startsWith("GetAttr"))
            continue; // need a database; see the database tests
        // The argument list is left empty on purpose: each function called has to cope with
        // missing arguments and still report itself as served. The result isn't looked at.
        QList<TfrxValue> args;
        TfrxValue result;
        EXPECT_TRUE(CallReportFunction(name.toLower(), args, result, nullptr));
    }
}

TEST(ReportFunctions, FromTemplates)
{
    kvtest::TempDataFolder folder(false);
    // Has to come before the table of cases, which reads kv::AppFolders while it is being built.
    kv::InitAppHelpers(folder.programDir() + "/kovrel10");
    struct Case {
        const char* name;
        QString text;
        QString expected;
    };
    QTemporaryDir dir;
    QFile existing(dir.filePath("есть.txt"));
    existing.open(QIODevice::WriteOnly);
    existing.close();
    // Picture indexes count from 1, and the image folder is put before the name found: index 2 of
    // the two-entry list gives b.jpg. An index outside the list gives an empty text, not the bare
    // folder. The "ini default" case relies on running before SetIni below stores a value under
    // the same key.
    const std::vector<Case> cases = {
        {"currency", "[CurrencyToText(21.01)]", "Двадцать один рубль 01 копейка"},
        {"number, any letter case", "[numbertotext(112)]", "Сто двенадцать "},
        {"date of a date text", "[DateToText('05.05.2020')]", "5 мая 2020 г."},
        {"short name", "[GetFIOShort('Иванов Иван')]", "Иванов И."},
        {"products SQL yields 0", "[GetProductsSQL]", "0"},
        {"exec and wait yields 0", "[ExecAndWait('ls', '', 0)]", "0"},
        {"ini default", "[GetIni('report', 'last', 'x')]", "x"},
        {"file exists", "[FileExists('" + dir.filePath("есть.txt") + "')]", "True"},
        {"file missing", "[FileExists('" + dir.filePath("нет.txt") + "')]", "False"},
        {"picture by index", "[GetProdPictureNameByIndex('a.jpg|1;b.jpg|2', 2)]", kv::AppFolders->ProductImagesPath + "b.jpg"},
        {"picture index past the list", "[GetProdPictureNameByIndex('a.jpg|1', 2)]", ""},
        {"picture index below 1", "[GetProdPictureNameByIndex('a.jpg|1', 0)]", ""},
        {"picture of an empty list", "[GetProdPictureNameByIndex('', 1)]", ""},
        {"description of a missing file", "[DescriptionFileToText('" + dir.filePath("нет.zip") + "')]", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RunMemo(c.text), c.expected);
    }
    // SetIni writes the key "report/last" of section config, GetIni reads it back
    EXPECT_EQ(RunMemo("[GetIni('report', 'last', 'x')]", "begin SetIni('report', 'last', 'сохранено'); end."), "сохранено");
    // Reads the setting without the script functions, which pins the key they use and not just
    // that they agree with each other.
    EXPECT_EQ(kv::ConfigReadString("report/last", ""), "сохранено");
    kv::FreeAppHelpers();
}

TEST(ReportFunctions, DialogsAndDescriptionsThroughHooks)
{
    // A copy, not a reference: the hooks are shared by the whole process and are put back at the
    // end of the test.
    auto saved = ReportFunctionHooks();
    QStringList asked;
    ReportFunctionHooks().fileDialog = [&](bool save, const QString& title, const QString& filter, const QString& dir,
                                           const QString& ext, QString& fileName) {
        asked << QString("%1|%2|%3|%4|%5|%6").arg(save).arg(title, filter, dir, ext, fileName);
        // Cancelling leaves fileName untouched, so G must keep its old value in the printed memo.
        if (title == "отмена")
            return false;
        fileName = "/tmp/выбран.csv";
        return true;
    };
    // the var parameter comes back into the script's variable
    auto report = kvtest::LoadTemplate(kvtest::TemplateText(
        kvtest::Band("TfrxReportTitle", "T", 0, 20, kvtest::Memo("M", "[F] [G] [Ok] [No]")),
        "var F, G: String; Ok, No: Boolean;\nbegin\n  F := 'старый.csv'; G := 'прежний.csv';\n"
        "  Ok := SaveDialogExecute('Сохранить', 'Таблицы|*.csv|Все|*.*', '/tmp', 'csv', F);\n"
        "  No := OpenDialogExecute('отмена', '', '', '', G);\nend."));
    TfrxEngine engine(*report);
    TfrxPreparedReport prepared;
    ASSERT_TRUE(engine.Prepare(prepared));
    EXPECT_EQ(kvtest::AllTexts(prepared), QStringList{"/tmp/выбран.csv прежний.csv True False"});
    // Guards the index below. Only the last two calls are compared, so extra earlier calls don't
    // matter.
    ASSERT_GE(asked.size(), 2);
    // The script's "name|mask" pairs arrive in Qt's filter form, "name (mask)" joined by ";;". The
    // current value of F arrives as the initial file name, and the leading 1 marks a save dialog.
    EXPECT_EQ(asked[asked.size() - 2], "1|Сохранить|Таблицы (*.csv);;Все (*.*)|/tmp|csv|старый.csv");
    EXPECT_EQ(asked.back(), "0|отмена||||прежний.csv");

    QTemporaryDir dir;
    const QString file = dir.filePath("descr.zip");
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write("zip");
    f.close();
    QList<TfrxValue> args{TfrxValue::FromText(file)};
    TfrxValue result;
    // With no hook set the call still counts as served, and the failure shows only in the result
    // text. The file exists here, because a missing one gives an empty text instead, as the
    // template cases show.
    ReportFunctionHooks().descriptionText = nullptr;
    ASSERT_TRUE(CallReportFunction("DescriptionFileToText", args, result, nullptr));
    EXPECT_TRUE(result.ToText().startsWith("Error: "));
    ReportFunctionHooks().descriptionText = [](const QString&, QString& text, QString&) {
        text = "простой текст";
        return true;
    };
    // Reuses the result that holds the error text, so the call has to overwrite it.
    ASSERT_TRUE(CallReportFunction("DescriptionFileToText", args, result, nullptr));
    EXPECT_EQ(result.ToText(), "простой текст");
    ReportFunctionHooks() = saved;
}
