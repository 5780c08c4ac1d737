/*
 * Builds and runs the SQL behind the attribute settings: the choice of attributes that can be
 * added, the saving of a row order, and the length of text columns in TPRODUCTS. ReadFieldLength
 * checks the column name and reads its declared length and longest value; ChangeFieldLength relies
 * on it before altering the table, then frees the attribute list and announces the change.
 */
#include "settings/data/attrroutines.h"

#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "settings/data/nativequeryattrlistsetup.h"

#include <QStringList>

namespace kv {

namespace {

struct PickRow {
    TAttrDataType dataType;
    TAttrKind kind;
    const char16_t* group;
    bool onlyOnce; // offered while no attribute has the data type
};

const PickRow kPickRows[] = {
    {adtString, atCommon, sattrtype_users, false},          {adtInteger, atCommon, sattrtype_users, false},
    {adtFloat, atCommon, sattrtype_users, false},           {adtDate, atCommon, sattrtype_users, false},
    {adtString, atGroup, sattrtype_userxml, false},         {adtInteger, atGroup, sattrtype_userxml, false},
    {adtFloat, atGroup, sattrtype_userxml, false},          {adtDate, atGroup, sattrtype_userxml, false},
    {adtManufacturer, atCommon, sattrtype_usersspec, true}, {adtPrice, atCommon, sattrtype_usersspec, false},
    {adtState, atCommon, sattrtype_usersspec, false},       {adtPack, atCommon, sattrtype_usersspec, true},
    {adtMinPack, atCommon, sattrtype_usersspec, true},      {adtBarcode, atCommon, sattrtype_usersspec, true},
};

} // namespace

// Each offered row becomes one select of constants, joined by union. A null list leaves nothing
// out. Rows without `onlyOnce` are always offered, so there is at least one select before "order
// by".
QString BuildNewAttrPickSQL(const TAttrSetupList* list)
{
    QString sql;
    int n = 0;
    for (const PickRow& row : kPickRows) {
        if (row.onlyOnce && list && list->HasDataType(row.dataType))
            continue;
        // Numbered after the skip, so `forder` runs without gaps; being different in each select,
        // it also keeps union from merging rows.
        ++n;
        if (n > 1)
            sql += QStringLiteral(" union ");
        sql += QStringLiteral("select first 1 ") + QString::number(n) + QStringLiteral(" as forder, ") +
               QString::number(StoredAttrDataType(row.dataType)) + QStringLiteral(" as fid, cast('") + AttrDataTypeCaption(row.dataType) +
               QStringLiteral("' as Varchar(200)) as title  , '") + QString::fromUtf16(row.group) +
               QStringLiteral("' as titlegroup ,") + QString::number(StoredAttrKind(row.kind)) +
               QStringLiteral(" as value1 from tconst where fid = -100 ");
    }
    return sql + QStringLiteral(" order by 1 ");
}

// `updateSQL` gets the position as :a, counted from 0, and the id as :b: ids {7, 3} run it with
// (0, 7) and (1, 3). It must fit in 100 characters and hold no single quote, since it is placed in
// a quoted literal.
void SaveRowOrder(TNativeConnection* connection, const QString& updateSQL, const std::vector<int>& ids)
{
    TNativeTransaction transaction(connection);
    auto run = [&](const QString& text) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("EXECUTE BLOCK AS DECLARE S VARCHAR(100); BEGIN S = '") + updateSQL +
                  QStringLiteral("'; ") + text + QStringLiteral(" END;"));
        q->ExecSQL();
    };
    QString text;
    int count = 0;
    for (size_t i = 0; i < ids.size(); ++i) {
        text += QStringLiteral(" EXECUTE STATEMENT (:S) (a:=") + QString::number(i) + QStringLiteral(", b:=") +
                QString::number(ids[i]) + QStringLiteral("); ");
        // Long lists are sent in blocks of kRowOrderBlock; positions come from `i`, so they
        // continue across blocks, and the one Commit follows the last block.
        if (++count == kRowOrderBlock) {
            run(text);
            text.clear();
            count = 0;
        }
    }
    if (!text.isEmpty())
        run(text);
    transaction.Commit();
}

TFieldLengthInfo ReadFieldLength(TNativeConnection* connection, const QString& column)
{
    TFieldLengthInfo info;
    info.column = CheckedFieldName(column);
    if (!TableColumnNames(connection, QStringLiteral("TPRODUCTS")).contains(info.column))
        throw EDatabaseError(QString::fromUtf16(sBadFieldName).arg(column));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select F.RDB$CHARACTER_LENGTH from RDB$RELATION_FIELDS R "
                             "join RDB$FIELDS F on F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE "
                             "where R.RDB$RELATION_NAME = 'TPRODUCTS' and R.RDB$FIELD_NAME = :NAME "
                             "and F.RDB$FIELD_TYPE = 37"));
    q->SetParamStringByName(QStringLiteral("NAME"), info.column);
    q->Open();
    // The query filters by field type, so a column of another type gives no row and `length` keeps
    // its initial value.
    if (!q->Eof())
        info.length = q->GetFieldInteger(0);
    q->Close();
    if (info.length > 0)
        info.longest = LongestValueLengths(connection, {info.column}).at(0);
    return info;
}

void ChangeFieldLength(TNativeConnection* connection, const QString& column, int newLength)
{
    const TFieldLengthInfo info = ReadFieldLength(connection, column);
    if (info.length <= 0) // only text columns have a length to change
        throw EDatabaseError(QString::fromUtf16(sBadFieldName).arg(column));
    auto q = CreateNativeQuery(connection);
    q->SetParamCheck(false);
    // A larger request is cut to kMaxFieldLength without an error.
    q->SetSQL(QStringLiteral("ALTER TABLE TPRODUCTS ALTER ") + info.column + QStringLiteral(" TYPE VARCHAR(") +
              QString::number(qMin(newLength, kMaxFieldLength)) + QStringLiteral(")"));
    q->ExecSQL();
    // The length is shown with the attribute's definition: whatever lists it reads it again.
    const TAttrSetupItem* item = GetAttrSetupList(connection)->FindByFieldName(info.column);
    const int id = item ? item->ID : 0;
    FreeAttrSetupList();
    if (id != 0)
        AnnounceRecordChange(QStringLiteral("TATTRSETUP"), id, TRecordChange::Changed);
}

} // namespace kv
