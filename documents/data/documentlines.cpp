// Product lines of documents, the totals computed from them and the copy of a document.

#include "documents/data/documentdataclass.h"

#include "app/data/guardedwrite.h"
#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/tableroutines.h"
#include "app/uattrsetup.h"

#include <QMutex>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <stdexcept>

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

namespace {

// A number for a statement text: exact, and read by the engine as a DOUBLE PRECISION value as a
// bound number would be.
QString DoubleLiteral(double value)
{
    if (!std::isfinite(value))
        throw EDatabaseError(QStringLiteral("Недопустимое число: ") + QString::number(value));
    return QString::number(value, 'e', 16);
}

// Statements of an EXECUTE BLOCK returning QTY and AMOUNT that sum the document's lines with a
// positive quantity and write the two totals of its header.
QString TotalsBlockStatements(int documentId)
{
    const QString id = QString::number(documentId);
    return QStringLiteral("  SELECT COALESCE(SUM(FQTY), 0), COALESCE(SUM(FAMOUNT), 0) FROM TADM_ORDERPRODUCTS "
                          "WHERE FIDADM_ORDER=")
           + id
           + QStringLiteral(" AND FQTY > 0 INTO :QTY, :AMOUNT;\n"
                            "  UPDATE TADM_ORDER SET FQTY = :QTY, FAMOUNT = :AMOUNT WHERE FID = ")
           + id + QStringLiteral(";\n");
}

const QString& TotalsBlockReturns()
{
    static const QString text = QStringLiteral("QTY NUMERIC(18,2), AMOUNT NUMERIC(18,2)");
    return text;
}

TDocumentTotals TotalsOf(TNativeQuery* q)
{
    return {q->FieldAsFloat(QStringLiteral("QTY")), q->FieldAsFloat(QStringLiteral("AMOUNT"))};
}

} // namespace

TDocumentTotals WriteDocumentTotals(TNativeConnection* connection, int documentId)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("EXECUTE BLOCK RETURNS (") + TotalsBlockReturns() + QStringLiteral(") AS\nBEGIN\n")
              + TotalsBlockStatements(documentId) + QStringLiteral("  SUSPEND;\nEND"));
    q->Open();
    const TDocumentTotals totals = TotalsOf(q.get());
    // The journals list the totals: they read the document's row again.
    AnnounceRecordChange(QStringLiteral("TADM_ORDER"), documentId, TRecordChange::Changed);
    return totals;
}

int SaveOrderLine(TNativeConnection* connection, int documentId, int lineId, int productId, int categoryId,
                  const QString& number, const QString& name, const QString& categoryName, const QString& attrList,
                  const QString& annotation, int optionId, const QString& optionName, double qty, double price,
                  bool& inserted, const QStringList& extraColumns, TDocumentTotals* totals)
{
    // A line another program deleted is never made again under a new id: an existing line
    // changes only through ChangeOrderLine, which refuses it.
    if (lineId > 0)
        throw std::invalid_argument("SaveOrderLine adds a line; an existing one changes through ChangeOrderLine");
    inserted = true;
    const double amount = qty * price;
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
    const int id = int(connection->GetNextValue(QStringLiteral("TADM_ORDERPRODUCTS")));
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
    if (totals)
        *totals = WriteDocumentTotals(connection, documentId);
    return id;
}

namespace {

// The columns of a line the quantity dialog changes, as the card knows them.
std::vector<TGuardedColumnDef> LineColumns()
{
    return {{"FQTY", u"Количество", TGuardKind::Float}, {"FPRICE", u"Цена", TGuardKind::Float}};
}

} // namespace

TOrderLineChange ChangeOrderLine(TNativeConnection* connection, int documentId, int lineId,
                                 const TOrderLineValues& read, const TOrderLineValues& wanted)
{
    // The columns hold two decimals; a card may hold more of a price it computed itself.
    const auto stored = [](double value) { return std::round(value * 100) / 100; };
    std::vector<TGuardedColumn> columns =
        GuardedColumns(LineColumns(), {stored(read.qty), stored(read.price)}, {wanted.qty, wanted.price});
    for (TGuardedColumn& column : columns)
        column.Scale = 2;
    // The amount follows the quantity and the price the line holds afterwards: the user's where
    // the user changed them, the stored ones elsewhere (a quantity another program set stays and
    // is counted). The statement reads a column's stored value, so the written ones are given.
    const QString amount = (GuardedColumnChanged(columns[0]) ? DoubleLiteral(wanted.qty) : QStringLiteral("FQTY"))
                           + QStringLiteral(" * ")
                           + (GuardedColumnChanged(columns[1]) ? DoubleLiteral(wanted.price) : QStringLiteral("FPRICE"));
    columns.push_back(UncheckedColumn(QStringLiteral("FAMOUNT"), unchecked::Derived, QVariant(), amount));
    TNativeTransaction scope(connection);
    GuardedUpdate(connection, QStringLiteral("TADM_ORDERPRODUCTS"), QStringLiteral("FID"), lineId, columns);
    TOrderLineChange change;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("SELECT FQTY, FPRICE, FAMOUNT FROM TADM_ORDERPRODUCTS WHERE FID = ")
                  + QString::number(lineId));
        q->Open();
        change.line = {q->GetFieldFloat(0), q->GetFieldFloat(1)};
        change.amount = q->GetFieldFloat(2);
    }
    // Summed from the stored lines, another program's changes of other lines included.
    change.totals = WriteDocumentTotals(connection, documentId);
    scope.Commit();
    return change;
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
    // Only the totals are written: other edits of the header stay for the editor to save.
    TakeTotals(WriteDocumentTotals(connection, ID));
}

void TDocumentDataClass::TakeTotals(const TDocumentTotals& totals)
{
    StoreWritten(QStringLiteral("FQTY"), FloatToStrPoint(totals.qty));
    StoreWritten(QStringLiteral("FAMOUNT"), FloatToStrPoint(totals.amount));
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
    // A new document, committed: the open lists read what they list again. Within another's
    // transaction, that one's writer announces it once it has committed.
    if (!TNativeTransaction::Current(connection))
        AnnounceTableChange(QStringLiteral("TADM_ORDER"));
    return copy;
}

} // namespace kv
