/*
 * Serves the site attribute rows through the query interface from memory, with no SQL run.
 * SiteAttrRows copies the wanted definitions into rows, the constructor takes them over, and the
 * getters read the row at m_position, which Next, Open and Close move.
 */
#include "plugins/host/exchange/nativequeryattrlistsetup.h"
#include "app/data/attrdatatype.h"

#include "app/uattrsetup.h"

namespace kv::exchange {

namespace {

// The order is the column index: names in GetFieldName, and the field count of 7 in the class,
// must change together with it.
enum Field { fldID, fldTitle, fldInfo, fldDescr, fldImage, fldFilter, fldMulti, fldCount };

} // namespace

std::vector<TFilterAttrData> SiteAttrRows(const TAttrSetupList& list)
{
    std::vector<TFilterAttrData> rows;
    for (int i = 0; i < list.Count(); ++i) {
        const TAttrSetupItem* a = list.GetItem(i);
        // The cart quantity, the order amount and the SEO fields are no product data.
        if (a->DataType == adtQty || a->DataType == adtAmount || IsSeoAttrDataType(a->DataType))
            continue;
        // Filled by position, so the values follow the member order of TFilterAttrData; both
        // filter marks start at 0.
        rows.push_back({a->ID, a->Title, a->FieldName, a->Description, a->ImageIndex, 0, 0});
    }
    return rows;
}

TNativeQueryAttrListSetup::TNativeQueryAttrListSetup(std::vector<TFilterAttrData> rows) : m_rows(std::move(rows)) {}

QString TNativeQueryAttrListSetup::GetFieldName(int index)
{
    static const char* const names[] = {"_id",        "title",          "info",           "descr",
                                        "imageindex", "filter_checked", "filter_multival"};
    return index >= 0 && index < fldCount ? QLatin1String(names[index]) : QString();
}

TFieldKind TNativeQueryAttrListSetup::GetFieldKind(int index)
{
    return index == fldTitle || index == fldInfo || index == fldDescr ? fkText : fkInteger;
}

QString TNativeQueryAttrListSetup::GetFieldString(int index)
{
    // Past the last row, or with no rows, the answer is empty rather than a read beyond the
    // vector.
    if (GetEof())
        return {};
    const TFilterAttrData& row = m_rows[m_position];
    switch (index) {
    case fldTitle: return row.title;
    case fldInfo: return row.info;
    case fldDescr: return row.descr;
    // Integer columns become their digits: an imageindex of 3 reads as "3", and an unknown index
    // as "0".
    default: return QString::number(GetFieldInteger(index));
    }
}

int TNativeQueryAttrListSetup::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TFilterAttrData& row = m_rows[m_position];
    switch (index) {
    case fldID: return row.id;
    case fldImage: return row.imageindex;
    case fldFilter: return row.filter_checked;
    case fldMulti: return row.filter_multival;
    default: return 0;
    }
}

} // namespace kv::exchange
