/*
 * Lists the columns a table view can offer, as an in-memory record source. Open walks the
 * attribute list once and appends a row for each attribute, slips the calculated columns in
 * directly after the price and amount attributes, and ends with the free field. The getters then
 * read the row at m_position until Next moves past the last one.
 */
#include "settings/data/nativequeryproductattrlist.h"

#include "app/uattrsetup.h"

namespace kv::settings {

TNativeQueryProductAttrlist::TNativeQueryProductAttrlist(TNativeConnection* connection,
                                                         std::shared_ptr<TAttrSetupList> list)
    : TNativeQuery(connection), m_list(std::move(list))
{
    // The order fixes the indices that the getters use as plain numbers: title 0, fid 1,
    // imageindex 2, fieldname 3.
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("title"), fkText));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("fid"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("imageindex"), fkInteger));
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("fieldname"), fkText));
}

TNativeQueryProductAttrlist::~TNativeQueryProductAttrlist() = default;

void TNativeQueryProductAttrlist::Next()
{
    TNativeQuery::Next();
    ++m_position;
}

QString TNativeQueryProductAttrlist::GetFieldString(int index)
{
    if (GetEof())
        return QString();
    const TNativeQueryProductAttrlistData& r = m_rows[m_position];
    switch (index) {
    case 0: return r.Title;
    case 3: return r.FieldName;
    default: return QString::number(GetFieldInteger(index));
    }
}

// Unlike the text getter, this one does not convert: title and fieldname answer 0.
int TNativeQueryProductAttrlist::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const TNativeQueryProductAttrlistData& r = m_rows[m_position];
    return index == 1 ? r.ID : index == 2 ? r.ImageIndex : 0;
}

void TNativeQueryProductAttrlist::Close()
{
    m_rows.clear();
    m_position = 0;
}

void TNativeQueryProductAttrlist::Open()
{
    Close();
    const std::shared_ptr<TAttrSetupList> list = m_list ? m_list : GetAttrSetupList(Connection());
    // The values fill the row in the order its members are declared. The last two are both int, so
    // swapping id and image would compile unnoticed.
    auto add = [this](const QString& title, const QString& field, int id, int image) {
        m_rows.push_back({title, field, id, image});
    };
    for (int i = 0; i < list->Count(); ++i) {
        const TAttrSetupItem* item = list->GetItem(i);
        add(item->Title, item->FieldName, item->ID, item->ImageIndex);
        // Calculated columns have no definition of their own, hence the id 0; field name tells
        // them apart. They borrow the attribute's image: an FPRICE attribute with image 7 gives
        // three rows in sequence, all with image 7.
        if (item->FieldName.compare(QLatin1String("FPRICE"), Qt::CaseInsensitive) == 0) {
            add(QStringLiteral("Стоимость расчитанная"), QStringLiteral("FPRICECALC"), 0, item->ImageIndex);
            add(QStringLiteral("Стоимость без скидки"), QStringLiteral("FBASEPRICE"), 0, item->ImageIndex);
        } else if (item->FieldName.compare(QLatin1String("FAMOUNT"), Qt::CaseInsensitive) == 0) {
            add(QStringLiteral("Сумма без скидки"), QStringLiteral("FAMOUNTBASECALC"), 0, item->ImageIndex);
            add(QStringLiteral("Сумма скидки"), QStringLiteral("FAMOUNTDISCCALC"), 0, item->ImageIndex);
            add(QStringLiteral("Процент скидки"), QStringLiteral("FAMOUNTDISPCALC"), 0, item->ImageIndex);
        }
    }
    // Added outside the loop, so it is the last row and is there even when the attribute list is
    // empty.
    add(QStringLiteral("Произвольное поле"), QStringLiteral("FUSERFIELD"), 0, 10);
}

} // namespace kv::settings
