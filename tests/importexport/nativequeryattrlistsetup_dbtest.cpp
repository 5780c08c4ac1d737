// The import's attribute-to-column links on an upgraded database: the rows offered, the
// profile keys they read and write, and their filing for a run.

#include "importexport/nativequeryattrlistsetup.h"
#include "plugins/api/uprofilexml.h"
#include "app/uattrsetup.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using kv::import::TAttrLinkData;

// Build() reads the database, the profile and settings together, so a test changes any of them
// first and then builds again to see the effect.
class AttrListSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The setup list is reached without naming a connection, so it is shared by the tests; it
        // is dropped before and after each one to keep one database's attributes out of the next.
        kv::FreeAttrSetupList();
        connection = kvtest::ConnectTo(db.path());
        // CurrentIndex counts from zero while AddProfile's result is one higher: a result of 1
        // selects profile 0.
        profile.CurrentIndex = profile.AddProfile("p", 0) - 1;
    }
    void TearDown() override { kv::FreeAttrSetupList(); }

    // Frees the shared list first so that attributes added since the last build are read. The rows
    // are a snapshot: a profile value set later shows only in the next build.
    std::vector<TAttrLinkData> Build(bool withHeadings)
    {
        kv::FreeAttrSetupList();
        return kv::import::BuildAttrLinks(connection.get(), &profile, settings, withHeadings);
    }
    // The pointer leads into the given vector, so it must not be used once rows is assigned again.
    // Of rows with equal titles the first wins.
    static const TAttrLinkData* Find(const std::vector<TAttrLinkData>& rows, const QString& title)
    {
        for (const auto& r : rows)
            if (r.Title == title)
                return &r;
        return nullptr;
    }
    // Returns the first matching row that is not a heading. Zero means none was found; ids below
    // zero, such as -25, are valid, so callers compare with 0 and not by sign.
    static int IdOfType(const std::vector<TAttrLinkData>& rows, kv::TAttrDataType type)
    {
        for (const auto& r : rows)
            if (r.DataType == type && !r.IsHeading())
                return r.ID;
        return 0;
    }

    // Declared before connection, because members are destroyed in reverse order: the connection
    // goes first, then the database it uses.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
    kv::TProfileXML profile;
    kv::import::TAttrLinkSettings settings{true, true, true, 2};
};

TEST_F(AttrListSetup, RowsOfferedInSections)
{
    // Gives the group section a row. That section comes last, so this attribute is also the
    // rows.back() checked below.
    kv::AddNewAttribute(connection.get(), "Цвет", kv::adtString, kv::atGroup, "");
    auto rows = Build(true);
    QStringList headings;
    for (const auto& r : rows)
        if (r.IsHeading()) {
            headings << r.Title;
            EXPECT_TRUE(r.FieldName.isEmpty());
            EXPECT_EQ(r.ImageIndex, -1);
        }
    // The comparison covers order as well as content, so a moved section fails here too.
    EXPECT_EQ(headings, (QStringList{"Общие характеристики", "Цены и остатки", "SEO атрибуты", "Групповые характеристики"}));
    EXPECT_EQ(rows.front().Title, "Общие характеристики");
    EXPECT_EQ(rows[1].ID, -25);
    EXPECT_EQ(rows[1].FieldName, "FIDCATEGORY1");
    EXPECT_EQ(rows[2].ID, -26);
    const TAttrLinkData* related2 = Find(rows, "Сопутствующие товары 2");
    ASSERT_NE(related2, nullptr);
    EXPECT_EQ(related2->ID, -28);
    EXPECT_EQ(related2->FieldName, "RelatedPRODUCTS2");
    ASSERT_NE(Find(rows, "Комплект товара"), nullptr);
    EXPECT_EQ(Find(rows, "Комплект товара")->Length, 200);
    ASSERT_NE(Find(rows, "Опции товара"), nullptr);
    for (const auto& r : rows) {
        EXPECT_NE(r.DataType, kv::adtQty) << r.Title.toStdString();
        EXPECT_NE(r.DataType, kv::adtAmount) << r.Title.toStdString();
    }
    const TAttrLinkData& colour = rows.back();
    EXPECT_EQ(colour.Title, "Цвет");
    EXPECT_TRUE(colour.Group);
    const int manufacturer = IdOfType(rows, kv::adtManufacturer);
    ASSERT_NE(manufacturer, 0);
    for (const auto& r : rows)
        if (r.ID == manufacturer) {
            EXPECT_EQ(r.FieldName, "FIDMANUFACTURER");
        }

    settings = {false, false, false, 2};
    // Building without headings still leaves the SEO heading in, so code walking the rows has to
    // ask IsHeading() in either mode.
    rows = Build(false);
    EXPECT_EQ(Find(rows, "Опции товара"), nullptr);
    EXPECT_EQ(Find(rows, "Комплект товара"), nullptr);
    EXPECT_EQ(Find(rows, "Сопутствующие товары 1"), nullptr);
    headings.clear();
    for (const auto& r : rows)
        if (r.IsHeading())
            headings << r.Title;
    EXPECT_EQ(headings, QStringList{"SEO атрибуты"});
}

TEST_F(AttrListSetup, LinksComeFromProfileAndGoBack)
{
    auto rows = Build(false);
    const int number = IdOfType(rows, kv::adtNumber);
    const int manufacturer = IdOfType(rows, kv::adtManufacturer);
    ASSERT_NE(number, 0);
    // No key in the profile: the product number is the key.
    for (const auto& r : rows)
        EXPECT_EQ(r.Key, r.ID == number ? 1 : 0) << r.Title.toStdString();

    const QString m = QString::number(manufacturer);
    profile.SetValue("key-field-" + m, "1");
    profile.SetValue("col-field-" + m, "3");
    // A key is its prefix, a hyphen and the row's id, so id -21 gives two hyphens in a row.
    profile.SetValue("col-defvalue--21", "1");
    profile.SetValue("col-tag-" + m, "1");
    profile.SetValue("col-field--100", "5"); // a heading never reads its keys
    rows = Build(false);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.Title.toStdString());
        if (r.ID == manufacturer) {
            EXPECT_EQ(r.Key, 1);
            EXPECT_EQ(r.ColIndex, 3);
            EXPECT_EQ(r.Tag, 1);
            EXPECT_TRUE(r.Linked());
            // With tag 1 a row takes a new value only where the one passed in is empty: "Acme"
            // stays, "" may be filled.
            EXPECT_FALSE(r.MayFill("Acme"));
            EXPECT_TRUE(r.MayFill(""));
        } else if (r.ID == -21) {
            // A default value alone makes a row linked; no column was set for -21.
            EXPECT_TRUE(r.Linked());
        } else {
            // The product number is among these rows: once the profile names manufacturer as the
            // key, the number loses the key it had by default.
            EXPECT_EQ(r.Key, 0);
            EXPECT_FALSE(r.Linked());
        }
    }

    kv::TProfileXML other;
    other.CurrentIndex = other.AddProfile("q", 0) - 1;
    kv::import::SaveAttrLinks(rows, other);
    EXPECT_EQ(other.GetValue("col-field-" + m, ""), "3");
    EXPECT_EQ(other.GetValue("key-field-" + m, ""), "1");
    // The empty fallback tells a stored 0 from a missing entry, so this proves that a row which is
    // no key is written out as well.
    EXPECT_EQ(other.GetValue("key-field-" + QString::number(number), ""), "0");
    EXPECT_EQ(other.GetValue("col-defvalue--21", ""), "1");
}

TEST_F(AttrListSetup, MappingFilesRowsForTheRun)
{
    auto rows = Build(false);
    const int price = IdOfType(rows, kv::adtPrice);
    const int name = IdOfType(rows, kv::adtName);
    profile.SetValue("col-field-" + QString::number(name), "2");
    kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "");
    // Left without a column on purpose: it must stay out of Others(), which is why one entry is
    // expected there and not two.
    kv::AddNewAttribute(connection.get(), "Материал", kv::adtString, kv::atCommon, "");
    // Built again only to learn the new attribute's id; the mapping below needs one more build,
    // since the weight's column is set after this one.
    rows = Build(false);
    const int weight = rows.back().ID;
    profile.SetValue("col-field-" + QString::number(weight), "4");
    kv::import::TImportMapping mapping(Build(false));

    bool linked = false;
    const TAttrLinkData* nameRow = mapping.MapDataTypeSlot(kv::adtName, &linked);
    ASSERT_NE(nameRow, nullptr);
    EXPECT_EQ(nameRow->ID, name);
    EXPECT_TRUE(linked);
    // A row that exists but is not linked is still returned, and only the flag tells the
    // difference; a null result means that the type has no slot.
    ASSERT_NE(mapping.MapDataTypeSlot(kv::adtTop, &linked), nullptr);
    EXPECT_FALSE(linked);
    // Related products have two rows, which one slot could not hold, so they are reached through
    // Related().
    EXPECT_EQ(mapping.MapDataTypeSlot(kv::adtProductRelated), nullptr);
    ASSERT_FALSE(mapping.Prices().empty());
    // No column was set for the price, so Prices() holds unlinked rows too, unlike Others().
    EXPECT_TRUE(std::any_of(mapping.Prices().begin(), mapping.Prices().end(), [&](auto* r) { return r->ID == price; }));
    EXPECT_EQ(mapping.Related().size(), 2u);
    // Only linked common and group attributes are walked.
    ASSERT_EQ(mapping.Others().size(), 1u);
    EXPECT_EQ(mapping.Others()[0]->ID, weight);
    EXPECT_TRUE(mapping.Others()[0]->Group);
    ASSERT_EQ(mapping.Keys().size(), 1u);
    EXPECT_EQ(mapping.Keys()[0]->DataType, kv::adtNumber);
}

TEST_F(AttrListSetup, RecordSourceServesTheRows)
{
    kv::import::TNativeQueryAttrListSetup q(connection.get());
    // The source keeps a pointer to the fixture's profile, and both profile and settings are given
    // before Open().
    q.Profile = &profile;
    q.Settings = settings;
    q.Open();
    const QStringList names{"_id", "title", "fieldname", "datatype", "imageindex", "key", "colindex", "defvalue", "tag"};
    ASSERT_EQ(q.GetFieldCount(), 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(q.GetFieldName(i), names[i]);
    EXPECT_EQ(q.GetFieldKind(1), kv::fkText);
    EXPECT_EQ(q.GetFieldKind(6), kv::fkInteger);
    // Open() already stands on the first record, a heading, so one Next() reaches the first real
    // row.
    EXPECT_EQ(q.FieldAsInteger("_id"), kv::import::kHeadingRowId);
    q.Next();
    EXPECT_EQ(q.FieldAsInteger("_id"), -25);
    EXPECT_EQ(q.FieldAsString("fieldname"), "FIDCATEGORY1");
    EXPECT_EQ(q.FieldAsInteger("imageindex"), 0);
    int count = 0;
    // First() is needed because the checks above have moved the cursor on.
    for (q.First(); !q.Eof(); q.Next())
        ++count;
    EXPECT_EQ(count, q.GetRecordCount());
}

} // namespace
