#include "catalog/data/umanufacturerdata.h"

#include "app/data/unativesqlfirebird.h"
#include "catalog/data/recordsetter.h"

namespace kv {

TManufacturerDataClass::TManufacturerDataClass(TVTGrid* owner) : TVTGridDataClass(owner) {}

void TManufacturerDataClass::SetName(const QString& value) { AssignChanged(Name, value, Changed); }
void TManufacturerDataClass::SetNumber(const QString& value) { AssignChanged(Number, value, Changed); }
void TManufacturerDataClass::SetSeoDescription(const QString& value) { AssignChanged(SeoDescription, value, Changed); }
void TManufacturerDataClass::SetSeoH1(const QString& value) { AssignChanged(SeoH1, value, Changed); }
void TManufacturerDataClass::SetSeoKeywords(const QString& value) { AssignChanged(SeoKeywords, value, Changed); }
void TManufacturerDataClass::SetSeoTitle(const QString& value) { AssignChanged(SeoTitle, value, Changed); }
void TManufacturerDataClass::SetSeoUrl(const QString& value) { AssignChanged(SeoUrl, value, Changed); }
void TManufacturerDataClass::SetSortOrder(int value) { AssignChanged(SortOrder, value, Changed); }

void TManufacturerDataClass::Load(TNativeConnection* connection, int id)
{
    SetID(id);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT FIRST 1 FID,FNUMBER,FNAME,FIMAGE,FORDER,FSEOURL,FSEOTITLE ,FSEOH2,FSEODESCRIPTION,"
                             "FSEOKEYWORDS FROM TMANUFACTURER WHERE FID=")
              + QString::number(id));
    q->Open();
    if (!q->Eof()) {
        Name = q->FieldAsString(QStringLiteral("FNAME"));
        Number = q->FieldAsString(QStringLiteral("FNUMBER"));
        Image = q->FieldAsString(QStringLiteral("FIMAGE"));
        SortOrder = q->FieldAsInteger(QStringLiteral("FORDER"));
        SeoUrl = q->FieldAsString(QStringLiteral("FSEOURL"));
        SeoTitle = q->FieldAsString(QStringLiteral("FSEOTITLE"));
        SeoH1 = q->FieldAsString(QStringLiteral("FSEOH2"));
        SeoDescription = q->FieldAsString(QStringLiteral("FSEODESCRIPTION"));
        SeoKeywords = q->FieldAsString(QStringLiteral("FSEOKEYWORDS"));
    }
    Changed = false;
}

void TManufacturerDataClass::Save(TNativeConnection* connection)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral(
        "update tmanufacturer set fnumber = :fnumber,  fname = :fname, fimage = :fimage, forder = :forder, "
        "fseourl = :fseourl,  fseotitle = :fseotitle,  fseoh2 = :fseoh2,  fseokeywords = :fseokeywords, "
        "fseodescription = :fseodescription where (fid = :fid)"));
    q->SetParamStringByName(QStringLiteral("fnumber"), Number);
    q->SetParamStringByName(QStringLiteral("fname"), Name);
    q->SetParamStringByName(QStringLiteral("fimage"), Image);
    q->SetParamIntegerByName(QStringLiteral("forder"), SortOrder);
    q->SetParamStringByName(QStringLiteral("fseourl"), SeoUrl);
    q->SetParamStringByName(QStringLiteral("fseotitle"), SeoTitle);
    q->SetParamStringByName(QStringLiteral("fseoh2"), SeoH1);
    q->SetParamStringByName(QStringLiteral("fseokeywords"), SeoKeywords);
    q->SetParamStringByName(QStringLiteral("fseodescription"), SeoDescription);
    q->SetParamIntegerByName(QStringLiteral("fid"), ID);
    q->ExecSQL();
    Changed = false;
}

void TManufacturerDataClass::SetImage(TNativeConnection* connection, const QString& fileName)
{
    if (fileName == Image)
        return;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("UPDATE tmanufacturer SET FIMAGE = :pIMAGE WHERE (FID = :pID)"));
    q->SetParamStringByName(QStringLiteral("pIMAGE"), fileName);
    q->SetParamIntegerByName(QStringLiteral("pID"), ID);
    q->ExecSQL();
    Image = fileName;
}

} // namespace kv
