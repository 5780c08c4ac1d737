/*
 * Joins the attribute definitions with the links saved in an import profile into one ordered list
 * of rows, then reads sheet rows through those links. BuildAttrLinks and SaveAttrLinks use the
 * same four profile keys per row id, so a key text changed in one must change in the other.
 * TImportMapping takes the finished rows and files pointers to them by data type; the functions
 * after it combine that mapping with the cells of one sheet row to get values and to tell heading
 * and caption rows from products. TNativeQueryAttrListSetup serves the same kind of rows, built in
 * Open or preset, to callers that work with a query and its numbered fields.
 */
#include "importexport/nativequeryattrlistsetup.h"

#include "app/data/attrdatatype.h"
#include "app/config/appconst.h"
#include "plugins/api/uprofilexml.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "importexport/nativequeryspreadsheet.h"

#include <algorithm>

namespace kv::import {

namespace {

// Types listed in their own sections, or never offered (cart quantity, order amount).
bool IsCommonSectionType(TAttrDataType type)
{
    // A type named here that neither the price nor the SEO section takes gets a row only as a
    // group attribute.
    static const TAttrDataType excluded[] = {adtPrice, adtQty, adtAmount, adtState, adtCurrency, adtNds};
    return !IsSeoAttrDataType(type) && std::find(std::begin(excluded), std::end(excluded), type) == std::end(excluded);
}

// These types must also stand in the excluded list of IsCommonSectionType. Otherwise an attribute
// would be added by both sections, giving two rows with one id that share the same profile keys.
bool IsPriceSectionType(TAttrDataType type)
{
    return type == adtPrice || type == adtState || type == adtCurrency || type == adtNds;
}

class TLinkBuilder {
public:
    // The profile may be null: the rows then keep the defaults of TAttrLinkData, not linked and
    // not a key.
    TLinkBuilder(const TProfileXML* profile, bool withHeadings) : m_profile(profile), m_withHeadings(withHeadings) {}

    void Heading(const QString& title, bool always = false)
    {
        if (!m_withHeadings && !always)
            return;
        TAttrLinkData row;
        row.ID = kHeadingRowId;
        row.Title = title;
        rows.push_back(row);
    }

    // The returned reference points into the rows vector, so it holds only until the next Add or
    // Heading, which may move the elements.
    TAttrLinkData& Add(int id, const QString& title, const QString& fieldName, TAttrDataType dataType, int icon,
                       int length = 0)
    {
        TAttrLinkData row;
        row.ID = id;
        row.Title = title;
        row.FieldName = fieldName;
        row.DataType = dataType;
        row.ImageIndex = icon;
        row.Length = length;
        // A row without a field name takes nothing from the profile, just as SaveAttrLinks writes
        // nothing for it.
        if (!fieldName.isEmpty() && m_profile) {
            const QString n = QString::number(id);
            // Only the exact text "1" makes a key. The numbers below go through toInt, which gives
            // 0 for text that is no number, so a damaged column link reads as not linked.
            row.Key = m_profile->GetValue(QStringLiteral("key-field-") + n, QString()) == QStringLiteral("1") ? 1 : 0;
            row.ColIndex = m_profile->GetValue(QStringLiteral("col-field-") + n, QStringLiteral("0")).toInt();
            row.DefValue = m_profile->GetValue(QStringLiteral("col-defvalue-") + n, QString());
            row.Tag = m_profile->GetValue(QStringLiteral("col-tag-") + n, QStringLiteral("0")).toInt();
        }
        rows.push_back(row);
        return rows.back();
    }

    // A built-in row: its id is its type's stored number, which the profile's keys name.
    void Add(TAttrDataType builtIn, const QString& title, const QString& fieldName, int icon, int length = 0)
    {
        Add(StoredAttrDataType(builtIn), title, fieldName, builtIn, icon, length);
    }

    void Add(const TAttrSetupItem& item)
    {
        // The group flag is set through the reference at once, while the new row is still the last
        // one.
        Add(item.ID, item.Title, item.GetKeyFieldName(), item.DataType, item.ImageIndex, item.Length).Group =
            item.AttrKind == atGroup;
    }

    std::vector<TAttrLinkData> rows;

private:
    const TProfileXML* m_profile;
    bool m_withHeadings;
};

} // namespace

TAttrLinkSettings TAttrLinkSettings::FromAppConst()
{
    const TAppConst& c = AppConst();
    return {c.OptionProducts, c.SetProducts, c.RelatedProducts, c.RelatedModulesCount};
}

std::vector<TAttrLinkData> BuildAttrLinks(TNativeConnection* connection, const TProfileXML* profile,
                                          const TAttrLinkSettings& settings, bool withHeadings)
{
    // The list can be null; the built-in rows and headings are still made then, and the passes
    // over the attributes add nothing.
    const TAttrSetupListPtr list = GetAttrSetupList(connection);
    // Each section walks the whole list again and takes what its test accepts, so attributes keep
    // the list's order within their section.
    const auto each = [&](auto&& wanted, auto&& add) {
        for (int i = 0; list && i < list->Count(); ++i)
            if (wanted(*list->GetItem(i)))
                add(*list->GetItem(i));
    };
    TLinkBuilder b(profile, withHeadings);
    const auto add = [&](const TAttrSetupItem& item) { b.Add(item); };

    b.Heading(QStringLiteral("Общие характеристики"));
    b.Add(slCategory, QStringLiteral("Раздела каталога"), QStringLiteral("FIDCATEGORY1"), 0);
    b.Add(slCategoryImage, QStringLiteral("Изображение раздела каталога"), QStringLiteral("IDCATEGORY1IMAGE"), 33);
    each([](const TAttrSetupItem& i) { return i.AttrKind != atGroup && IsCommonSectionType(i.DataType); }, add);
    b.Add(adtNew, QStringLiteral("Новинка"), QStringLiteral("FNEW"), 3);
    b.Add(adtTop, QStringLiteral("Хит"), QStringLiteral("FTOP"), 19);
    b.Add(adtProductImage, QStringLiteral("Изображение товара"), QStringLiteral("FPICTURE"), 33);
    b.Add(adtProductDescr, QStringLiteral("Описание товара"), QStringLiteral("FANNOTATION"), 34);
    if (settings.Options)
        b.Add(slOptions, QStringLiteral("Опции товара"), QStringLiteral("FOPTION"), 31);
    if (settings.Sets)
        b.Add(adtSetGroup, QStringLiteral("Комплект товара"), QStringLiteral("FIDSETGROUP"), 7, 200);
    // Every kind has the same data type, so the id alone keeps their profile keys apart: kind 1
    // gets -27, kind 2 gets -28. The id is an int, which picks the overload that takes id and type
    // separately.
    if (settings.Related)
        for (int k = 1; k <= settings.RelatedCount; ++k)
            b.Add(kRelatedIdBase - k, QStringLiteral("Сопутствующие товары %1").arg(k), QStringLiteral("RelatedPRODUCTS%1").arg(k),
                  adtProductRelated, 10);
    b.Heading(QStringLiteral("Цены и остатки"));
    each([](const TAttrSetupItem& i) { return i.AttrKind != atGroup && IsPriceSectionType(i.DataType); }, add);
    // Never linked itself, so the grid keeps it even without headings.
    b.Heading(QStringLiteral("SEO атрибуты"), true);
    each([](const TAttrSetupItem& i) { return i.AttrKind != atGroup && IsSeoAttrDataType(i.DataType); }, add);
    b.Heading(QStringLiteral("Групповые характеристики"));
    each([](const TAttrSetupItem& i) { return i.AttrKind == atGroup; }, add);

    // With no match key chosen, the last row of type adtNumber becomes the key. This also happens
    // when a profile is given but marks no key. Without such a row the list stays without a key,
    // so callers must cope with an empty Keys().
    if (std::none_of(b.rows.begin(), b.rows.end(), [](const TAttrLinkData& r) { return r.Key == 1; })) {
        const auto last = std::find_if(b.rows.rbegin(), b.rows.rend(), [](const TAttrLinkData& r) {
            return r.DataType == adtNumber && !r.IsHeading();
        });
        if (last != b.rows.rend())
            last->Key = 1;
    }
    // The vector is a member of a local object, which a plain return would copy; the move avoids
    // that.
    return std::move(b.rows);
}

void SaveAttrLinks(const std::vector<TAttrLinkData>& rows, TProfileXML& profile)
{
    for (const TAttrLinkData& row : rows) {
        // Heading rows have no field name either, so this also keeps their shared id out of the
        // profile.
        if (row.FieldName.isEmpty())
            continue;
        const QString n = QString::number(row.ID);
        // All four values are written even when they are defaults, so a link the user cleared
        // replaces the one saved before.
        profile.SetValue(QStringLiteral("key-field-") + n, row.Key == 1 ? QStringLiteral("1") : QStringLiteral("0"));
        profile.SetValue(QStringLiteral("col-field-") + n, QString::number(row.ColIndex));
        profile.SetValue(QStringLiteral("col-defvalue-") + n, row.DefValue);
        profile.SetValue(QStringLiteral("col-tag-") + n, QString::number(row.Tag));
    }
}

// ---- TImportMapping -----------------------------------------------------------------------

namespace {

// The first test is a range over the enum's numeric order, from adtCategoryImage to
// adtProductImage. Reordering the enum or putting a new type between them changes which types get
// a slot. A type that is no slot goes to the other rows, where MapDataTypeSlot does not find it.
bool IsSlotType(TAttrDataType type)
{
    static const TAttrDataType singles[] = {adtNumber, adtName,         adtMinPack, adtPack,    adtCurrency,
                                  adtBarcode,       adtManufacturer, adtNds, adtMeasure, adtSetGroup};
    return (type <= adtProductImage && type >= adtCategoryImage) || IsSeoAttrDataType(type)
           || std::find(std::begin(singles), std::end(singles), type) != std::end(singles);
}

} // namespace

// The lists and slots hold pointers to elements of m_rows, so m_rows must not grow, shrink or be
// assigned anew after this loop.
TImportMapping::TImportMapping(std::vector<TAttrLinkData> rows) : m_rows(std::move(rows))
{
    for (const TAttrLinkData& row : m_rows) {
        if (row.IsHeading())
            continue;
        const TAttrDataType type = row.DataType;
        // Price, stock and related rows are filed whether linked or not, so their readers have to
        // test Linked() themselves. The others list below takes linked rows only.
        if (type == adtPrice)
            m_prices.push_back(&row);
        else if (type == adtState)
            m_stocks.push_back(&row);
        else if (type == adtProductRelated)
            m_related.push_back(&row);
        else if (IsSlotType(type)) {
            // A later row of the same type takes over the slot even if it is not linked itself;
            // the slot then reads as not linked.
            const auto slot = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& s) { return s.first == type; });
            if (slot == m_slots.end())
                m_slots.emplace_back(type, &row);
            else
                slot->second = &row;
        } else if (row.Linked())
            m_others.push_back(&row);
    }
}

// A row that exists but is not linked is still returned, so a caller can use its title. The linked
// flag is false both for such a row and for a missing one.
const TAttrLinkData* TImportMapping::MapDataTypeSlot(TAttrDataType dataType, bool* linked) const
{
    const auto slot = std::find_if(m_slots.begin(), m_slots.end(), [&](const auto& s) { return s.first == dataType; });
    const TAttrLinkData* row = slot == m_slots.end() ? nullptr : slot->second;
    if (linked)
        *linked = row && row->Linked();
    return row;
}

std::vector<const TAttrLinkData*> TImportMapping::Keys() const
{
    // Rows come in mapping order, and a key without a column or default value is included too.
    std::vector<const TAttrLinkData*> keys;
    for (const TAttrLinkData& row : m_rows)
        if (row.Key == 1 && !row.IsHeading())
            keys.push_back(&row);
    return keys;
}

QString MappedCellValue(const QStringList& cells, const TAttrLinkData* row)
{
    if (!row)
        return QString();
    // Column links count from 1 and cells from 0: a link of 3 reads cells[2]. If the sheet row has
    // only 2 cells, the value counts as empty and the default steps in, as it does for a cell of
    // spaces.
    QString value = row->ColIndex > 0 && row->ColIndex <= cells.size() ? cells[row->ColIndex - 1].trimmed() : QString();
    return value.isEmpty() ? row->DefValue : value;
}

QString MappedSlotValue(const TImportMapping& mapping, const QStringList& cells, TAttrDataType dataType)
{
    bool linked = false;
    const TAttrLinkData* row = mapping.MapDataTypeSlot(dataType, &linked);
    // A slot linked by its default value alone gives that value for every sheet row.
    return linked ? MappedCellValue(cells, row) : QString();
}

bool LooksForHeadingRows(const TImportMapping& mapping, int categoryMode)
{
    // A default category without a column counts as linked too, and so turns the search for
    // heading rows off.
    bool categoryLinked = false;
    mapping.MapDataTypeSlot(slCategory, &categoryLinked);
    return (categoryMode == cmAuto || categoryMode == cmCategories) && !categoryLinked;
}

namespace {
// The first linked price row; nullptr when none is.
const TAttrLinkData* FirstLinkedPrice(const TImportMapping& mapping)
{
    for (const TAttrLinkData* price : mapping.Prices())
        if (price->Linked())
            return price;
    return nullptr;
}
} // namespace

bool IsHeadingRow(const TImportMapping& mapping, const QStringList& cells)
{
    // A cell the reader could not take is neither a name nor "no number": the row is a product's.
    const QString name = MappedSlotValue(mapping, cells, slName);
    if (name.isEmpty() || IsUnreadableCellText(name))
        return false;
    const TAttrLinkData* price = FirstLinkedPrice(mapping);
    // The price may be null here; MappedCellValue then gives an empty text, and the return below
    // refuses the row. A default price also stands in for an empty cell: with a default of 100 a
    // row without a price reads as 100 and is no heading.
    const QString priceCell = MappedCellValue(cells, price);
    return price && !IsUnreadableCellText(priceCell) && ReadNumberText(priceCell).kind == TNumberRead::None;
}

namespace {
// A cell that reads as a column caption: one of `captions` or the row's title, a colon, an
// asterisk or a point after it allowed.
bool IsCaption(QString text, QStringList captions, const TAttrLinkData* row)
{
    // Several marks in a row are taken off, and the trim after the loop removes a space left
    // before them: "Код :*" becomes "Код".
    while (!text.isEmpty() && (text.back() == u':' || text.back() == u'*' || text.back() == u'.'))
        text.chop(1);
    text = text.trimmed();
    if (row && !row->Title.isEmpty())
        captions << row->Title;
    // An empty cell is never a caption.
    return !text.isEmpty() && std::any_of(captions.begin(), captions.end(), [&](const QString& caption) {
        return text.compare(caption, Qt::CaseInsensitive) == 0;
    });
}
} // namespace

bool IsCaptionsRow(const TImportMapping& mapping, const QStringList& cells)
{
    const TAttrLinkData* nameRow = mapping.MapDataTypeSlot(slName);
    // When the name slot is not linked the value is empty, so no row passes as captions.
    if (!IsCaption(MappedSlotValue(mapping, cells, slName),
                   {QStringLiteral("Наименование"), QStringLiteral("Название"), QStringLiteral("Товар")}, nameRow))
        return false;
    // With a price column: its cell is a word, not a number.
    if (const TAttrLinkData* price = FirstLinkedPrice(mapping); price && !MappedCellValue(cells, price).isEmpty())
        return IsHeadingRow(mapping, cells);
    // Without one: every key cell is a caption too («Код», «Артикул»).
    const auto keys = mapping.Keys();
    // The empty check is needed because all_of is true for an empty list. A name row used as a key
    // fails the test, since its caption was already counted above and proves nothing more.
    return !keys.empty() && std::all_of(keys.begin(), keys.end(), [&](const TAttrLinkData* key) {
        return key->DataType != slName
               && IsCaption(MappedCellValue(cells, key),
                            {QStringLiteral("Код"), QStringLiteral("Артикул"), QStringLiteral("Код товара"),
                             QStringLiteral("Номер")},
                            key);
    });
}

// ---- TNativeQueryAttrListSetup ------------------------------------------------------------

TNativeQueryAttrListSetup::TNativeQueryAttrListSetup(TNativeConnection* connection) : TNativeQuery(connection) {}

TNativeQueryAttrListSetup::~TNativeQueryAttrListSetup() = default;

// Null before the first row, past the last one and while closed. The pointer ends with the next
// Open or Close, which replace the rows.
TAttrLinkData* TNativeQueryAttrListSetup::Current()
{
    return m_position >= 0 && size_t(m_position) < m_rows.size() ? &m_rows[size_t(m_position)] : nullptr;
}

void TNativeQueryAttrListSetup::Open()
{
    // Closing first drops the old rows and sets the position back to the first one.
    Close();
    // A preset is copied and stays set for later opens. While it is set, the connection, Profile,
    // Settings and WithHeadings play no part.
    m_rows = Preset ? *Preset : BuildAttrLinks(Connection(), Profile, Settings, WithHeadings);
    BuildFieldDefs();
}

void TNativeQueryAttrListSetup::Close()
{
    m_rows.clear();
    m_position = 0;
    TNativeQuery::Close();
}

bool TNativeQueryAttrListSetup::GetEof()
{
    return size_t(m_position) >= m_rows.size();
}

bool TNativeQueryAttrListSetup::BuildFieldDefs()
{
    if (FieldDefs().Count() > 0)
        return false;
    // The order here is the field index used by the switches in GetFieldString and
    // GetFieldInteger: "title" is 1, "defvalue" is 7. Adding or moving a field means changing the
    // cases and the limit of 9 there as well.
    static const struct {
        const char* name;
        TFieldKind kind;
    } fields[] = {{"_id", fkInteger},     {"title", fkText}, {"fieldname", fkText},
                  {"datatype", fkInteger}, {"imageindex", fkInteger}, {"key", fkInteger},
                  {"colindex", fkInteger}, {"defvalue", fkText}, {"tag", fkInteger}};
    for (const auto& f : fields)
        FieldDefs().Add(new TNativeFieldDef(QString::fromLatin1(f.name), f.kind));
    return true;
}

QString TNativeQueryAttrListSetup::GetFieldString(int index)
{
    const TAttrLinkData* row = Current();
    if (!row)
        return QString();
    switch (index) {
    case 1:
        return row->Title;
    case 2:
        return row->FieldName;
    case 7:
        return row->DefValue;
    default:
        // The remaining indexes 0, 3, 4, 5, 6 and 8 are numbers and are fetched through
        // GetFieldInteger; any index outside 0 to 8 gives an empty text.
        return index >= 0 && index < 9 ? QString::number(GetFieldInteger(index)) : QString();
    }
}

// The text fields 1, 2 and 7 read as 0 here, as does every field when there is no current row.
int TNativeQueryAttrListSetup::GetFieldInteger(int index)
{
    const TAttrLinkData* row = Current();
    if (!row)
        return 0;
    switch (index) {
    case 0:
        return row->ID;
    case 3:
        // Gives the stored number, the same form that built-in rows have as their id, and not the
        // enum's own value.
        return StoredAttrDataType(row->DataType);
    case 4:
        return row->ImageIndex;
    case 5:
        return row->Key;
    case 6:
        return row->ColIndex;
    case 8:
        return row->Tag;
    default:
        return 0;
    }
}

} // namespace kv::import
