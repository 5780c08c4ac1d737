/*
 * Builds the list of exportable columns in memory and serves it through the query interface, with
 * no SQL behind it. Open rebuilds the rows from the attribute list and settings held since
 * construction, and a single position then moves over them. The getters read the row at that
 * position by field index, so their numbering has to match the order in BuildFieldDefs.
 */
#include "importexport/export/exportattrlist.h"
#include "app/data/attrdatatype.h"

namespace kv::exportcatalog {

std::vector<TExportAttrData> BuildExportAttrRows(const TAttrSetupList* attributes, const TExportSettings& settings)
{
    std::vector<TExportAttrData> rows;
    // A null list is accepted and leaves just the built-in columns.
    for (int i = 0; attributes && i < attributes->Count(); ++i) {
        const TAttrSetupItem* item = attributes->GetItem(i);
        if (item->DataType == adtQty || item->DataType == adtAmount)
            continue;
        rows.push_back({item->ID, item->ImageIndex, item->Title, item->FieldName, item->Description});
    }
    rows.push_back({-21, 3, QStringLiteral("Новинка"), QStringLiteral("FNEW"), {}});
    rows.push_back({-22, 19, QStringLiteral("Хит"), QStringLiteral("FTOP"), {}});
    rows.push_back({-20, 33, QStringLiteral("Изображение товара"), QStringLiteral("FPICTURE"), {}});
    rows.push_back({-24, 34, QStringLiteral("Описание товара"), QStringLiteral("FANNOTATION"), {}});
    if (settings.Options)
        rows.push_back({-23, 31, QStringLiteral("Опции товара"), QStringLiteral("FOPTION"), {}});
    // Ids run downward from -27, clear of the fixed ones above: a RelatedCount of 3 gives -27, -28
    // and -29 for RELATEDPRODUCTS1 to 3. A count below 1 adds nothing.
    if (settings.Related)
        for (int n = 1; n <= settings.RelatedCount; ++n)
            rows.push_back({-27 - (n - 1), 10, QStringLiteral("Сопутствующие товары %1").arg(n),
                            QStringLiteral("RELATEDPRODUCTS%1").arg(n), {}});
    return rows;
}

TNativeQueryAttrListSetup::TNativeQueryAttrListSetup(TAttrSetupListPtr attributes, TExportSettings settings)
    : m_attributes(std::move(attributes)), m_settings(settings)
{
}

TNativeQueryAttrListSetup::~TNativeQueryAttrListSetup() = default;

void TNativeQueryAttrListSetup::Open()
{
    // Drops the old rows and resets the position, so a reopened query starts at its first row.
    Close();
    m_rows = BuildExportAttrRows(m_attributes.get(), m_settings);
    BuildFieldDefs();
}

void TNativeQueryAttrListSetup::Close()
{
    m_rows.clear();
    m_position = 0;
    TNativeQuery::Close();
}

bool TNativeQueryAttrListSetup::BuildFieldDefs()
{
    // Keeps a second Open from adding the fields twice if they are still defined.
    if (FieldDefs().Count() > 0)
        return false;
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("_id"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("title"), fkText));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("info"), fkText));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("descr"), fkText));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("imageindex"), fkInteger));
    return true;
}

QString TNativeQueryAttrListSetup::GetFieldString(int index)
{
    // Past the last row, or after Close, there is no row to read and the result is empty.
    if (GetEof())
        return QString();
    const TExportAttrData& row = m_rows[size_t(m_position)];
    switch (index) {
    case 1:
        return row.Title;
    case 2:
        return row.Info;
    case 3:
        return row.Description;
    default:
        // Fields 0 and 4 come out as digits; an index outside the five fields gives the text 0.
        return QString::number(GetFieldInteger(index));
    }
}

int TNativeQueryAttrListSetup::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TExportAttrData& row = m_rows[size_t(m_position)];
    return index == 0 ? row.ID : index == 4 ? row.ImageIndex : 0;
}

} // namespace kv::exportcatalog
