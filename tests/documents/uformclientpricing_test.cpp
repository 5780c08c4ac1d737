// The price-policy editor: the rules as the grid lists them, the text written back (flags
// kept, personal prices untouched, every rule removed), loading a file, one window per
// client, and the screenshot.

#include "controls/udialoghtml.h"
#include "documents/clients/pricinglistquery.h"
#include "documents/clients/uclientdata.h"
#include "documents/clients/uformclientpricing.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/dialoganswer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

using kv::TfFormClientPricing;
using kvtest::DialogAnswer;

// Nine tab-separated parts to a line, each line closed by CR LF. Two of the parts are ranges
// written as from/to, for example 0/1000.
const QString kTwoRules = "000001\t10\t0\tA-1\t0/1000\t\tBrandX\t\t0/500\r\n"
                          "000002\t5\t1.5\t\t100/200\t\t\tCat\t1/2\r\n";

TEST(PricingListQuery, ListsTheRulesInTheOrderOfTheLines)
{
    // The text is handed over before Open, which makes the rows available and places the query on
    // the first one.
    kv::TNativeQueryPricingList q;
    q.LoadFromText(kTwoRules);
    q.Open();
    // The two ranges are split into two fields each, so nine parts give eleven fields, and the
    // leading _id makes twelve. That is why BrandX, the seventh part, is field 8.
    ASSERT_EQ(q.GetFieldCount(), 12);
    EXPECT_EQ(q.GetFieldName(0), "_id");
    EXPECT_EQ(q.GetFieldKind(0), kv::fkInteger);
    EXPECT_EQ(q.GetFieldKind(2), kv::fkFloat);
    EXPECT_EQ(q.GetFieldKind(4), kv::fkText);
    EXPECT_EQ(q.GetRecordCount(), 2);
    EXPECT_EQ(q.GetFieldString(1), "000001");
    EXPECT_EQ(q.GetFieldFloat(2), 10);
    EXPECT_EQ(q.GetFieldString(8), "BrandX");
    q.Next();
    EXPECT_EQ(q.GetFieldString(1), "000002");
    EXPECT_EQ(q.GetFieldFloat(3), 1.5);
    EXPECT_EQ(q.GetFieldString(9), "Cat");
    // Moving past the last rule sets the end mark.
    q.Next();
    EXPECT_TRUE(q.GetEof());
    q.Close();
    EXPECT_EQ(q.GetRecordCount(), 0);
}

TEST(PricingListQuery, TheTextAfterTheEditor)
{
    // One row as the grid hands it over: eleven texts, with both ends of each range separate.
    // Writing joins them again, so "0" and "100000000000000" become 0/100000000000000.
    const kv::TPricingRowTexts rule{"000001", "0", "0", "", "0", "100000000000000", "", "", "", "0", "10000000000000"};
    const QString line = "000001\t0\t0\t\t0/100000000000000\t\t\t\t0/10000000000000\r\n";
    // The rules are replaced as a whole, and a flags line in front of them is kept. With no rules
    // in the grid, old rules go but personal prices stay. Once a rule is added, the personal
    // prices and their pricemode flag go, while the nodiscount flag remains.
    const struct {
        const char* name;
        QString current;
        std::vector<kv::TPricingRowTexts> rows;
        QString expected;
    } cases[] = {
        {"new rule", "", {rule}, line},
        {"flags line kept", "flags: nodiscount\r\nold\t1\t2\t\t0/1\t\t\t\t0/1\r\n", {rule}, "flags: nodiscount\r\n" + line},
        {"every rule removed", "000009\t1\t0\t\t0/1\t\t\t\t0/1\r\n", {}, ""},
        {"every rule removed, flags stay", "flags: nominmax\r\n000009\t1\t0\t\t0/1\t\t\t\t0/1\r\n", {},
         "flags: nominmax\r\n"},
        {"personal prices untouched", "flags: pricemode\r\n10/5,5\r\n", {}, "flags: pricemode\r\n10/5,5\r\n"},
        {"rules replace personal prices", "flags: pricemode nodiscount\r\n10/5,5\r\n", {rule},
         "flags: nodiscount\r\n" + line},
        {"empty stays empty", "", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(kv::PricingTextAfterEdit(c.current, c.rows), c.expected);
    }
}

// The windows work on a client record in memory, with no database connection. They keep a pointer
// to that record, so a window must be gone before the fixture destroys it.
class ClientPricingWindowTest : public ::testing::Test {
protected:
    // Windows left by a test that stopped early are deleted first, then the grid threads are
    // waited for, and last the deferred deletions are run. After that nothing refers to the record
    // any more.
    void TearDown() override
    {
        for (kv::TfBaseChildForm* form : kv::TfBaseChildForm::OpenForms())
            if (form->ChildDoc())
                delete form->ChildDoc();
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Waits until the rows are loaded and the thread has gone as well. The actions are then
    // refreshed by hand, so their enabled state matches the loaded rows.
    TfFormClientPricing* Open(int id = 7, bool editable = true)
    {
        TfFormClientPricing* window = kv::ShowClientPricing(nullptr, id, &client, editable);
        EXPECT_TRUE(QTest::qWaitFor(
            [window] { return window->Grid()->DataLoaded() && !window->Grid()->DataThread(); }, 20000));
        window->UpdateActions();
        return window;
    }
    // Closing writes the rules back into the record. The deletion is completed here so that the
    // next Open builds a new window for the same id.
    void Close(TfFormClientPricing* window)
    {
        window->ChildDoc()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    kvtest::IconSetImages icons;
    kv::TClientDataClass client;
};

TEST_F(ClientPricingWindowTest, ShowsTheRulesAndStoresOnlyChanges)
{
    client.SetName("ООО «Ромашка»");
    client.SetPricing(kTwoRules);
    // The setters above mark the record as modified; clearing the mark means that any later change
    // comes from the window.
    client.SetModified(false);
    TfFormClientPricing* window = Open();
    EXPECT_EQ(kv::ShowClientPricing(nullptr, 7, &client, true), window);
    EXPECT_EQ(window->windowTitle(), "Ценовая политика клиента: ООО «Ромашка»");
    TVTGrid* grid = window->Grid();
    ASSERT_EQ(grid->RowCount(), 2);
    EXPECT_EQ(grid->GetCellText(grid->RowAt(0), 0), "000001");
    EXPECT_EQ(grid->GetCellText(grid->RowAt(1), 0), "000002");
    EXPECT_TRUE(window->aDelete->isEnabled());
    window->ChildDoc()->resize(900, 300);
    window->ChildDoc()->show();
    QDir().mkpath(KOVREL_BINARY_DIR "/screenshots");
    window->ChildDoc()->grab().save(KOVREL_BINARY_DIR "/screenshots/clientpricing.png");
    Close(window);
    // Opening and closing without an edit must not mark the client as changed.
    EXPECT_FALSE(client.Modified());

    // Deleting the last rule one by one empties the rules.
    window = Open();
    window->Grid()->FocusRow(window->Grid()->RowAt(0), false);
    window->aDeleteExecute();
    // Row 0 again: after the first deletion the second rule has moved up to it.
    window->Grid()->FocusRow(window->Grid()->RowAt(0), false);
    window->aDeleteExecute();
    EXPECT_FALSE(window->aDelete->isEnabled());
    Close(window);
    EXPECT_EQ(client.Pricing(), "");
    EXPECT_TRUE(client.Modified());
}

TEST_F(ClientPricingWindowTest, PersonalPricesSurviveAndReadOnlyChangesNothing)
{
    client.SetPricing("flags: pricemode\r\n10/5,5\r\n");
    TfFormClientPricing* window = Open();
    // Personal prices are not rules, so the grid is empty. Closing must not take that for a list
    // whose rules were all deleted.
    EXPECT_EQ(window->Grid()->RowCount(), 0);
    Close(window);
    EXPECT_EQ(client.Pricing(), "flags: pricemode\r\n10/5,5\r\n");

    client.SetPricing(kTwoRules);
    window = Open(7, false);
    EXPECT_FALSE(window->aAdd->isEnabled());
    EXPECT_FALSE(window->aDelete->isEnabled());
    EXPECT_FALSE(window->aLoadFromFile->isEnabled());
    // The handler is called directly, past the disabled action, and must refuse by itself in a
    // read-only window.
    window->aDeleteExecute();
    Close(window);
    EXPECT_EQ(client.Pricing(), kTwoRules);
}

TEST_F(ClientPricingWindowTest, LoadingAFileAndClearing)
{
    QTemporaryDir dir;
    // The file is closed when the function returns, so its contents are on disk before the window
    // reads the path.
    auto file = [&](const char* name, const QByteArray& text) {
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text);
        return path;
    };
    // A flags line alone holds no rules, so this file must be refused and the record left as it
    // was.
    const QString flagsOnly = file("flags.txt", "flags: nodiscount\r\n");
    const QString rules = file("rules.txt", "flags: nominmax\r\n000003\t2\t0\t\t0/10\t\t\t\t0/10\r\n");
    TfFormClientPricing* window = Open();
    QString chosen = flagsOnly;
    // Replaces the file dialog. The variable is captured by reference, so the test picks another
    // file by assigning to it.
    window->OpenDialog = [&] { return chosen; };
    {
        DialogAnswer error("aOK");
        window->aLoadFromFileExecute();
        EXPECT_EQ(error.text, "Содержимое не является корректными данными ценовой политики!");
    }
    EXPECT_EQ(client.Pricing(), "");
    chosen = rules;
    window->aLoadFromFileExecute();
    // A loaded file reaches the record at once, flags line included, without waiting for the
    // window to close.
    EXPECT_EQ(client.Pricing(), "flags: nominmax\r\n000003\t2\t0\t\t0/10\t\t\t\t0/10\r\n");
    // The row count is part of the condition because the grid may still report the earlier, empty
    // load as finished.
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->Grid()->DataLoaded() && window->Grid()->RowCount() == 1; }, 20000));
    {
        DialogAnswer question("aYes");
        window->aClearExecute();
        EXPECT_EQ(question.text, "Очистить список ценовой политики?");
    }
    // Clearing also takes effect at once and removes the flags line together with the rules,
    // unlike deleting the rules one by one.
    EXPECT_EQ(client.Pricing(), "");
}

} // namespace
