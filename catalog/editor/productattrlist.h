#pragma once

// What the product attribute frame lists and writes, without widgets: the rows of one product
// (prices and stock, common attributes, group attributes) read from its row, and the statements
// that write the rows back.

#include "app/data/unativesql.h"
#include "app/uattrsetup.h"

#include <QHash>

#include <memory>
#include <vector>

namespace kv {

class TNativeConnection;

// Ids of the section rows.
enum : int { kAttrSectionCommon = -100, kAttrSectionGroup = -200 };

// The title of the group attributes' section row.
QString GroupSectionTitle();

// A price attribute: shown as money (ShownMoneyText), written as the number it reads as.
bool IsMoneyAttr(const TAttrSetupItem& item);

// The pricing pseudo-attribute appended to a frame's attribute list in pricing mode.
TAttrSetupItem* NewPricingAttribute(TAttrSetupList* owner);

struct TProductAttrRow {
    int ID = 0;
    QString Title;
    QString Value;
    int ImageIndex = -1;
    TAttrDataType DataType = adtString;
    QString IDValue = QStringLiteral("0");
    TAttrKind AttrKind = atSystem;
    int FontColor = 0;
    int BgColor = 0;
    bool Section() const { return ID < -99; }
};

struct TProductAttrRows {
    bool Found = false;           // the product's row came
    QString AttrListText;         // FATTRLISTXML as loaded
    std::vector<TProductAttrRow> Rows;
};

// The SELECT that reads a product's attribute columns.
QString ProductAttrSQL(const TAttrSetupList& list, int productId, bool immediate, bool pricing);
// Reads the rows of a product on the connection (in the thread that owns it).
TProductAttrRows ReadProductAttrRows(TNativeConnection* connection, const TAttrSetupList& list, int productId,
                                     bool immediate, bool pricing);
// One row from an attribute-list line or a column value (false: the row is not shown).
bool MakeAttrRow(TNativeConnection* connection, const TAttrSetupItem& item, const QString& line, bool immediate,
                 TProductAttrRow& row);

// The rows as a record source of the grid: fields "_id", "title", "value", "imageindex",
// "datatype", "idvalue", "change", "attrkind", "textclolor", "bgcolor". It reads on a
// connection of its own, made in the loading thread, from its own attribute snapshot.
class TNativeQueryProductAttrlist : public TNativeQuery {
public:
    TNativeQueryProductAttrlist(QMap<QString, QString> params, std::shared_ptr<const TAttrSetupList> list,
                                bool immediate, bool pricing);
    ~TNativeQueryProductAttrlist() override;

    const TProductAttrRows& Result() const { return m_rows; }
    // Receives the loaded attribute-list text when Open has read the product.
    void SetAttrListOut(std::shared_ptr<QString> out) { m_attrListOut = std::move(out); }

    bool GetEof() override;
    int GetFieldCount() override;
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override;
    void Next() override;
    int GetRecordCount() override;
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void SetSQL(const QString&) override {}
    void SetParamString(int, const QString&) override {}
    void SetParamInteger(int index, qint64 value) override;
    void SetParamFloat(int, double) override {}
    void Close() override;
    void Open() override;

private:
    QMap<QString, QString> m_params;
    std::shared_ptr<const TAttrSetupList> m_list;
    bool m_immediate;
    bool m_pricing;
    int m_productId = 0;
    TProductAttrRows m_rows;
    size_t m_position = 0;
    std::shared_ptr<QString> m_attrListOut;
};

// A row as the frame holds it when saving.
struct TAttrSaveRow {
    int ID = 0;
    QString Value;
    QString IDValue;
    bool Changed = false;
};

// What a save writes.
struct TAttrSavePlan {
    QString PricingText;
    bool WritePricing = false;
    QStringList Columns;          // the columns set, in order
    QStringList ColumnCaptions;   // their attributes' titles
    QStringList ColumnValues;     // their values as text
    QList<int> ColumnKinds;       // how each is sent: fkText, fkInteger or fkFloat
    bool WriteAttrList = false;
    QString AttrListText;
    // Whether the product's row is written.
    bool WritesProduct() const { return !Columns.isEmpty() || WriteAttrList; }
};

// Plans the writing of the rows shown. Lines of the loaded attribute-list text whose ids have
// no row shown (hidden or unknown) stay as they were; the lines of shown rows are rewritten in
// place and the lines of rows added are appended.
TAttrSavePlan PlanAttrSave(const TAttrSetupList& list, const std::vector<TAttrSaveRow>& rows, bool rewriteAttrList,
                           const QString& loadedAttrList, const QList<int>& loadedGroupIds);
// The stored values a save compares with: the plan of every row as the frame read it, then as
// it last wrote them.
struct TAttrSaveRead {
    bool Known = false;
    QHash<QString, QString> Columns; // column -> value text in the plan's form
    QString PricingText;
    bool HasPricing = false;
    QString AttrListText;
    // Takes what the plan wrote as stored.
    void Take(const TAttrSavePlan& plan);
};
// What a plan of every row gives as read.
TAttrSaveRead AttrSaveRead(const TAttrSavePlan& everyRow, const QString& attrListText);

// Runs the plan for the product in one transaction: only values that differ from `read` are
// written, and none that another program changed since (EEditConflict, nothing written).
// With `moveChangeTime` the product's change time moves when anything of the product was written.
void ExecuteAttrSave(TNativeConnection* connection, int productId, const TAttrSavePlan& plan,
                     const TAttrSaveRead& read = TAttrSaveRead(), bool moveChangeTime = false);

} // namespace kv
