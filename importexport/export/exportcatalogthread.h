#pragma once

// The price-file export worker: reads one profile of export.xml, walks the chosen categories
// (or the current user's marked products) on its own database attachment and writes one row
// per product through a price-file writer, with pictures and descriptions copied into
// products_image and products_descr beside the file. Reports go through SyncProgress: kind 1
// once the writer is made, 3 progress (at most every 100 ms), 4 error lines, and kind 2
// exactly once, last, whatever ended the run. Stop is honoured between products; the rows
// written so far are saved.

#include "app/config/appfolders.h"
#include "app/threadcommand.h"
#include "app/uattrsetup.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TNativeConnection;
class TNativeQuery;
class TProfileXML;
class TBaseExportPrice;
class TIDList;

// The profile keys the export reads, with their defaults.
struct TExportProfileValues {
    QString PriceFileName;
    int HeaderFormat = 0;       // 0 none, 1 titles, 2 binding cells
    int DescrFormat = 0;        // 0 text, 1 HTML, 2 .txt file, 3 .html file, 4 .zip copy
    bool CategoryToColumn = false;
    bool ChangeNumbers = false;
    QString NumbersPrefix;
    int NumbersIndex = 0;
    QString PictureAddress;     // put before every picture name
    bool CheckedProducts = false;
    QStringList Categories;     // plain ids
    QStringList PartlyChecked;  // ids of categories only carrying checked sub-categories
    QStringList Fields;         // chosen field names
};
TExportProfileValues ReadExportProfile(const TProfileXML& profile);

struct TExportColumn {
    int ID = 0;
    TAttrDataType DataType = adtString;
    TAttrKind AttrKind = atSystem;
    QString FieldName;
    QString Title;
    int RelatedIndex = -1;
};

struct TExportSettings {
    bool Options = false;
    bool Related = false;
    int RelatedCount = 0;
    int MaxImages = 3;
    static TExportSettings FromAppConst();
};

// The columns of a run: the chosen catalog attributes in list order, then the chosen built-in
// columns. A field name enters the list once.
std::vector<TExportColumn> BuildExportColumns(const TAttrSetupList* attributes, const QStringList& fields,
                                              const TExportSettings& settings);

// The export number of a product: the prefix and the running number with leading zeros to nine
// digits.
QString ExportProductNumber(const QString& prefix, int number);

// The products of the catalog a run was asked for that it did not write, by reason: those of the
// root category (no heading row stands for it), those of a category chosen by a condition that
// its condition does not select, and those of a category the tree does not reach (its parent
// chain broken, or its parent not chosen).
struct TExportLeftOut {
    int root = 0, filtered = 0, outside = 0;
    int Total() const { return root + filtered + outside; }
};
// "Не выгружено позиций: N — в корневом разделе: a, в разделах с условием: b" (and the
// unreached ones when any); empty when nothing was left out.
QString ExportLeftOutText(const TExportLeftOut& leftOut);
// "Записано повторно позиций: k — …"; empty when none.
QString ExportRepeatedText(int repeated);

class TExportCatalogThread : public TThreadCommand {
    Q_OBJECT
public:
    enum : int { ekStart = 1, ekEnd = 2, ekProgress = 3, ekError = 4, ekLog = 5 };

    // Made in the user-interface thread: takes its own attachment and a snapshot of the
    // settings, folders, user and attribute list. Without a file the profiles are those of
    // export.xml in the user's folder.
    TExportCatalogThread(TNativeConnection* connection, int profileIndex, const QString& profilesFile = QString());
    ~TExportCatalogThread() override;

    int ProcessedCount() const { return m_processed; }
    // Read once the worker has ended; nothing is counted for a stopped run or the marked products.
    const TExportLeftOut& LeftOut() const { return m_leftOut; }
    // Rows of products written a second time: a product a category's condition selects is
    // written there too, besides in its own category.
    int RepeatedCount() const { return m_repeated; }

protected:
    void Execute() override;

private:
    struct TCategoryQuery;

    bool Prepare();
    void WriteHeader();
    void WalkCategories();
    void ExportProducts(int categoryId, const QString& filter, const QString& categoryName);
    void WriteProduct(TNativeQuery& q, const QString& categoryName);
    QString CellText(size_t column, TNativeQuery& q, int productId, const QString& number);
    QString PictureCell(TNativeQuery& q, const QString& number);
    QString ExportDescription(const QString& source, const QString& number);
    void LoadLinks();
    // The related-products cells, once every exported product's number is known.
    void WriteRelatedCells();
    TNativeQuery* Reuse(std::unique_ptr<TNativeQuery>& query, const QString& sql);
    QString ProductSelectList() const;
    QString FieldText(TNativeQuery& q, const QString& field);
    void NotifyProgress(const QString& text = QString());
    void NotifyError(const QString& text);
    QString FileNumber(const QString& number) const;
    // Counts and logs, product by product, what the walk left out.
    void TellLeftOut();
    // Logs each cell the file's format could not hold as given, by product and column.
    void TellUnwritable();

    std::unique_ptr<TNativeConnection> m_db;
    int m_profileIndex;
    QString m_profilesFile;
    TAttrSetupListPtr m_attributes;
    TAppFolders m_folders;
    TExportSettings m_settings;
    int m_userId = 0;

    TExportProfileValues m_values;
    std::vector<TExportColumn> m_columns;
    std::unique_ptr<TBaseExportPrice> m_writer;
    std::unique_ptr<TIDList> m_conditionFields;
    QString m_pictureFolder, m_descrFolder;
    bool m_wantOptions = false, m_wantRelated = false;
    QHash<int, QString> m_options;                   // product id -> options cell
    // Related products by id: (product id, list index) -> tied product ids. Their numbers come
    // from the product rows the export reads anyway; the cells are written at the end.
    QHash<QPair<int, int>, std::vector<int>> m_related;
    QHash<int, QString> m_numbers; // product id -> stored number, of the products written
    struct TRelatedCell {
        int row, column, productId, list;
    };
    std::vector<TRelatedCell> m_relatedCells;
    QHash<QString, int> m_fieldIndex;                // of the product query
    std::vector<int> m_writerColumn;                 // writer column of each column
    // What each column's cell is made of, worked out once per run: a product's cells are
    // written a hundred thousand times.
    enum class TCellKind { Field, Description, Picture, Options, Group, Number, Related };
    std::vector<TCellKind> m_cellKind;
    static TCellKind CellKindOf(const TExportColumn& column, const TExportSettings& settings);
    QString m_selectList;
    std::unique_ptr<TNativeQuery> m_productQuery;
    int m_processed = 0;
    QHash<int, QString> m_rowNumbers;        // file row -> the number of the product written there
    QHash<int, QString> m_writtenIn;         // product id -> the category it was first written in
    QHash<int, QString> m_filteredCategories; // id -> path, of the categories walked by a condition
    TExportLeftOut m_leftOut;
    int m_repeated = 0;
    bool m_walkingFiltered = false; // the category being written is chosen by a condition
    int m_running = 0;
    QElapsedTimer m_progressClock;
};

} // namespace kv
