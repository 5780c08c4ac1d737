/*
 * Loads one manufacturer row into public fields, tracks edits through the setters and writes back
 * only what differs from the values read. Load must come first, since it hands m_row the values
 * that Save is checked against. The image name takes its own path: SetImage writes it at once and
 * keeps a separate read value, so it does not wait for Save.
 */
#include "catalog/data/umanufacturerdata.h"

#include "app/data/unativesqlfirebird.h"
#include "catalog/data/recordsetter.h"

#include <vector>

namespace kv {

void TManufacturerDataClass::SetName(const QString& value) { AssignChanged(Name, value, Changed); }
void TManufacturerDataClass::SetNumber(const QString& value) { AssignChanged(Number, value, Changed); }
void TManufacturerDataClass::SetSeoDescription(const QString& value) { AssignChanged(SeoDescription, value, Changed); }
void TManufacturerDataClass::SetSeoH1(const QString& value) { AssignChanged(SeoH1, value, Changed); }
void TManufacturerDataClass::SetSeoKeywords(const QString& value) { AssignChanged(SeoKeywords, value, Changed); }
void TManufacturerDataClass::SetSeoTitle(const QString& value) { AssignChanged(SeoTitle, value, Changed); }
void TManufacturerDataClass::SetSeoUrl(const QString& value) { AssignChanged(SeoUrl, value, Changed); }
void TManufacturerDataClass::SetSortOrder(int value) { AssignChanged(SortOrder, value, Changed); }

namespace {

// The columns the card writes, with its fields' captions.
const std::vector<TGuardedColumnDef> kManufacturerColumns = {
    {"FNUMBER", u"Код", TGuardKind::Text},
    {"FNAME", u"Наименование", TGuardKind::Text},
    {"FORDER", u"Приоритет", TGuardKind::Integer},
    {"FSEOURL", u"SEO URL", TGuardKind::Text},
    {"FSEOTITLE", u"Заголовок", TGuardKind::Text},
    {"FSEOH2", u"H1 заголовок", TGuardKind::Text},
    {"FSEOKEYWORDS", u"Ключевые слова", TGuardKind::Text},
    {"FSEODESCRIPTION", u"Мета описание", TGuardKind::Text},
};

} // namespace

TManufacturerDataClass::TManufacturerDataClass(TVTGrid* owner)
    : TVTGridDataClass(owner), m_row(QStringLiteral("TMANUFACTURER"), QStringLiteral("FID"), kManufacturerColumns)
{
}

// Must list the values in the order of kManufacturerColumns, since they are matched by position.
// Load and Save both use it, so an untouched field gives the same value at read and at write.
QVariantList TManufacturerDataClass::ColumnValues() const
{
    return {Number, Name, qint64(SortOrder), SeoUrl, SeoTitle, SeoH1, SeoKeywords, SeoDescription};
}

void TManufacturerDataClass::Load(TNativeConnection* connection, int id)
{
    SetID(id);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("SELECT FIRST 1 FID,FNUMBER,FNAME,FIMAGE,FORDER,FSEOURL,FSEOTITLE ,FSEOH2,FSEODESCRIPTION,"
                             "FSEOKEYWORDS FROM TMANUFACTURER WHERE FID=")
              + QString::number(id));
    q->Open();
    if (!q->Eof()) {
        // Assigned directly and not through the setters, so reading does not count as an edit.
        Name = q->FieldAsString(QStringLiteral("FNAME"));
        Number = q->FieldAsString(QStringLiteral("FNUMBER"));
        Image = q->FieldAsString(QStringLiteral("FIMAGE"));
        SortOrder = q->FieldAsInteger(QStringLiteral("FORDER"));
        SeoUrl = q->FieldAsString(QStringLiteral("FSEOURL"));
        SeoTitle = q->FieldAsString(QStringLiteral("FSEOTITLE"));
        SeoH1 = q->FieldAsString(QStringLiteral("FSEOH2"));
        SeoDescription = q->FieldAsString(QStringLiteral("FSEODESCRIPTION"));
        SeoKeywords = q->FieldAsString(QStringLiteral("FSEOKEYWORDS"));
        m_row.TakeRead(id, ColumnValues());
        m_imageRead = Image;
    } else {
        // ID is already the new one here while the other fields keep their old values; the invalid
        // m_imageRead makes SetImage refuse.
        m_row.TakeMissing(id);
        m_imageRead = QVariant();
    }
    Changed = false;
}

void TManufacturerDataClass::Save(TNativeConnection* connection)
{
    // Only what the user changed, and none of it over another program's change since the read.
    m_row.Write(connection, ColumnValues());
    // Reached only when Write did not throw, so a refused save leaves Changed set.
    Changed = false;
}

void TManufacturerDataClass::SetImage(TNativeConnection* connection, const QString& fileName)
{
    // Checked even when the name stays: a manufacturer another program deleted is refused.
    if (!m_imageRead.isValid())
        throw EEditedRecordDeleted();
    // A one-column guarded row of its own, so m_row's read values and the card's unsaved edits
    // stay out of this write. Image and m_imageRead change only after it succeeded.
    TGuardedRow image(QStringLiteral("TMANUFACTURER"), QStringLiteral("FID"), {{"FIMAGE", u"Изображение", TGuardKind::Text}},
                      ID, {m_imageRead});
    image.Write(connection, {fileName});
    Image = fileName;
    m_imageRead = fileName;
}

} // namespace kv
