/*
 * Presents the attribute definitions as if they were a query result, from rows held in memory.
 * Open copies the definitions into m_rows and remembers which of them have a text column, then
 * measures all those columns in one statement and writes the lengths back into the rows. From then
 * on the field getters read only the row at m_position, which Next advances. The SQL side lives in
 * LongestValueLengths, which drops unusable column names before LongestValuesSQL builds the
 * statement.
 */
#include "settings/data/nativequeryattrlistsetup.h"

#include "app/tableroutines.h"
#include "app/uattrsetup.h"
#include "app/data/unativesqlfirebird.h"

namespace kv {

namespace {

// Names and the enum below run in parallel: the position of a name is its field index, from fId =
// 0 to fDataLen = 12. A new field has to be added at the same place in both.
const char* const kFields[] = {"_id",      "title",      "infotype", "descr", "imageindex",   "fieldtype", "datatype",
                               "fieldname", "textclolor", "bgcolor",  "len",   "infodatatype", "datalen"};
enum : int { fId, fTitle, fInfoType, fDescr, fImage, fKind, fDataType, fFieldName, fFont, fBg, fLen, fInfoDataType,
             fDataLen };

// Lists the text fields, so a field added later counts as integer unless it is named here. It must
// agree with the two getters' switches.
bool IsIntegerField(int index)
{
    return index != fTitle && index != fInfoType && index != fDescr && index != fFieldName && index != fInfoDataType;
}

} // namespace

// Result field i belongs to columns[i]. An empty list would give a statement that selects nothing,
// so the caller returns before getting here.
QString LongestValuesSQL(const QStringList& columns)
{
    QStringList parts;
    for (const QString& c : columns)
        parts << QStringLiteral("MAX(CHAR_LENGTH(P.") + c + QStringLiteral("))");
    return QStringLiteral("SELECT ") + parts.join(QStringLiteral(", ")) + QStringLiteral(" FROM TPRODUCTS P");
}

std::vector<int> LongestValueLengths(TNativeConnection* connection, const QStringList& columns)
{
    // Starts as zeros, so a column skipped below needs no further handling.
    std::vector<int> result(size_t(columns.size()), 0);
    const QStringList existing = TableColumnNames(connection, QStringLiteral("TPRODUCTS"));
    QStringList measured;
    // Maps a field of the statement back to the caller's index. If the second of three columns is
    // skipped, positions holds 0 and 2, and field 1 of the result goes to result[2].
    std::vector<size_t> positions;
    for (qsizetype i = 0; i < columns.size(); ++i) {
        QString name;
        try {
            // A refused name skips just this column; letting the exception out would lose the
            // lengths of all the others.
            name = CheckedFieldName(columns[i]);
        } catch (const EDatabaseError&) {
            continue;
        }
        // One unknown column would make the whole statement fail. The comparison is
        // case-sensitive, so it uses the checked name and not the one passed in.
        if (!existing.contains(name))
            continue;
        measured << name;
        positions.push_back(size_t(i));
    }
    if (measured.isEmpty())
        return result;
    // One scan of the products for every column: one sorted scan per column took twenty
    // times as long on a large catalog.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(LongestValuesSQL(measured));
    q->Open();
    if (!q->Eof())
        for (size_t i = 0; i < positions.size(); ++i)
            result[positions[i]] = q->GetFieldInteger(int(i));
    return result;
}

TNativeQueryAttrListSetup::TNativeQueryAttrListSetup(TNativeConnection* connection,
                                                     std::shared_ptr<TAttrSetupList> list)
    : TNativeQuery(connection), m_list(std::move(list))
{
    for (int i = 0; i < int(std::size(kFields)); ++i)
        FieldDefs().Add(new TNativeFieldDef(QLatin1String(kFields[i]), IsIntegerField(i) ? fkInteger : fkText));
}

TNativeQueryAttrListSetup::~TNativeQueryAttrListSetup() = default;

// The query owns the connection, while the base class is given only the plain pointer. Call this
// before Open, which reads the list and measures through Connection().
void TNativeQueryAttrListSetup::AdoptConnection(std::unique_ptr<TNativeConnection> connection)
{
    m_own = std::move(connection);
    SetConnection(m_own.get());
}

bool TNativeQueryAttrListSetup::GetEof()
{
    return m_position >= m_rows.size();
}

void TNativeQueryAttrListSetup::Next()
{
    TNativeQuery::Next();
    ++m_position;
}

int TNativeQueryAttrListSetup::GetRecordCount()
{
    return int(m_rows.size());
}

// Gives "" past the last row and before Open. Integer fields are turned to text by the default
// branch.
QString TNativeQueryAttrListSetup::GetFieldString(int index)
{
    if (GetEof())
        return QString();
    const Row& r = m_rows[m_position];
    switch (index) {
    case fTitle: return r.title;
    case fInfoType: return r.kindName;
    case fDescr: return r.description;
    case fFieldName: return r.fieldName;
    case fInfoDataType: return r.dataTypeName;
    default: return QString::number(GetFieldInteger(index));
    }
}

// The counterpart of GetFieldString: each default passes to the other method, so every field needs
// a case of its own in one of the two switches.
int TNativeQueryAttrListSetup::GetFieldInteger(int index)
{
    if (GetEof())
        return 0;
    const Row& r = m_rows[m_position];
    switch (index) {
    case fId: return r.id;
    case fImage: return r.imageIndex;
    // Kind and data type are given as their stored codes, not as the values of the enums.
    case fKind: return StoredAttrKind(r.kind);
    case fDataType: return StoredAttrDataType(r.dataType);
    case fFont: return r.fontColor;
    case fBg: return r.bgColor;
    case fLen: return r.length;
    case fDataLen: return r.dataLength;
    default: return GetFieldString(index).toInt();
    }
}

double TNativeQueryAttrListSetup::GetFieldFloat(int index)
{
    return GetFieldInteger(index);
}

void TNativeQueryAttrListSetup::Close()
{
    m_rows.clear();
    m_position = 0;
}

void TNativeQueryAttrListSetup::Open()
{
    Close();
    // The local shared pointer keeps the list alive for the whole of Open, even if the
    // process-wide list is dropped meanwhile.
    const std::shared_ptr<TAttrSetupList> list = m_list ? m_list : GetAttrSetupList(Connection());
    QStringList textColumns;
    std::vector<size_t> textRows;
    for (int i = 0; i < list->Count(); ++i) {
        const TAttrSetupItem* item = list->GetItem(i);
        if (m_only && item->ID != m_onlyID)
            continue;
        Row r;
        r.id = item->ID;
        r.title = item->Title;
        r.kindName = AttrKindCaption(item->AttrKind);
        r.description = item->Description;
        r.imageIndex = item->ImageIndex;
        r.kind = item->AttrKind;
        r.dataType = item->DataType;
        r.fieldName = item->FieldName;
        r.fontColor = int(item->FontColor);
        r.bgColor = int(item->BgColor);
        r.length = item->Length;
        r.dataTypeName = AttrDataTypeCaption(item->DataType);
        // Groups and definitions without a declared length are not measured and keep dataLength 0.
        // The size of m_rows is taken before the push below, so it is the index this row is about
        // to get.
        if (item->AttrKind != atGroup && item->Length > 0) {
            textColumns << item->FieldName;
            textRows.push_back(m_rows.size());
        }
        m_rows.push_back(std::move(r));
    }
    // Measured once after the loop, not once per row. longest[i] belongs to textRows[i]: with text
    // columns in rows 1 and 3, longest[1] goes to row 3.
    const std::vector<int> longest = LongestValueLengths(Connection(), textColumns);
    for (size_t i = 0; i < textRows.size(); ++i)
        m_rows[textRows[i]].dataLength = longest[i];
}

} // namespace kv
