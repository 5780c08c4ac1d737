/*
 * Builds the list query for table views, inserts views and columns with their defaults, sets the
 * sorted column and checks typed sizes. New keys are drawn from the table's counter before the
 * insert, so the same number is stored and answered. Changes of TPRODVIDDATA are announced after
 * they are written, which lets lists of columns read the new state; AddTableView announces nothing
 * and just answers the id to its caller.
 */
#include "settings/data/tableviewdata.h"

#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/shownnumbers.h"
#include "settings/data/nativequeryproductattrlist.h"

#include <cmath>

namespace kv {

QString TableListSQL(int docType, bool dba)
{
    QString sql = QStringLiteral("SELECT * FROM TPRODVIDLIST ") + QStringLiteral(" WHERE FDOCTYPE= ") + QString::number(docType);
    // For the DBA the catalog's list (-1) grows by rows of FDOCSUBTYPE 0, while a document type's
    // list narrows to subtype 1: type 3 gives WHERE FDOCTYPE= 3 and FDOCSUBTYPE= 1. Others see all
    // rows of the type.
    if (dba)
        sql += docType == -1 ? QStringLiteral(" or FDOCSUBTYPE= 0") : QStringLiteral(" and FDOCSUBTYPE= 1");
    return sql + QStringLiteral(" ORDER BY FTITLE");
}

int AddTableView(TNativeConnection* connection, int docType)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TPRODVIDLIST")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "  insert into tprodvidlist (fid,ftype,forder,ftitle,fcomments,fheight,fheightfixed,fcollines,frowlines, "
        "fstripedgrid,faccesseditor,faccessclient,faccessbasket,faccessorder,faccesstyingpanel,fsortchange,fdoctype,"
        "fdocsubtype) values (:fid,:ftype,:forder,:ftitle,:fcomments,:fheight,:fheightfixed,:fcollines,:frowlines, "
        ":fstripedgrid,:faccesseditor,:faccessclient,:faccessbasket,:faccessorder,:faccesstyingpanel,:fsortchange,"
        ":fdoctype,:fdocsubtype)"));
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamIntegerByName(QStringLiteral("ftype"), 0);
    q->SetParamStringByName(QStringLiteral("ftitle"), QStringLiteral("Новый вид"));
    q->SetParamStringByName(QStringLiteral("fcomments"), QString());
    q->SetParamIntegerByName(QStringLiteral("fheight"), 18);
    q->SetParamIntegerByName(QStringLiteral("fheightfixed"), 0);
    for (const char* one : {"fcollines", "frowlines", "fstripedgrid", "faccesseditor", "faccessclient",
                            "faccessbasket", "faccessorder", "faccesstyingpanel", "fsortchange"})
        q->SetParamIntegerByName(QLatin1String(one), 1);
    q->SetParamIntegerByName(QStringLiteral("fdoctype"), docType);
    // Must agree with TableListSQL: subtype 1 is what the DBA's list of a document type asks for,
    // so a view stored with 0 would be absent there.
    q->SetParamIntegerByName(QStringLiteral("fdocsubtype"), docType != -1 ? 1 : 0);
    q->ExecSQL();
    return id;
}

int AddViewColumn(TNativeConnection* connection, int viewId, const settings::TNativeQueryProductAttrlistData& entry)
{
    const int id = int(connection->GetNextValue(QStringLiteral("TPRODVIDDATA")));
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "INSERT INTO TPRODVIDDATA( FID, FIDPRODVIDLIST, FIDATTRSETUP, FORDER, FSORTORDER, FISHTML, FTYPE, FALIGN, "
        "FTITLE, FWIDTH, FWIDTHFIXED, FFILTERCOLUMN,FCALCTOTAL,FINTFIELDNAME, FSCRIPT)VALUES( :FID, :FIDPRODVIDLIST, "
        ":FIDATTRSETUP, :FORDER, :FSORTORDER, :FISHTML, :FTYPE, :FALIGN, :FTITLE, :FWIDTH, :FWIDTHFIXED, "
        ":FFILTERCOLUMN, :FCALCTOTAL, :FINTFIELDNAME, :FSCRIPT)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->SetParamIntegerByName(QStringLiteral("FIDPRODVIDLIST"), viewId);
    q->SetParamIntegerByName(QStringLiteral("FIDATTRSETUP"), entry.ID);
    // The key doubles as the order: keys drawn from the counter grow, so the new column sorts
    // after those added before it.
    q->SetParamIntegerByName(QStringLiteral("FORDER"), id);
    for (const char* zero : {"FSORTORDER", "FISHTML", "FTYPE", "FALIGN", "FFILTERCOLUMN", "FCALCTOTAL"})
        q->SetParamIntegerByName(QLatin1String(zero), 0);
    q->SetParamStringByName(QStringLiteral("FTITLE"), entry.Title);
    q->SetParamIntegerByName(QStringLiteral("FWIDTH"), 100);
    q->SetParamIntegerByName(QStringLiteral("FWIDTHFIXED"), 1);
    // An entry with ID 0 has no attribute to point to and is known by its field name; with another
    // ID the name is left empty and FIDATTRSETUP identifies the source.
    q->SetParamStringByName(QStringLiteral("FINTFIELDNAME"), entry.ID == 0 ? entry.FieldName : QString());
    q->SetParamStringByName(QStringLiteral("FSCRIPT"), QStringLiteral("[@VALUE]"));
    q->ExecSQL();
    // A record added, which no list can place by key: the lists of columns read all they show again.
    AnnounceTableChange(QStringLiteral("TPRODVIDDATA"));
    return id;
}

void SetViewSortOrder(TNativeConnection* connection, int viewId, int columnId, int sortOrder)
{
    // At most one column of a view is sorted: both writes stand or neither.
    TNativeTransaction transaction(connection);
    auto q = CreateNativeQuery(connection);
    // Clearing comes first, for it covers the target column too; in the other order the new sort
    // would be wiped.
    q->SetSQL(QStringLiteral("UPDATE TPRODVIDDATA SET FSORTORDER=0 WHERE FIDPRODVIDLIST=") + QString::number(viewId));
    q->ExecSQL();
    auto u = CreateNativeQuery(connection);
    u->SetSQL(QStringLiteral("UPDATE TPRODVIDDATA SET FSORTORDER=:FSORTORDER WHERE FID=:FID"));
    u->SetParamIntegerByName(QStringLiteral("FSORTORDER"), sortOrder);
    u->SetParamIntegerByName(QStringLiteral("FID"), columnId);
    u->ExecSQL();
    transaction.Commit();
    // Every column of the view written: its lists read their rows again.
    AnnounceTableChange(QStringLiteral("TPRODVIDDATA"));
}

bool ReadViewNumber(const QString& text, int maximum, int& value, QString& error)
{
    double number = 0;
    // Trunc keeps fractions out: 12.5 differs from 12 and is refused. A NaN also fails here, as it
    // equals nothing, itself included.
    if (!TryReadShownNumber(text.trimmed(), number) || number != std::trunc(number)) {
        error = QStringLiteral("«%1» не является числом").arg(text);
        return false;
    }
    if (number < 1 || number > maximum) {
        error = QStringLiteral("«%1» вне допустимого диапазона: от 1 до %2").arg(text).arg(maximum);
        return false;
    }
    // The range test above comes first so that the cast to int cannot overflow; on failure `value`
    // keeps what it had.
    value = int(number);
    error.clear();
    return true;
}

} // namespace kv
