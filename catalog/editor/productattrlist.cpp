/*
 * Reads one product's attributes as titled rows for a grid and saves the edited rows back.
 * ReadProductAttrRows runs the query built by ProductAttrSQL and passes each value through
 * MakeAttrRow as a text line "id~tvalue", with "~id" and a key after it for some types.
 * TNativeQueryProductAttrlist serves those rows as a record source, filled by Open on a connection
 * of its own. Saving has two steps: PlanAttrSave turns rows into column values, a pricing text and
 * a list text, then ExecuteAttrSave writes the plan in one transaction. TAttrSaveRead holds the
 * values read earlier, which the writes are compared with.
 */
#include "catalog/editor/productattrlist.h"
#include "app/data/attrdatatype.h"

#include "app/data/guardedwrite.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/shownnumbers.h"

#include <QSet>

namespace kv {

namespace {

const QString stitleattrpriceandstock = QStringLiteral("Цены и остатки");
const QString stitleattr = QStringLiteral("Общие характеристики");
const QString stitleattrgroup = QStringLiteral("Групповые характеристики");
const QString spricingdata = QStringLiteral("Ценовая политика");

// Both reading loops of ReadProductAttrRows ask this, the second one negated, so an attribute
// cannot appear in both sections.
bool InFirstSection(TAttrDataType dataType)
{
    return dataType == adtPrice || dataType == adtState || dataType == adtCurrency || dataType == adtNds || dataType == adtPricing;
}

// For these types the shown value is a name from a joined table, while the product stores the key
// of that row. The key therefore travels apart from the text, in IDValue.
bool Keyed(TAttrDataType dataType)
{
    return dataType == adtManufacturer || dataType == adtMeasure || dataType == adtCurrency;
}

// These rows are left out of the second section when the list is read with immediate off.
bool EditModeHidden(TAttrDataType dataType)
{
    return dataType == adtName || dataType == adtNumber || IsSeoAttrDataType(dataType);
}

// The key column of an attribute, when it is a plain column name.
bool KeyColumn(const TAttrSetupItem& item, QString& column)
{
    // The exception becomes a plain false, so one unusable name does not stop the whole read or
    // save. Both callers skip such an attribute, which keeps the name out of the SQL text.
    try {
        column = CheckedFieldName(item.GetKeyFieldName());
        return true;
    } catch (const EDatabaseError&) {
        return false;
    }
}

TProductAttrRow SectionRow(int id, const QString& title)
{
    TProductAttrRow row;
    row.ID = id;
    row.Title = title;
    row.ImageIndex = -1;
    return row;
}

QString FieldText(TNativeQuery* query, const QString& name)
{
    // A column may be absent from the query: FPRICEXML is selected only with pricing on, and
    // ProductAttrSQL skips names that KeyColumn refuses. Those attributes read as empty text.
    const int index = query->FieldIndex(name);
    return index < 0 ? QString() : QueryFieldFixedText(query, index);
}

} // namespace

bool IsMoneyAttr(const TAttrSetupItem& item)
{
    // A float attribute counts as money by its column name, in any letter case: FPRICE2 does,
    // FWEIGHT does not.
    return item.DataType == adtPrice
           || (item.DataType == adtFloat && item.FieldName.contains(QLatin1String("fprice"), Qt::CaseInsensitive));
}

QString GroupSectionTitle()
{
    return stitleattrgroup;
}

TAttrSetupItem* NewPricingAttribute(TAttrSetupList* owner)
{
    // FPRICEXML must stay equal to the alias that ProductAttrSQL gives PP.FPRICING, because the
    // reading looks columns up by name.
    return new TAttrSetupItem(owner, atSystem, adtPricing, spricingdata, QStringLiteral("FPRICEXML"), 27);
}

QString ProductAttrSQL(const TAttrSetupList& list, int productId, bool immediate, bool pricing)
{
    QString sql = QStringLiteral(" select first 1 ");
    for (int i = 0; i < list.Count(); ++i) {
        const TAttrSetupItem& item = *list.GetItem(i);
        const TAttrDataType t = item.DataType;
        // Group attributes live inside FATTRLISTXML and the pricing text comes from its own table,
        // so neither has a column to select from P. Quantity and amount get no row in
        // ReadProductAttrRows either.
        if (item.AttrKind == atGroup || t == adtQty || t == adtAmount || t == adtPricing || (!immediate && (t == adtName || t == adtNumber)))
            continue;
        QString column;
        // FIDCURRENCY and FIDMEASURE, which ReadProductAttrRows looks up, can come only from this
        // loop, as the fixed part below does not select them. Each column brings its own trailing
        // comma, which is valid because P.FATTRLISTXML always follows.
        if (KeyColumn(item, column))
            sql += QStringLiteral("P.") + column + QStringLiteral(", ");
    }
    sql += QStringLiteral(" P.FATTRLISTXML, ");
    if (pricing)
        sql += QStringLiteral(" PP.FPRICING AS FPRICEXML, ");
    // Outer joins: a product whose manufacturer, unit or currency row is missing still lists
    // its attributes.
    sql += QStringLiteral(" M.FNAME as FMANUFACTURER, M.FID as FIDMANUFACTURER, MS.FSHNAME as FMEASURE, C.FSHNAME as "
                          "FCURSNAME, C.FVALUE as FCURVALUE from tproducts P left outer join tmanufacturer m on  "
                          "(m.fid=P.fidmanufacturer) left outer join TMEASURE MS on  (MS.FID=P.FIDMEASURE) left outer "
                          "join TCURRENCY C on  (C.FID=P.FIDCURRENCY)   ");
    if (pricing)
        sql += QStringLiteral("left outer join TPRODUCTS_PRICING PP on  (PP.FPRODUCTID=P.FID) ");
    return sql + QStringLiteral("where P.fid=") + QString::number(productId);
}

bool MakeAttrRow(TNativeConnection* connection, const TAttrSetupItem& item, const QString& line, bool immediate,
                 TProductAttrRow& row)
{
    // For a measure, "12~tkg~id5" is cut at the first "~t" to "kg~id5", then at "~id" to the value
    // "kg" and the key text "5". A line without "~t" is taken as a value whole.
    QString idText, value = line;
    const int at = line.indexOf(QLatin1String("~t"));
    if (at >= 0)
        value = line.mid(at + 2);
    QString idValueText;
    // Only keyed types are cut at "~id"; in any other attribute these characters belong to the
    // value and stay in it.
    if (Keyed(item.DataType)) {
        const int key = value.indexOf(QLatin1String("~id"));
        if (key >= 0) {
            idValueText = value.mid(key + 3);
            value = value.left(key);
        }
    }
    // Empty text skips both conversions, so a missing number stays blank in the row instead of
    // being shown as a number.
    if (IsMoneyAttr(item) && !value.isEmpty())
        value = ShownMoneyText(PointTextToFloat(value));
    else if (item.DataType == adtFloat && !value.isEmpty())
        value = FloatToPointText(PointTextToFloat(value));
    QString idValue = QStringLiteral("0");
    if (Keyed(item.DataType)) {
        // A key that is missing or not an integer becomes "0", as happens when the outer join
        // found no row and the key column is null.
        bool ok = false;
        const int n = idValueText.toInt(&ok);
        idValue = QString::number(ok ? n : 0);
    } else if (item.ValuesType == 3) {
        // What is stored here is codes. They are kept in IDValue, which the save writes back, and
        // Value gets the decoded text for display. Decoding may change the item, hence the cast
        // and the copied list in Open.
        idValue = value;
        value = const_cast<TAttrSetupItem&>(item).DecodeValueCodes(idValue, connection);
    }
    // The test comes after decoding, so emptiness is judged by the text that would be shown. It
    // applies with immediate on only; otherwise hidden and empty attributes get rows too. On false
    // the caller's row is left untouched.
    if (immediate && (item.Visible != 1 || (item.VisibleEmpty == 1 && IsAttrValueEmpty(item.DataType, value))))
        return false;
    row.ID = item.ID;
    row.Title = item.Title;
    row.Value = value;
    row.ImageIndex = item.ImageIndex;
    row.DataType = item.DataType;
    row.IDValue = idValue;
    row.AttrKind = item.AttrKind;
    row.FontColor = int(item.FontColor);
    row.BgColor = int(item.BgColor);
    return true;
}

TProductAttrRows ReadProductAttrRows(TNativeConnection* connection, const TAttrSetupList& list, int productId,
                                     bool immediate, bool pricing)
{
    TProductAttrRows result;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(ProductAttrSQL(list, productId, immediate, pricing));
    q->Open();
    // For a product that does not exist the result has no rows at all, not even section titles,
    // and Found is not set.
    if (q->Eof())
        return result;
    result.Found = true;
    // Column values and lines of the stored list share one text format, so both go through
    // MakeAttrRow and get the same conversions and visibility test.
    auto add = [&](const TAttrSetupItem& item, const QString& line) {
        TProductAttrRow row;
        if (MakeAttrRow(connection, item, line, immediate, row))
            result.Rows.push_back(row);
    };
    result.Rows.push_back(SectionRow(kAttrSectionCommon, stitleattrpriceandstock));
    for (int i = 0; i < list.Count(); ++i) {
        const TAttrSetupItem& item = *list.GetItem(i);
        if (item.AttrKind == atGroup || !InFirstSection(item.DataType))
            continue;
        QString line = QString::number(item.ID) + QStringLiteral("~t") + FieldText(q.get(), item.FieldName);
        if (item.DataType == adtCurrency)
            line += QStringLiteral("~id") + FieldText(q.get(), QStringLiteral("FIDCURRENCY"));
        add(item, line);
    }
    result.Rows.push_back(SectionRow(kAttrSectionCommon, stitleattr));
    for (int i = 0; i < list.Count(); ++i) {
        const TAttrSetupItem& item = *list.GetItem(i);
        const TAttrDataType t = item.DataType;
        // Takes what the first loop left. Name, number and the SEO texts are dropped here when
        // immediate is off.
        if (item.AttrKind == atGroup || InFirstSection(t) || t == adtQty || t == adtAmount || (!immediate && EditModeHidden(t)))
            continue;
        QString line = QString::number(item.ID) + QStringLiteral("~t") + FieldText(q.get(), item.FieldName);
        if (t == adtManufacturer)
            line += QStringLiteral("~id") + FieldText(q.get(), QStringLiteral("FIDMANUFACTURER"));
        else if (t == adtMeasure)
            line += QStringLiteral("~id") + FieldText(q.get(), QStringLiteral("FIDMEASURE"));
        add(item, line);
    }
    // Copied out before Close, because the group section below is built after the query has been
    // closed.
    result.AttrListText = FieldText(q.get(), QStringLiteral("FATTRLISTXML"));
    q->Close();
    if (!result.AttrListText.isEmpty()) {
        result.Rows.push_back(SectionRow(kAttrSectionGroup, stitleattrgroup));
        // "7~tred~n9~t5" gives two lines, for attributes 7 and 9. A line whose id is not a number
        // or is not in the definitions gets no row, but it remains in AttrListText, from which
        // PlanAttrSave can carry it over.
        for (const QString& line : result.AttrListText.split(QStringLiteral("~n"))) {
            const QString id = line.section(QStringLiteral("~t"), 0, 0);
            bool ok = false;
            const int n = id.toInt(&ok);
            if (const TAttrSetupItem* item = ok ? list.FindByID(n) : nullptr)
                add(*item, line);
        }
    }
    return result;
}

// ---- Record source -------------------------------------------------------------------------

namespace {
const char* const kFieldNames[] = {"_id",    "title",  "value",     "imageindex", "datatype",
                                   "idvalue", "change", "attrkind", "textclolor", "bgcolor"};
}

TNativeQueryProductAttrlist::TNativeQueryProductAttrlist(QMap<QString, QString> params,
                                                         std::shared_ptr<const TAttrSetupList> list, bool immediate,
                                                         bool pricing)
    : m_params(std::move(params)), m_list(std::move(list)), m_immediate(immediate), m_pricing(pricing)
{
}

TNativeQueryProductAttrlist::~TNativeQueryProductAttrlist() = default;

bool TNativeQueryProductAttrlist::GetEof() { return m_position >= m_rows.Rows.size(); }
int TNativeQueryProductAttrlist::GetFieldCount() { return 10; }
QString TNativeQueryProductAttrlist::GetFieldName(int index)
{
    return index >= 0 && index < 10 ? QString::fromLatin1(kFieldNames[index]) : QString();
}
// The kinds follow the order of kFieldNames: title, value and idvalue are text, the rest integers.
// A change to that array must be matched here and in both getters.
TFieldKind TNativeQueryProductAttrlist::GetFieldKind(int index)
{
    return index == 1 || index == 2 || index == 5 ? fkText : fkInteger;
}
void TNativeQueryProductAttrlist::Next() { ++m_position; }
int TNativeQueryProductAttrlist::GetRecordCount() { return int(m_rows.Rows.size()); }

QString TNativeQueryProductAttrlist::GetFieldString(int index)
{
    // Past the last row there is nothing to index, so the getters answer with empty text or 0
    // instead of reaching outside the vector.
    if (GetEof())
        return QString();
    const TProductAttrRow& row = m_rows.Rows[m_position];
    switch (index) {
    case 1: return row.Title;
    case 2: return row.Value;
    case 5: return row.IDValue;
    // The integer columns are formatted from GetFieldInteger, so both getters agree on them.
    default: return QString::number(GetFieldInteger(index));
    }
}

int TNativeQueryProductAttrlist::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TProductAttrRow& row = m_rows.Rows[m_position];
    switch (index) {
    case 0: return row.ID;
    case 3: return row.ImageIndex;
    case 4: return StoredAttrDataType(row.DataType);
    case 5: return row.IDValue.toInt();
    case 7: return StoredAttrKind(row.AttrKind);
    case 8: return row.FontColor;
    case 9: return row.BgColor;
    // Column 6, "change", ends here and reads as 0 for every row, as do the text columns 1 and 2.
    default: return 0;
    }
}

void TNativeQueryProductAttrlist::SetParamInteger(int index, qint64 value)
{
    // Only the first parameter, the product's id, is taken; it has effect at the next Open.
    if (index == 0)
        m_productId = int(value);
}

void TNativeQueryProductAttrlist::Close()
{
    m_rows = TProductAttrRows();
    m_position = 0;
}

void TNativeQueryProductAttrlist::Open()
{
    // Clearing first means that a failed connection or read leaves the source empty, not showing
    // the previous product's rows.
    Close();
    // The loading thread reads on an attachment of its own and a copy of the definitions
    // (coded values cache their vocabulary in it).
    TNativeConnectionFirebird connection;
    connection.Params() = m_params;
    connection.Connect();
    // The copy is declared after the connection and so destroyed before it, which keeps its
    // Connection pointer valid for as long as the copy exists. The rows are kept in m_rows and
    // outlive both.
    const std::unique_ptr<TAttrSetupList> list = m_list->Clone();
    list->Connection = &connection;
    m_rows = ReadProductAttrRows(&connection, *list, m_productId, m_immediate, m_pricing);
    if (m_attrListOut)
        *m_attrListOut = m_rows.AttrListText;
}

// ---- Saving --------------------------------------------------------------------------------

namespace {

QString GroupLineValue(const TAttrSetupItem& item, const TAttrSaveRow& row)
{
    if (item.ValuesType == 3)
        return row.IDValue;
    // The decimal comma becomes a point, "2,5" to "2.5". The replacement works on a copy, since
    // replace changes the string it is called on.
    if (item.DataType == adtFloat)
        return QString(row.Value).replace(QLatin1Char(','), QLatin1Char('.'));
    return row.Value;
}

} // namespace

TAttrSavePlan PlanAttrSave(const TAttrSetupList& list, const std::vector<TAttrSaveRow>& rows, bool rewriteAttrList,
                           const QString& loadedAttrList, const QList<int>& loadedGroupIds)
{
    // Nothing is written to the database here. The first pass collects the changed rows, the
    // second rebuilds the group list as a whole, because it is one text column: a single changed
    // group row is enough to require that.
    TAttrSavePlan plan;
    plan.WriteAttrList = rewriteAttrList;
    for (const TAttrSaveRow& row : rows) {
        const TAttrSetupItem* item = row.ID > -99 ? list.FindByID(row.ID) : nullptr;
        if (!item || !row.Changed)
            continue;
        if (item->AttrKind == atGroup) {
            plan.WriteAttrList = true;
        } else if (item->DataType == adtPricing) {
            plan.WritePricing = true;
            plan.PricingText = row.Value;
        } else {
            QString column;
            // The first changed row of a column wins and later ones are skipped. Columns,
            // captions, values and kinds are parallel lists read by one index in ExecuteAttrSave,
            // so every branch below must append exactly one value and one kind.
            if (!KeyColumn(*item, column) || plan.Columns.contains(column))
                continue;
            plan.Columns << column;
            plan.ColumnCaptions << item->Title;
            if (Keyed(item->DataType)) {
                bool ok = false;
                const int n = row.IDValue.toInt(&ok);
                plan.ColumnValues << QString::number(ok ? n : 0);
                plan.ColumnKinds << fkInteger;
            } else if (item->DataType == adtPrice || item->DataType == adtFloat) {
                // Blank text passes the check below even when it cannot be read as a number, so a
                // starting value is needed.
                double number = 0;
                // A number that cannot be read is refused, never stored as 0.
                if (!TryReadStoredOrShownNumber(row.Value, number) && !row.Value.trimmed().isEmpty())
                    throw EDatabaseError(QStringLiteral("Значение атрибута «%1»: «%2» не является числом. Исправьте его и "
                                                        "сохраните снова.")
                                             .arg(item->Title, row.Value.trimmed()));
                plan.ColumnValues << FloatToPointText(number);
                plan.ColumnKinds << fkFloat;
            } else {
                plan.ColumnValues << (item->ValuesType == 3 ? row.IDValue : row.Value);
                plan.ColumnKinds << fkText;
            }
        }
    }
    if (plan.WriteAttrList) {
        // Lines of shown rows are rewritten where they stood; the others stay as loaded.
        QHash<int, const TAttrSaveRow*> groupRows;
        // The hash has no dependable order, so this list remembers the order of the rows for the
        // lines appended at the end. Unchanged group rows are collected too, since their lines are
        // rebuilt as well.
        QList<int> order;
        for (const TAttrSaveRow& row : rows)
            if (const TAttrSetupItem* item = row.ID > -99 ? list.FindByID(row.ID) : nullptr;
                item && item->AttrKind == atGroup && !groupRows.contains(row.ID)) {
                groupRows.insert(row.ID, &row);
                order << row.ID;
            }
        QStringList lines;
        QSet<int> written;
        if (!loadedAttrList.isEmpty())
            for (const QString& line : loadedAttrList.split(QStringLiteral("~n"))) {
                bool ok = false;
                const int id = line.section(QStringLiteral("~t"), 0, 0).toInt(&ok);
                if (!ok || !loadedGroupIds.contains(id)) {
                    lines << line;
                } else if (groupRows.contains(id) && !written.contains(id)) {
                    // FindByID cannot return null here: an id enters groupRows only after the same
                    // list has found it.
                    lines << QString::number(id) + QStringLiteral("~t")
                                 + GroupLineValue(*list.FindByID(id), *groupRows[id]);
                    written.insert(id);
                }
            }
        for (int id : order)
            if (!written.contains(id))
                lines << QString::number(id) + QStringLiteral("~t") + GroupLineValue(*list.FindByID(id), *groupRows[id]);
        // "~n" ends a line of the list, so such a value would split into a line of its own.
        for (const QString& line : lines)
            if (line.section(QStringLiteral("~t"), 1).contains(QLatin1String("~n"))) {
                // Loaded lines were cut at "~n" and cannot contain it, so only a value taken from
                // a row leads here.
                const TAttrSetupItem* item = list.FindByID(line.section(QStringLiteral("~t"), 0, 0).toInt());
                throw EDatabaseError(QStringLiteral("Значение атрибута «%1» содержит недопустимое сочетание знаков "
                                                    "«~n». Уберите его из значения и сохраните снова.")
                                         .arg(item ? item->Title : QString()));
            }
        // When no line is left this is empty text, and WriteAttrList still has it written, which
        // clears the stored list.
        plan.AttrListText = lines.join(QStringLiteral("~n"));
    }
    return plan;
}

void TAttrSaveRead::Take(const TAttrSavePlan& plan)
{
    // Without known values there is nothing to bring up to date. Otherwise the plan's values
    // replace the remembered ones: after a plan with a price of 12.5 is taken, the next save
    // expects to find 12.5 in the database.
    if (!Known)
        return;
    for (int i = 0; i < plan.Columns.size(); ++i)
        Columns.insert(plan.Columns[i], plan.ColumnValues[i]);
    if (plan.WritePricing) {
        PricingText = plan.PricingText;
        HasPricing = true;
    }
    if (plan.WriteAttrList)
        AttrListText = plan.AttrListText;
}

TAttrSaveRead AttrSaveRead(const TAttrSavePlan& everyRow, const QString& attrListText)
{
    TAttrSaveRead read;
    // Must be set before Take, which returns at once while Known is false. The list text also
    // comes first, because a plan that rewrites the list replaces it.
    read.Known = true;
    read.AttrListText = attrListText;
    read.Take(everyRow);
    return read;
}

namespace {

TGuardKind AttrGuardKind(int fieldKind)
{
    return fieldKind == fkInteger ? TGuardKind::Integer : fieldKind == fkFloat ? TGuardKind::Float : TGuardKind::Text;
}

// Values are turned into their column's type before they are compared, so "12.5" and "12.50" are
// one float, though they differ as text.
QVariant AttrGuardValue(int fieldKind, const QString& text)
{
    if (fieldKind == fkInteger)
        return text.toLongLong();
    if (fieldKind == fkFloat)
        return PointTextToFloat(text);
    return text;
}

} // namespace

void ExecuteAttrSave(TNativeConnection* connection, int productId, const TAttrSavePlan& plan,
                     const TAttrSaveRead& read, bool moveChangeTime)
{
    // Both tables are written within this scope and Commit is the last step, so an exception from
    // a conflict check or a statement leaves before anything is committed.
    TNativeTransaction scope(connection);
    bool pricingWritten = false;
    if (plan.WritePricing) {
        TGuardedColumn pricing{QStringLiteral("FPRICING"), QStringLiteral("Ценообразование"), TGuardKind::Text,
                               read.Known ? QVariant(read.PricingText) : QVariant(), plan.PricingText};
        if (!read.Known)
            pricing.Unchecked = &unchecked::NotStored;
        // An unchanged pricing text is not written, and pricingWritten stays false, so it does not
        // move the product's change time by itself.
        if (GuardedColumnChanged(pricing)) {
            // Must precede the statement below, which inserts the row or overwrites it without
            // comparing the old text.
            CheckEditConflicts(connection, QStringLiteral("TPRODUCTS_PRICING"), QStringLiteral("FPRODUCTID"),
                               productId, {pricing});
            auto q = CreateNativeQuery(connection);
            q->SetSQL(QStringLiteral("UPDATE OR INSERT INTO  TPRODUCTS_PRICING(FPRODUCTID,FPRICING) VALUES  "
                                     "(:FPRODUCTID,:FPRICING) matching (FPRODUCTID)"));
            q->SetParamIntegerByName(QStringLiteral("FPRODUCTID"), productId);
            q->SetParamStringByName(QStringLiteral("FPRICING"), plan.PricingText);
            q->ExecSQL();
            pricingWritten = true;
        }
    }
    // A pricing text written changes the product too: its change time moves with it.
    const bool touchAlways = pricingWritten && moveChangeTime;
    if (plan.WritesProduct() || touchAlways) {
        std::vector<TGuardedColumn> columns;
        for (int i = 0; i < plan.Columns.size(); ++i) {
            const int kind = plan.ColumnKinds[i];
            // A column missing from the remembered values gets an invalid QVariant as its read
            // value, which the loop further down uses to mark it as unchecked.
            const auto stored = read.Columns.constFind(plan.Columns[i]);
            columns.push_back({plan.Columns[i], plan.ColumnCaptions.value(i), AttrGuardKind(kind),
                               read.Known && stored != read.Columns.constEnd() ? AttrGuardValue(kind, *stored)
                                                                               : QVariant(),
                               AttrGuardValue(kind, plan.ColumnValues[i])});
        }
        if (plan.WriteAttrList)
            columns.push_back({QStringLiteral("FATTRLISTXML"), QStringLiteral("Характеристики группы"),
                               TGuardKind::Text, read.Known ? QVariant(read.AttrListText) : QVariant(),
                               plan.AttrListText});
        // A value the frame did not read (no row of it shown when it read) has nothing to compare.
        for (TGuardedColumn& column : columns)
            if (!column.Read.isValid())
                column.Unchecked = &unchecked::NotStored;
        // Added after that loop because it carries its own reason for being unchecked. The time is
        // an SQL expression, so the database server's clock sets it.
        if (moveChangeTime)
            columns.push_back(UncheckedColumn(QStringLiteral("FUPDATEDATE"), unchecked::ChangeTime, QVariant(),
                                              QStringLiteral("current_timestamp")));
        // When only the pricing text was written, the change time may be the sole column here;
        // TAlsoSet::Always is passed for that case.
        GuardedUpdate(connection, QStringLiteral("TPRODUCTS"), QStringLiteral("FID"), productId, columns,
                      touchAlways ? TAlsoSet::Always : TAlsoSet::WithChanges);
    }
    scope.Commit();
}

} // namespace kv
