// Attribute definitions on an upgraded database: adding, refusing, deleting, editing, the
// vocabularies, the record source and the snapshots that worker threads read.

#include "app/uattrsetup.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using kvtest::SqlExec;
using kvtest::SqlRows;

// Gives each test its own upgraded database and a connection to it. The attribute list is shared
// by the whole process and outlives a test, so it is freed on both sides: before, so that no
// definitions of another database are met, and after, while the connection it was loaded through
// still exists. The checks read by database path instead of through that connection.
class AttrSetup : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::FreeAttrSetupList();
        connection = kvtest::ConnectTo(db.path());
    }
    void TearDown() override { kv::FreeAttrSetupList(); }
    QString One(const QString& sql)
    {
        const auto rows = SqlRows(db.path(), sql);
        return rows.empty() ? QStringLiteral("<none>") : rows[0][0];
    }
    // "TYPE[ NOT NULL]" of a TPRODUCTS column, "<none>" when it does not exist.
    QString ColumnType(const QString& column)
    {
        // Firebird stores the scale of a NUMERIC as a negative number, hence the sign change:
        // precision 15 and scale -6 print as NUMERIC(15,6). The name is compared exactly, so a
        // column created without quotes has to be asked for in upper case.
        return One(QStringLiteral(
                       "select trim(case f.rdb$field_type when 37 then 'VARCHAR(' || f.rdb$character_length || ')' "
                       "when 8 then 'INTEGER' when 12 then 'DATE' "
                       "when 16 then 'NUMERIC(' || f.rdb$field_precision || ',' || (-f.rdb$field_scale) || ')' "
                       "else 'TYPE' || f.rdb$field_type end) || iif(r.rdb$null_flag = 1, ' NOT NULL', '') "
                       "from rdb$relation_fields r join rdb$fields f on f.rdb$field_name = r.rdb$field_source "
                       "where r.rdb$relation_name = 'TPRODUCTS' and r.rdb$field_name = '%1'")
                       .arg(column));
    }
    int AttrRows() { return One("select count(*) from tattrsetup").toInt(); }

    // Declared before the connection, so it is destroyed after it: the connection closes while its
    // database is still there.
    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> connection;
};

struct AddCase {
    const char* name;
    kv::TAttrKind kind;
    kv::TAttrDataType dataType;
    // Empty lets AddNewAttribute build the name from a prefix for the data type and the new id. A
    // given name is used instead, turned to upper case, so "fatt_given" becomes FATT_GIVEN.
    const char* givenName;
    const char* column; // %1 stands for the new id
    const char* columnType;
    int length;
    int icon;
    // Follows the kind in these cases: 1 for the common attributes, 0 for the group and system
    // ones.
    int visibleEmpty;
};

TEST_F(AttrSetup, AddNewAttributeByKindAndDataType)
{
    const AddCase cases[] = {
        {"common text", kv::atCommon, kv::adtString, "", "FATT_STR_%1", "VARCHAR(200)", 200, 10, 1},
        {"common integer", kv::atCommon, kv::adtInteger, "", "FATT_INT_%1", "INTEGER", 0, 10, 1},
        {"common decimal", kv::atCommon, kv::adtFloat, "", "FATT_FLOAT_%1", "NUMERIC(15,6)", 0, 10, 1},
        {"common date", kv::atCommon, kv::adtDate, "", "FATT_DATE_%1", "DATE", 0, 10, 1},
        {"common price", kv::atCommon, kv::adtPrice, "", "FATT_PRICE_%1", "NUMERIC(15,2) NOT NULL", 0, 10, 1},
        {"common stock", kv::atCommon, kv::adtState, "", "FATT_STATE_%1", "INTEGER NOT NULL", 0, 99, 1},
        {"common text, name given", kv::atCommon, kv::adtString, "fatt_given", "FATT_GIVEN", "VARCHAR(200)", 200, 10, 1},
        {"common packing, name given", kv::atCommon, kv::adtPack, "FPACK_X", "FPACK_X", "VARCHAR(200) NOT NULL", 200, 10, 1},
        {"common barcode, name given", kv::atCommon, kv::adtBarcode, "FBARCODE_X", "FBARCODE_X", "VARCHAR(200)", 200, 120, 1},
        {"group integer: no column", kv::atGroup, kv::adtInteger, "", "FATT_INT_%1", "<none>", 0, 10, 0},
        {"common manufacturer: no column", kv::atCommon, kv::adtManufacturer, "", "FMANUFACTURER", "<none>", 0, 10, 1},
        {"system SEO", kv::atSystem, kv::adtSeoTitle, "FSEOTITLE2", "FSEOTITLE2", "<none>", 0, 10, 0},
        {"common special type: no column", kv::atCommon, kv::adtNew, "", "", "<none>", 0, 10, 1},
    };
    // Ids go on from the highest stored one and start at 1 at the least. Each case then expects
    // its predecessor's id plus one, so the cases depend on their order and on nothing else adding
    // attributes in between.
    int lastId = One("select max(fid) from tattrsetup").toInt();
    for (const AddCase& c : cases) {
        SCOPED_TRACE(c.name);
        kv::TAttrSetupItem* item =
            kv::AddNewAttribute(connection.get(), QString::fromUtf8(c.name), c.dataType, c.kind, c.givenName);
        EXPECT_EQ(item->ID, std::max(lastId, 0) + 1);
        lastId = item->ID;
        const QString column = QString::fromLatin1(c.column).arg(item->ID);
        EXPECT_EQ(item->FieldName, column);
        EXPECT_EQ(item->Length, c.length);
        EXPECT_EQ(item->ImageIndex, c.icon);
        EXPECT_EQ(item->Visible, 1);
        EXPECT_EQ(item->VisibleEmpty, c.visibleEmpty);
        // The special type gets no field name at all, so there is no column to look up.
        if (!column.isEmpty()) {
            EXPECT_EQ(ColumnType(column), QLatin1String(c.columnType));
        }
        // The row itself is read with SQL, since the item in memory could be right while the
        // stored one is not. A new attribute is ordered by its own id and has neither colour set,
        // which the view format writes as clNone twice.
        EXPECT_EQ(One(QStringLiteral("select ffieldname || '|' || fpartorder || '|' || fimageindex || '|' || "
                                     "fviewformat from tattrsetup where fid = %1")
                          .arg(item->ID)),
                  QStringLiteral("%1|%2|%3|clNone|clNone").arg(column).arg(item->ID).arg(c.icon));
        // The same pointer is expected, not an equal copy: adding puts the returned item into the
        // shared list, so no reload is needed to find it.
        EXPECT_EQ(kv::GetAttrSetupList(connection.get())->FindByID(item->ID), item);
    }
    // A derived SEO column name brings the SEO icon.
    EXPECT_EQ(kv::AddNewAttribute(connection.get(), "seo", kv::adtSeoKeywords, kv::atGroup, "")->ImageIndex, 80);
    // Loaded again, the definitions know their columns.
    auto loaded = kv::LoadAttrSetupList(connection.get());
    // Looking up by field name ignores case, as the next line shows, and a definition may exist
    // without a column, as FMANUFACTURER does.
    EXPECT_TRUE(loaded->FindByFieldName("FATT_GIVEN")->ColumnExists);
    EXPECT_EQ(loaded->FindByFieldName("fatt_given")->Length, 200);
    EXPECT_FALSE(loaded->FindByFieldName("FMANUFACTURER")->ColumnExists);
}

TEST_F(AttrSetup, ColumnNamesThatAreNoPlainIdentifiersAreRefusedBeforeAnythingIsWritten)
{
    const int rows = AttrRows();
    const int listed = kv::GetAttrSetupList(connection.get())->Count();
    // One case per rule: a space, a semicolon, 32 characters, a leading digit, a quote and a
    // hyphen. The longest name allowed has 31 characters, which the last line of the test proves
    // with a name that is accepted.
    const QString refused[] = {"fatt x", "A;B", QString(32, u'A'), "1ABC", "FATT\"X", "FATT-X"};
    for (const QString& name : refused) {
        SCOPED_TRACE(name.toStdString());
        try {
            kv::AddNewAttribute(connection.get(), "x", kv::adtString, kv::atCommon, name);
            ADD_FAILURE() << "accepted";
        } catch (const kv::EDatabaseError& e) {
            // The message quotes the name as it was typed, "fatt x" and not "FATT X".
            EXPECT_EQ(e.Message(), QStringLiteral("Недопустимое имя поля «%1»").arg(name));
        }
    }
    // A refusal must leave both the table and the shared list as they were, or the two would
    // disagree until the next load.
    EXPECT_EQ(AttrRows(), rows);
    EXPECT_EQ(kv::GetAttrSetupList(connection.get())->Count(), listed);
    EXPECT_EQ(kv::AddNewAttribute(connection.get(), "31", kv::adtString, kv::atGroup, QString(31, u'A'))->FieldName, QString(31, u'A'));
}

TEST_F(AttrSetup, ALowerCaseNameIsStoredSoThatTheProcedureFindsIt)
{
    kv::TAttrSetupItem* item = kv::AddNewAttribute(connection.get(), "Цвет", kv::adtString, kv::atGroup, "fatt_colour");
    EXPECT_EQ(item->FieldName, "FATT_COLOUR");
    // An entry of another id comes first, so the lookup has to go from the field name to the id
    // and from there to the right entry, not just take the first value.
    const QString text = QStringLiteral("4~t1~n%1~tзелёный").arg(item->ID);
    EXPECT_EQ(kv::AttrListGetString(connection.get(), text, "fatt_colour"), "зелёный");
    // The C++ lookup and the database procedure have to agree on the same text and the same
    // lower-case name.
    EXPECT_EQ(One(QStringLiteral("select aresult from getattrasstring('%1', 'fatt_colour')").arg(text)), "зелёный");
}

struct DeleteCase {
    const char* name;
    kv::TAttrKind kind;
    kv::TAttrDataType dataType;
    const char* givenName;
    bool columnMade;
};

TEST_F(AttrSetup, DeleteDropsOnlyAnExistingOwnColumn)
{
    const DeleteCase cases[] = {
        {"common integer", kv::atCommon, kv::adtInteger, "", true},
        {"common text, no translation table", kv::atCommon, kv::adtString, "", true},
        {"common manufacturer, no column", kv::atCommon, kv::adtManufacturer, "", false},
        {"group text", kv::atGroup, kv::adtString, "", false},
        {"common price", kv::atCommon, kv::adtPrice, "", true},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the id is kept, because the list holding the new item is freed on the next line.
        // Loading it again makes the item learn from the database whether its column exists, which
        // decides whether deleting also drops a column.
        const int id = kv::AddNewAttribute(connection.get(), c.name, c.dataType, c.kind, c.givenName)->ID;
        kv::FreeAttrSetupList();
        kv::TAttrSetupItem* item = kv::GetAttrSetupList(connection.get())->FindByID(id);
        ASSERT_NE(item, nullptr);
        // Copied before the deletion, since the name is still needed afterwards to look for the
        // column.
        const QString column = item->FieldName;
        EXPECT_EQ(ColumnType(column) != "<none>", c.columnMade);
        item->DeleteFromDatabase(connection.get());
        EXPECT_EQ(One(QStringLiteral("select count(*) from tattrsetup where fid = %1").arg(id)), "0");
        if (c.columnMade) {
            EXPECT_EQ(ColumnType(column), "<none>");
        }
    }
    // The manufacturer attribute's name is no column of its own: nothing of TPRODUCTS goes.
    EXPECT_NE(ColumnType("FIDMANUFACTURER"), "<none>");
}

TEST_F(AttrSetup, UpdateWritesTheEditedColumnsAndTheLoaderReadsThemBack)
{
    const int id = kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "")->ID;
    // The edits go to a clone, so the shared list keeps the old definition while the item is being
    // changed.
    auto edited = kv::GetAttrSetupList(connection.get())->Clone();
    kv::TAttrSetupItem* item = edited->FindByID(id);
    EXPECT_FALSE(item->Modified);
    // Has to be taken before the first setter: UpdateInDatabase compares against these values to
    // tell what was edited and what someone else changed since.
    const QVariantList read = item->EditedValues();
    item->SetTitle("Вес, кг");
    item->SetSuffix("кг");
    item->SetFontColor(kv::clRed);
    item->SetBgColor(0x00123456);
    item->SetValuesType(3);
    item->SetVisibleEmpty(1);
    EXPECT_TRUE(item->Modified);
    item->UpdateInDatabase(connection.get(), read);
    // A successful save clears the flag, and so does loading, as the last check of the test shows:
    // only edits since then count as changes.
    EXPECT_FALSE(item->Modified);
    EXPECT_EQ(One(QStringLiteral("select fname || '|' || fsuffix || '|' || fviewformat || '|' || fattrvaluestype "
                                 "|| '|' || fvisible_empty from tattrsetup where fid = %1")
                      .arg(id)),
              "Вес, кг|кг|clRed|$00123456|3|1");
    auto loaded = kv::LoadAttrSetupList(connection.get());
    const kv::TAttrSetupItem* back = loaded->FindByID(id);
    EXPECT_EQ(back->FontColor, kv::clRed);
    EXPECT_EQ(back->BgColor, 0x00123456u);
    EXPECT_EQ(back->Suffix, "кг");
    EXPECT_FALSE(back->Modified);
}

// A definition whose stored type or kind is a number none has (another program's, a hand's) is
// refused with the number, not loaded as some other type.
TEST_F(AttrSetup, AStoredNumberNoTypeOrKindHasIsRefused)
{
    const struct {
        const char* name;
        const char* column;
        const char* message;
    } cases[] = {{"type", "fdatatype", "Неизвестный тип данных атрибута: -99"},
                 {"kind", "fattrtype", "Неизвестный вид атрибута: -99"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The attribute is created correctly and spoilt with SQL afterwards, as the typed
        // parameters of AddNewAttribute leave no room for -99.
        const int id = kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "")->ID;
        SqlExec(db.path(), QStringLiteral("update tattrsetup set %1 = -99 where fid = %2").arg(c.column).arg(id));
        try {
            // One bad row makes the whole load fail; the remaining definitions are not returned
            // without it.
            kv::LoadAttrSetupList(connection.get());
            ADD_FAILURE() << "loaded";
        } catch (const kv::EDatabaseError& e) {
            EXPECT_EQ(e.Message(), QString::fromUtf8(c.message));
        }
        // Without this the second case would load the first case's row as well and could fail with
        // the message about the type instead of the kind.
        SqlExec(db.path(), QStringLiteral("delete from tattrsetup where fid = %1").arg(id));
        kv::FreeAttrSetupList();
    }
}

// The editor's save against what it read: another program's change of a field the user did not
// touch stays; of the same field, or of a deleted attribute, it is refused with nothing written.
TEST_F(AttrSetup, TheEditorsSaveKeepsAnotherProgramsChange)
{
    const int id = kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "")->ID;
    const QString where = QStringLiteral(" from tattrsetup where fid = %1").arg(id);
    struct Case {
        const char* name;
        const char* meanwhile;
        const char* typed;
        const char* refusal; // empty: written
        const char* stored;  // fname|fsuffix afterwards
    };
    // The cases build on each other in one row. The first leaves the suffix "г" from the other
    // program beside the typed name; the second is refused, so "Масса" stays and the suffix is
    // still "г"; the third removes the row.
    const Case cases[] = {
        {"another field", "update tattrsetup set fsuffix = 'г'", "Вес, кг", "", "Вес, кг|г"},
        {"the same field", "update tattrsetup set fname = 'Масса'", "Вес нетто", "Наименование", "Масса|г"},
        {"the attribute deleted", "delete from tattrsetup", "Вес брутто", "удалена", "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the cached definitions, so that the clone starts from what the previous case left
        // in the database.
        kv::FreeAttrSetupList();
        auto edited = kv::GetAttrSetupList(connection.get())->Clone();
        kv::TAttrSetupItem* item = edited->FindByID(id);
        ASSERT_NE(item, nullptr);
        const QVariantList read = item->EditedValues();
        // Placed between reading and saving, this plays the other program's change. The condition
        // is added here, so the texts in the table must end before it.
        SqlExec(db.path(), QString::fromUtf8(c.meanwhile) + QStringLiteral(" where fid = %1").arg(id));
        item->SetTitle(QString::fromUtf8(c.typed));
        QString said;
        try {
            item->UpdateInDatabase(connection.get(), read);
        } catch (const std::exception& e) {
            said = QString::fromUtf8(e.what());
        }
        // Needed beside the next check, because every text contains the empty one: a save refused
        // by mistake in the first case would pass that check alone.
        EXPECT_EQ(said.isEmpty(), QString(c.refusal).isEmpty()) << said.toStdString();
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.refusal))) << said.toStdString();
        EXPECT_EQ(One("select fname || '|' || fsuffix" + where), QString::fromUtf8(c.stored));
    }
}

TEST_F(AttrSetup, VocabulariesLoadOnceAndDecodeCodes)
{
    const int plain = kv::AddNewAttribute(connection.get(), "Размер", kv::adtString, kv::atGroup, "")->ID;
    const int coded = kv::AddNewAttribute(connection.get(), "Цвет", kv::adtString, kv::atGroup, "")->ID;
    SqlExec(db.path(), QStringLiteral("update tattrsetup set fattrvaluestype = 2 where fid = %1").arg(plain));
    SqlExec(db.path(), QStringLiteral("update tattrsetup set fattrvaluestype = 3 where fid = %1").arg(coded));
    int fid = 1;
    // The numbers are inserted in descending order, so the expected list S, M can only come from
    // sorting by number and not from the order of insertion.
    for (const auto& [attr, number, value] : std::vector<std::tuple<int, QString, QString>>{
             {plain, "2", "M"}, {plain, "1", "S"}, {coded, "2", "синий"}, {coded, "1", "красный"}}) {
        SqlExec(db.path(), QStringLiteral("insert into tattrvalues (fid, fidattr, fnumber, fvalue) "
                                          "values (%1, %2, '%3', '%4')")
                               .arg(fid++)
                               .arg(attr)
                               .arg(number, value));
    }
    // The values types were changed with SQL behind the cached list, so it has to be loaded again
    // before the vocabularies are asked for.
    kv::FreeAttrSetupList();
    auto list = kv::GetAttrSetupList(connection.get());
    EXPECT_EQ(list->FindByID(plain)->GetValueList(), QStringList({"S", "M"}));
    kv::TAttrSetupItem* colour = list->FindByID(coded);
    // Codes are decoded one by one in the order given, not sorted. The unknown 9 becomes an empty
    // text but keeps its place, which is why the result ends in a separator.
    EXPECT_EQ(colour->DecodeValueCodes("2;1;9"), "синий; красный; ");
    EXPECT_EQ(colour->DecodeValueCodes("1"), "красный");
    SqlExec(db.path(), "delete from tattrvalues");
    EXPECT_TRUE(colour->LoadValueList()); // kept from the first load
    EXPECT_FALSE(kv::TAttrSetupItem().LoadValueList(connection.get())); // values type 0 reads nothing
}

TEST_F(AttrSetup, RecordSourceListsCopiesAndCanHideCartAndSeo)
{
    const int id = kv::AddNewAttribute(connection.get(), "Код склада", kv::adtString, kv::atCommon, "")->ID;
    auto listed = [&](bool hide) {
        kv::TNativeQueryAttrSetuplist source(connection.get());
        source.SetHideCartAndSeo(hide);
        source.Open();
        EXPECT_EQ(source.GetFieldCount(), 8);
        EXPECT_EQ(source.GetFieldName(6), "fieldtype");
        std::map<int, std::pair<int, int>> rows; // id -> data type, length
        while (!source.Eof()) {
            rows[source.GetFieldInteger(0)] = {source.GetFieldInteger(4), source.GetFieldInteger(5)};
            source.Next();
        }
        // The map keeps one entry per id, so equal sizes prove that no id came twice and that the
        // record count matches the records stepped through.
        EXPECT_EQ(int(rows.size()), source.GetRecordCount());
        source.Close();
        return rows;
    };
    const auto all = listed(false);
    const auto shown = listed(true);
    EXPECT_EQ(all.at(id), std::make_pair(0, 200));
    auto hidden = [](int stored) {
        // Throws for a number no type has, so an unexpected type fails the test instead of passing
        // as not hidden.
        const kv::TAttrDataType type = kv::CheckedAttrDataType(stored);
        return type == kv::adtQty || type == kv::adtAmount || type == kv::adtSeoUrl || type == kv::adtSeoTitle
               || type == kv::adtSeoH2 || type == kv::adtSeoKeywords || type == kv::adtSeoDescription;
    };
    size_t hiddenCount = 0;
    for (const auto& [attr, typeAndLength] : all)
        hiddenCount += hidden(typeAndLength.first);
    EXPECT_GE(hiddenCount, 5u); // the five SEO attributes at least
    for (const auto& [attr, typeAndLength] : shown)
        EXPECT_FALSE(hidden(typeAndLength.first)) << attr;
    // The difference must be exactly the hidden types; a filter that drops any other attribute
    // fails here even if all the hidden ones are gone.
    EXPECT_EQ(all.size() - shown.size(), hiddenCount);
    EXPECT_TRUE(shown.count(id));
}

TEST_F(AttrSetup, CloneAndLoadFromAttrListCarryDefinitions)
{
    const int weight = kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "")->ID;
    kv::AddNewAttribute(connection.get(), "Марка", kv::adtManufacturer, kv::atCommon, "");
    auto global = kv::GetAttrSetupList(connection.get());
    auto clone = global->Clone();
    EXPECT_TRUE(clone->HasManufacturer);
    EXPECT_EQ(clone->Count(), global->Count());
    // The clone keeps using the connection of the list it was made from, so that connection has to
    // outlive it.
    EXPECT_EQ(clone->Connection, connection.get());
    EXPECT_TRUE(clone->HasGroupAttrs());
    EXPECT_TRUE(clone->HasDataType(kv::adtManufacturer));

    kv::TAttrSetupList values;
    // Three entries go in and one comes out: "x" is no number, and 999 has no definition. Both are
    // skipped without an error.
    values.LoadFromAttrList(connection.get(), QStringLiteral("x~tbad id~n%1~t1.5~n999~tno definition").arg(weight));
    ASSERT_EQ(values.Count(), 1);
    EXPECT_EQ(values.GetItem(0)->ID, weight);
    EXPECT_EQ(values.GetItem(0)->ValueText, "1.5");
    EXPECT_EQ(values.GetItem(0)->Value.toString(), "1.5");
    EXPECT_EQ(values.GetItem(0)->Title, "Вес");
    // The item belongs to the list that was filled, not to the shared one its title came from.
    EXPECT_EQ(values.GetItem(0)->Owner, &values);
}

TEST_F(AttrSetup, MergeTakesQueryValuesInTheFixedForms)
{
    const int text = kv::AddNewAttribute(connection.get(), "Цвет", kv::adtString, kv::atGroup, "")->ID;
    const int number = kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "")->ID;
    const int date = kv::AddNewAttribute(connection.get(), "Поставка", kv::adtDate, kv::atGroup, "")->ID;
    auto q = kv::CreateNativeQuery(connection.get());
    // One row whose columns are named like the attributes. FPRICE holds a "~n", which would break
    // the list text if it were taken over; the result below has no entry for it.
    q->SetSQL(QStringLiteral("select 'abc' as FATT_STR_%1, cast(1.25 as numeric(15,2)) as FATT_FLOAT_%2, "
                             "date '2024-03-05' as FATT_DATE_%3, 'x~ny' as FPRICE from rdb$database")
                  .arg(text)
                  .arg(number)
                  .arg(date));
    q->Open();
    const QString merged =
        kv::MergeAttrListFromRow(connection.get(), QStringLiteral("%1~t~n%2~tkept").arg(text).arg(number), q.get());
    // The empty entry is filled from the row, the filled one stays "kept" although the row offers
    // 1.25, and the date missing from the text is appended as day, month and year.
    EXPECT_EQ(merged, QStringLiteral("%1~tabc~n%2~tkept~n%3~t05.03.2024").arg(text).arg(number).arg(date));
    // Without a query nothing can be filled, and the entry that stays empty is dropped.
    EXPECT_EQ(kv::MergeAttrListFromRow(connection.get(), QStringLiteral("%1~t").arg(text), nullptr), "");
    // Through the database procedure the merged decimal reads as a number.
    const QString withNumber =
        kv::MergeAttrListFromRow(connection.get(), QStringLiteral("%1~t").arg(number), q.get());
    EXPECT_DOUBLE_EQ(One(QStringLiteral("select aresult from getattrasfloat('%1', 'FATT_FLOAT_%2')")
                             .arg(withNumber)
                             .arg(number))
                         .toDouble(),
                     1.25);
}

TEST_F(AttrSetup, IntegerAndFloatLookups)
{
    const int id = kv::AddNewAttribute(connection.get(), "Вес", kv::adtFloat, kv::atGroup, "")->ID;
    const QString field = QStringLiteral("FATT_FLOAT_%1").arg(id);
    struct {
        const char* value;
        int integer;
        // An integer is read only from a whole number: "2.5" gives 0, not 2, and "7a" gives 0, not
        // 7. Spaces around it do no harm, and for a float the comma serves as decimal point too.
        double number;
    } cases[] = {{" 7 ", 7, 7}, {"7a", 0, 0}, {"1,5", 0, 1.5}, {"2.5", 0, 2.5}, {"", 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const QString text = QStringLiteral("%1~t%2").arg(id).arg(QString::fromUtf8(c.value));
        EXPECT_EQ(kv::AttrListGetInteger(connection.get(), text, field), c.integer);
        EXPECT_DOUBLE_EQ(kv::AttrListGetFloat(connection.get(), text, field), c.number);
    }
}

TEST_F(AttrSetup, SnapshotsStayValidForReadersWhileTheListChanges)
{
    auto snapshot = kv::GetAttrSetupList(connection.get());
    const int count = snapshot->Count();
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    // The reader gets a connection of its own, so the two threads do not share one while the main
    // thread writes.
    auto workerConnection = connection->CreateCopy();
    std::thread reader([&] {
        while (!done.load()) {
            auto current = kv::GetAttrSetupList(workerConnection.get());
            int n = 0;
            for (int i = 0; i < snapshot->Count(); ++i)
                n += snapshot->GetItem(i)->FieldName.size() + current->GetItem(0)->Title.size() > 0;
            if (n == count)
                ++reads;
        }
    });
    // The reader must really run beside the changes: on a loaded machine it may not have been
    // scheduled before they end, so wait for a read of its own before and after them.
    const auto readOnce = [&] {
        const int seen = reads.load();
        // The limit keeps a reader that makes no progress from holding the test in this loop for
        // good.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (reads.load() == seen && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    };
    readOnce();
    for (int i = 0; i < 5; ++i) {
        kv::AddNewAttribute(connection.get(), QStringLiteral("a%1").arg(i), kv::adtString, kv::atGroup, "");
        // Freeing after each addition drops the list while the reader may be using it, and the
        // next request loads a new one.
        kv::FreeAttrSetupList();
    }
    readOnce();
    done = true;
    // The flag has to be set first, or the reader would not end. Joining before the checks also
    // keeps it from using the snapshot and its connection after they are gone.
    reader.join();
    EXPECT_GT(reads.load(), 0);
    // The snapshot taken at the start still has its old count, while a fresh list has the five new
    // attributes.
    EXPECT_EQ(snapshot->Count(), count);
    EXPECT_EQ(kv::GetAttrSetupList(connection.get())->Count(), count + 5);
}

} // namespace
