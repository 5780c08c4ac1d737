#pragma once

// The fields of one product (a row of TPRODUCTS) that the product editor edits directly, the
// picture-list routines, the product-number check and the group attributes of a product.

#include "app/data/guardedupdate.h"
#include "app/data/shownrecords.h"
#include "grid/vtgriddataclass.h"

#include <QString>
#include <QVariantList>

namespace kv {

class TNativeConnection;

// Raised by Save for a record that did not load.
inline constexpr const char16_t* sProductNotFound = u"Товар не найден в базе данных. Изменения не сохранены.";

// The fields of the record as the editor compares them, in this order.
enum TProductField { pfNumber, pfName, pfCategory, pfNew, pfTop, pfSeoUrl, pfSeoTitle, pfSeoH1, pfSeoKeywords,
                     pfSeoDescription, pfPicture, pfCount };

class TProductDataClass : public TVTGridDataClass {
public:
    explicit TProductDataClass(TVTGrid* owner = nullptr);

    // Each setter assigns only a differing value and then sets Changed.
    void SetName(const QString& value);
    void SetNumber(const QString& value);
    void SetCategoryID(int value);
    void SetPicture(const QString& value);
    void SetSeoDescription(const QString& value);
    void SetSeoH1(const QString& value);
    void SetSeoKeywords(const QString& value);
    void SetSeoTitle(const QString& value);
    void SetSeoUrl(const QString& value);
    void SetNew(bool value);
    void SetTop(bool value);

    // Reads the product; a product whose manufacturer, currency or client group is gone still
    // loads. Clears Changed either way; Loaded() tells whether the row was found.
    void Load(TNativeConnection* connection, int id);
    // Writes the columns changed since the product was read, and a new FUPDATEDATE (also when no
    // column changed: the caller saves the product's other parts), in one
    // transaction: WriteChanges, then AcceptChanges. A record that did not load writes nothing
    // and raises EDatabaseError sProductNotFound; a column that another program changed too
    // raises EEditConflict and nothing is written.
    void Save(TNativeConnection* connection);
    // The write of Save without taking its values as stored, for a save of several parts in the
    // caller's transaction; AcceptChanges once it has committed.
    void WriteChanges(TNativeConnection* connection);
    // UpdateDate as stored now (after a save).
    void ReadUpdateDate(TNativeConnection* connection);
    // The record's values are what is stored now: Changed clears.
    void AcceptChanges();
    // Gives the product the group attributes of an attribute group that it does not have yet,
    // keeping its existing lines; false (nothing written) when the group adds nothing. The list
    // is read and written in one transaction under the row's lock; a product another program
    // deleted is refused (EEditedRecordDeleted).
    bool AddGroupAttributes(TNativeConnection* connection, int groupId);
    bool Loaded() const { return m_loaded; }
    // Takes what is stored now, field by field (MergeStored): a field not changed here shows the
    // stored value, a changed one keeps its value and, where another program moved the stored
    // one, is compared with that from now on. The merge is in the order of TProductField. False
    // (nothing taken) when the product is gone.
    bool TakeStored(TNativeConnection* connection, TStoredMerge& merge);
    // The caption of a field of the merge, as the editor and a refusal name it.
    static QString MergeCaption(int field);

    bool Changed = false;
    QString Name;
    QString Number;
    int CategoryID = 0;
    QString Picture;
    QString SeoDescription;
    QString SeoH1;
    QString SeoKeywords;
    QString SeoTitle;
    QString SeoUrl;
    bool IsNew = false;
    bool IsTop = false;
    double CreateDate = 0; // day numbers
    double UpdateDate = 0;

private:
    // The edited columns' values, in the order of the record's column table.
    QVariantList ColumnValues() const;
    void SetColumnValues(const QVariantList& values);

    bool m_loaded = false;
    TGuardedRow m_row; // ColumnValues as read or last saved
};

// One column of a product written from a list or a frame (a flag, its set kind) against the value
// the window shows, never over another program's since; the product's change time moves with it.
void WriteProductColumn(TNativeConnection* connection, int productId, const TGuardedColumnDef& column,
                        const QVariant& shown, const QVariant& value);

bool ProductNumberExists(TNativeConnection* connection, const QString& number);
// Adds or refreshes the entry of a file (digest of its contents) in a picture-list text;
// true when the text changed.
bool AddFileToPictureList(const QString& fileName, QString& listText);
// Removes the entry of the file's bare name; true (and the text rewritten) when one was removed.
bool RemoveFileFromPictureList(const QString& fileName, QString& listText);

} // namespace kv
