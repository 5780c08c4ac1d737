/*
 * Serves query results to the report engine from memory and builds the category and product
 * datasets of a catalog report. RegisterCatalogDataSets loads the stored selection, builds the
 * common product statement and opens the category tree. Opening the tree and each First or Next on
 * it then run CategoryAfterScroll, which refills the product dataset for the current category.
 * Plain categories show rows of one shared pool, while categories with a filter run their own
 * statement. Both datasets work on one TCatalogData, kept alive by the tree's scroll handler.
 */
#include "reports/module/nativedataset.h"
#include "app/data/attrdatatype.h"

#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "plugins/api/uprofilexml.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "catalog/data/ucategorysql.h"
#include "catalog/data/udbproducts.h"
#include "catalog/filter/ufiltereditor.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace kv::report {

namespace {

// A filter category's condition as the catalog reads it; the report's product query joins the
// marks as the catalog's list does.
QString CategoryConditionSQL(TNativeConnection* connection, const QString& filter)
{
    // A null attribute list is replaced by an empty one, so the fields that need no attributes are
    // still filled in.
    TIDList fields;
    const TAttrSetupListPtr attributes = GetAttrSetupList(connection);
    if (attributes)
        FillProductConditionFields(fields, *attributes, false);
    else
        FillProductConditionFields(fields, TAttrSetupList(), false);
    return ProductConditionSQL(filter, fields);
}

// Column names from the attribute setup go into SQL as bare text, so only a letter followed by up
// to 30 letters, digits, "_" or "$" passes. Callers upper-case first: "FPRICE2" passes, "fprice2"
// and "2PRICE" do not.
bool IsPlainColumnName(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^[A-Z][A-Z0-9_$]{0,30}$"));
    return re.match(name).hasMatch();
}

// An id of a stored list: an integer, else nothing.
bool ParseId(const QString& text, QString* id)
{
    // Writing the number back gives one spelling per id: " 007 " becomes "7", which matches the
    // QString::number text CategoryAfterScroll looks up. On failure `id` is left untouched.
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (ok)
        *id = QString::number(value);
    return ok;
}

} // namespace

// --- TNativeDataSet ----------------------------------------------------------------------------

TNativeDataSet::TNativeDataSet(TNativeConnection* connection, std::unique_ptr<TNativeQuery> query)
    : m_connection(connection), m_query(std::move(query))
{
    if (!m_query)
        m_query = CreateNativeQuery(connection);
    SetRangeCount(0);
}

// Defined here because the header only forward-declares TNativeQuery, and unique_ptr needs the
// full type to delete it.
TNativeDataSet::~TNativeDataSet() = default;

// Position i is the same column in the field names, in m_kinds and in every row. Names are stored
// in upper case because GetValue upper-cases what it looks up.
void TNativeDataSet::BuildFieldList()
{
    Fields().clear();
    m_kinds.clear();
    m_columns.clear();
    for (int i = 0; i < m_query->GetFieldCount(); ++i) {
        const QString name = m_query->GetFieldName(i).toUpper();
        Fields().append(name);
        m_kinds.push_back(int(m_query->GetFieldKind(i)));
        // a name given twice answers its first column
        if (!m_columns.contains(name))
            m_columns.insert(name, i);
    }
}

void TNativeDataSet::LoadRows()
{
    Fields().clear();
    m_kinds.clear();
    m_columns.clear();
    m_rows.clear();
    // The view must go before rows are loaded, as RecordCount and Row prefer it over m_rows.
    m_view = nullptr;
    m_viewSource = nullptr;
    const QString text = m_sql.join(QLatin1Char('\n'));
    if (!text.trimmed().isEmpty()) {
        m_query->Close();
        m_query->SetSQL(text);
        m_query->Open();
        while (!m_query->Eof()) {
            // True only on the first pass, since each pass adds a row. An empty result gets its
            // field list after the loop instead, still before the query is closed.
            if (m_rows.empty())
                BuildFieldList();
            std::vector<QVariant> row;
            row.reserve(m_kinds.size());
            for (int i = 0; i < int(m_kinds.size()); ++i) {
                switch (m_kinds[size_t(i)]) {
                case fkInteger: row.emplace_back(m_query->GetFieldInteger(i)); break;
                case fkFloat: row.emplace_back(m_query->GetFieldFloat(i)); break;
                default: row.emplace_back(m_query->GetFieldString(i)); break;
                }
            }
            m_rows.push_back(std::move(row));
            m_query->Next();
        }
        if (m_rows.empty())
            BuildFieldList();
        m_query->Close();
    }
    // Blank SQL text also ends here: an active dataset with no fields and no rows, already at its
    // end.
    SetRangeCount(int(m_rows.size()));
    m_index = 0;
    m_eof = m_rows.empty();
    m_active = true;
}

void TNativeDataSet::Open()
{
    // Returning here also skips OnAfterScroll, so opening an open tree does not refill the
    // products.
    if (m_active)
        return;
    LoadRows();
    if (OnAfterScroll)
        OnAfterScroll(*this);
}

// Drops rows, fields and any view but keeps m_sql, so a later Open runs the same statement again.
void TNativeDataSet::Close()
{
    m_query->Close();
    Fields().clear();
    m_kinds.clear();
    m_columns.clear();
    m_rows.clear();
    m_view = nullptr;
    m_viewSource = nullptr;
    m_index = 0;
    SetRangeCount(0);
    m_eof = true;
    m_active = false;
}

// Row(i) goes through `rows` into the source's own m_rows: with rows {4, 9}, Row(1) is the
// source's row 9. The source must therefore hold loaded rows itself, not be a view, and must stay
// open while it is shown. OnAfterScroll is not called.
void TNativeDataSet::ShowRowsOf(const TNativeDataSet& source, const std::vector<int>* rows)
{
    m_query->Close();
    m_rows.clear();
    Fields() = source.FieldNames();
    m_kinds = source.m_kinds;
    m_columns = source.m_columns;
    m_viewSource = &source;
    m_view = rows;
    // Must follow the assignment of m_view, from which RecordCount takes its count.
    SetRangeCount(RecordCount());
    m_index = 0;
    m_eof = RecordCount() == 0;
    m_active = true;
}

void TNativeDataSet::First()
{
    m_index = 0;
    m_eof = RecordCount() == 0;
    if (OnAfterScroll)
        OnAfterScroll(*this);
}

// Stepping past the last row sets Eof but keeps the index. With 3 rows the index goes 0, 1, 2, and
// the third call leaves it at 2 with Eof set. The handler runs then too, which lets
// CategoryAfterScroll empty the products at the end of the tree.
void TNativeDataSet::Next()
{
    if (m_index + 1 < RecordCount())
        ++m_index;
    else
        m_eof = true;
    if (OnAfterScroll)
        OnAfterScroll(*this);
}

// Stops at row 0, clears Eof when there are rows, and does not call OnAfterScroll.
void TNativeDataSet::Prior()
{
    m_index = std::max(0, m_index - 1);
    m_eof = RecordCount() == 0;
}

QVariant TNativeDataSet::GetValue(const QString& field) const
{
    // Covers the empty dataset, where the index is 0 but there is no row to read. An unknown field
    // likewise gives an invalid QVariant.
    if (m_index >= RecordCount())
        return {};
    const auto it = m_columns.constFind(field.toUpper());
    if (it == m_columns.constEnd())
        return {};
    return Row(m_index)[size_t(*it)];
}

QString TNativeDataSet::GetDisplayText(const QString& field) const
{
    return GetValue(field).toString();
}

// Ignores case and returns the first match, or null; the list keeps ownership.
TNativeDataSet* TNativeDataList::Find(const QString& name) const
{
    for (const auto& item : m_items)
        if (item->UserName().compare(name, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

// Leaves the list empty. The datasets themselves do not move in memory, so raw pointers to them,
// such as TCatalogData::products, stay valid.
std::vector<std::unique_ptr<TNativeDataSet>> TNativeDataList::TakeAll()
{
    return std::exchange(m_items, {});
}

// --- The product query -------------------------------------------------------------------------

QString BuildProductsSQL(TNativeConnection* connection, const QString& prefix)
{
    const bool pricing = AppConst().PricingMode;
    QStringList lines;
    lines << QStringLiteral("SELECT ") + prefix
                 + QStringLiteral(" P.fid ,  P.fnumber, P.FNAME,P.fiddirectories, P.FIDCURRENCY, P.FIDMEASURE,  "
                                  "P.fcreatedate, P.fupdatedate,P.fnew,P.ftop, ");
    lines << QStringLiteral("P.FSTATE ,P.FNDS,P.FNDSMODE,P.FIDRELATED_OPTIONS, P.FATTRLISTXML,P.fclientgroupid,"
                            "P.fpicture,P.FSEOURL,");
    lines << QStringLiteral("M.FNAME as FMANUFACTURER, MS.FSHNAME as FMEASURE,0 as FANALOGCOUNT,");
    if (pricing)
        lines << QStringLiteral(" PP.FPRICING AS FPRICEXML, ");
    // Common attributes and all price attributes are added as extra columns. Each carries its own
    // trailing comma ("P.FCOLOR,"), so the C.FSHNAME line can follow directly.
    QString attrs;
    if (TAttrSetupListPtr list = GetAttrSetupList(connection)) {
        for (int i = 0; i < list->Count(); ++i) {
            const TAttrSetupItem* item = list->GetItem(i);
            const QString column = item->GetKeyFieldName().toUpper();
            if ((item->AttrKind == atCommon || item->DataType == adtPrice) && IsPlainColumnName(column))
                attrs += QStringLiteral("P.") + column + QLatin1Char(',');
        }
    }
    if (!attrs.isEmpty())
        lines << attrs;
    lines << QStringLiteral("C.FSHNAME as FCURSNAME, C.FVALUE as FCURVALUE,  D.fdirtype, D.fname as fdirname ");
    lines << QStringLiteral("FROM TPRODUCTS P ");
    if (pricing)
        lines << QStringLiteral("left outer join  TPRODUCTS_PRICING PP on  (PP.FPRODUCTID=P.FID) ");
    // as the catalog's list: a product whose manufacturer or currency row is gone still prints
    lines << QStringLiteral("left outer join tmanufacturer m on  (m.fid=P.fidmanufacturer) ");
    // Unlike the outer joins, the inner joins drop a product whose directory or measure row does
    // not exist.
    lines << QStringLiteral("inner join tdirectories d on  (d.fid=P.fiddirectories) ");
    lines << QStringLiteral("left outer join TCURRENCY C on  (C.FID=P.FIDCURRENCY) ");
    lines << QStringLiteral("inner join TMEASURE MS on  (MS.FID=P.FIDMEASURE) ");
    lines << ProductMarksJoin(connection);
    // The statement ends inside its WHERE clause, so callers can append " AND (...)" and after
    // that an "order by" line.
    lines << QStringLiteral("where (P.FID<>0) ");
    return lines.join(QLatin1Char('\n'));
}

// --- The catalog selection ---------------------------------------------------------------------

QString CatalogSelectionFileName(const QString& templateFileName)
{
    // Only the last extension is cut: "price.list.fr3" gives "price.list.rpt.ini". A name like
    // ".fr3" has no base, so the whole file name is used. The folder is ignored, so templates of
    // the same name share one side file.
    const QFileInfo info(templateFileName);
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    return (AppFolders ? AppFolders->UserPath : QString()) + base + QStringLiteral(".rpt.ini");
}

QStringList CatalogSortFields(TNativeConnection* connection)
{
    QStringList fields{QStringLiteral("FNUMBER")};
    if (TAttrSetupListPtr list = GetAttrSetupList(connection)) {
        for (int i = 0; i < list->Count(); ++i) {
            const TAttrSetupItem* item = list->GetItem(i);
            const QString column = item->FieldName.toUpper();
            // The comparison with adtAmount relies on the order of the data type enum: types
            // declared before it are not offered for sorting.
            if (item->AttrKind != atGroup && item->DataType >= adtAmount && IsPlainColumnName(column) && !fields.contains(column))
                fields << column;
        }
    }
    return fields;
}

void TCatalogSelection::Load(TNativeConnection* connection, const QString& templateFileName)
{
    categoryList.clear();
    partlyChosen.clear();
    idFilter.clear();
    QString sort = QStringLiteral("FNUMBER");
    TProfileXML profiles;
    try {
        if (profiles.LoadFromFile(CatalogSelectionFileName(templateFileName)) && profiles.Count() > 0) {
            profiles.CurrentIndex = 0;
            const QString list = profiles.GetValue(QStringLiteral("category-list"), QString());
            // Splitting an empty text would give a list with one empty entry, so a blank value
            // leaves the list empty.
            if (!list.trimmed().isEmpty())
                categoryList = list.split(QLatin1Char(','));
            sort = profiles.GetValue(QStringLiteral("sort-field"), QStringLiteral("FNUMBER"));
        }
    } catch (const std::exception&) {
        // an unreadable side file counts as a missing one
        categoryList.clear();
        sort = QStringLiteral("FNUMBER");
    }
    // "12, ^7, abc" gives idFilter {12, 7} and partlyChosen {7}; "abc" is dropped here but stays
    // in categoryList. A "^" entry goes into both sets, so that its category remains in the tree.
    for (const QString& entry : categoryList) {
        QString id;
        const QString text = entry.trimmed();
        if (text.startsWith(QLatin1Char('^'))) {
            if (!ParseId(text.mid(1), &id))
                continue;
            partlyChosen.insert(id);
        } else if (!ParseId(text, &id)) {
            continue; // no category has it: dropped
        }
        idFilter.insert(id);
    }
    // the sort field reaches SQL only when it is one of the columns offered for sorting
    sort = sort.trimmed().toUpper();
    sortField = CatalogSortFields(connection).contains(sort) ? sort : QString();
}

namespace {

// The first call reads the products of all categories with one sorted statement and notes the row
// numbers per category. Rows are noted in ascending order, so each category keeps the sort order.
void ShowPooledProducts(TCatalogData& data, qint64 categoryId)
{
    if (!data.pool) {
        data.pool = std::make_unique<TNativeDataSet>(data.connection);
        data.pool->SQL() = QStringList{data.baseProductSQL};
        if (!data.selection.sortField.isEmpty())
            data.pool->SQL() << QStringLiteral("order by P.") + data.selection.sortField;
        data.pool->Open();
        const int column = data.pool->FieldIndex(QStringLiteral("FIDDIRECTORIES"));
        for (int i = 0; column >= 0 && i < data.pool->RecordCount(); ++i)
            data.poolRows[data.pool->Row(i)[size_t(column)].toLongLong()].push_back(i);
    }
    // find, unlike operator[], adds no entry for a category without products. Both possible
    // targets live in `data`, so the pointer stays valid for the view.
    const auto it = data.poolRows.find(categoryId);
    data.products->ShowRowsOf(*data.pool, it == data.poolRows.end() ? &data.noRows : &it->second);
}

} // namespace

void CategoryAfterScroll(TCatalogData& data, TNativeDataSet& tree)
{
    TNativeDataSet* products = data.products;
    if (!products)
        return;
    // Open does nothing on an active dataset, so the previous category's rows must be closed
    // first.
    products->Close();
    products->SQL() = QStringList{data.baseProductSQL};
    if (!tree.Eof()) {
        const QString id = QString::number(tree.GetValue(QStringLiteral("FID")).toLongLong());
        if (data.selection.partlyChosen.contains(id)) {
            // the category stays in the tree but lists no products of its own
            products->SQL() << QStringLiteral(" AND (P.FIDDIRECTORIES = -1)");
        } else {
            const QString filter = tree.GetValue(QStringLiteral("FFILTERDATA")).toString().trimmed();
            if (filter.isEmpty()) {
                // The rows come from the pool, but the matching statement is still stored: if this
                // dataset is closed and opened again, it loads the same category itself.
                products->SQL() << QStringLiteral(" AND (P.FIDDIRECTORIES = ") + id + QLatin1Char(')');
                if (!data.selection.sortField.isEmpty())
                    products->SQL() << QStringLiteral("order by P.") + data.selection.sortField;
                ShowPooledProducts(data, id.toLongLong());
                return;
            } else {
                const QString condition = CategoryConditionSQL(data.connection, filter);
                // An empty condition must not be left out, as the statement would then list the
                // whole catalog. The log names each such category once, however often the tree
                // passes it.
                if (condition.trimmed().isEmpty()) {
                    products->SQL() << QStringLiteral(" AND (1 = 0)");
                    if (!data.refusedLogged.contains(id)) {
                        data.refusedLogged.insert(id);
                        AppLog().Add(QStringLiteral("Отчет: условие отбора раздела %1 «%2» не принято, товары раздела "
                                                    "не выводятся")
                                         .arg(id, tree.GetValue(QStringLiteral("FNAME")).toString()));
                    }
                } else {
                    products->SQL() << QStringLiteral(" AND (") + condition + QLatin1Char(')');
                }
            }
            if (!data.selection.sortField.isEmpty())
                products->SQL() << QStringLiteral("order by P.") + data.selection.sortField;
        }
    } else {
        // Past the last category the statement still runs with a false condition, giving no rows
        // but keeping the fields known.
        products->SQL() << QStringLiteral(" AND (1 = 0)");
    }
    products->Open();
}

void RegisterCatalogDataSets(TNativeConnection* connection, const QString& templateFileName, TNativeDataList& owned,
                             TfrxDataSetList& list)
{
    // Shared because the scroll handler holds a copy and needs the state after this function
    // returns. The state has only a raw pointer to the products, so `owned` must keep that dataset
    // as long as the tree is scrolled.
    auto data = std::make_shared<TCatalogData>();
    data->connection = connection;
    data->selection.Load(connection, templateFileName);
    data->baseProductSQL = BuildProductsSQL(connection, QString());

    auto source = std::make_unique<TNativeQueryCategoryTree>(connection);
    source->WithPathNames = true;
    source->SetPathSeparator(QStringLiteral(" / "));
    source->IDFilter = data->selection.idFilter;
    auto tree = std::make_unique<TNativeDataSet>(connection, std::move(source));
    tree->SetUserName(QStringLiteral("qCategoryTree"));
    // LoadRows opens a query only when the SQL text is not blank, so the tree needs some text
    // here.
    tree->SQL() = QStringList{QStringLiteral("select")};

    auto products = std::make_unique<TNativeDataSet>(connection);
    products->SetUserName(QStringLiteral("qProducts"));
    data->products = products.get();

    TNativeDataSet* treePtr = tree.get();
    list.Add(treePtr);
    list.Add(products.get());
    owned.Add(std::move(tree));
    owned.Add(std::move(products));
    // Set before Open, which calls the handler at once, so the products of the first category are
    // ready when this function returns.
    treePtr->OnAfterScroll = [data](TNativeDataSet& ds) { CategoryAfterScroll(*data, ds); };
    treePtr->Open();
}

} // namespace kv::report
