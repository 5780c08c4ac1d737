#pragma once

// One category of the catalog (a row of TDIRECTORIES): a grid row when the category tree
// source fills it column by column, and an editable record with typed fields for the category
// editor and the category frame.

#include "app/colortext.h"
#include "app/data/guardedupdate.h"
#include "grid/vtgriddataclass.h"

#include <QString>
#include <QVariantList>

namespace kv {

class TNativeConnection;

class TCategoryDataClass : public TVTGridDataClass {
public:
    explicit TCategoryDataClass(TVTGrid* owner = nullptr);

    // Each setter assigns only a differing value and then sets Changed.
    void SetAttrGroupID(int value);
    void SetBgColor(TColor value);
    void SetFontColor(TColor value);
    void SetDirType(int value);
    // Sets only FilterChanged.
    void SetFilterChanged(bool value);
    // Also sets FilterChanged.
    void SetFilterData(const QString& value);
    void SetName(const QString& value);
    void SetImageIndex(int value);
    void SetNumber(const QString& value);
    void SetParentID(int value);
    void SetProductCount(int value);
    void SetSeoDescription(const QString& value);
    void SetSeoH1(const QString& value);
    void SetSeoKeywords(const QString& value);
    void SetSeoTitle(const QString& value);
    void SetSeoUrl(const QString& value);
    void SetEshopViewID(int value);
    void SetProductViewID(int value);
    void SetEshopVisible(bool value);
    void SetVisible(bool value);

    // Reads the row of that id; the fields stay as they were when there is none. Clears
    // Changed and FilterChanged either way.
    void Load(TNativeConnection* connection, int id);
    // Writes the columns changed since the category was read (the filter only when
    // FilterChanged), with a new FUPDATEDATE. A column that another program changed too raises
    // EEditConflict and nothing is written; the flags then stay set.
    void Save(TNativeConnection* connection);
    // A new category with the next TDIRECTORIES id, its number (the padded id when empty),
    // sorted after its siblings and linked to every catalog variant; in one transaction.
    void Insert(TNativeConnection* connection);
    // Deletes the category with its whole subtree (and their catalog-variant links), as the user
    // was told: `subCategories` and `products` are what CountSubtree gave for the question. When
    // another program deleted the category, or changed what the delete would take, since then,
    // nothing is deleted and the refusal is answered in the user's words (empty: deleted).
    QString Delete(TNativeConnection* connection, int subCategories, int products);
    // What Delete takes along: the sub-categories at every depth and the products of the
    // category and of all of them.
    void CountSubtree(TNativeConnection* connection, int& subCategories, int& products) const;
    void AddToAllCatalogVariants(TNativeConnection* connection);
    // Writes the image file name at once, unless another program changed it since the category
    // was read (EEditConflict) or deleted the category (EEditedRecordDeleted); Changed is not
    // touched.
    void SetImage(TNativeConnection* connection, const QString& fileName);
    QString GetViewFormat() const;
    void SetViewFormat(const QString& text);

    int AttrGroupID = 0;
    TColor BgColor = clNone;
    bool Changed = false;
    TColor FontColor = clNone;
    double CreateDate = 0; // day numbers
    int DirType = 0;
    bool FilterChanged = false;
    QString FilterData;
    QString Image;
    QString Name;
    int ImageIndex = 0;
    QString Number;
    int ParentID = 0;
    int ProductCount = 0;
    QString SeoDescription;
    QString SeoH1;
    QString SeoKeywords;
    QString SeoTitle;
    QString SeoUrl;
    double UpdateDate = 0;
    int EshopViewID = 0;
    int ProductViewID = -1;
    bool EshopVisible = true;
    bool Visible = true;

private:
    // The edited columns' values, in the order of the record's column table.
    QVariantList ColumnValues() const;

    TGuardedRow m_row; // ColumnValues as read or last saved; none when not read
};

bool CategoryNumberExists(TNativeConnection* connection, const QString& number);
// Whether the category's row is there.
bool CategoryExists(TNativeConnection* connection, int id);

} // namespace kv
