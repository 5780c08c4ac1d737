/*
 * Fills a grid with seven known rows so that tests can check by row ID what an operation did to
 * them. The fixture's constructor adds the columns and registers the table as "SELECT", but rows
 * arrive only with LoadBehave, so call that before the helpers that read rows. BehaveColumn must
 * keep the order of the AddColumn calls, because Total and FocusCell use its values as column
 * positions.
 */
#pragma once

// A small shown grid over one in-memory table with Cyrillic, markup, special characters,
// numbers, empty cells and key lists, for the behaviour tests (search, filters, editing,
// row operations).

#include "tests/controls/widgetinput.h"
#include "tests/grid/gridfixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QStringList>

#include <vector>

namespace kvtest {

enum BehaveColumn { colID = 0, colName = 1, colPrice = 2, colKeys = 3, colDate = 4, colQty = 5 };

inline MemoryTable BehaveTable()
{
    MemoryTable t;
    t.columns = {{"FID", kv::fkInteger},
                 {"FNAME", kv::fkText},
                 {"FPRICE", kv::fkFloat},
                 {"FKEYS", kv::fkText},
                 {"FDATE", kv::fkDateTime, kv::dkDate},
                 {"FQTY", kv::fkInteger}};
    // Values follow the order of t.columns. Some cells are empty or zero on purpose for edge
    // cases: rows 3 and 5 have no keys, row 7 has no name, and row 4 costs 0. Row 3 has the
    // earliest date, so sorting by date changes the order. The prices add up to 39.75.
    t.rows = {
        {1, QStringLiteral("Красный <b>шар</b>"), 10.5, QStringLiteral("1;2"), 46000.0, 3},
        {2, QStringLiteral("Shoe, red"), 11.0, QStringLiteral("2"), 46001.0, 0},
        {3, QStringLiteral("red boot"), 10.0, QString(), 45999.0, 7},
        {4, QStringLiteral("AB-12"), 0.0, QStringLiteral("3"), 46002.0, 1},
        {5, QStringLiteral("Cable"), 5.25, QString(), 46003.0, 2},
        {6, QStringLiteral("xAyB"), 2.0, QStringLiteral("1"), 46004.0, 5},
        {7, QString(), 1.0, QStringLiteral("2;3"), 46005.0, 4},
    };
    return t;
}

struct BehaveFixture : GridFixture {
    BehaveFixture()
    {
        grid->AddColumn(QStringLiteral("Код"), QStringLiteral("FID"), Qt::AlignRight, 50, false);
        grid->AddColumn(QStringLiteral("Наименование"), QStringLiteral("FNAME"), Qt::AlignLeft, 150, false);
        grid->AddColumn(QStringLiteral("Цена"), QStringLiteral("FPRICE"), Qt::AlignRight, 70, false)->SetFooterSum(true);
        grid->AddColumn(QStringLiteral("Цвета"), QStringLiteral("FKEYS"), Qt::AlignLeft, 70, false);
        grid->AddColumn(QStringLiteral("Дата"), QStringLiteral("FDATE"), Qt::AlignLeft, 80, false);
        grid->AddColumn(QStringLiteral("Кол-во"), QStringLiteral("FQTY"), Qt::AlignRight, 50, false);
        Table("SELECT", BehaveTable());
    }

    bool LoadBehave() { return Load("SELECT"); }

    // Keeps the grid's row order, so the result shows sorting as well as filtering.
    std::vector<int> VisibleIDs() const
    {
        std::vector<int> ids;
        for (int i = 0; i < grid->RowCount(); ++i)
            if (grid->IsRowVisible(grid->RowAt(i)))
                ids.push_back(grid->RowAt(i)->ID);
        return ids;
    }
    // Gives -1 when no row has the focus, which no row of the table uses as its ID.
    int FocusedID() const { return grid->FocusedRow() ? grid->FocusedRow()->ID : -1; }
    double Total()
    {
        // The totals are calculated anew first, so FooterTotal reflects the grid's present state.
        grid->CalcColumnTotals();
        return grid->Columns()[colPrice]->FooterTotal;
    }
    // The ID must belong to a loaded row, because the row found is passed on without a check.
    void FocusCell(int id, int column)
    {
        TVTGridDataClass* row = grid->FindRowByID(id);
        grid->setCurrentIndex(grid->model()->index(grid->NodeIndexOf(row), column));
    }
};

} // namespace kvtest
