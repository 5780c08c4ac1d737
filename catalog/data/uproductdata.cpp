/*
 * Loads one product row into editable fields, writes the edited columns back with a check against
 * the values read, and merges in what is stored now when asked to. ProductColumns, ColumnValues
 * and SetColumnValues share one column order, and the guarded row m_row keeps the values last read
 * as the base of comparison. Load comes first, then edits through the setters, then Save; a caller
 * with its own transaction uses WriteChanges and, once that has committed, AcceptChanges. The
 * remaining functions write a single column, extend the product's attribute list, look up a
 * product number and edit picture lists held as text.
 */
#include "catalog/data/uproductdata.h"

#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/data/recordsetter.h"
#include "app/start/filesupdatepro.h"
#include "app/uattrsetup.h"

#include <QFileInfo>

namespace kv {

namespace {

// The columns the editor writes, with the fields' captions in the editor.
std::vector<TGuardedColumnDef> ProductColumns()
{
    // The position of a column here is its field index everywhere else: ColumnValues must list its
    // values in this order, and MergeCaption looks captions up by it. A column added or moved here
    // has to be added or moved there and in SetColumnValues too.
    return {
        {"FNUMBER", u"Код", TGuardKind::Text},
        {"FNAME", u"Наименование", TGuardKind::Text},
        {"FIDDIRECTORIES", u"Раздел", TGuardKind::Integer},
        {"FNEW", u"Новинка", TGuardKind::Integer},
        {"FTOP", u"Хит", TGuardKind::Integer},
        {"FSEOURL", u"SEO URL", TGuardKind::Text},
        {"FSEOTITLE", u"Заголовок", TGuardKind::Text},
        {"FSEOH2", u"H1 заголовок", TGuardKind::Text},
        {"FSEOKEYWORDS", u"Ключевые слова", TGuardKind::Text},
        {"FSEODESCRIPTION", u"Мета описание", TGuardKind::Text},
        {"FPICTURE", u"Изображение", TGuardKind::Text},
    };
}

// Shared by the editor's save and WriteProductColumn, so both move the same column.
const QString kChangeTime = QStringLiteral("FUPDATEDATE");

} // namespace

TProductDataClass::TProductDataClass(TVTGrid* owner)
    : TVTGridDataClass(owner), m_row(QStringLiteral("TPRODUCTS"), QStringLiteral("FID"), ProductColumns())
{
    // Every save changes the product (its characteristics, prices or description when none of
    // these columns): its change time moves all the same.
    m_row.SetChangeTime(kChangeTime, TAlsoSet::Always);
}

// The setters hand Changed to AssignChanged together with the field. Load and SetColumnValues
// assign the fields directly instead, so the code around them has to settle Changed itself.
void TProductDataClass::SetName(const QString& value) { AssignChanged(Name, value, Changed); }
void TProductDataClass::SetNumber(const QString& value) { AssignChanged(Number, value, Changed); }
void TProductDataClass::SetCategoryID(int value) { AssignChanged(CategoryID, value, Changed); }
void TProductDataClass::SetPicture(const QString& value) { AssignChanged(Picture, value, Changed); }
void TProductDataClass::SetSeoDescription(const QString& value) { AssignChanged(SeoDescription, value, Changed); }
void TProductDataClass::SetSeoH1(const QString& value) { AssignChanged(SeoH1, value, Changed); }
void TProductDataClass::SetSeoKeywords(const QString& value) { AssignChanged(SeoKeywords, value, Changed); }
void TProductDataClass::SetSeoTitle(const QString& value) { AssignChanged(SeoTitle, value, Changed); }
void TProductDataClass::SetSeoUrl(const QString& value) { AssignChanged(SeoUrl, value, Changed); }
void TProductDataClass::SetNew(bool value) { AssignChanged(IsNew, value, Changed); }
void TProductDataClass::SetTop(bool value) { AssignChanged(IsTop, value, Changed); }

void TProductDataClass::Load(TNativeConnection* connection, int id)
{
    // The key is set before the query runs, so it holds the requested id even when no row is
    // found. The other fields then keep their earlier values, and m_loaded tells the two cases
    // apart.
    SetID(id);
    auto q = CreateNativeQuery(connection);
    // Outer joins: a deleted manufacturer, currency or client group must not hide the product
    // (Save would then write empty fields over it).
    q->SetSQL(QStringLiteral(
        "SELECT FIRST 1 P.*, M.FNAME as FMANUFACTURER, C.FSHNAME as FCURSNAME, C.FVALUE as FCURVALUE,  "
        "D.fdirtype, D.fname as fdirname,  acg.fname as FCLIENTGROUPNAME  FROM TPRODUCTS P left outer join "
        "tmanufacturer m on  (m.fid=P.fidmanufacturer) inner join tdirectories d on  (d.fid=P.fiddirectories) "
        "left outer join TCURRENCY C on  (C.FID=P.FIDCURRENCY) left outer join tadm_clients_group acg on  "
        "(acg.fid=p.fclientgroupid) WHERE P.FID=")
              + QString::number(id));
    q->Open();
    m_loaded = !q->Eof();
    if (m_loaded) {
        Name = q->FieldAsString(QStringLiteral("FNAME"));
        Number = q->FieldAsString(QStringLiteral("FNUMBER"));
        Picture = q->FieldAsString(QStringLiteral("FPICTURE"));
        CategoryID = q->FieldAsInteger(QStringLiteral("fiddirectories"));
        SeoUrl = q->FieldAsString(QStringLiteral("FSEOURL"));
        SeoTitle = q->FieldAsString(QStringLiteral("FSEOTITLE"));
        SeoH1 = q->FieldAsString(QStringLiteral("FSEOH2"));
        SeoKeywords = q->FieldAsString(QStringLiteral("FSEOKEYWORDS"));
        SeoDescription = q->FieldAsString(QStringLiteral("FSEODESCRIPTION"));
        IsNew = q->FieldAsInteger(QStringLiteral("FNEW")) == 1;
        IsTop = q->FieldAsInteger(QStringLiteral("FTOP")) == 1;
        CreateDate = q->FieldAsFloat(QStringLiteral("FCREATEDATE"));
        UpdateDate = q->FieldAsFloat(QStringLiteral("FUPDATEDATE"));
        // The read values go through ColumnValues, in the same form as those written later: a flag
        // is 1 or 0 on both sides, so an unedited field compares equal.
        m_row.TakeRead(id, ColumnValues());
    }
    Changed = false;
}

QVariantList TProductDataClass::ColumnValues() const
{
    return {Number, Name, CategoryID, IsNew ? 1 : 0, IsTop ? 1 : 0, SeoUrl, SeoTitle, SeoH1, SeoKeywords,
            SeoDescription, Picture};
}

// The inverse of ColumnValues. A list that is too short gives empty texts, zero and false for the
// missing positions, because QList::value answers a default there.
void TProductDataClass::SetColumnValues(const QVariantList& values)
{
    Number = values.value(pfNumber).toString();
    Name = values.value(pfName).toString();
    CategoryID = values.value(pfCategory).toInt();
    IsNew = values.value(pfNew).toInt() == 1;
    IsTop = values.value(pfTop).toInt() == 1;
    SeoUrl = values.value(pfSeoUrl).toString();
    SeoTitle = values.value(pfSeoTitle).toString();
    SeoH1 = values.value(pfSeoH1).toString();
    SeoKeywords = values.value(pfSeoKeywords).toString();
    SeoDescription = values.value(pfSeoDescription).toString();
    Picture = values.value(pfPicture).toString();
}

// Rereads the row into a temporary object and merges three versions: the values read earlier, the
// user's current ones and the stored ones. When the product is gone it answers false and leaves
// the fields and `merge` untouched.
bool TProductDataClass::TakeStored(TNativeConnection* connection, TStoredMerge& merge)
{
    TProductDataClass stored;
    stored.Load(connection, int(ID));
    if (!stored.Loaded())
        return false;
    merge = MergeStored(m_row.ReadValues(), ColumnValues(), stored.ColumnValues());
    SetColumnValues(merge.shown);
    // The merged read values become the new base of comparison, so the next save is checked
    // against them and no longer against the first read.
    m_row.TakeRead(ID, merge.read);
    // Still changed only if some shown value differs from its read value; a merge that leaves no
    // difference clears the flag.
    Changed = merge.shown != merge.read;
    UpdateDate = stored.UpdateDate;
    return true;
}

// Field 1 gives "Наименование"; an index below 0 or past the last column gives an empty text.
QString TProductDataClass::MergeCaption(int field)
{
    static const std::vector<TGuardedColumnDef> columns = ProductColumns();
    return field >= 0 && field < int(columns.size()) ? columns[size_t(field)].Caption : QString();
}

// Writes inside the caller's transaction and leaves m_row and Changed alone. After its commit the
// caller must call AcceptChanges, or the next save compares against outdated values.
void TProductDataClass::WriteChanges(TNativeConnection* connection)
{
    if (!m_loaded)
        throw EDatabaseError(QString::fromUtf16(sProductNotFound));
    // Written values become the read ones only once the caller's transaction committed
    // (AcceptChanges): a refused save is compared against what was read again.
    TGuardedRow row = m_row;
    row.Write(connection, ColumnValues());
}

// `shown` is the value the user saw and takes the place of a read value, so one column can be
// written without loading the product.
void WriteProductColumn(TNativeConnection* connection, int productId, const TGuardedColumnDef& column,
                        const QVariant& shown, const QVariant& value)
{
    TGuardedRow row(QStringLiteral("TPRODUCTS"), QStringLiteral("FID"), {column}, productId, {shown});
    row.SetChangeTime(kChangeTime);
    row.Write(connection, {value});
}

void TProductDataClass::ReadUpdateDate(TNativeConnection* connection)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT FUPDATEDATE FROM TPRODUCTS WHERE FID = :FID"));
    q->SetParamIntegerByName(QStringLiteral("FID"), ID);
    q->Open();
    if (!q->Eof())
        UpdateDate = q->GetFieldFloat(0);
}

// UpdateDate is not refreshed here; ReadUpdateDate fetches the stored one.
void TProductDataClass::AcceptChanges()
{
    m_row.TakeRead(ID, ColumnValues());
    Changed = false;
}

// If the write or the commit throws, AcceptChanges is not reached: the edits still count as
// changed and the old read values remain the base.
void TProductDataClass::Save(TNativeConnection* connection)
{
    TNativeTransaction scope(connection);
    WriteChanges(connection);
    scope.Commit();
    AcceptChanges();
}

// Appends the group's attributes of type 2 that the product does not list yet, each with the
// default value of its data type. Answers true only when the list was written.
bool TProductDataClass::AddGroupAttributes(TNativeConnection* connection, int groupId)
{
    if (groupId == 0)
        return false;
    // Read and written in one transaction under the row's lock: a list another program writes
    // meanwhile waits for this one, or this one for it, and neither loses the other's lines.
    TNativeTransaction scope(connection);
    QString current;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("SELECT FATTRLISTXML FROM TPRODUCTS WHERE FID = :FID WITH LOCK"));
        q->SetParamIntegerByName(QStringLiteral("FID"), ID);
        q->Open();
        if (q->Eof())
            throw EEditedRecordDeleted();
        current = q->GetFieldString(0);
    }
    // Ids already listed, whatever their value: a copied product keeps its values.
    QStringList present;
    // Entries are separated by "~n", and an id from its value by "~t".
    for (const QString& line : current.split(QStringLiteral("~n"), Qt::SkipEmptyParts)) {
        QString id, value;
        SplitAtDelimiter(line, id, value, QStringLiteral("~t"));
        present << id;
    }
    QString added;
    {
        auto q = CreateNativeQuery(connection);
        q->SetSQL(QStringLiteral("SELECT a.*   from tattrsetup a  inner join tattr_to_group atg on (a.fid = "
                                 "atg.fidattr) where ((atg.fidgroup = ")
                  + QString::number(groupId) + QStringLiteral(" ) and (a.FATTRTYPE = 2)) order by a.FPARTORDER"));
        q->Open();
        while (!q->Eof()) {
            const QString id = q->FieldAsString(QStringLiteral("fid"));
            if (!present.contains(id)) {
                // Remembering the id keeps an attribute that the join returns twice from being
                // added twice.
                present << id;
                if (!added.isEmpty())
                    added += QStringLiteral("~n");
                added += id + QStringLiteral("~t")
                         + GetAttrDefaultValue(CheckedAttrDataType(q->FieldAsInteger(QStringLiteral("fdatatype")))).toString();
            }
            q->Next();
        }
    }
    if (added.isEmpty())
        return false;
    // With "12~tred" stored and attributes 12 and 15 in the group, only 15 is added: the text
    // becomes "12~tred~n15~t" followed by the default value of 15.
    const QString text = current.isEmpty() ? added : current + QStringLiteral("~n") + added;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE TPRODUCTS SET  FATTRLISTXML=:FATTRLISTXML WHERE (FID = :FID)"));
    q->SetParamStringByName(QStringLiteral("FATTRLISTXML"), text);
    q->SetParamIntegerByName(QStringLiteral("FID"), ID);
    q->ExecSQL();
    scope.Commit();
    return true;
}

// No key is excluded, so a product already stored under this number finds itself.
bool ProductNumberExists(TNativeConnection* connection, const QString& number)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 fnumber, fname from tproducts where fnumber=:pnumber"));
    q->SetParamStringByName(QStringLiteral("pnumber"), number);
    q->Open();
    return !q->Eof();
}

bool AddFileToPictureList(const QString& fileName, QString& listText)
{
    TFilesUpdatePro list;
    list.LoadFromText(listText);
    list.AddFile(fileName);
    const QString text = list.SaveToText();
    // The saved text decides, not the call to AddFile: when it equals the given text, the caller's
    // list counts as unchanged.
    if (text == listText)
        return false;
    listText = text;
    return true;
}

bool RemoveFileFromPictureList(const QString& fileName, QString& listText)
{
    TFilesUpdatePro list;
    list.LoadFromText(listText);
    // Only the last part of the path is looked up: "img/a.jpg" removes "a.jpg". If nothing was
    // deleted, listText stays as it was.
    if (!list.DeleteFile(QFileInfo(fileName).fileName()))
        return false;
    listText = list.SaveToText();
    return true;
}

} // namespace kv
