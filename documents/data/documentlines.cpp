// Product lines of documents, the totals computed from them and the copy of a document.

#include "documents/data/documentdataclass.h"

#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"

#include <QMutex>
#include <QSet>

#include <algorithm>

namespace kv {

namespace {

// Columns of TADM_ORDERPRODUCTS per database file; the table changes only with the schema.
QSet<QString> LineTableColumns(TNativeConnection* connection)
{
    static QMutex lock;
    static QHash<QString, QSet<QString>> cache;
    const QString key = connection->Params().value(QLatin1String(kParamDatabase));
    {
        QMutexLocker guard(&lock);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd())
            return *it;
    }
    QSet<QString> columns;
    for (const QString& name : TableColumnNames(connection, QStringLiteral("TADM_ORDERPRODUCTS")))
        columns.insert(name);
    QMutexLocker guard(&lock);
    cache.insert(key, columns);
    return columns;
}

const QSet<QString>& InsertedLineColumns()
{
    static const QSet<QString> names = {
        "FID", "FGUID", "FIDADM_ORDER", "FIDDIRECTORIES", "FDIRNAME", "FNUMBER", "FNAME", "FQTY", "FPRICE", "FAMOUNT",
        "FIDPRODUCTS", "FISSPEC", "FATTRLISTXML", "FANNOTATION", "FOPTIONID", "FOPTIONNAME", "FINVOICE_QTY",
        "FINVOICE_PRICE", "FINVOICE_AMOUNT"};
    return names;
}

} // namespace

QString BuildOrderLinesSQL(int documentId)
{
    QString sql = QStringLiteral(
        "select fid,             fidadm_order,             fiddirectories,             fdirname,             "
        "fnumber,             fname,             fqty,             fprice,             famount,             "
        "fidproducts,             fisspec,             fannotation,             foptionid,             "
        "foptionname,            (select aresult from getattrasstring(fattrlistxml,'FPICTURE')) as FPICTURE,"
        "            (select aresult from getattrasstring(fattrlistxml,'FSTATE')) as FSTATE,             "
        "fattrlistxml from tadm_orderproducts");
    if (documentId != 0)
        sql += QStringLiteral(" WHERE FIDADM_ORDER=") + QString::number(documentId) + QStringLiteral(" ORDER BY FID");
    return sql;
}

int SaveOrderLine(TNativeConnection* connection, int documentId, int lineId, int productId, int categoryId,
                  const QString& number, const QString& name, const QString& categoryName, const QString& attrList,
                  const QString& annotation, int optionId, const QString& optionName, double qty, double price,
                  bool& inserted, const QStringList& extraColumns)
{
    inserted = true;
    int id = lineId;
    if (lineId > 0) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select first 1 fid, fqty from tadm_orderproducts where fid=") + QString::number(lineId));
        q->Open();
        inserted = q->Eof();
    }
    const double amount = qty * price;
    if (!inserted) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("update tadm_orderproducts set fqty=:pqty,fprice=:pprice,famount=:pamount where fid=")
                  + QString::number(id));
        q->SetParamFloatByName(QStringLiteral("pqty"), qty);
        q->SetParamFloatByName(QStringLiteral("pprice"), price);
        q->SetParamFloatByName(QStringLiteral("pamount"), amount);
        q->ExecSQL();
        return id;
    }

    // A further column must exist in the table and must not be one the statement sets itself.
    std::vector<std::pair<QString, QString>> extras;
    if (!extraColumns.isEmpty()) {
        const QSet<QString> columns = LineTableColumns(connection);
        for (const QString& entry : extraColumns) {
            const int eq = entry.indexOf(QLatin1Char('='));
            const QString column = CheckedColumnName(eq < 0 ? entry : entry.left(eq));
            if (column.isEmpty() || !columns.contains(column) || InsertedLineColumns().contains(column)
                || std::any_of(extras.begin(), extras.end(), [&](const auto& e) { return e.first == column; }))
                continue;
            extras.emplace_back(column, eq < 0 ? QString() : entry.mid(eq + 1));
        }
    }
    id = int(connection->GetNextValue(QStringLiteral("TADM_ORDERPRODUCTS")));
    QString sql = QStringLiteral("  insert into tadm_orderproducts (    fid,fguid,fidadm_order,fiddirectories,fdirname,"
                                 "fnumber,fname,     fqty,fprice,famount,fidproducts, fisspec, fattrlistxml,fannotation,"
                                 "    foptionid,foptionname,finvoice_qty,finvoice_price,finvoice_amount");
    for (const auto& e : extras)
        sql += QLatin1Char(',') + e.first;
    sql += QStringLiteral(" ) values (    :fid,GEN_UUID(),:fidadm_order,:fiddirectories,:fdirname,:fnumber,:fname, "
                          "    :fqty,:fprice,:famount,:fidproducts,:fisspec,:fattrlistxml,:fannotation,     "
                          ":foptionid,:foptionname,0,0,0");
    for (const auto& e : extras)
        sql += QStringLiteral(",:") + e.first;
    sql += QLatin1Char(')');
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->SetParamIntegerByName(QStringLiteral("fid"), id);
    q->SetParamIntegerByName(QStringLiteral("fidadm_order"), documentId);
    q->SetParamIntegerByName(QStringLiteral("fiddirectories"), categoryId);
    q->SetParamStringByName(QStringLiteral("fdirname"), categoryName);
    q->SetParamStringByName(QStringLiteral("fnumber"), number);
    q->SetParamStringByName(QStringLiteral("fname"), name);
    q->SetParamFloatByName(QStringLiteral("fqty"), qty);
    q->SetParamFloatByName(QStringLiteral("fprice"), price);
    q->SetParamFloatByName(QStringLiteral("famount"), amount);
    q->SetParamStringByName(QStringLiteral("fattrlistxml"), attrList);
    q->SetParamStringByName(QStringLiteral("fannotation"), annotation);
    q->SetParamIntegerByName(QStringLiteral("fidproducts"), productId);
    q->SetParamIntegerByName(QStringLiteral("fisspec"), 0);
    q->SetParamIntegerByName(QStringLiteral("foptionid"), optionId);
    q->SetParamStringByName(QStringLiteral("foptionname"), optionName);
    for (const auto& e : extras)
        q->SetParamStringByName(e.first, e.second);
    q->ExecSQL();
    return id;
}

int TDocumentDataClass::AddProductLine(TNativeConnection* connection, int productId, int categoryId,
                                       const QString& number, const QString& name, const QString& categoryName,
                                       QString attrList, const QString& annotation, int optionId,
                                       const QString& optionName, double qty, double price, bool& inserted,
                                       const QStringList& extraColumns)
{
    if (attrList.isEmpty()) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select first 1 * from tproducts where fid=") + QString::number(productId));
        q->Open();
        if (!q->Eof())
            attrList = MergeAttrListFromRow(connection, q->FieldAsString(QStringLiteral("FATTRLISTXML")), q.get());
    }
    return SaveOrderLine(connection, ID, 0, productId, categoryId, number, name, categoryName, attrList, annotation,
                         optionId, optionName, qty, price, inserted, extraColumns);
}

void TDocumentDataClass::UpdateTotals(TNativeConnection* connection)
{
    double qty = 0;
    double amount = 0;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select SUM(fqty) as QTY, sum(famount) as amount FROM TADM_ORDERPRODUCTS WHERE "
                                 "FIDADM_ORDER=")
                  + QString::number(ID) + QStringLiteral(" AND fqty > 0 "));
        q->Open();
        if (!q->Eof()) {
            qty = q->GetFieldFloat(0);
            amount = q->GetFieldFloat(1);
        }
    }
    // Only the totals are written: other edits of the header stay for the editor to save.
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("update tadm_order set fqty = :fqty, famount = :famount where (fid = :fid)"));
        q->SetParamFloatByName(QStringLiteral("fqty"), qty);
        q->SetParamFloatByName(QStringLiteral("famount"), amount);
        q->SetParamIntegerByName(QStringLiteral("fid"), ID);
        q->ExecSQL();
    }
    StoreValue(QStringLiteral("FQTY"), FloatToStrPoint(qty));
    StoreValue(QStringLiteral("FAMOUNT"), FloatToStrPoint(amount));
    if (OnChange)
        OnChange(this);
}

std::unique_ptr<TDocumentDataClass> TDocumentDataClass::CloneDocument(TNativeConnection* connection, int newTypeId)
{
    // The copy is made in one transaction: a failure leaves no document behind.
    TNativeTransaction scope(connection);
    auto copy = std::make_unique<TDocumentDataClass>();
    copy->CreateDocument(connection, newTypeId, true);
    static const QString copied =
        QStringLiteral(" FIDADM_CLIENTS FIDAGREEMENT FTITLE FQTY  FAMOUNT FSHIPADDR FANNOTATION FINTSTATUS ");
    for (const auto& [name, value] : m_values)
        if (copied.contains(QLatin1Char(' ') + name + QLatin1Char(' ')))
            copy->SetValue(name, value);
    copy->Save(connection);
    // All lines in one statement, each at its own quantity times price.
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral(
                      "insert into tadm_orderproducts (fid,fguid,fidadm_order,fiddirectories,fdirname,fnumber,fname,"
                      "fqty,fprice,famount,fidproducts,fisspec,fattrlistxml,fannotation,foptionid,foptionname,"
                      "finvoice_qty,finvoice_price,finvoice_amount) "
                      "select gen_id(TADM_ORDERPRODUCTS, 1),GEN_UUID(),%1,fiddirectories,fdirname,fnumber,fname,"
                      "fqty,fprice,fqty*fprice,fidproducts,0,fattrlistxml,fannotation,foptionid,foptionname,0,0,0 "
                      "from tadm_orderproducts where fidadm_order=%2 order by fid")
                      .arg(copy->ID)
                      .arg(ID));
        q->ExecSQL();
    }
    copy->UpdateTotals(connection);
    scope.Commit();
    return copy;
}

} // namespace kv
