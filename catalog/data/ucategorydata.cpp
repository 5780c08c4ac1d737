/*
 * Reads, edits, creates and deletes one category row. Loading fills the fields and hands the same
 * values to m_row as the baseline; saving passes the current values to m_row, which writes what
 * differs from that baseline and refuses columns changed elsewhere. The column table and the value
 * list run in parallel, so both must keep one order. Creating and deleting run in a transaction of
 * their own and announce the change after the commit.
 */
#include "catalog/data/ucategorydata.h"

#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/data/recordsetter.h"
#include "app/routines.h"

namespace kv {

namespace {

// A stored view format in the form the record gives it.
QVariant NormalViewFormat(const QVariant& stored)
{
    // Reading the text and writing it again gives the stored format the spelling GetViewFormat
    // produces, so a difference in spelling alone does not look like an edit.
    TColor font = clNone, back = clNone;
    ReadViewFormat(stored.toString(), font, back);
    return ViewFormatText(font, back);
}

// The columns the editor writes, with the fields' captions in the editor.
std::vector<TGuardedColumnDef> CategoryColumns()
{
    // The order is a contract with ColumnValues, which lists its values by position, and with the
    // two indexes below. A column added here needs its value at the same place there.
    return {
        {"FNUMBER", u"Код", TGuardKind::Text},
        {"FNAME", u"Наименование", TGuardKind::Text},
        {"FPARENT", u"Предок", TGuardKind::Integer},
        {"FDIRTYPE", u"Тип раздела", TGuardKind::Integer},
        {"FIMAGEINDEX", u"Значок", TGuardKind::Integer},
        {"FPRODVIDLIST", u"Вид таблицы каталога", TGuardKind::Integer},
        {"FESHOPVIDLIST", u"Вид витрины сайта", TGuardKind::Integer},
        {"FIDATTRGROUP", u"Группа атрибутов", TGuardKind::Integer},
        {"FVIEWFORMAT", u"Цвет текста и фона", TGuardKind::Text, &NormalViewFormat},
        {"FVISIBLE", u"Отображать в клиентском ПО", TGuardKind::Integer},
        {"FVISIBLE_ESHOP", u"Отображать в интернет магазине", TGuardKind::Integer},
        {"FSEOURL", u"SEO URL", TGuardKind::Text},
        {"FSEOTITLE", u"Заголовок", TGuardKind::Text},
        {"FSEOH2", u"H1 заголовок", TGuardKind::Text},
        {"FSEODESCRIPTION", u"Мета описание", TGuardKind::Text},
        {"FSEOKEYWORDS", u"Ключевые слова", TGuardKind::Text},
        {"FIMAGE", u"Изображение", TGuardKind::Text},
        {"FFILTERDATA", u"Отбор товаров", TGuardKind::Text},
    };
}
// Positions in the table above, counted from 0: FNUMBER is 0, FIMAGE 16 and FFILTERDATA 17. A
// column put in before them shifts both.
constexpr int kImageColumn = 16;
constexpr int kFilterColumn = 17;

} // namespace

TCategoryDataClass::TCategoryDataClass(TVTGrid* owner)
    : TVTGridDataClass(owner), m_row(QStringLiteral("TDIRECTORIES"), QStringLiteral("FID"), CategoryColumns())
{
    // The change time is kept out of the column table: it is stamped by the write, not edited.
    m_row.SetChangeTime(QStringLiteral("FUPDATEDATE"));
}

void TCategoryDataClass::SetAttrGroupID(int value) { AssignChanged(AttrGroupID, value, Changed); }
void TCategoryDataClass::SetBgColor(TColor value) { AssignChanged(BgColor, value, Changed); }
void TCategoryDataClass::SetFontColor(TColor value) { AssignChanged(FontColor, value, Changed); }
void TCategoryDataClass::SetDirType(int value) { AssignChanged(DirType, value, Changed); }
void TCategoryDataClass::SetName(const QString& value) { AssignChanged(Name, value, Changed); }
void TCategoryDataClass::SetImageIndex(int value) { AssignChanged(ImageIndex, value, Changed); }
void TCategoryDataClass::SetNumber(const QString& value) { AssignChanged(Number, value, Changed); }
void TCategoryDataClass::SetParentID(int value) { AssignChanged(ParentID, value, Changed); }
void TCategoryDataClass::SetProductCount(int value) { AssignChanged(ProductCount, value, Changed); }
void TCategoryDataClass::SetSeoDescription(const QString& value) { AssignChanged(SeoDescription, value, Changed); }
void TCategoryDataClass::SetSeoH1(const QString& value) { AssignChanged(SeoH1, value, Changed); }
void TCategoryDataClass::SetSeoKeywords(const QString& value) { AssignChanged(SeoKeywords, value, Changed); }
void TCategoryDataClass::SetSeoTitle(const QString& value) { AssignChanged(SeoTitle, value, Changed); }
void TCategoryDataClass::SetSeoUrl(const QString& value) { AssignChanged(SeoUrl, value, Changed); }
void TCategoryDataClass::SetEshopViewID(int value) { AssignChanged(EshopViewID, value, Changed); }
void TCategoryDataClass::SetProductViewID(int value) { AssignChanged(ProductViewID, value, Changed); }
void TCategoryDataClass::SetEshopVisible(bool value) { AssignChanged(EshopVisible, value, Changed); }
void TCategoryDataClass::SetVisible(bool value) { AssignChanged(Visible, value, Changed); }

void TCategoryDataClass::SetFilterChanged(bool value)
{
    FilterChanged = value;
}

void TCategoryDataClass::SetFilterData(const QString& value)
{
    if (FilterData == value)
        return;
    // AssignChanged raises one flag, but a new filter needs two: Save leaves the filter out unless
    // FilterChanged is set.
    FilterData = value;
    Changed = true;
    FilterChanged = true;
}

QString TCategoryDataClass::GetViewFormat() const
{
    return ViewFormatText(FontColor, BgColor);
}

void TCategoryDataClass::SetViewFormat(const QString& text)
{
    // The colours go through their setters, so Changed is raised when a colour differs, not when
    // the text is merely spelled differently.
    TColor font = clNone, back = clNone;
    ReadViewFormat(text, font, back);
    SetFontColor(font);
    SetBgColor(back);
}

void TCategoryDataClass::Load(TNativeConnection* connection, int id)
{
    // The id is taken before the query, so ID is the requested one even when no row is found.
    SetID(id);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT FIRST 1 * FROM TDIRECTORIES WHERE FID=") + QString::number(id));
    q->Open();
    if (!q->Eof()) {
        Name = q->FieldAsString(QStringLiteral("FNAME"));
        Number = q->FieldAsString(QStringLiteral("FNUMBER"));
        Image = q->FieldAsString(QStringLiteral("FIMAGE"));
        ParentID = q->FieldAsInteger(QStringLiteral("FPARENT"));
        DirType = q->FieldAsInteger(QStringLiteral("FDIRTYPE"));
        ImageIndex = q->FieldAsInteger(QStringLiteral("FIMAGEINDEX"));
        FilterData = q->FieldAsString(QStringLiteral("FFILTERDATA"));
        ProductViewID = q->FieldAsInteger(QStringLiteral("FPRODVIDLIST"));
        EshopViewID = q->FieldAsInteger(QStringLiteral("FESHOPVIDLIST"));
        AttrGroupID = q->FieldAsInteger(QStringLiteral("FIDATTRGROUP"));
        SetViewFormat(q->FieldAsString(QStringLiteral("FVIEWFORMAT")));
        // A stored 1 means shown; any other number reads as false.
        Visible = q->FieldAsInteger(QStringLiteral("FVISIBLE")) == 1;
        EshopVisible = q->FieldAsInteger(QStringLiteral("FVISIBLE_ESHOP")) == 1;
        SeoUrl = q->FieldAsString(QStringLiteral("FSEOURL"));
        SeoTitle = q->FieldAsString(QStringLiteral("FSEOTITLE"));
        SeoH1 = q->FieldAsString(QStringLiteral("FSEOH2"));
        SeoKeywords = q->FieldAsString(QStringLiteral("FSEOKEYWORDS"));
        SeoDescription = q->FieldAsString(QStringLiteral("FSEODESCRIPTION"));
        CreateDate = q->FieldAsFloat(QStringLiteral("FCREATEDATE"));
        UpdateDate = q->FieldAsFloat(QStringLiteral("FUPDATEDATE"));
        // The baseline is built from the fields, not from the raw query values, so that a save
        // without edits compares like with like: flags as 1 or 0, the view format in its rewritten
        // form.
        m_row.TakeRead(id, ColumnValues());
    } else {
        m_row.TakeMissing(id);
    }
    Changed = false;
    FilterChanged = false;
}

QVariantList TCategoryDataClass::ColumnValues() const
{
    // Same order as CategoryColumns. The flags go as 1 or 0 because their columns are declared
    // integer.
    return {Number, Name, ParentID, DirType, ImageIndex, ProductViewID, EshopViewID, AttrGroupID, GetViewFormat(),
            Visible ? 1 : 0, EshopVisible ? 1 : 0, SeoUrl, SeoTitle, SeoH1, SeoDescription, SeoKeywords, Image,
            FilterData};
}

void TCategoryDataClass::Save(TNativeConnection* connection)
{
    QVariantList values = ColumnValues();
    // The filter counts as read only once written: unwritten it stays as the window read it.
    if (!FilterChanged)
        values[kFilterColumn] = m_row.ReadValue(kFilterColumn);
    m_row.Write(connection, values);
    Changed = false;
    FilterChanged = false;
}

void TCategoryDataClass::Insert(TNativeConnection* connection)
{
    TNativeTransaction tx(connection);
    const int id = int(connection->GetNextValue(QStringLiteral("TDIRECTORIES")));
    // A number the user entered is kept; an empty one becomes the id padded to eight digits, 57
    // giving 00000057.
    const QString number = Number.isEmpty() ? PadLeftZeros(QString::number(id), 8) : Number;
    auto q = CreateNativeQuery(connection);
    // The colours, attribute group, SEO texts, image and filter are not part of this insert. A
    // Save that follows compares them with the row read back below and writes those that differ,
    // the filter if FilterChanged is set.
    q->SetSQL(QStringLiteral(
        "INSERT INTO TDIRECTORIES (FID,FNUMBER, FNAME,FPARENT,FDIRTYPE,FIMAGEINDEX,FBEGDATE,FVISIBLE,FVISIBLE_ESHOP,"
        "FPRODVIDLIST,FESHOPVIDLIST,FORDER)  VALUES (:pID,:pNUMBER,:pNAME,:pPARENT,:pDIRTYPE,:pIMAGEINDEX,"
        "current_date,:pVISIBLE,:pVISIBLE_ESHOP,:pPRODVIDLIST,:pESHOPVIDLIST,:pORDER)"));
    q->SetParamIntegerByName(QStringLiteral("pID"), id);
    q->SetParamStringByName(QStringLiteral("pNUMBER"), number);
    q->SetParamStringByName(QStringLiteral("pNAME"), Name);
    q->SetParamIntegerByName(QStringLiteral("pPARENT"), ParentID);
    q->SetParamIntegerByName(QStringLiteral("pDIRTYPE"), DirType);
    q->SetParamIntegerByName(QStringLiteral("pIMAGEINDEX"), ImageIndex);
    q->SetParamStringByName(QStringLiteral("pVISIBLE"), BoolToStr01(Visible));
    q->SetParamStringByName(QStringLiteral("pVISIBLE_ESHOP"), BoolToStr01(EshopVisible));
    q->SetParamIntegerByName(QStringLiteral("pPRODVIDLIST"), ProductViewID);
    q->SetParamIntegerByName(QStringLiteral("pESHOPVIDLIST"), EshopViewID);
    // The id doubles as the sort order, so with rising ids a new category comes after the earlier
    // ones.
    q->SetParamIntegerByName(QStringLiteral("pORDER"), id);
    q->ExecSQL();
    // AddToAllCatalogVariants takes the category from ID, so the new id must be set before it
    // runs. If the linking, the reading back or the commit throws, the old id returns and the
    // object does not claim a row that was never committed.
    const int previousId = ID;
    SetID(id);
    try {
        AddToAllCatalogVariants(connection);
        // What a save that follows compares with: the row as the insert made it.
        m_row.Read(connection, id);
        tx.Commit();
    } catch (...) {
        SetID(previousId);
        throw;
    }
    // Set after the commit, so a failed insert leaves the number as the user typed it.
    // FilterChanged keeps its state, because the insert did not write the filter.
    Number = number;
    Changed = false;
    // A category made is announced by its key: a tree places it under its parent.
    AnnounceRecordChange(QStringLiteral("TDIRECTORIES"), id, TRecordChange::Changed);
}

namespace {

// The ids of a category's subtree, itself included. The depth bound ends the walk in a damaged
// tree whose parents form a loop.
const QString kSubtree = QStringLiteral(
    "WITH RECURSIVE T (FID, FDEPTH) AS ("
    "SELECT FID, 0 FROM TDIRECTORIES WHERE FID = :FID UNION ALL "
    "SELECT D.FID, T.FDEPTH + 1 FROM TDIRECTORIES D JOIN T ON D.FPARENT = T.FID WHERE T.FDEPTH < 900) ");

} // namespace

// Locks the row, counts the subtree again, collects its ids, deletes it and announces the ids
// after the commit. Both refusals roll back first and return a message; a query error leaves as an
// exception.
QString TCategoryDataClass::Delete(TNativeConnection* connection, int subCategories, int products)
{
    // The whole subtree goes: categories left without parent would hide their products. Each
    // category gone is announced, so every tree that shows one lets it go.
    TNativeTransaction tx(connection);
    auto q = CreateNativeQuery(connection);
    // The category's row is held until the end, and what goes with it counted again under that
    // hold: the user said yes to what the question named, and to nothing else.
    q->SetSQL(QStringLiteral("SELECT FID FROM TDIRECTORIES WHERE FID = :FID WITH LOCK"));
    q->SetParamIntegerByName(QStringLiteral("FID"), ID);
    q->Open();
    const bool there = !q->Eof();
    q->Close();
    if (!there) {
        tx.Rollback();
        // The row is gone although this call did not delete it, so trees still showing it are told
        // as well.
        AnnounceRecordChange(QStringLiteral("TDIRECTORIES"), ID, TRecordChange::Deleted);
        return QStringLiteral("Раздел «%1» не удалён: его уже удалил другой пользователь.").arg(Name);
    }
    int nowSubCategories = 0;
    int nowProducts = 0;
    // Runs on the same connection and so inside this transaction. If the question named 3
    // sub-categories and 40 products and there are now 41 products, the delete is refused and the
    // message gives both pairs.
    CountSubtree(connection, nowSubCategories, nowProducts);
    if (nowSubCategories != subCategories || nowProducts != products) {
        tx.Rollback();
        return QStringLiteral("Раздел «%1» не удалён: другой пользователь изменил его, пока вы отвечали на вопрос "
                              "(подразделов: %2, товаров: %3; было: %4 и %5). Ничего не удалено; повторите удаление.")
            .arg(Name)
            .arg(nowSubCategories)
            .arg(nowProducts)
            .arg(subCategories)
            .arg(products);
    }
    // The ids are collected before the delete, as the walk finds nothing afterwards. DISTINCT
    // matters in a looped tree: with A under B and B under A, the walk meets A at depths 0, 2, 4
    // and so on up to the bound, yet A is to be announced once.
    q->SetSQL(kSubtree + QStringLiteral("SELECT DISTINCT FID FROM T"));
    q->SetParamIntegerByName(QStringLiteral("FID"), ID);
    q->Open();
    TJobWrites gone;
    for (; !q->Eof(); q->Next())
        gone.Deleted(QStringLiteral("TDIRECTORIES"), q->GetFieldInteger(0));
    q->Close();
    auto del = CreateNativeQuery(connection);
    del->SetSQL(QStringLiteral("DELETE FROM TDIRECTORIES WHERE FID IN (") + kSubtree + QStringLiteral("SELECT FID FROM T)"));
    del->SetParamIntegerByName(QStringLiteral("FID"), ID);
    del->ExecSQL();
    tx.Commit();
    // After the commit, so that a failed delete announces nothing.
    gone.Announce();
    return QString();
}

void TCategoryDataClass::CountSubtree(TNativeConnection* connection, int& subCategories, int& products) const
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(kSubtree + QStringLiteral("SELECT (SELECT COUNT(DISTINCT FID) FROM T), (SELECT COUNT(*) FROM TPRODUCTS "
                                        "WHERE FIDDIRECTORIES IN (SELECT FID FROM T)) FROM RDB$DATABASE"));
    q->SetParamIntegerByName(QStringLiteral("FID"), ID);
    q->Open();
    // The count includes the category itself, hence the minus one: two children and one grandchild
    // give 4 ids and the answer 3. For a category that no longer exists the count is 0, and max
    // keeps the answer from becoming -1.
    subCategories = q->Eof() ? 0 : std::max(0, q->GetFieldInteger(0) - 1);
    products = q->Eof() ? 0 : q->GetFieldInteger(1);
    q->Close();
}

void TCategoryDataClass::AddToAllCatalogVariants(TNativeConnection* connection)
{
    // Links the category, checked, to the variants that have no link to it yet, so a second call
    // adds no duplicates. ID must already be that of a stored row.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "insert into tcv_directories (fidcatalogvariant,fiddirectories,fcv_checked) select FID, :pdirid ,1 from "
        "TCATALOGVARIANT where not FID in (select fidcatalogvariant from  tcv_directories where fiddirectories = "
        ":pdirid)"));
    q->SetParamIntegerByName(QStringLiteral("pdirid"), ID);
    q->ExecSQL();
}

void TCategoryDataClass::SetImage(TNativeConnection* connection, const QString& fileName)
{
    // Checked even when the name stays (a new picture under the same name): a category another
    // program deleted is refused, not given a picture.
    const std::vector<TGuardedColumnDef> columns = CategoryColumns();
    // A guarded row of this one column, so other unsaved edits are not written along with the
    // picture. It compares with the name as read or, when no row was loaded, with the current
    // Image.
    TGuardedRow image(QStringLiteral("TDIRECTORIES"), QStringLiteral("FID"), {columns[kImageColumn]}, ID,
                      {m_row.Loaded() ? m_row.ReadValue(kImageColumn) : QVariant(Image)});
    image.Write(connection, {fileName});
    Image = fileName;
    // The main baseline follows the write. Otherwise the next Save would still compare with the
    // old name and take this write for another program's change.
    if (m_row.Loaded())
        m_row.SetReadValue(kImageColumn, fileName);
}

bool CategoryNumberExists(TNativeConnection* connection, const QString& number)
{
    // No id is excluded, so a category's own stored number is found too.
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 fnumber, fname from TDIRECTORIES where fnumber=:pnumber"));
    q->SetParamStringByName(QStringLiteral("pnumber"), number);
    q->Open();
    return !q->Eof();
}

bool CategoryExists(TNativeConnection* connection, int id)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select first 1 fid from TDIRECTORIES where fid=:pid"));
    q->SetParamIntegerByName(QStringLiteral("pid"), id);
    q->Open();
    return !q->Eof();
}

} // namespace kv
