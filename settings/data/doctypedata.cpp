/*
 * Reads, creates and guards the document types kept in TADM_DOCTYPE. Load copies one type's row
 * and its two view titles into a map, which GetString and GetInteger then answer from without
 * touching the database. CreateDocType works inside a single transaction and uses type 0 as its
 * template: CopyView clones that type's two views first, because the new type row stores their
 * ids, and the value table and the access right follow. DocTypeDeleteRefusal only gives a verdict
 * and deletes nothing itself.
 */
#include "settings/data/doctypedata.h"

#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"

#include <QStringList>

namespace kv {

namespace {

// Parameter checking is off, so a colon in the text is not taken for a parameter. Values therefore
// have to be in the text already; the callers here join in only numbers and column names, and send
// titles through bound parameters instead.
void Exec(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetParamCheck(false);
    q->SetSQL(sql);
    q->ExecSQL();
}

// Takes the first field of the first row. No row gives 0 as well, so a caller cannot tell a
// missing row from a stored 0.
int IntOf(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->Open();
    return q->Eof() ? 0 : q->GetFieldInteger(0);
}

// A copy of a view and its columns for the type, under the title given; answers the new
// view's id.
int CopyView(TNativeConnection* connection, int view, int docType, const QString& title)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TPRODVIDLIST")));
    // The column names are read from the database at run time, so a column added to the view table
    // later is copied without a change here.
    QStringList columns = TableColumnNames(connection, QStringLiteral("TPRODVIDLIST"));
    QStringList values = columns;
    // Both lists start equal, so each column is selected into itself except where a value is
    // replaced. With columns FID, FTITLE and the new id 57 the statement selects 57, FTITLE from
    // the source row. The replacement goes by position, so the two lists must stay the same length
    // and order.
    values.replace(int(columns.indexOf(QStringLiteral("FID"))), QString::number(id));
    // FDOCTYPE is treated as optional: where the table has no such column, the copy goes ahead
    // without it.
    if (const qsizetype at = columns.indexOf(QStringLiteral("FDOCTYPE")); at >= 0)
        values.replace(at, QString::number(docType));
    Exec(connection, QStringLiteral("INSERT INTO TPRODVIDLIST (") + columns.join(',') + QStringLiteral(") SELECT ") +
                         values.join(',') + QStringLiteral(" FROM TPRODVIDLIST WHERE FID=") + QString::number(view));
    columns = TableColumnNames(connection, QStringLiteral("TPRODVIDDATA"));
    values = columns;
    // An expression and not a number stands here, because this one statement inserts many rows and
    // each needs an id of its own.
    values.replace(columns.indexOf(QStringLiteral("FID")), QStringLiteral("NEXT VALUE FOR TPRODVIDDATA"));
    values.replace(columns.indexOf(QStringLiteral("FIDPRODVIDLIST")), QString::number(id));
    Exec(connection, QStringLiteral("INSERT INTO TPRODVIDDATA (") + columns.join(',') + QStringLiteral(") SELECT ") +
                         values.join(',') + QStringLiteral(" FROM TPRODVIDDATA WHERE FIDPRODVIDLIST=") +
                         QString::number(view) + QStringLiteral(" ORDER BY FORDER"));
    // The copy still carries the source's title. The new one is free text, so it is bound as a
    // parameter and never becomes part of the SQL.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE TPRODVIDLIST SET FTITLE=:FTITLE WHERE FID=:FID"));
    q->SetParamStringByName(QStringLiteral("FTITLE"), title);
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->ExecSQL();
    return id;
}

} // namespace

TDocTypeDataClass::TDocTypeDataClass(TVTGrid* owner) : TVTGridDataClass(owner) {}

void TDocTypeDataClass::Load(TNativeConnection* connection, int id)
{
    SetID(id);
    // Cleared before the query, so an id that finds no row leaves an empty map and not the values
    // of the type loaded before.
    m_values.clear();
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 dt.*, pvl.FTITLE as FVIEWPORT, pvld.FTITLE as FVIEWPORT_DETAIL  from "
                             "TADM_DOCTYPE dt  inner join TPRODVIDLIST pvl on pvl.fid=dt.fidviewport  inner join "
                             "TPRODVIDLIST pvld on pvld.fid=dt.FIDVIEWPORT_DETAIL  where dt.fid=") +
              QString::number(id));
    q->Open();
    if (!q->Eof())
        for (int i = 0; i < q->GetFieldCount(); ++i)
            m_values.insert(q->GetFieldName(i).toUpper(), QueryFieldFixedText(q.get(), i));
    Modified = false;
}

QString TDocTypeDataClass::GetString(const QString& name) const
{
    return m_values.value(name.toUpper());
}

// Text that is no whole number gives 0, as does an unknown column: "12" answers 12, while "12.5"
// and "" answer 0.
int TDocTypeDataClass::GetInteger(const QString& name) const
{
    bool ok = false;
    const int value = GetString(name).toInt(&ok);
    return ok ? value : 0;
}

// The two parts leave a gap: -2 and 3 are built in, -1 and 6 are not.
bool IsBuiltInDocType(int id)
{
    return id == -2 || (id >= 0 && id <= 5);
}

int CreateDocType(TNativeConnection* connection)
{
    // Opened before the first write, since CopyView, the type row, the table and the right must
    // stand or fall together.
    TNativeTransaction transaction(connection);
    const int id = int(connection->GetNextValue(QStringLiteral("TADM_DOCTYPE")));
    // The id becomes part of several names: for 12 they are TADM_DOC12, FK_TADM_DOC12_1 and
    // register_doctype_12.
    const QString n = QString::number(id);
    // The order type's views, copied under the new type's names: the view lists would
    // otherwise show the orders' titles twice.
    const int listView = CopyView(connection, IntOf(connection, "select fidviewport from tadm_doctype where fid = 0"),
                                  id, QString::fromUtf16(sNewDocTypeListName));
    const int lineView =
        CopyView(connection, IntOf(connection, "select fidviewport_detail from tadm_doctype where fid = 0"), id,
                 QStringLiteral("Позиции: ") + QString::fromUtf16(sNewDocTypeName));
    auto q = CreateNativeQuery(connection);
    // :FID appears twice, as the key and as FPARTORDER.
    q->SetSQL(QStringLiteral("insert into TADM_DOCTYPE (FID, FDOCNAME, FLISTNAME, FIDVIEWPORT, FIDVIEWPORT_DETAIL, "
                             "FPARTORDER) values (:FID, :FDOCNAME, :FLISTNAME, :FIDVIEWPORT, :FIDVIEWPORT_DETAIL, :FID)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->SetParamStringByName(QStringLiteral("FDOCNAME"), QString::fromUtf16(sNewDocTypeName));
    q->SetParamStringByName(QStringLiteral("FLISTNAME"), QString::fromUtf16(sNewDocTypeListName));
    q->SetParamIntegerByName(QStringLiteral("FIDVIEWPORT"), listView);
    q->SetParamIntegerByName(QStringLiteral("FIDVIEWPORT_DETAIL"), lineView);
    q->ExecSQL();
    // Table and constraint names cannot be statement parameters, so the number is joined into the
    // text.
    Exec(connection, QStringLiteral("CREATE TABLE TADM_DOC") + n + QStringLiteral(" (FIDDOC INTEGER NOT NULL, CONSTRAINT FK_TADM_DOC") +
                         n + QStringLiteral("_1 FOREIGN KEY (FIDDOC) REFERENCES TADM_ORDER(FID) ON DELETE CASCADE)"));
    TApplicationUser registrar(connection);
    // Registered before the grants below, which need the id it returns.
    const int right = registrar.RegisterRight(QStringLiteral("register_doctype_") + n,
                                              QString::fromUtf16(sNewDocTypeListName), 1);
    for (int role : {0, 1})
        Exec(connection, QStringLiteral("insert into tpermissions_to_roles (fidpermissions, fidrole, fview, finsert, "
                                        "fmodify, fdelete) values (") +
                             QString::number(right) + ',' + QString::number(role) + QStringLiteral(", 1, 1, 1, 1)"));
    transaction.Commit();
    return id;
}

QString DocTypeDeleteRefusal(TNativeConnection* connection, int id, const QString& name)
{
    // Tested first, so a built-in type is refused without a query and whether or not documents use
    // it.
    if (IsBuiltInDocType(id))
        return QStringLiteral("Встроенный вид документа «%1» не может быть удален.").arg(name);
    // The inner "first 1" stops at the first document found, so the count is 0 or 1 and a type
    // with many documents costs no full count.
    if (IntOf(connection, QStringLiteral("select count(*) from (select first 1 fid from tadm_order where "
                                         "fidadm_doctype = ") + QString::number(id) + ')') > 0)
        return QStringLiteral("Вид документа «%1» используется в документах и не может быть удален.").arg(name);
    return QString();
}

} // namespace kv
