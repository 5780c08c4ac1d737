#pragma once

// One manufacturer (a row of TMANUFACTURER) as the manufacturer card edits it.

#include "app/data/guardedupdate.h"
#include "grid/vtgriddataclass.h"

#include <QString>

namespace kv {

class TNativeConnection;

class TManufacturerDataClass : public TVTGridDataClass {
public:
    explicit TManufacturerDataClass(TVTGrid* owner = nullptr);

    // Each setter assigns only a differing value and then sets Changed.
    void SetName(const QString& value);
    void SetNumber(const QString& value);
    void SetSeoDescription(const QString& value);
    void SetSeoH1(const QString& value);
    void SetSeoKeywords(const QString& value);
    void SetSeoTitle(const QString& value);
    void SetSeoUrl(const QString& value);
    void SetSortOrder(int value);

    // Reads the row; the fields stay as they were when there is none. Clears Changed.
    void Load(TNativeConnection* connection, int id);
    // Writes the fields changed since the load or the last save, checked against another
    // program's changes (EEditConflict; EDatabaseError when the row is gone; nothing written).
    void Save(TNativeConnection* connection);
    // Writes the image file name at once, unless another program changed it since the category
    // was read (EEditConflict) or deleted the category (EEditedRecordDeleted); Changed is not
    // touched.
    void SetImage(TNativeConnection* connection, const QString& fileName);

    bool Changed = false;
    QString Image;
    QString Name;
    QString Number;
    QString SeoDescription;
    QString SeoH1;
    QString SeoKeywords;
    QString SeoTitle;
    QString SeoUrl;
    int SortOrder = 0;

private:
    QVariantList ColumnValues() const;
    TGuardedRow m_row;
    QVariant m_imageRead; // the image name as read or last written; invalid when nothing was read
};

} // namespace kv
