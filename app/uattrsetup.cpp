/*
 * Keeps the definitions of product attributes, stored in TATTRSETUP, as one process-wide list, and
 * creates, edits and deletes them together with their columns in TPRODUCTS. GetAttrSetupList loads
 * the list on first use and publishes it under a lock; AddNewAttribute publishes an extended
 * successor and FreeAttrSetupList drops it, both raising a generation number that stops older
 * loads from being published. Callers hold a shared pointer, which must outlive their use of the
 * item pointers taken from it. Lists built for one product copy the definitions and add values to
 * them. A query class serves the same definitions as rows.
 */
#include "app/uattrsetup.h"
#include "app/data/attrdatatype.h"

#include "app/data/guardedupdate.h"

#include "app/data/unativesqlfirebird.h"

#include <QDateTime>
#include <QRegularExpression>

#include <mutex>

namespace kv {

namespace {

// The published list; replaced whole, never changed once published.
TAttrSetupListPtr& GlobalList()
{
    // Built at the first call, so it does not depend on the order in which other statics start.
    // The reference returned is to be read or replaced under GlobalListLock.
    static TAttrSetupListPtr list;
    return list;
}

std::mutex& GlobalListLock()
{
    static std::mutex lock;
    return lock;
}

// Counts the changes of the published list (added attribute, list freed); read and changed under
// GlobalListLock. A load that began before a change must not publish what it read.
quint64& GlobalListGeneration()
{
    static quint64 generation = 0;
    return generation;
}

// Vocabularies are filled once per item, possibly from several threads.
std::mutex& VocabularyLock()
{
    static std::mutex lock;
    return lock;
}

// The id makes the name unique within a type: adtString with id 42 gives "FATT_STR_42". Types
// without a rule give an empty name.
QString DerivedFieldName(TAttrDataType dataType, int id)
{
    const QString n = QString::number(id);
    switch (dataType) {
    case adtString: return QStringLiteral("FATT_STR_") + n;
    case adtInteger: return QStringLiteral("FATT_INT_") + n;
    case adtFloat: return QStringLiteral("FATT_FLOAT_") + n;
    case adtDate: return QStringLiteral("FATT_DATE_") + n;
    case adtPrice: return QStringLiteral("FATT_PRICE_") + n;
    case adtState: return QStringLiteral("FATT_STATE_") + n;
    // From here on the name is fixed and has no id, so two attributes of the same type would claim
    // the same column.
    case adtMinPack: return QStringLiteral("FMINPACK");
    case adtPack: return QStringLiteral("FPACK");
    case adtBarcode: return QStringLiteral("FBARCODE");
    case adtManufacturer: return QStringLiteral("FMANUFACTURER");
    case adtSeoUrl: return QStringLiteral("FSEOURL");
    case adtSeoTitle: return QStringLiteral("FSEOTITLE");
    case adtSeoH2: return QStringLiteral("FSEOH2");
    case adtSeoKeywords: return QStringLiteral("FSEOKEYWORDS");
    case adtSeoDescription: return QStringLiteral("FSEODESCRIPTION");
    // These types are listed instead of using a default label, so that a compiler's switch warning
    // can point here when an enumerator is added.
    case adtNumber: case adtName: case adtQty: case adtAmount: case adtCurrency: case adtNds: case adtMeasure:
    case adtProductImage: case adtNew: case adtTop: case adtProductOptions: case adtProductDescr: case adtCategory:
    case adtCategoryImage: case adtProductRelated: case adtPricing: case adtSetGroup: break;
    }
    return QString();
}

void Exec(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetParamCheck(false);
    q->SetSQL(sql);
    q->ExecSQL();
}

// The statements that add a common attribute's column, and the column's text length. Data
// types without statements have no column of their own.
QStringList ColumnStatements(TAttrDataType dataType, const QString& column, int& length)
{
    // Stays 0 for types whose column is not a text.
    length = 0;
    const QString add = QStringLiteral("ALTER TABLE TPRODUCTS ADD ") + column;
    const QString update = QStringLiteral("UPDATE TPRODUCTS SET ") + column;
    switch (dataType) {
    case adtString:
    case adtBarcode:
        length = 200;
        // The order matters: the column must exist before the UPDATE. The default of a nullable
        // column serves rows inserted later, so the UPDATE gives the existing rows their value.
        return {add + QStringLiteral(" VARCHAR(200) DEFAULT ''  "), update + QStringLiteral(" = ''")};
    case adtPack:
        length = 200;
        return {add + QStringLiteral(" VARCHAR(200) DEFAULT '' NOT NULL ")};
    case adtInteger: return {add + QStringLiteral(" INTEGER DEFAULT 0 "), update + QStringLiteral(" = 0")};
    case adtFloat: return {add + QStringLiteral(" NUMERIC(15,6) DEFAULT 0 "), update + QStringLiteral(" = 0")};
    // No default and no UPDATE: existing products keep NULL, meaning no date.
    case adtDate: return {add + QStringLiteral(" DATE  ")};
    case adtState:
    case adtMinPack: return {add + QStringLiteral(" INTEGER DEFAULT 0 NOT NULL "), update + QStringLiteral(" = 0")};
    case adtPrice: return {add + QStringLiteral(" NUMERIC(15,2) DEFAULT 0 NOT NULL "), update + QStringLiteral(" = 0")};
    case adtNumber: case adtName: case adtQty: case adtAmount: case adtCurrency: case adtManufacturer: case adtNds:
    case adtMeasure: case adtProductImage: case adtNew: case adtTop: case adtProductOptions: case adtProductDescr:
    case adtCategory: case adtCategoryImage: case adtProductRelated: case adtSeoUrl: case adtSeoTitle: case adtSeoH2:
    case adtSeoKeywords: case adtSeoDescription: case adtPricing: case adtSetGroup: break;
    }
    return {};
}

// These are the types whose empty value is 0. adtDate is not among them, and GetAttrDefaultValue
// and IsAttrValueEmpty test it separately.
bool IsNumericDataType(TAttrDataType dataType)
{
    switch (dataType) {
    case adtInteger:
    case adtFloat:
    case adtPrice:
    case adtQty:
    case adtAmount:
    case adtState:
    case adtMinPack: return true;
    case adtString: case adtDate: case adtNumber: case adtName: case adtPack: case adtCurrency: case adtBarcode:
    case adtManufacturer: case adtNds: case adtMeasure: case adtProductImage: case adtNew: case adtTop:
    case adtProductOptions: case adtProductDescr: case adtCategory: case adtCategoryImage: case adtProductRelated:
    case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords: case adtSeoDescription: case adtPricing:
    case adtSetGroup: break;
    }
    return false;
}

bool IsNullValue(const QVariant& value)
{
    return !value.isValid() || value.isNull();
}

bool IsTextVariant(const QVariant& value)
{
    return value.typeId() == QMetaType::QString;
}

// A value compared with the number 0: false when it cannot be compared.
bool EqualsZero(const QVariant& value, bool& comparable)
{
    comparable = true;
    switch (value.typeId()) {
    // A date is turned into its day number first, so the comparison is with day 0 of that count.
    case QMetaType::QDateTime: return DateTimeToDayNumber(value.toDateTime()) == 0;
    case QMetaType::QDate: return DateTimeToDayNumber(value.toDate().startOfDay()) == 0;
    case QMetaType::QString: {
        bool ok = false;
        // The text must be a whole number text with a decimal point, blanks around it aside: "
        // 0.00 " equals zero, while "abc" or an empty text sets `comparable` to false.
        const double d = value.toString().trimmed().toDouble(&ok);
        comparable = ok;
        return ok && d == 0;
    }
    default: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        comparable = ok;
        return ok && d == 0;
    }
    }
}

} // namespace

// ---- free routines ------------------------------------------------------------------------

QString AttrKindCaption(TAttrKind kind)
{
    switch (kind) {
    case atSystem: return QString::fromUtf16(sattrtype_sysattr);
    case atCommon: return QString::fromUtf16(sattrtype_users);
    case atGroup: return QString::fromUtf16(sattrtype_userxml);
    // No caption for this kind; GetAttrSetupCaption leaves out an empty part together with its
    // separator.
    case atSpecial: break;
    }
    return QString();
}

QString AttrDataTypeCaption(TAttrDataType dataType)
{
    const char16_t* text = nullptr;
    switch (dataType) {
    case adtString: text = sattrdatatype_string; break;
    case adtInteger: text = sattrdatatype_integer; break;
    case adtFloat: text = sattrdatatype_float; break;
    case adtDate: text = sattrdatatype_date; break;
    case adtNumber: text = sattrdatatype_number; break;
    case adtPrice: text = sattrdatatype_price; break;
    case adtName: text = sattrdatatype_name; break;
    case adtQty: text = sattrdatatype_qty; break;
    case adtAmount: text = sattrdatatype_amount; break;
    case adtState: text = sattrdatatype_state; break;
    case adtMinPack: text = sattrdatatype_minpack; break;
    case adtPack: text = sattrdatatype_pack; break;
    case adtCurrency: text = sattrdatatype_currency; break;
    case adtBarcode: text = sattrdatatype_barcode; break;
    case adtManufacturer: text = sattrdatatype_manufacturer; break;
    case adtNds: text = sattrdatatype_nds; break;
    case adtMeasure: text = sattrdatatype_measure; break;
    case adtProductImage: text = sattrdatatype_productimage; break;
    case adtNew: text = sattrdatatype_new; break;
    case adtTop: text = sattrdatatype_top; break;
    case adtProductOptions: text = sattrdatatype_productoptions; break;
    case adtProductDescr: text = sattrdatatype_productdescr; break;
    case adtCategory: text = sattrdatatype_category; break;
    case adtCategoryImage: text = sattrdatatype_categoryimage; break;
    case adtProductRelated: text = sattrdatatype_productrelated; break;
    case adtSeoUrl: text = sattrdatatype_seourl; break;
    case adtSeoTitle: text = sattrdatatype_seotitle; break;
    case adtSeoH2: text = sattrdatatype_seoh2; break;
    case adtSeoKeywords: text = sattrdatatype_seokeywords; break;
    case adtSeoDescription: text = sattrdatatype_seodescription; break;
    // These two types have no caption and return before `text` is used.
    case adtPricing: case adtSetGroup: return QString();
    }
    return QString::fromUtf16(text);
}

QString GetAttrSetupCaption(const TAttrSetupItem* item, bool withTitle, bool withKind, bool withType)
{
    QString text;
    // Puts "; " between parts but not in front of the first, also when the title is empty or not
    // asked for. Title "Colour" with kind K and type T gives "Colour; K; T".
    auto append = [&text](const QString& part) {
        if (part.isEmpty())
            return;
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += part;
    };
    if (withTitle)
        text += item->Title;
    if (withKind)
        append(AttrKindCaption(item->AttrKind));
    if (withType)
        append(AttrDataTypeCaption(item->DataType));
    return text;
}

bool IsTextDataType(TAttrDataType dataType)
{
    switch (dataType) {
    case adtString:
    case adtNumber:
    case adtName:
    case adtPack:
    case adtBarcode:
    case adtManufacturer: return true;
    case adtInteger: case adtFloat: case adtDate: case adtPrice: case adtQty: case adtAmount: case adtState:
    case adtMinPack: case adtCurrency: case adtNds: case adtMeasure: case adtProductImage: case adtNew: case adtTop:
    case adtProductOptions: case adtProductDescr: case adtCategory: case adtCategoryImage: case adtProductRelated:
    case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords: case adtSeoDescription: case adtPricing:
    case adtSetGroup: break;
    }
    // The SEO types count as text as well; that test is left to the shared routine instead of
    // repeating the types here.
    return IsSeoAttrDataType(dataType);
}

QString GetAttrExportTypeName(TAttrDataType dataType)
{
    switch (dataType) {
    case adtInteger:
    case adtState:
    case adtMinPack: return QStringLiteral("int");
    case adtFloat:
    case adtPrice:
    case adtQty:
    case adtAmount: return QStringLiteral("double");
    case adtDate: return QStringLiteral("date");
    case adtString: case adtNumber: case adtName: case adtPack: case adtCurrency: case adtBarcode: case adtManufacturer:
    case adtNds: case adtMeasure: case adtProductImage: case adtNew: case adtTop: case adtProductOptions:
    case adtProductDescr: case adtCategory: case adtCategoryImage: case adtProductRelated: case adtSeoUrl:
    case adtSeoTitle: case adtSeoH2: case adtSeoKeywords: case adtSeoDescription: case adtPricing: case adtSetGroup: break;
    }
    // Types without a number or date form are exported as text, including references such as
    // adtCurrency and adtMeasure.
    return QStringLiteral("string");
}

// The result always counts as empty in IsAttrValueEmpty for the same type: 0 for numbers and
// dates, an empty text for the others. Keep the two in step when a type is added.
QVariant GetAttrDefaultValue(TAttrDataType dataType)
{
    if (dataType == adtDate || IsNumericDataType(dataType))
        return QVariant(0);
    return QVariant(QString());
}

bool IsAttrValueEmpty(TAttrDataType dataType, const QVariant& value)
{
    if (IsNullValue(value))
        return true;
    bool comparable = true;
    if (IsNumericDataType(dataType)) {
        // An empty text does not parse as a number, so EqualsZero would call it not comparable; it
        // has to be caught before. Other spellings of zero, such as "0.00", are left to
        // EqualsZero.
        if (IsTextVariant(value) && (value.toString().isEmpty() || value.toString() == QLatin1String("0")))
            return true;
        const bool zero = EqualsZero(value, comparable);
        return comparable && zero;
    }
    if (dataType == adtDate) {
        const bool zero = EqualsZero(value, comparable);
        return comparable && zero;
    }
    // Only a text can equal the empty text; a number does not compare with it.
    return IsTextVariant(value) && value.toString().isEmpty();
}

// Column names are joined into SQL unquoted, so they must have the form of a plain identifier.
// "fcolor_1" becomes "FCOLOR_1"; "1color", "my color" and an empty name throw. Upper case also
// matters for reading back: LoadAttrSetupList compares the stored name with RDB$FIELD_NAME, where
// unquoted names stand in upper case.
QString CheckedFieldName(const QString& name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    const QString upper = name.toUpper();
    // Length is tested after the conversion, since toUpper can lengthen a text.
    if (upper.size() > 31 || !plain.match(upper).hasMatch())
        throw EDatabaseError(QString::fromUtf16(sBadFieldName).arg(name));
    return upper;
}

// ---- TAttrSetupItem -----------------------------------------------------------------------

TAttrSetupItem::TAttrSetupItem(TAttrSetupList* owner) : Owner(owner) {}

TAttrSetupItem::TAttrSetupItem(TAttrSetupList* owner, TAttrKind kind, TAttrDataType dataType, const QString& title,
                               const QString& fieldName, int imageIndex)
    : Owner(owner), DataType(dataType), FieldName(fieldName), AttrKind(kind), ImageIndex(imageIndex),
      Title(title)
{
}

TAttrSetupItem::~TAttrSetupItem() = default;

// Generates one setter per field. Setting an equal value changes nothing, so Modified tells of
// real changes; no setter turns it off again. With Marks false the field changes without asking
// for a save.
#define KV_SETTER(Name, Field, Type, Marks)                                                                  \
    void TAttrSetupItem::Name(Type value)                                                                     \
    {                                                                                                        \
        if (Field == value)                                                                                  \
            return;                                                                                          \
        Field = value;                                                                                       \
        if (Marks)                                                                                           \
            Modified = true;                                                                                 \
    }

// The last argument is true for the fields that EditedColumns writes and false for the rest. A
// field that becomes editable needs both: true here and an entry in EditedColumns and
// EditedValues.
KV_SETTER(SetID, ID, int, false)
KV_SETTER(SetTitle, Title, const QString&, true)
KV_SETTER(SetFieldName, FieldName, const QString&, false)
KV_SETTER(SetDataType, DataType, TAttrDataType, false)
KV_SETTER(SetAttrKind, AttrKind, TAttrKind, false)
KV_SETTER(SetVisible, Visible, int, true)
KV_SETTER(SetVisibleEmpty, VisibleEmpty, int, true)
KV_SETTER(SetImageIndex, ImageIndex, int, true)
KV_SETTER(SetValuesType, ValuesType, int, true)
KV_SETTER(SetSuffix, Suffix, const QString&, true)
KV_SETTER(SetDescription, Description, const QString&, true)
KV_SETTER(SetLength, Length, int, false)
KV_SETTER(SetBgColor, BgColor, TColor, true)
KV_SETTER(SetFontColor, FontColor, TColor, true)
KV_SETTER(SetValue, Value, const QVariant&, false)
KV_SETTER(SetValueText, ValueText, const QString&, false)

#undef KV_SETTER

QString TAttrSetupItem::GetViewFormat() const
{
    return ViewFormatText(FontColor, BgColor);
}

void TAttrSetupItem::SetViewFormat(const QString& text)
{
    // Both colours start as none, so one that the text does not supply replaces the old colour
    // instead of leaving it. The setters may turn Modified on, which a loader has to undo.
    TColor font = clNone, back = clNone;
    ReadViewFormat(text, font, back);
    SetFontColor(font);
    SetBgColor(back);
}

// Manufacturer, measure and currency are references, so their key is an id column with a fixed
// name, whatever FieldName says. For other types the key is the attribute's own column.
QString TAttrSetupItem::GetKeyFieldName() const
{
    switch (DataType) {
    case adtManufacturer: return QStringLiteral("FIDMANUFACTURER");
    case adtMeasure: return QStringLiteral("FIDMEASURE");
    case adtCurrency: return QStringLiteral("FIDCURRENCY");
    case adtString: case adtInteger: case adtFloat: case adtDate: case adtNumber: case adtPrice: case adtName:
    case adtQty: case adtAmount: case adtState: case adtMinPack: case adtPack: case adtBarcode: case adtNds:
    case adtProductImage: case adtNew: case adtTop: case adtProductOptions: case adtProductDescr: case adtCategory:
    case adtCategoryImage: case adtProductRelated: case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords:
    case adtSeoDescription: case adtPricing: case adtSetGroup: break;
    }
    return FieldName;
}

// Narrower than IsAttrValueEmpty: just string, integer, float and date values are looked into. For
// the remaining types a value that is not null counts as filled, so a price of 0 is empty there
// but not here.
bool TAttrSetupItem::IsValueEmpty() const
{
    if (IsNullValue(Value))
        return true;
    bool comparable = true;
    switch (DataType) {
    case adtString: return IsTextVariant(Value) && Value.toString().isEmpty();
    case adtInteger:
    case adtFloat:
    case adtDate: {
        const bool zero = EqualsZero(Value, comparable);
        return comparable && zero;
    }
    case adtNumber: case adtPrice: case adtName: case adtQty: case adtAmount: case adtState: case adtMinPack:
    case adtPack: case adtCurrency: case adtBarcode: case adtManufacturer: case adtNds: case adtMeasure:
    case adtProductImage: case adtNew: case adtTop: case adtProductOptions: case adtProductDescr: case adtCategory:
    case adtCategoryImage: case adtProductRelated: case adtSeoUrl: case adtSeoTitle: case adtSeoH2: case adtSeoKeywords:
    case adtSeoDescription: case adtPricing: case adtSetGroup: break;
    }
    return false;
}

bool TAttrSetupItem::LoadValueList(TNativeConnection* connection)
{
    // Held during the query as well, so a second thread waits and then finds the finished list
    // instead of loading it again. The lock is shared by all items.
    std::lock_guard guard(VocabularyLock());
    if (m_valueList)
        return true;
    // A null connection falls back to that of the owning list. With neither, an empty list is
    // stored and kept.
    if (!connection && Owner)
        connection = Owner->Connection;
    auto list = std::make_unique<QStringList>();
    // ValuesType 2 gives plain values and 3 gives "number=value" entries, the form
    // DecodeValueCodes searches. Other types read nothing and get an empty list.
    if (connection && (ValuesType == 2 || ValuesType == 3)) {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("select fid, fnumber, fvalue from tattrvalues where fidattr =") + QString::number(ID)
                  + QStringLiteral(" ORDER BY 2"));
        q->Open();
        while (!q->Eof()) {
            if (ValuesType == 2)
                list->append(q->FieldAsString(QStringLiteral("fvalue")));
            else
                list->append(q->FieldAsString(QStringLiteral("fnumber")) + u'='
                             + q->FieldAsString(QStringLiteral("fvalue")));
            q->Next();
        }
    }
    // Stored only after the whole read: if the query throws, m_valueList stays unset and the next
    // call tries again.
    m_valueList = std::move(list);
    return !m_valueList->isEmpty();
}

const QStringList& TAttrSetupItem::GetValueList(TNativeConnection* connection)
{
    LoadValueList(connection);
    // LoadValueList has set the pointer by now, even when there are no values. It does not replace
    // a list once stored, so the reference lasts as long as the item.
    return *m_valueList;
}

// Turns codes separated by ";" into their texts: with entries "1=Red" and "3=Blue", "1;3" gives
// "Red; Blue". This needs the "number=value" entries of ValuesType 3.
QString TAttrSetupItem::DecodeValueCodes(const QString& codes, TNativeConnection* connection)
{
    const QStringList& vocabulary = GetValueList(connection);
    auto textOf = [&vocabulary](const QString& code) {
        // The "=" belongs to the prefix so that code 1 does not match the entry "10=Green".
        const QString prefix = code + u'=';
        for (const QString& entry : vocabulary)
            if (entry.startsWith(prefix))
                return entry.mid(prefix.size());
        return QString();
    };
    QString text;
    auto append = [&](const QString& code) {
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += textOf(code);
    };
    QString code;
    for (QChar c : codes) {
        if (c == u';') {
            append(code);
            code.clear();
        } else {
            code += c;
        }
    }
    // The last code has no ";" behind it and is added here. After a closing ";" the code is empty,
    // so "1;" gives the same as "1".
    if (!code.isEmpty())
        append(code);
    return text;
}

// Copies what describes the attribute, not what belongs to one use of it: Owner, Value, ValueText
// and the loaded vocabulary stay as they are in the target. A new definition field has to be added
// here, or Clone and LoadFromAttrList lose it.
void TAttrSetupItem::CopyDefinition(const TAttrSetupItem& from)
{
    ID = from.ID;
    Title = from.Title;
    FieldName = from.FieldName;
    DataType = from.DataType;
    AttrKind = from.AttrKind;
    Visible = from.Visible;
    VisibleEmpty = from.VisibleEmpty;
    ImageIndex = from.ImageIndex;
    ValuesType = from.ValuesType;
    Suffix = from.Suffix;
    Description = from.Description;
    FontColor = from.FontColor;
    BgColor = from.BgColor;
    Length = from.Length;
    ColumnExists = from.ColumnExists;
    // The copy equals its source, so it has nothing of its own to save yet.
    Modified = false;
}

void TAttrSetupItem::InsertIntoDatabase(TNativeConnection* connection, const QString& title, TAttrDataType dataType,
                                        TAttrKind kind, const QString& fieldName)
{
    // The name reaches DDL and column lists: refused before anything is written.
    const QString givenName = fieldName.isEmpty() ? QString() : CheckedFieldName(fieldName);
    Title = title;
    AttrKind = kind;
    DataType = dataType;
    ImageIndex = dataType == adtBarcode ? 120 : dataType == adtState ? 99 : 10;
    Visible = 1;
    VisibleEmpty = kind == atCommon ? 1 : 0;

    {
        auto q = CreateNativeQuery(connection);
        // The new id is the largest one plus 1: 41 gives 42. If the table holds just negative ids,
        // say up to -5, the sum is -4 and the lower bound makes it 1.
        q->SetSQL(QStringLiteral("select max(fid) from tattrsetup"));
        q->Open();
        // New ids stay above the system attributes' negative ids.
        ID = q->Eof() ? 1 : std::max(q->GetFieldInteger(0) + 1, 1);
    }

    // The id has to be known before this point, because a derived name contains it.
    FieldName = givenName;
    if (FieldName.isEmpty()) {
        FieldName = DerivedFieldName(dataType, ID);
        if (IsSeoAttrDataType(dataType))
            ImageIndex = 80;
    }

    bool columnAdded = false;
    if (kind == atCommon) {
        // Also sets Length, so the item matches its new column without being loaded again. Types
        // without statements leave the loop idle.
        const QStringList statements = ColumnStatements(dataType, FieldName, Length);
        for (const QString& sql : statements) {
            Exec(connection, sql);
            columnAdded = true;
        }
    }
    // DeleteFromDatabase relies on this flag to decide whether there is a column to drop.
    ColumnExists = columnAdded;

    // The definition is written after the column exists. If the insert fails, the handler drops
    // the column added above, and the caller gets the insert's error.
    try {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral(
            "insert into tattrsetup (fid,fname,fpartorder,fattrtype,fdatatype,\r\n"
            "fvisible,fcomments,fvisible_empty,fimageindex,ffieldname,fprefix,fsuffix)\r\n"
            "values (:fid,:fname,:fpartorder,:fattrtype,:fdatatype,\r\n"
            ":fvisible,:fcomments,:fvisible_empty,:fimageindex,:ffieldname,:fprefix,:fsuffix)"));
        q->SetParamIntegerByName(QStringLiteral("fid"), ID);
        q->SetParamStringByName(QStringLiteral("fname"), Title);
        q->SetParamStringByName(QStringLiteral("fcomments"), Description);
        // The id doubles as the sort position. LoadAttrSetupList orders by it, so a new attribute
        // comes after those with lower positions.
        q->SetParamIntegerByName(QStringLiteral("fpartorder"), ID);
        // Kind and type are stored as the numbers these functions give, not as raw enum values;
        // loading turns them back through CheckedAttrKind and CheckedAttrDataType.
        q->SetParamIntegerByName(QStringLiteral("fattrtype"), StoredAttrKind(AttrKind));
        q->SetParamIntegerByName(QStringLiteral("fdatatype"), StoredAttrDataType(DataType));
        q->SetParamIntegerByName(QStringLiteral("fimageindex"), ImageIndex);
        q->SetParamIntegerByName(QStringLiteral("fvisible_empty"), VisibleEmpty);
        q->SetParamIntegerByName(QStringLiteral("fvisible"), Visible);
        q->SetParamStringByName(QStringLiteral("ffieldname"), FieldName);
        q->SetParamStringByName(QStringLiteral("fprefix"), QString());
        q->SetParamStringByName(QStringLiteral("fsuffix"), QString());
        q->ExecSQL();
    } catch (...) {
        // A column without its definition would be invisible and block the name for good.
        if (columnAdded) {
            // An error while dropping is swallowed, so that it does not take the place of the one
            // that explains the failure.
            try {
                Exec(connection, QStringLiteral("ALTER TABLE TPRODUCTS DROP ") + FieldName);
            } catch (...) {
            }
        }
        // Passes on the insert's error, with Modified left as it was.
        throw;
    }
    Modified = false;
}

namespace {

// The fields as the attribute editor names them.
std::vector<TGuardedColumnDef> EditedColumns()
{
    // The order is a contract with EditedValues: entry n here describes value n there. For
    // example, the third is FCOMMENTS here and Description there.
    return {
        {"FNAME", u"Наименование", TGuardKind::Text},
        {"FVISIBLE", u"Отображать в панели характеристик", TGuardKind::Integer},
        {"FCOMMENTS", u"Описание", TGuardKind::Text},
        {"FVISIBLE_EMPTY", u"Не отображать с пустым значением", TGuardKind::Integer},
        {"FIMAGEINDEX", u"Значок", TGuardKind::Integer},
        {"FSUFFIX", u"Единица измерения", TGuardKind::Text},
        {"FVIEWFORMAT", u"Цвет текста и фона", TGuardKind::Text},
        {"FATTRVALUESTYPE", u"Список значений", TGuardKind::Integer},
    };
}

} // namespace

// The values in the order of EditedColumns. Numbers are widened to qint64 for the Integer columns,
// and the two colours go out as one text.
QVariantList TAttrSetupItem::EditedValues() const
{
    return {Title, qint64(Visible), Description, qint64(VisibleEmpty), qint64(ImageIndex), Suffix, GetViewFormat(),
            qint64(ValuesType)};
}

// `read` must follow the order of EditedColumns, as a list taken from EditedValues before the edit
// does. ID selects the row; field name, type and kind are not written, because the column in
// TPRODUCTS depends on them.
void TAttrSetupItem::UpdateInDatabase(TNativeConnection* connection, const QVariantList& read)
{
    TGuardedRow row(QStringLiteral("TATTRSETUP"), QStringLiteral("FID"), EditedColumns(), ID, read);
    row.Write(connection, EditedValues());
    // Reached only if the write did not throw, so after an error the item still counts as changed.
    Modified = false;
}

// Drops the column first and the definition last. If the drop throws, the definition remains and
// the deletion can be tried again. The published list is not touched: it goes on showing the
// attribute until FreeAttrSetupList drops it.
void TAttrSetupItem::DeleteFromDatabase(TNativeConnection* connection)
{
    int length = 0;
    // ColumnStatements serves as the test for whether the type has a column of its own; nothing is
    // run here and the length is not used.
    const bool hasOwnColumn = AttrKind == atCommon && !ColumnStatements(DataType, FieldName, length).isEmpty();
    if (hasOwnColumn && ColumnExists) {
        const QString column = CheckedFieldName(FieldName);
        Exec(connection, QStringLiteral("ALTER TABLE TPRODUCTS DROP ") + column);
        // Cleared at once, so that a repeated call after a failed DELETE does not drop the column
        // a second time.
        ColumnExists = false;
        // Of the types, only adtString has its column dropped from the translation table as well.
        if (DataType == adtString) {
            try {
                Exec(connection, QStringLiteral("ALTER TABLE TPRODUCTS_LANG DROP ") + column);
            } catch (const EDatabaseError&) {
                // The translation table, or its column, need not exist.
            }
        }
    }
    Exec(connection, QStringLiteral("DELETE FROM TATTRSETUP WHERE FID = ") + QString::number(ID));
}

// ---- TAttrSetupList -----------------------------------------------------------------------

void TAttrSetupList::AddItem(TAttrSetupItem* item)
{
    // The list takes ownership of the item, so it must come from new and must not be deleted by
    // the caller. Owner leads the item to the list's connection when it loads its vocabulary.
    item->Owner = this;
    // Kept up to date here so that the question needs no search; items must therefore enter
    // through AddItem.
    if (item->DataType == adtManufacturer)
        HasManufacturer = true;
    m_items.emplace_back(item);
}

TAttrSetupItem* TAttrSetupList::FindByID(int id) const
{
    // The pointer belongs to the list. An unknown id gives null, which callers have to test, as
    // ids in stored texts can outlive their attribute.
    const int i = IndexOfID(id);
    return i < 0 ? nullptr : GetItem(i);
}

int TAttrSetupList::IndexOfID(int id) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->ID == id)
            return int(i);
    return -1;
}

TAttrSetupItem* TAttrSetupList::FindByFieldName(const QString& name) const
{
    const int i = IndexOfFieldName(name);
    return i < 0 ? nullptr : GetItem(i);
}

int TAttrSetupList::IndexOfFieldName(const QString& name) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i]->FieldName.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

bool TAttrSetupList::HasDataType(TAttrDataType dataType) const
{
    for (const auto& item : m_items)
        if (item->DataType == dataType)
            return true;
    return false;
}

bool TAttrSetupList::HasGroupAttrs() const
{
    for (const auto& item : m_items)
        if (item->AttrKind == atGroup)
            return true;
    return false;
}

// A deep copy for changes that must not reach the shared items: new items with the same
// definitions, without values or loaded vocabularies. AddItem sets the owner and HasManufacturer
// anew.
std::unique_ptr<TAttrSetupList> TAttrSetupList::Clone() const
{
    auto copy = std::make_unique<TAttrSetupList>();
    copy->Connection = Connection;
    for (const auto& item : m_items) {
        auto* c = new TAttrSetupItem(copy.get());
        c->CopyDefinition(*item);
        copy->AddItem(c);
    }
    return copy;
}

std::shared_ptr<TAttrSetupList> TAttrSetupList::DeriveWith(const std::shared_ptr<TAttrSetupList>& self,
                                                           TAttrSetupItem* added) const
{
    // Builds the successor of a published list: the items are shared, not copied, and one is
    // added. This list itself stays unchanged for the threads that are reading it. `self` must be
    // the shared pointer to this very list.
    auto next = std::make_shared<TAttrSetupList>();
    next->Connection = Connection;
    next->HasManufacturer = HasManufacturer;
    next->m_items = m_items;
    // The shared items still name the earlier list as their Owner. Holding it here keeps that
    // pointer valid for as long as the new list lives.
    next->m_base = self;
    // AddItem makes the new list the owner of this one item.
    next->AddItem(added);
    return next;
}

void TAttrSetupList::Clear()
{
    m_items.clear();
    HasManufacturer = false;
}

// Builds the attributes of one product from its stored text and adds them to what the list already
// holds. A text such as "5~t10" gives one item with the definition of attribute 5 and the value
// "10".
void TAttrSetupList::LoadFromAttrList(TNativeConnection* connection, const QString& text)
{
    TAttrListGroup group;
    group.SetText(text);
    // With nothing to add, the process-wide list is not asked for and so not loaded.
    if (group.Count() == 0)
        return;
    const TAttrSetupListPtr global = GetAttrSetupList(connection);
    for (int i = 0; i < group.Count(); ++i) {
        bool ok = false;
        const int id = group.IdAt(i).toInt(&ok);
        // A damaged id must not make the whole product uneditable.
        if (!ok)
            continue;
        const TAttrSetupItem* definition = global->FindByID(id);
        // The attribute may have been deleted since the text was stored; its value is then passed
        // over.
        if (!definition)
            continue;
        // A copy of its own, since the value belongs to this product while the definition is
        // shared by the whole process.
        auto* item = new TAttrSetupItem(this);
        item->CopyDefinition(*definition);
        // The value is a text for numeric types too. IsValueEmpty still works on it, because
        // EqualsZero parses texts: "0" for an integer counts as empty.
        item->Value = QVariant(group.ValueAt(i));
        item->ValueText = group.ValueAt(i);
        AddItem(item);
    }
}

// ---- the process-wide list ----------------------------------------------------------------

std::unique_ptr<TAttrSetupList> LoadAttrSetupList(TNativeConnection* connection)
{
    // Reads the table anew on each call and hands the list to the caller; keeping and sharing it
    // is the task of GetAttrSetupList.
    auto list = std::make_unique<TAttrSetupList>();
    list->Connection = connection;
    auto q = CreateNativeQuery(connection);
    // The outer joins keep attributes that have no column in TPRODUCTS; for them FCOLUMN is NULL.
    // The join compares names exactly, hence the upper case that CheckedFieldName enforces.
    q->SetSQL(QStringLiteral(
        "SELECT att.fname,att.fcomments,att.fprefix,att.fsuffix,"
        "att.fid,att.fguid,att.fpartorder,att.fattrtype,att.fdatatype,att.ffindview,att.fvisible,"
        "att.fvisible_empty,att.fimageindex,att.ffieldname,"
        "att.forderview,att.fviewformat,att.fattrvaluestype,att.faccessclient, F.RDB$FIELD_LENGTH, "
        "F.RDB$CHARACTER_LENGTH, R.RDB$FIELD_NAME AS FCOLUMN from  tattrsetup att "
        "left outer join RDB$RELATION_FIELDS R  on (R.RDB$FIELD_NAME = att.FFIELDNAME and R.RDB$SYSTEM_FLAG = 0 "
        "and R.RDB$RELATION_NAME = 'TPRODUCTS') "
        "left outer join  RDB$FIELDS F on (F.RDB$FIELD_NAME = R.RDB$FIELD_SOURCE and F.RDB$FIELD_TYPE=37) "
        "order by att.FPARTORDER"));
    q->Open();
    // iId below 0 means the positions are not known yet. The others have no value until the first
    // row sets them, so they are not to be used outside the loop.
    int iId = -1, iName, iField, iData, iKind, iVisible, iVisibleEmpty, iImage, iValues, iSuffix, iComments,
        iView, iLength, iColumn;
    while (!q->Eof()) {
        if (iId < 0) {
            iId = q->FieldIndex(QStringLiteral("fid"));
            iName = q->FieldIndex(QStringLiteral("fname"));
            iField = q->FieldIndex(QStringLiteral("ffieldname"));
            iData = q->FieldIndex(QStringLiteral("fdatatype"));
            iKind = q->FieldIndex(QStringLiteral("fattrtype"));
            iVisible = q->FieldIndex(QStringLiteral("fvisible"));
            iVisibleEmpty = q->FieldIndex(QStringLiteral("fvisible_empty"));
            iImage = q->FieldIndex(QStringLiteral("fimageindex"));
            iValues = q->FieldIndex(QStringLiteral("fattrvaluestype"));
            iSuffix = q->FieldIndex(QStringLiteral("fsuffix"));
            iComments = q->FieldIndex(QStringLiteral("fcomments"));
            iView = q->FieldIndex(QStringLiteral("fviewformat"));
            iLength = q->FieldIndex(QStringLiteral("RDB$CHARACTER_LENGTH"));
            iColumn = q->FieldIndex(QStringLiteral("FCOLUMN"));
        }
        // A number no type or kind has is refused before an item is made of it.
        const TAttrDataType dataType = CheckedAttrDataType(q->GetFieldInteger(iData));
        const TAttrKind kind = CheckedAttrKind(q->GetFieldInteger(iKind));
        auto* item = new TAttrSetupItem(list.get());
        // The fields are set directly, because a row just read is no edit. The view format below
        // is the exception: its colours pass through the setters.
        item->ID = q->GetFieldInteger(iId);
        item->Title = q->GetFieldString(iName);
        item->FieldName = q->GetFieldString(iField);
        item->DataType = dataType;
        item->AttrKind = kind;
        item->Visible = q->GetFieldInteger(iVisible);
        item->VisibleEmpty = q->GetFieldInteger(iVisibleEmpty);
        item->ImageIndex = q->GetFieldInteger(iImage);
        item->ValuesType = q->GetFieldInteger(iValues);
        item->Suffix = q->GetFieldString(iSuffix);
        item->Description = q->GetFieldString(iComments);
        item->SetViewFormat(q->GetFieldString(iView));
        item->Length = q->GetFieldInteger(iLength);
        // The column name comes from the database's own catalogue, so the flag tells what exists,
        // not what the definition claims.
        item->ColumnExists = !q->GetFieldString(iColumn).isEmpty();
        // Takes back the mark that SetViewFormat leaves when the row has a colour.
        item->Modified = false;
        list->AddItem(item);
        q->Next();
    }
    return list;
}

TAttrSetupListPtr GetAttrSetupList(TNativeConnection* connection)
{
    quint64 generation = 0;
    {
        std::lock_guard guard(GlobalListLock());
        // Returns a shared pointer of the caller's own, so the list stays alive for it even if it
        // is dropped from here meanwhile.
        if (GlobalList())
            return GlobalList();
        // Remembered under the same lock that showed there was no list, so a change after this
        // moment can be noticed.
        generation = GlobalListGeneration();
    }
    // Read outside the lock; when two threads load at once, the first to publish wins. A list
    // changed or freed while this one was read may be newer than it: this one then serves only
    // its caller and is not published.
    TAttrSetupListPtr loaded(LoadAttrSetupList(connection).release());
    std::lock_guard guard(GlobalListLock());
    // Another thread was quicker. Its list is returned and the one loaded here is discarded, so
    // that callers share the same items.
    if (GlobalList())
        return GlobalList();
    // For example, the load starts at generation 3 and FreeAttrSetupList raises it to 4 meanwhile:
    // the numbers differ, nothing is stored and the next call loads again.
    if (generation == GlobalListGeneration())
        GlobalList() = loaded;
    return loaded;
}

void FreeAttrSetupList()
{
    // Declared before the guard, so it is destroyed after the lock is released: if this was the
    // last holder, the items are deleted outside the lock. Others who hold the list keep it.
    TAttrSetupListPtr dropped;
    std::lock_guard guard(GlobalListLock());
    dropped.swap(GlobalList());
    // Raised even when no list was published, because a load may be running that started before
    // this call.
    ++GlobalListGeneration();
}

TAttrSetupItem* AddNewAttribute(TNativeConnection* connection, const QString& title, TAttrDataType dataType, TAttrKind kind,
                                const QString& fieldName)
{
    // Taken before the insert: a list loaded afterwards would already contain the new row, and
    // DeriveWith would add the attribute twice.
    TAttrSetupListPtr current = GetAttrSetupList(connection);
    auto item = std::make_unique<TAttrSetupItem>();
    // The database work is done before the lock is taken, so readers of the list do not wait for
    // it. If it throws, the item is freed and the published list remains as it was.
    item->InsertIntoDatabase(connection, title, dataType, kind, fieldName);
    std::lock_guard guard(GlobalListLock());
    // The published list is never changed: the next one shares its items and adds the new one,
    // so item pointers handed out earlier stay valid and equal to what look-ups answer.
    const TAttrSetupListPtr base = GlobalList() ? GlobalList() : current;
    // Ownership passes to the new list through AddItem. The pointer returned is valid while that
    // list, or one derived from it, is held.
    TAttrSetupItem* added = item.release();
    GlobalList() = base->DeriveWith(base, added);
    // A load that started earlier may lack the new attribute and must not be published.
    ++GlobalListGeneration();
    return added;
}

// ---- TNativeQueryAttrSetuplist ------------------------------------------------------------

TNativeQueryAttrSetuplist::TNativeQueryAttrSetuplist() : TNativeQuery()
{
    DefineFields();
}

TNativeQueryAttrSetuplist::TNativeQueryAttrSetuplist(TNativeConnection* connection) : TNativeQuery(connection)
{
    DefineFields();
}

TNativeQueryAttrSetuplist::~TNativeQueryAttrSetuplist() = default;

void TNativeQueryAttrSetuplist::DefineFields()
{
    // The order of these lines fixes the field indexes, from 0 for _id to 7 for description.
    // GetFieldString and GetFieldInteger use the numbers directly, so a new field belongs at the
    // end or needs changes there too.
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("_id"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("title"), fkText));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("fieldname"), fkText));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("imageindex"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("datatype"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("length"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("fieldtype"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("description"), fkText));
}

const TAttrSetupItem* TNativeQueryAttrSetuplist::Current() const
{
    // Null when no row is current: before Open, on an empty list or past the end. The field
    // getters then answer with an empty text or 0.
    if (m_position < 0 || size_t(m_position) >= m_rows.size())
        return nullptr;
    return m_rows[size_t(m_position)].get();
}

bool TNativeQueryAttrSetuplist::GetEof()
{
    // In an empty list position 0 is already the end, so a read loop does not start.
    return size_t(m_position) >= m_rows.size();
}

int TNativeQueryAttrSetuplist::GetFieldCount()
{
    return FieldDefs().Count();
}

QString TNativeQueryAttrSetuplist::GetFieldName(int index)
{
    if (index < 0 || index >= FieldDefs().Count())
        return QString();
    return FieldDefs().GetItem(index)->Name();
}

TFieldKind TNativeQueryAttrSetuplist::GetFieldKind(int index)
{
    // An index out of range is answered as a text field, which GetFieldString reads as empty.
    if (index < 0 || index >= FieldDefs().Count())
        return fkText;
    return FieldDefs().GetItem(index)->Kind();
}

void TNativeQueryAttrSetuplist::Next()
{
    TNativeQuery::Next();
    ++m_position;
}

int TNativeQueryAttrSetuplist::GetRecordCount()
{
    return int(m_rows.size());
}

QString TNativeQueryAttrSetuplist::GetFieldString(int index)
{
    const TAttrSetupItem* item = Current();
    if (!item)
        return QString();
    // Just the text fields answer here. The numbers are not converted: title is index 1, but
    // asking for index 0 as a text gives an empty one.
    switch (index) {
    case 1: return item->Title;
    case 2: return item->FieldName;
    case 7: return item->Description;
    default: return QString();
    }
}

int TNativeQueryAttrSetuplist::GetFieldInteger(int index)
{
    const TAttrSetupItem* item = Current();
    if (!item)
        return 0;
    switch (index) {
    case 0: return item->ID;
    case 3: return item->ImageIndex;
    // Type and kind go out as the stored numbers, the same as in TATTRSETUP, not as enum values.
    case 4: return StoredAttrDataType(item->DataType);
    case 5: return item->Length;
    case 6: return StoredAttrKind(item->AttrKind);
    default: return 0;
    }
}

double TNativeQueryAttrSetuplist::GetFieldFloat(int)
{
    // None of the defined fields is a floating-point number.
    return 0;
}

void TNativeQueryAttrSetuplist::Close()
{
    // Open appends its rows and does not reset the position, so Close has to come before the query
    // is opened again.
    m_rows.clear();
    m_position = 0;
    m_list.reset();
}

void TNativeQueryAttrSetuplist::Open()
{
    // Takes the process-wide list, so no query of its own is sent when that is already loaded.
    m_list = GetAttrSetupList(Connection());
    for (int i = 0; i < m_list->Count(); ++i) {
        const TAttrSetupItem* item = m_list->GetItem(i);
        const TAttrDataType t = item->DataType;
        // With m_hideCartAndSeo set, quantity, amount and the SEO types are left out, so the
        // record count can be smaller than the list's.
        if (m_hideCartAndSeo && (t == adtQty || t == adtAmount || IsSeoAttrDataType(t)))
            continue;
        // The rows are copies without an owner, so later edits to the list's items do not change
        // an open result. They carry just the fields the eight columns show; a new column needs
        // its field copied here.
        auto copy = std::make_unique<TAttrSetupItem>(nullptr, item->AttrKind, item->DataType, item->Title,
                                                     item->FieldName, item->ImageIndex);
        copy->ID = item->ID;
        copy->Description = item->Description;
        copy->Length = item->Length;
        m_rows.push_back(std::move(copy));
    }
}

} // namespace kv
