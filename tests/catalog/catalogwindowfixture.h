#pragma once

// A small catalog on a real database for the catalog window and its product lists:
//   10 Инструмент > 11 Дрели > 12 Аккумуляторные; 20 a description page; 30 "price over 100"
//   by condition; 31 a condition that cannot stand as one expression; 40 empty.
//   Products 100 (10, 12.5), 101 (10, 250), 102 (11, 99), 103 (12, 150, number "Ш/103").
//   Related: 100 -> 102 in list 0, 100 -> 103 in list 1.
// The product-list view 7 shows number, name and price.

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/uvtgridviewport.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/upgradeddb.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kvtest {

inline constexpr int kProductView = 7;

class CatalogWindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = ConnectTo(db.path());
        kv::AppUser().SetConnection(connection.get());
        kv::AppUser().SetUserType(0);
        kv::AppConst().ProductViewportId = kProductView;
        AddView(kProductView, {"FNUMBER", "FNAME", "FPRICE"});
        const char* categories[] = {
            "10, 0, 'Инструмент', 0, null",  "11, 10, 'Дрели', 0, null", "12, 11, 'Аккумуляторные', 0, null",
            "20, 0, 'О магазине', 1, null",  "30, 0, 'Дороже 100', 0, 'P.FPRICE >= ''101'''",
            "31, 0, 'Сломанный', 0, 'P.FPRICE > 1) or (1=1'", "40, 0, 'Пустой', 0, null"};
        for (const char* row : categories)
            SqlExec(db.path(), QStringLiteral("insert into tdirectories (fid, fparent, fname, fdirtype, ffilterdata) "
                                              "values (%1)").arg(QString::fromUtf8(row)));
        const char* products[] = {"100, 10, 'N100', 'Молоток', 12.5", "101, 10, 'N101', 'Дрель сетевая', 250",
                                  "102, 11, 'N102', 'Сверло', 99", "103, 12, 'Ш/103', 'Шуруповёрт', 150"};
        for (const char* row : products)
            SqlExec(db.path(), QStringLiteral("insert into tproducts (fid, fiddirectories, fnumber, fname, fprice) "
                                              "values (%1)").arg(QString::fromUtf8(row)));
        SqlExec(db.path(), "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (100, 102, 0)");
        SqlExec(db.path(), "insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) values (100, 103, 1)");
    }
    void TearDown() override
    {
        kv::AppUser().SetConnection(nullptr);
        kv::AppConst().RelatedModulesCount = 0;
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
    }
    static void AddView(int id, const QStringList& fields)
    {
        if (kv::VTGridViewports().IndexOfID(id) >= 0)
            return; // the program-wide list keeps it for the later tests
        auto* view = new kv::TVTGridViewport;
        view->ID = id;
        view->Title = QStringLiteral("Вид %1").arg(id);
        for (const QString& field : fields) {
            auto* column = new kv::TVTGridViewportColumn;
            column->FieldName = field;
            column->Title = field == u"FNUMBER" ? QStringLiteral("Артикул")
                            : field == u"FNAME" ? QStringLiteral("Наименование")
                                                : QStringLiteral("Цена");
            column->Width = field == u"FNAME" ? 260 : 90;
            column->UserWidth = true;
            view->AddColumn(column);
        }
        kv::VTGridViewports().Add(view);
    }

    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

// Waits on the event loop until the condition holds; false when it did not within ms.
template <class F> bool WaitUntil(F condition, int ms = 5000)
{
    return QTest::qWaitFor(condition, ms);
}

inline bool Loaded(TVTGrid* grid)
{
    return QTest::qWaitFor([grid] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 20000);
}

// The entry of a view menu that chooses the view with this key; null when the menu has none.
inline QAction* ViewItem(QMenu* menu, int view)
{
    for (QAction* a : menu->actions())
        if (a->data().toInt() == view)
            return a;
    return nullptr;
}

inline std::vector<int> RowIds(TVTGrid* grid)
{
    std::vector<int> ids;
    for (int i = 0; i < grid->RowCount(); ++i)
        ids.push_back(grid->RowAt(i)->ID);
    std::sort(ids.begin(), ids.end());
    return ids;
}

} // namespace kvtest
