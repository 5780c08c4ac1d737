#include "app/clock.h"
#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "tests/controls/widgetinput.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QTest>
#include <gtest/gtest.h>

using namespace kv;

namespace {

TFormatSettings Format(const QString& shortFormat, QChar sep = u'.')
{
    TFormatSettings fs = DefaultFormatSettings();
    fs.shortDateFormat = shortFormat;
    fs.dateSeparator = sep;
    return fs;
}

QDate AsDate(TDateTime d)
{
    return d == kEmptyDate ? QDate() : DaysToDateTime(d).date();
}

} // namespace

TEST(DateText, TolerantParserTable)
{
    struct Case {
        const char* format;
        const char* text;
        int currentYear;
        QDate expected;   // null: the empty date
    };
    const Case cases[] = {
        {"dd.MM.yy", "05-03-80", 2026, {1980, 3, 5}},
        {"dd.MM.yy", "05-03-76", 2026, {2076, 3, 5}},
        {"dd.MM.yy", "05-03-76", 2030, {2076, 3, 5}},
        {"dd.MM.yy", "05-03-80", 2030, {2080, 3, 5}},
        {"dd.MM.yy", "05-03-81", 2030, {1981, 3, 5}},
        {"dd.MM.yy", "05--03--80", 2026, {}},          // only one character skipped after a number
        {"dd.MM.yy", "5.3", 2026, {}},                 // four characters or fewer
        {"dd.MM.yy", "x05-03-80", 2026, {}},           // must begin with a digit
        {"dd.MM.yy", "05-03-80x", 2026, {}},
        {"dd.MM.yy", "31-02-80", 2026, {}},            // no such day
        {"dd.MM.yyyy", "05-03-80", 2026, {80, 3, 5}},  // four-digit format: not widened
        {"dd.MM.yyyy", "05/03/2024", 2026, {2024, 3, 5}},
        {"dd.MM.yyyy", "5.D3.2024", 2026, {2024, 3, 5}},   // format letters count as separators
        {"MM/dd/yyyy", "12-31-2024", 2026, {2024, 12, 31}},
        {"yyyy-MM-dd", "2024.12.31", 2026, {2024, 12, 31}},
        {"d MMMM yyyy", "5 марта 2024", 2026, {2024, 3, 5}},
        {"dddd d MMM yyyy", "среда 5 мар 2024", 2026, {2024, 3, 5}},
        {"ddd d MMM yyyy", "среда 5 мар 2024", 2026, {}},   // only the short name "Ср" is cut out
        {"ddd d MMM yyyy", "Ср 5 мар 2024", 2026, {2024, 3, 5}},
        {"dd.yyyy", "05.2024.1", 2026, {}},            // no month letter
    };
    for (const Case& c : cases) {
        const TDateTime d = TolerantStrToDate(QString::fromUtf8(c.text), Format(c.format), c.currentYear);
        EXPECT_EQ(AsDate(d), c.expected) << c.format << " / " << c.text << " / " << c.currentYear;
    }
}

TEST(DateText, ParseWithDefault)
{
    SetFixedNow(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
    const TFormatSettings fs = Format("dd.MM.yy");
    const TDateTime def = DateToDays(QDate(2000, 1, 1));
    EXPECT_EQ(AsDate(ParseDateText("05.03.80", def, fs, 2026)), QDate(1980, 3, 5));     // strict
    EXPECT_EQ(AsDate(ParseDateText("05-03-80", def, fs, 2026)), QDate(1980, 3, 5));     // tolerant
    EXPECT_EQ(AsDate(ParseDateText("05--03--80", def, fs, 2026)), QDate(2000, 1, 1));
    EXPECT_EQ(AsDate(ParseDateText("05.03. 0", def, fs, 2026)), QDate(2000, 1, 1));     // blank at once
    EXPECT_EQ(GetDateOrder("yyyy-MM-dd"), TDateOrder::doYMD);
    EXPECT_EQ(GetDateOrder("M/d/yy"), TDateOrder::doMDY);
    EXPECT_EQ(GetDateOrder("--"), TDateOrder::doDMY);
    EXPECT_EQ(DateEditMask(TDateOrder::doDMY, true), "!99/99/9999;1; ");
    EXPECT_EQ(DateEditMask(TDateOrder::doYMD, true), "!9999/99/99;1; ");
    EXPECT_EQ(DateEditMask(TDateOrder::doYMD, false), "!99/99/99;1; ");
    ResetClock();
}

TEST(EditButtonDate, EmptyPartialAndInvalidEntries)
{
    SetFixedNow(QDateTime(QDate(2026, 6, 1), QTime(10, 0)));
    TEditButtonDate field;
    field.show();
    EXPECT_EQ(field.Text(), "");
    EXPECT_EQ(field.GetDate(), kEmptyDate);
    field.DefaultToday = true;
    EXPECT_EQ(AsDate(field.GetDate()), QDate(2026, 6, 1));
    field.DefaultToday = false;

    field.SetDate(DateToDays(QDate(2024, 3, 5)));
    EXPECT_EQ(field.Text(), "05.03.2024");
    // Typing into the mask; a position left blank reads as the stored date.
    field.Edit()->setFocus();
    field.Edit()->selectAll();
    QTest::keyClicks(field.Edit(), "0704");
    EXPECT_EQ(field.Text(), "07.04.    ");
    EXPECT_EQ(AsDate(field.GetDate()), QDate(2024, 3, 5));
    QTest::keyClicks(field.Edit(), "2025");
    EXPECT_EQ(AsDate(field.GetDate()), QDate(2025, 4, 7));

    // An impossible date is replaced by the default's text at the end of editing.
    field.Edit()->selectAll();
    QTest::keyClicks(field.Edit(), "31022025");
    emit field.Edit()->editingFinished();
    EXPECT_EQ(field.Text(), "07.04.2025");

    // Without direct input every text assignment is parsed.
    field.SetDirectInput(false);
    field.SetText("01.02.2023");
    EXPECT_EQ(AsDate(field.GetDate()), QDate(2023, 2, 1));
    field.SetText("garbage");
    EXPECT_EQ(field.GetDate(), kEmptyDate);
    EXPECT_EQ(field.Text(), "");
    ResetClock();
}

TEST(EditButtonDate, CalendarPickAsksTheOwner)
{
    TEditButtonDate field;
    field.OnAcceptDate = [](QObject*, TDateTime& d, bool& accept) {
        if (AsDate(d).dayOfWeek() == 7)
            accept = false;
        else
            d += 1;
    };
    field.AcceptCalendarDate(QDate(2026, 12, 13));   // a Sunday: refused
    EXPECT_EQ(field.Text(), "");
    field.AcceptCalendarDate(QDate(2026, 12, 14));
    EXPECT_EQ(field.Text(), "15.12.2026");
}

TEST(EditButtonEx, FrameColourAndExtraButtons)
{
    TEditButtonEx field;
    field.resize(200, 22);
    field.show();
    EXPECT_EQ(field.height(), 22);
    auto frame = [&] { return field.grab().toImage().pixelColor(0, 10); };
    EXPECT_EQ(frame(), QColor(0xA0, 0xBE, 0xF9));
    field.SetShowError(true);
    EXPECT_EQ(frame(), QColor(0xF9, 0xA2, 0xA2));
    // Children stay inside the frame.
    for (QWidget* w : {static_cast<QWidget*>(field.Edit()), static_cast<QWidget*>(field.Button())})
        EXPECT_TRUE(QRect(1, 1, 198, 20).contains(w->geometry())) << w->metaObject()->className();

    for (const char* name : {"EDITBUTTONEXDROPDOWN", "EDITBUTTONEXDATE"})
        EXPECT_EQ(EditButtonGlyph(name).size(), QSize(16, 16)) << name;

    QToolButton* noImages = field.AddExtraButton(0, "Очистить");
    EXPECT_TRUE(noImages->icon().isNull());
    EXPECT_EQ(noImages->toolTip(), "Очистить");
    TImageList images(QSize(16, 16));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    images.Add(red);
    field.SetImages(&images);
    EXPECT_TRUE(field.AddExtraButton(-1, {})->icon().isNull());
    QToolButton* withGlyph = field.AddExtraButton(0, {});
    EXPECT_FALSE(withGlyph->icon().isNull());
    EXPECT_EQ(withGlyph->width(), 18);
    // Extra buttons line up right of the edit, which keeps the space left of them.
    EXPECT_LE(field.Edit()->geometry().right(), withGlyph->geometry().left());
    int clicks = 0;
    field.OnButtonClick = [&](QObject*) { ++clicks; };
    QTest::mouseClick(field.Button(), Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
}

// The focus leaves a field while it is destroyed; its editing-finished handler ran then on the
// half-destroyed object (the sanitizer build stops on that call).
TEST(EditButtonEx, AFocusedFieldIsDestroyedWithoutRunningItsHandlers)
{
    for (const bool dateField : {false, true}) {
        SCOPED_TRACE(dateField ? "date field" : "plain field");
        QWidget window;
        auto* page = new QWidget(&window);
        TEditButtonEx* field = dateField ? new TEditButtonDate(page) : new TEditButtonEx(page);
        window.show();
        QApplication::setActiveWindow(&window);
        field->Edit()->setFocus();
        QTRY_VERIFY(field->Edit()->hasFocus());
        field->Edit()->setText("12.03.2024");
        // The page goes while the window stays: the field still has the focus then.
        delete page;
    }
}

// A letter typed into a number field (a Cyrillic "О" for a zero) was thrown away and the rest
// taken as the number: "23О0" became 230. The text stays as typed, framed red and named as no
// number, also after Enter and after the focus has left the field.
TEST(NumberFields, TypedTextThatIsNoNumberStaysAsTypedAndIsNamed)
{
    QWidget window;
    window.resize(300, 120);
    auto* price = new TKVFloatSpinEdit(&window);
    price->setRange(0, 1e9);
    price->setGeometry(10, 10, 150, 24);
    auto* count = new TKVSpinEdit(&window);
    count->setRange(0, 1000);
    count->setGeometry(10, 50, 150, 24);
    auto* other = new QLineEdit(&window);
    other->setGeometry(10, 90, 150, 24);
    price->setValue(1500);
    count->setValue(7);
    window.show();
    QApplication::setActiveWindow(&window);
    struct Case {
        const char* name;
        QAbstractSpinBox* field;
        const char* typed;
        bool number;
        double value;   // of a number
        const char* said = nullptr; // what is said when it is not "… не является числом"
    } cases[] = {
        {"price with a Cyrillic О", price, "23О0", false, 0},
        {"rate with a letter before the comma", price, "9О,5", false, 0},
        {"price with its currency", price, "12,5 руб", false, 0},
        {"emptied price", price, "", false, 0},
        {"price with a comma", price, "12,5", true, 12.5},
        {"grouped price", price, "1 234,5", true, 1234.5},
        {"count with a letter", count, "1О", false, 0},
        {"count", count, "12", true, 12},
        // A number the field cannot hold is said to be out of its range, not to be no number.
        {"count beyond its range", count, "1500", false, 0, "«1500» вне допустимого диапазона: от 0 до 1000"},
        {"price beyond its range", price, "2000000000", false, 0,
         "«2000000000» вне допустимого диапазона: от 0 до 1000000000"},
        {"count with a fraction", count, "2,5", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        price->setValue(1500);
        count->setValue(7);
        auto* line = c.field->findChild<QLineEdit*>();
        c.field->setFocus();
        QTRY_VERIFY(line->hasFocus());
        line->selectAll();
        QTest::keyClick(line, Qt::Key_Delete);
        kvtest::TypeText(line, QString::fromUtf8(c.typed));
        QTest::keyClick(line, Qt::Key_Backspace);   // typing on: nothing the user typed is dropped
        kvtest::TypeText(line, QString::fromUtf8(c.typed).right(1));
        EXPECT_EQ(line->text(), QString::fromUtf8(c.typed));
        QTest::keyClick(line, Qt::Key_Return);
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
        if (c.number) {
            EXPECT_DOUBLE_EQ(c.field == price ? price->value() : count->value(), c.value);
        }
        EXPECT_EQ(TypedNumberError(c.field).isEmpty(), c.number) << TypedNumberError(c.field).toStdString();
        if (!c.number) {
            EXPECT_EQ(line->text(), QString::fromUtf8(c.typed)) << "kept as typed";
            EXPECT_EQ(TypedNumberError(c.field), c.said ? QString::fromUtf8(c.said)
                                                        : "«" + QString::fromUtf8(c.typed).trimmed() + "» не является числом");
            EXPECT_EQ(c.field->grab().toImage().pixelColor(0, 12), QColor(0xF9, 0xA2, 0xA2)) << "framed red";
        }
    }
}

TEST(EditButtonEx, AFieldHoldsNoMoreThanItsColumnAndSaysWhatItCut)
{
    QWidget window;
    window.resize(300, 60);
    auto* field = new TEditButtonEx(&window);
    field->setGeometry(10, 10, 250, 22);
    field->SetMaxLength(5, QStringLiteral("Код"));
    QStringList said;
    SetHtmlDialogLog([&said](const QString& text) { said << text; });
    window.show();
    QApplication::setActiveWindow(&window);
    QLineEdit* line = field->Edit();
    line->setFocus();
    QTRY_VERIFY(line->hasFocus());
    struct Case {
        const char* name;
        QString before;   // the field's text; "|" marks the caret, "[…]" a selection
        QString pasted;   // empty: typed instead
        QString typed;
        QString after;
        QString message;  // empty: nothing said
    } cases[] = {
        {"typing stops at the length and says what it dropped", "абв|", {}, "гдеж", "абвгд",
         "Код длиннее 5 знаков, лишнее отброшено: «еж»"},
        {"typing in the middle keeps the end and drops the keys", "а|б", {}, "12345", "а123б",
         "Код длиннее 5 знаков, лишнее отброшено: «45»"},
        {"typing that fits says nothing", "аб|", {}, "вгд", "абвгд", {}},
        {"a paste that fits", "аб|", "вгд", {}, "абвгд", {}},
        {"a paste past the length, at the end", "абв|", "гдеж", {}, "абвгд",
         "Код длиннее 5 знаков, лишнее отброшено: «еж»"},
        {"a paste past the length, in the middle", "а|б", "12345", {}, "а1234",
         "Код длиннее 5 знаков, лишнее отброшено: «5б»"},
        {"a paste over a selection that then fits", "[абвгд]", "12345", {}, "12345", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        said.clear();
        QString text = c.before;
        const int caret = int(text.indexOf(u'|'));
        const int from = int(text.indexOf(u'['));
        text.remove(u'|').remove(u'[').remove(u']');
        line->setText(text);
        if (from >= 0)
            line->setSelection(from, int(text.size()) - from);
        else
            line->setCursorPosition(caret);
        if (c.pasted.isEmpty()) {
            kvtest::TypeText(line, c.typed);
        } else {
            QGuiApplication::clipboard()->setText(c.pasted);
            QTest::keySequence(line, QKeySequence::Paste);
        }
        QCoreApplication::processEvents(); // the keys typed in one go are said once they have arrived
        EXPECT_EQ(field->Text(), c.after);
        EXPECT_EQ(said, c.message.isEmpty() ? QStringList() : QStringList{c.message});
    }
    // A text handed over from elsewhere (a pick, a copy) is cut the same way and said.
    said.clear();
    field->SetText(QStringLiteral("1234567"));
    EXPECT_EQ(field->Text(), "12345");
    EXPECT_EQ(field->CutText(), "1234567");
    EXPECT_EQ(said, QStringList{"Код длиннее 5 знаков, лишнее отброшено: «67»"});
    SetHtmlDialogLog(nullptr);
}

TEST(FileNameEdit, TheFilterReachesTheDialogInItsOwnForm)
{
    const struct {
        const char* name;
        const char* filter;
        const char* dialog;
    } cases[] = {
        {"pairs, the name's own patterns replaced by the pattern part",
         "Файлы импорта (*.xlsx;*.xls)|*.xlsx;*.xls;*.txt|CSV TXT files (*.csv, *.txt)|*.csv;*.txt|DBF (*.dbf)|*.dbf",
         "Файлы импорта (*.xlsx *.xls *.txt);;CSV TXT files (*.csv *.txt);;DBF (*.dbf)"},
        {"a name without patterns", "Файл отчета|*.fr3", "Файл отчета (*.fr3)"},
        {"already in the dialog's form", "Файлы (*.txt *.zip)", "Файлы (*.txt *.zip)"},
        {"no filter", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::FileDialogFilter(QString::fromUtf8(c.filter)), QString::fromUtf8(c.dialog));
    }
}
