// Numbers a grid shows, read back: the inline editor opened on a cell and confirmed, numbers
// typed into it, a column filter value and the footer sum. Each case runs on a Russian and on
// a C desktop (the Qt default locale the grid and its editor format with), with prices of
// 1000 and more shown with digit grouping.

#include "tests/grid/behavefixture.h"

#include "controls/ueditbtnex.h"
#include "grid/vtgrideditlink.h"
#include "tests/controls/widgetinput.h"
#include "tests/support/dialoganswer.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QTest>

namespace {

using namespace kvtest;

// The desktop's number forms for the guard's lifetime.
class DesktopLocale {
public:
    explicit DesktopLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DesktopLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

struct Desktop {
    const char* name;
    QLocale locale;
};

std::vector<Desktop> Desktops()
{
    return {{"ru_RU", QLocale(QLocale::Russian, QLocale::Russia)}, {"C", QLocale::c()}};
}

MemoryTable PriceTable()
{
    MemoryTable t = BehaveTable();
    t.rows = {
        {1, QStringLiteral("Шкаф"), 1099.89, QString(), 46000.0, 1},
        {2, QStringLiteral("Стол"), 4590.5, QString(), 46001.0, 2},
        {3, QStringLiteral("Стул"), 12.5, QString(), 46002.0, 3},
        {4, QStringLiteral("Диван"), 123456.75, QString(), 46003.0, 4},
    };
    return t;
}

struct PriceFixture : BehaveFixture {
    PriceFixture()
    {
        grid->SetInlineEdit(true);
        grid->SetFloatFormat(QStringLiteral("#,##0.00")); // grouping shown
        Table("PRICES", PriceTable());
    }
    bool LoadPrices() { return Load("PRICES"); }
    QDoubleSpinBox* OpenPrice(int id)
    {
        TVTGridDataClass* row = grid->FindRowByID(id);
        if (!row || !grid->EditCell(row, colPrice))
            return nullptr;
        return qobject_cast<QDoubleSpinBox*>(grid->GetEditControl());
    }
    void Confirm()
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid->GetEditControl();
        QTest::keyClick(target, Qt::Key_Return);
        QCoreApplication::processEvents();
    }
    double Price(int id) { return grid->FindRowByID(id)->GetAsFloat(colPrice); }
};

TEST(GridNumbers, EditorOpensAndConfirmsTheShownNumber)
{
    for (const Desktop& d : Desktops()) {
        SCOPED_TRACE(d.name);
        DesktopLocale desktop(d.locale);
        PriceFixture f;
        ASSERT_TRUE(f.LoadPrices());
        for (int id : {1, 2, 3, 4}) {
            SCOPED_TRACE(id);
            const double stored = f.Price(id);
            // The cell shows grouping from 1000 on ("1 099,89", "1,099.89").
            if (stored >= 1000) {
                const QString shown = f.grid->FindRowByID(id)->GetDisplayText(colPrice);
                QLocale grouped = d.locale;
                grouped.setNumberOptions(QLocale::DefaultNumberOptions);
                EXPECT_EQ(shown, grouped.toString(stored, 'f', 2)) << shown.toStdString();
            }
            QDoubleSpinBox* spin = f.OpenPrice(id);
            ASSERT_NE(spin, nullptr);
            EXPECT_DOUBLE_EQ(spin->value(), stored);
            f.Confirm();
            EXPECT_DOUBLE_EQ(f.Price(id), stored);
        }
    }
}

TEST(GridNumbers, TypedPricesAreTakenAsTyped)
{
    const struct {
        const char* typed;
        double want;
    } cases[] = {
        {"1500", 1500},     {"4590,50", 4590.5}, {"4590.50", 4590.5}, {"1 500,5", 1500.5}, {"1 500.5", 1500.5},
        {"92,5", 92.5},     {"92.5", 92.5},      {"1099,89", 1099.89}, {"-12,25", -12.25}, {"0,25", 0.25},
    };
    for (const Desktop& d : Desktops()) {
        SCOPED_TRACE(d.name);
        DesktopLocale desktop(d.locale);
        PriceFixture f;
        ASSERT_TRUE(f.LoadPrices());
        for (const auto& c : cases) {
            SCOPED_TRACE(c.typed);
            QDoubleSpinBox* spin = f.OpenPrice(3);
            ASSERT_NE(spin, nullptr);
            QLineEdit* line = spin->findChild<QLineEdit*>();
            ASSERT_NE(line, nullptr);
            line->selectAll();
            QTest::keyClicks(line, QString::fromUtf8(c.typed));
            EXPECT_EQ(line->text(), QString::fromUtf8(c.typed)); // no key was refused
            f.Confirm();
            EXPECT_DOUBLE_EQ(f.Price(3), c.want);
            // Shown with the desktop's forms and opened again: the same number.
            spin = f.OpenPrice(3);
            ASSERT_NE(spin, nullptr);
            EXPECT_DOUBLE_EQ(spin->value(), c.want);
            f.Confirm();
            EXPECT_DOUBLE_EQ(f.Price(3), c.want);
        }
        // A text that is no number is not taken: the cell keeps its value.
        const double before = f.Price(3);
        EXPECT_FALSE(f.grid->NewText(f.grid->FindRowByID(3), colPrice, QStringLiteral("12,5 руб")));
        EXPECT_DOUBLE_EQ(f.Price(3), before);
    }
}

// "23О0" (a Cyrillic "О" for a zero) was taken as 230 and "9О,5" as 9,5: the letter was dropped
// and the rest written. Now the cell keeps its value, the grid is not marked and the user hears why.
TEST(GridNumbers, TypedTextThatIsNoNumberIsRefusedInWords)
{
    PriceFixture f;
    ASSERT_TRUE(f.LoadPrices());
    for (const char* typed : {"23О0", "9О,5", "12,5 руб"}) {
        SCOPED_TRACE(typed);
        QDoubleSpinBox* spin = f.OpenPrice(3);
        ASSERT_NE(spin, nullptr);
        QLineEdit* line = spin->findChild<QLineEdit*>();
        line->selectAll();
        TypeText(line, QString::fromUtf8(typed));
        DialogAnswer answer("aOK");
        f.Confirm();
        EXPECT_TRUE(answer.shown);
        EXPECT_TRUE(answer.text.contains(QStringLiteral("«") + QString::fromUtf8(typed) + QStringLiteral("» не является числом")))
            << answer.text.toStdString();
        EXPECT_DOUBLE_EQ(f.Price(3), 12.5);
        EXPECT_FALSE(f.grid->FindRowByID(3)->Modified);
        EXPECT_FALSE(f.grid->Modified());
        // The typed text opens again in its cell, for the user to put right; Escape leaves it.
        QAbstractSpinBox* again = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            again = qobject_cast<QAbstractSpinBox*>(f.grid->GetEditControl());
            return again != nullptr;
        })) << "the cell opens again";
        EXPECT_EQ(again->findChild<QLineEdit*>()->text(), QString::fromUtf8(typed));
        QTest::keyClick(again->findChild<QLineEdit*>(), Qt::Key_Escape);
        EXPECT_EQ(f.grid->GetEditControl(), nullptr) << "the edit is over";
        EXPECT_DOUBLE_EQ(f.Price(3), 12.5);
    }
}

TEST(GridNumbers, FilterValuesAndFooterSumReadTheShownNumbers)
{
    const struct {
        const char* value;
        int mode;
        std::vector<int> visible;
    } cases[] = {
        {"1099,89", 0, {1}}, {"1099.89", 0, {1}}, {"1 099,89", 0, {1}}, {"4590,5", 4, {2, 4}},
        {"12.5", 5, {3}},    {"100 000", 2, {4}}, {"abc", 0, {}},
    };
    for (const Desktop& d : Desktops()) {
        SCOPED_TRACE(d.name);
        DesktopLocale desktop(d.locale);
        PriceFixture f;
        ASSERT_TRUE(f.LoadPrices());
        EXPECT_DOUBLE_EQ(f.Total(), 1099.89 + 4590.5 + 12.5 + 123456.75);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.value);
            f.grid->ApplyColumnFilter(colPrice, QString::fromUtf8(c.value), c.mode);
            EXPECT_EQ(f.VisibleIDs(), c.visible);
            f.grid->ClearFilters();
        }
    }
}

} // namespace
