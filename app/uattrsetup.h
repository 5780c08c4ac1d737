#pragma once

// Product attribute definitions (table TATTRSETUP), the process-wide list of them, and the
// attribute-list text in which group attributes keep their values.
//
// The process-wide list is handed out as a shared snapshot: loading, adding an attribute and
// forgetting the list publish or drop whole lists under a lock and never change a published
// one, so a worker thread may keep reading its snapshot while the user-interface thread adds
// attributes. Items of a snapshot are read-only; the settings page edits a Clone, writes it
// with UpdateInDatabase and then calls FreeAttrSetupList.

#include "app/data/attrdatatype.h"
#include "app/colortext.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/data/unativesql.h"

namespace kv {

class TNativeConnection;
class TAttrSetupList;

// Kind captions.
inline constexpr const char16_t* sattrtype_sysattr = u"Системное";
inline constexpr const char16_t* sattrtype_users = u"Общее";
inline constexpr const char16_t* sattrtype_userxml = u"Групповое";
inline constexpr const char16_t* sattrtype_usersspec = u"Специальное";
// Data-type captions.
inline constexpr const char16_t* sattrdatatype_string = u"Строка";
inline constexpr const char16_t* sattrdatatype_integer = u"Целое число";
inline constexpr const char16_t* sattrdatatype_float = u"Дробное число";
inline constexpr const char16_t* sattrdatatype_date = u"Дата";
inline constexpr const char16_t* sattrdatatype_number = u"Код товара";
inline constexpr const char16_t* sattrdatatype_price = u"Стоимость товара";
inline constexpr const char16_t* sattrdatatype_name = u"Наименование";
inline constexpr const char16_t* sattrdatatype_qty = u"Кол-во в корзине";
inline constexpr const char16_t* sattrdatatype_amount = u"Сумма заказа по товару";
inline constexpr const char16_t* sattrdatatype_state = u"Остаток на складе";
inline constexpr const char16_t* sattrdatatype_minpack = u"Минимальный заказ";
inline constexpr const char16_t* sattrdatatype_pack = u"Продажа упаковками";
inline constexpr const char16_t* sattrdatatype_currency = u"Валюта";
inline constexpr const char16_t* sattrdatatype_barcode = u"Штрих-код";
inline constexpr const char16_t* sattrdatatype_manufacturer = u"Производитель";
inline constexpr const char16_t* sattrdatatype_nds = u"Ставка НДС";
inline constexpr const char16_t* sattrdatatype_measure = u"Единица измерения";
inline constexpr const char16_t* sattrdatatype_productimage = u"Изображение товара";
inline constexpr const char16_t* sattrdatatype_new = u"Новинка";
inline constexpr const char16_t* sattrdatatype_top = u"Хит";
inline constexpr const char16_t* sattrdatatype_productoptions = u"Опции товара";
inline constexpr const char16_t* sattrdatatype_productdescr = u"Описание товара";
inline constexpr const char16_t* sattrdatatype_category = u"Раздела каталога";
inline constexpr const char16_t* sattrdatatype_categoryimage = u"Изображение раздела каталога";
inline constexpr const char16_t* sattrdatatype_productrelated = u"Сопутствующие товары";
inline constexpr const char16_t* sattrdatatype_seourl = u"SEO URL (SEO адрес старницы)";
inline constexpr const char16_t* sattrdatatype_seotitle = u"SEO Title (заголовок страницы)";
inline constexpr const char16_t* sattrdatatype_seoh2 = u"SEO H1 (заголовок H1)";
inline constexpr const char16_t* sattrdatatype_seokeywords = u"SEO Keywords (Ключевые слова)";
inline constexpr const char16_t* sattrdatatype_seodescription = u"SEO Description (Мета описание)";
inline constexpr const char16_t* sattrdatatype_productset = u"Комплект товара";
// Refusal of a column name that is no plain identifier.
inline constexpr const char16_t* sBadFieldName = u"Недопустимое имя поля «%1»";

class TAttrSetupItem {
public:
    explicit TAttrSetupItem(TAttrSetupList* owner = nullptr);
    TAttrSetupItem(TAttrSetupList* owner, TAttrKind kind, TAttrDataType dataType, const QString& title, const QString& fieldName,
                   int imageIndex);
    ~TAttrSetupItem();
    TAttrSetupItem(const TAttrSetupItem&) = delete;
    TAttrSetupItem& operator=(const TAttrSetupItem&) = delete;

    // Each setter assigns only a differing value; those of the columns UpdateInDatabase writes
    // also set Modified.
    void SetID(int value);
    void SetTitle(const QString& value);
    void SetFieldName(const QString& value);
    void SetDataType(TAttrDataType value);
    void SetAttrKind(TAttrKind value);
    void SetVisible(int value);
    void SetVisibleEmpty(int value);
    void SetImageIndex(int value);
    void SetValuesType(int value);
    void SetSuffix(const QString& value);
    void SetDescription(const QString& value);
    void SetLength(int value);
    void SetBgColor(TColor value);
    void SetFontColor(TColor value);
    void SetValue(const QVariant& value);
    void SetValueText(const QString& value);

    // Font colour "|" background colour, each in the colour text form.
    QString GetViewFormat() const;
    // Splits at the first "|"; an empty or unreadable part gives clNone. A text without "|"
    // is all background.
    void SetViewFormat(const QString& text);
    // The column that keys the value in SQL: FIDMANUFACTURER, FIDMEASURE, FIDCURRENCY for -13,
    // -15, -9, else FieldName.
    QString GetKeyFieldName() const;
    bool IsValueEmpty() const;

    // The value vocabulary (values type 2: value texts; 3: "code=text" entries), read once on
    // the given connection or, without one, on the owner list's. True when it has entries.
    bool LoadValueList(TNativeConnection* connection = nullptr);
    const QStringList& GetValueList(TNativeConnection* connection = nullptr);
    // The texts of ";"-separated codes joined by "; " (an unknown code gives an empty text).
    QString DecodeValueCodes(const QString& codes, TNativeConnection* connection = nullptr);

    // Creates the definition: id one above the highest (never below 1), the column name
    // given (upper-cased; refused unless a plain name of at most 31 characters) or derived
    // from the data type, and for a common attribute its TPRODUCTS column. A column added for
    // a row that then could not be inserted is dropped again.
    void InsertIntoDatabase(TNativeConnection* connection, const QString& title, TAttrDataType dataType,
                            TAttrKind kind, const QString& fieldName);
    // The values UpdateInDatabase writes, in its order: what an editor read as it opened.
    QVariantList EditedValues() const;
    // Writes the values changed since `read` (EditedValues as read), none over a value another
    // program stored since (EEditConflict), nor for an attribute it deleted (EEditedRecordDeleted).
    void UpdateInDatabase(TNativeConnection* connection, const QVariantList& read);
    // Drops the common attribute's column when it exists (and, for text, the translation
    // table's column, whose failure is ignored), then the row. The item stays in its list.
    void DeleteFromDatabase(TNativeConnection* connection);

    // Fields: read freely, change through the setters.
    TColor BgColor = clNone;
    bool Modified = false;
    TColor FontColor = clNone;
    int Length = 0; // characters of the TPRODUCTS column when it is a VARCHAR
    TAttrSetupList* Owner = nullptr;
    TAttrDataType DataType = adtString; // what the attribute holds
    QString Description;
    QString FieldName;
    TAttrKind AttrKind = atSystem;
    int ID = 0;
    int ImageIndex = -1;
    QString Suffix;
    QString Title;
    QVariant Value;
    QString ValueText;
    int ValuesType = 0;
    int Visible = 0;
    int VisibleEmpty = 0;
    bool ColumnExists = false; // TPRODUCTS has a column of FieldName

private:
    // Copies the definition (not the value, not the vocabulary).
    friend class TAttrSetupList;
    void CopyDefinition(const TAttrSetupItem& from);

    std::unique_ptr<QStringList> m_valueList;
};

// The definitions in FPARTORDER order; owns its items.
class TAttrSetupList {
public:
    TAttrSetupList() = default;
    TAttrSetupList(const TAttrSetupList&) = delete;
    TAttrSetupList& operator=(const TAttrSetupList&) = delete;

    int Count() const { return int(m_items.size()); }
    TAttrSetupItem* GetItem(int index) const { return m_items.at(size_t(index)).get(); }
    // Takes ownership.
    void AddItem(TAttrSetupItem* item);
    TAttrSetupItem* FindByID(int id) const;
    int IndexOfID(int id) const;
    // Column names compare without regard to letter case.
    TAttrSetupItem* FindByFieldName(const QString& name) const;
    int IndexOfFieldName(const QString& name) const;
    bool HasDataType(TAttrDataType dataType) const;
    bool HasGroupAttrs() const;
    // A new list with copies of the definitions (no values, no vocabularies).
    std::unique_ptr<TAttrSetupList> Clone() const;
    // Adds a copy of each defined attribute of an attribute-list text with its value. Ids that
    // are no integer, and ids without a definition, are skipped.
    void LoadFromAttrList(TNativeConnection* connection, const QString& text);
    void Clear();

    bool HasManufacturer = false;
    TNativeConnection* Connection = nullptr;

private:
    friend TAttrSetupItem* AddNewAttribute(TNativeConnection*, const QString&, TAttrDataType, TAttrKind, const QString&);
    // A list with this one's items (the same objects) and one more; it keeps this list alive,
    // so the items' Owner stays valid as long as any list holding them.
    std::shared_ptr<TAttrSetupList> DeriveWith(const std::shared_ptr<TAttrSetupList>& self,
                                               TAttrSetupItem* added) const;

    std::vector<std::shared_ptr<TAttrSetupItem>> m_items;
    std::shared_ptr<TAttrSetupList> m_base;
};

// A shared snapshot of a list. It also converts to the plain pointer for callers in the
// user-interface thread that use the list at once and keep nothing.
class TAttrSetupListPtr : public std::shared_ptr<TAttrSetupList> {
public:
    TAttrSetupListPtr() = default;
    TAttrSetupListPtr(std::shared_ptr<TAttrSetupList> list) : std::shared_ptr<TAttrSetupList>(std::move(list)) {}
    explicit TAttrSetupListPtr(TAttrSetupList* list) : std::shared_ptr<TAttrSetupList>(list) {}
    operator TAttrSetupList*() const { return get(); }
};

// A new list read from the database; the caller owns it.
std::unique_ptr<TAttrSetupList> LoadAttrSetupList(TNativeConnection* connection);
// The process-wide list, loaded on the first call (later calls ignore the argument). The
// snapshot stays valid while it is held, whatever happens to the process-wide list.
TAttrSetupListPtr GetAttrSetupList(TNativeConnection* connection);
// Forgets the process-wide list, so that the next use reloads it.
void FreeAttrSetupList();
// Creates a product attribute and publishes a list that holds it; answers the new item (an
// item of the list now published). Kind 1 also adds its TPRODUCTS column. Errors reach the
// caller and leave the list as it was.
TAttrSetupItem* AddNewAttribute(TNativeConnection* connection, const QString& title, TAttrDataType dataType,
                                TAttrKind kind, const QString& fieldName);

// "Title; kind; data type" with the parts asked for (a kind or type without caption adds nothing).
QString GetAttrSetupCaption(const TAttrSetupItem* item, bool withTitle, bool withKind, bool withType);
QString AttrKindCaption(TAttrKind kind);
QString AttrDataTypeCaption(TAttrDataType dataType);
bool IsTextDataType(TAttrDataType dataType);
// "int", "double", "date" or "string".
QString GetAttrExportTypeName(TAttrDataType dataType);
// 0 for the numeric and date types, the empty text otherwise.
QVariant GetAttrDefaultValue(TAttrDataType dataType);
bool IsAttrValueEmpty(TAttrDataType dataType, const QVariant& value);
// The name upper-cased when it is a plain column name ([A-Z][A-Z0-9_$]*, at most 31
// characters); raises EDatabaseError "Недопустимое имя поля «name»" otherwise.
QString CheckedFieldName(const QString& name);

// The definitions as a record source: columns "_id", "title", "fieldname", "imageindex",
// "datatype", "length", "fieldtype" (the kind), "description".
class TNativeQueryAttrSetuplist : public TNativeQuery {
public:
    TNativeQueryAttrSetuplist();
    explicit TNativeQueryAttrSetuplist(TNativeConnection* connection);
    ~TNativeQueryAttrSetuplist() override;

    // Leaves out the cart quantity, order amount and SEO attributes.
    void SetHideCartAndSeo(bool hide) { m_hideCartAndSeo = hide; }
    bool HideCartAndSeo() const { return m_hideCartAndSeo; }

    bool GetEof() override;
    int GetFieldCount() override;
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override;
    void Next() override;
    int GetRecordCount() override;
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override;
    void SetSQL(const QString&) override {}
    void SetParamString(int, const QString&) override {}
    void SetParamInteger(int, qint64) override {}
    void SetParamFloat(int, double) override {}
    void Close() override;
    void Open() override;

private:
    void DefineFields();
    const TAttrSetupItem* Current() const;

    std::vector<std::unique_ptr<TAttrSetupItem>> m_rows;
    int m_position = 0;
    TAttrSetupListPtr m_list;
    bool m_hideCartAndSeo = false;
};

// ---- Attribute-list text ------------------------------------------------------------------
// Lines of id, "~t" and value joined by "~n"; no escaping; a value never holds "~n".

// 1-based position of sub in text, 0 when absent.
int PosInText(const QString& sub, const QString& text);
// True when the delimiter occurs: before and after the first occurrence. Without it, before
// is empty and after is the text from the character numbered like the delimiter's length.
bool SplitAtDelimiter(const QString& text, QString& before, QString& after, const QString& delimiter);

// Id/value entries of one attribute-list text; an entry never has an empty value.
class TAttrListGroup {
public:
    void Clear();
    // Parses; a later line of an id replaces an earlier one, lines without value are dropped.
    void SetText(const QString& text);
    QString GetText() const;
    // Sets (appends, replaces, or for an empty value removes) the entry. A value holding "~n"
    // would forge a line: it is refused (EDatabaseError) and nothing changes.
    void SetValue(const QString& id, const QString& value);
    QString Value(const QString& id) const;
    int Count() const { return int(m_items.size()); }
    const QString& IdAt(int index) const { return m_items.at(size_t(index)).first; }
    const QString& ValueAt(int index) const { return m_items.at(size_t(index)).second; }

    bool Modified = false;

private:
    std::vector<std::pair<QString, QString>> m_items;
};

// The value of the attribute whose column is fieldName; the first line of its id wins.
QString AttrListGetString(TNativeConnection* connection, const QString& text, const QString& fieldName);
int AttrListGetInteger(TNativeConnection* connection, const QString& text, const QString& fieldName);
double AttrListGetFloat(TNativeConnection* connection, const QString& text, const QString& fieldName);

// A row that values are taken from by column name: answers false when it has no such column.
// Values are in the fixed forms: numbers with ".", dates "dd.mm.yyyy".
using TAttrRowValue = std::function<bool(const QString& fieldName, QString& value)>;
// Completes a text from a row: empty values of the text's lines are taken from the row, then
// every defined attribute not yet written whose column the row has and whose value is not
// empty is appended. Without a row only the non-empty lines remain. Values holding "~n" are
// dropped.
QString MergeAttrListFromRow(TNativeConnection* connection, const QString& text, const TAttrRowValue& row);
// The same from the current row of a query (nullptr: no row).
QString MergeAttrListFromRow(TNativeConnection* connection, const QString& text, TNativeQuery* query);
// A query's value in the fixed form of its kind.
QString QueryFieldFixedText(TNativeQuery* query, int index);

} // namespace kv
