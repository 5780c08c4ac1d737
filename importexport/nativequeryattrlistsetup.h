#pragma once

// The import's links from catalog attributes to columns of the source file: one TAttrLinkData
// row per attribute, built from the attribute definitions and the import profile, served as a
// record source for the mapping grid, and filed by data type for the import run.

#include "app/data/attrdatatype.h"
#include "app/data/unativesql.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace kv {

class TProfileXML;

namespace import {

// Id of the heading rows of the mapping grid.
inline constexpr int kHeadingRowId = -100;

// Data types (their stored numbers are the ids) of the import's own mapping rows that a run reads by slot.
inline constexpr TAttrDataType slName = adtName;                   // the product name
inline constexpr TAttrDataType slOptions = adtProductOptions;      // the product's options
inline constexpr TAttrDataType slCategory = adtCategory;           // the category path
inline constexpr TAttrDataType slCategoryImage = adtCategoryImage; // the category's picture
// Related-products row k (from 1) has the id kRelatedIdBase - k.
inline constexpr int kRelatedIdBase = -26;

// How a run places products in categories (profile key category-load-mode, stored as the number).
enum TCategoryMode : int {
    cmAuto = 0,       // from the category column, else from heading rows
    cmAsk = 1,        // offered by no window: no category is given
    cmToCategory = 2, // every product into the target category
    cmUpdate = 3,     // products keep theirs; new ones go to the target category
    cmCategories = 4  // category rows only: the category column or heading rows make categories
};

struct TAttrLinkData {
    int ID = 0;
    QString Title;
    QString FieldName;  // the TPRODUCTS column (group attributes keep theirs but go to the list text)
    TAttrDataType DataType = adtString;
    int ImageIndex = -1;
    int Key = 0;        // 1: a match key
    int ColIndex = 0;   // field index of the source (1 = first column), 0 = not linked
    QString DefValue;   // used when the cell is empty or no column is linked
    int Tag = 0;        // 1: fill only an empty value
    int Length = 0;     // value length limit, 0 = none
    bool Group = false; // the value goes into the attribute-list text

    bool Linked() const { return ColIndex > 0 || !DefValue.isEmpty(); }
    // True when the value may be written over the current one.
    bool MayFill(const QString& current) const { return Tag != 1 || current.isEmpty(); }
    bool FitsLength(const QString& value) const { return Length <= 0 || value.size() <= Length; }
    bool IsHeading() const { return ID == kHeadingRowId; }
};

// The settings that decide which built-in rows are offered.
struct TAttrLinkSettings {
    bool Options = false;   // product options switched on
    bool Sets = false;      // product sets switched on
    bool Related = false;   // related products switched on
    int RelatedCount = 0;   // kinds of related products
    // The values of the settings store.
    static TAttrLinkSettings FromAppConst();
};

// Builds the rows in mapping order from the attribute definitions, with the links of the
// profile's current profile (none without a profile).
std::vector<TAttrLinkData> BuildAttrLinks(TNativeConnection* connection, const TProfileXML* profile,
                                          const TAttrLinkSettings& settings, bool withHeadings);
// Writes the links of the rows with a column name into the profile's current profile.
void SaveAttrLinks(const std::vector<TAttrLinkData>& rows, TProfileXML& profile);

// The rows filed by data type for a run: single slots (the last row of the type wins), the
// price, stock and related lists, and every other linked row (common and group attributes).
class TImportMapping {
public:
    TImportMapping() = default;
    explicit TImportMapping(std::vector<TAttrLinkData> rows);

    const std::vector<TAttrLinkData>& Rows() const { return m_rows; }
    // The row filed under a single-slot data type (nullptr when none); linked tells whether it is.
    const TAttrLinkData* MapDataTypeSlot(TAttrDataType dataType, bool* linked = nullptr) const;
    const std::vector<const TAttrLinkData*>& Prices() const { return m_prices; }
    const std::vector<const TAttrLinkData*>& Stocks() const { return m_stocks; }
    const std::vector<const TAttrLinkData*>& Related() const { return m_related; }
    const std::vector<const TAttrLinkData*>& Others() const { return m_others; }
    std::vector<const TAttrLinkData*> Keys() const;

private:
    std::vector<TAttrLinkData> m_rows;
    std::vector<std::pair<TAttrDataType, const TAttrLinkData*>> m_slots;
    std::vector<const TAttrLinkData*> m_prices, m_stocks, m_related, m_others;
};

// The value a mapping row takes from a sheet row (cells[0] is field index 1): its column's cell,
// trimmed, or its default value when that is empty; empty without a row.
QString MappedCellValue(const QStringList& cells, const TAttrLinkData* row);
// The value of a single-slot data type, empty when the slot is not linked.
QString MappedSlotValue(const TImportMapping& mapping, const QStringList& cells, TAttrDataType dataType);
// Whether a run in the category mode looks for heading rows at all: the automatic modes when no
// column names the category.
bool LooksForHeadingRows(const TImportMapping& mapping, int categoryMode);
// A sheet row the run takes as a category heading: the name is filled and the first linked
// price holds no digit (an empty one included). A price whose digits are there but make no
// number for sure is a product's broken price, not a heading.
bool IsHeadingRow(const TImportMapping& mapping, const QStringList& cells);
// A row of the file's own column captions: its name cell a caption («Наименование», «Название»,
// «Товар») or the name attribute's title, and its price cell a word (a heading row) or, with no
// price in the row, every key cell a caption too («Код», «Артикул» or the key's title).
bool IsCaptionsRow(const TImportMapping& mapping, const QStringList& cells);

// The rows as a record source with the fields "_id", "title", "fieldname", "datatype",
// "imageindex", "key", "colindex", "defvalue", "tag".
class TNativeQueryAttrListSetup : public TNativeQuery {
public:
    explicit TNativeQueryAttrListSetup(TNativeConnection* connection = nullptr);
    ~TNativeQueryAttrListSetup() override;

    // Set before Open. The profile is not owned and must outlive Open.
    const TProfileXML* Profile = nullptr;
    bool WithHeadings = true;
    TAttrLinkSettings Settings = TAttrLinkSettings::FromAppConst();
    // Rows made beforehand (in the user-interface thread) served instead of building them.
    std::optional<std::vector<TAttrLinkData>> Preset;

    std::vector<TAttrLinkData>& Rows() { return m_rows; }
    TAttrLinkData* Current();

    void Open() override;
    void Close() override;
    bool GetEof() override;
    bool BuildFieldDefs() override;
    void First() override { m_position = 0; }
    void Next() override { ++m_position; }
    int GetRecordCount() override { return int(m_rows.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void SetSQL(const QString&) override {}
    void SetParamString(int, const QString&) override {}
    void SetParamInteger(int, qint64) override {}
    void SetParamFloat(int, double) override {}
    void ExecSQL() override {}

private:
    std::vector<TAttrLinkData> m_rows;
    int m_position = 0;
};

} // namespace import
} // namespace kv
