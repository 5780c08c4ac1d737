#pragma once

// The price-list import worker: walks the sheet of an import job on its own database
// attachment and creates or updates products, categories and the reference rows they name.
// Writes go in chunks of at most kChunkRows sheet rows, each chunk one transaction; a chunk the
// database refuses is rolled back and written again one row a transaction, so only the row it
// refuses is left out (and said), earlier and later rows stay. Reports go through
// SyncProgress: kind 1 at the start, 3 progress, 4 error lines, 5 log lines, and kind 2
// exactly once, last.

#include "app/threadcommand.h"
#include "app/data/recordchanges.h"
#include "importexport/importjob.h"
#include "importexport/importrecord.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSet>

#include <memory>
#include <optional>

namespace kv {

class TNativeConnection;
class TNativeQuery;
class TNativeQueryCategoryTree;
class TBatchSQL;
class TBuildSQL;

namespace sharing {
class TJobLock;
} // namespace sharing

namespace import {

class TImportCatalogThread : public TThreadCommand {
    Q_OBJECT
public:
    enum : int { ikStart = 1, ikEnd = 2, ikProgress = 3, ikError = 4, ikLog = 5 };
    static constexpr int kChunkRows = 120;
    static constexpr int kKeylessRowsLimit = 20;
    // How long a run waits for another import into the same database to end.
    static constexpr int kRunLockWaitMinutes = 60;

    // Opens its own attachment with the connection's parameters.
    TImportCatalogThread(TNativeConnection* connection, TImportJob job);
    ~TImportCatalogThread() override;

    const TAttrLinkData* MapDataTypeSlot(TAttrDataType dataType, bool* linked = nullptr) const
    {
        return m_mapping.MapDataTypeSlot(dataType, linked);
    }
    // Products written by committed chunks; read once the worker has ended.
    int AddedCount() const { return m_added; }
    // Products found in which something changed; those found as the file gives them are apart.
    int UpdatedCount() const { return m_updated; }
    int UnchangedCount() const { return m_unchanged; }
    int PriceChangedCount() const { return m_priceChanged; }
    // Rows of the file not imported because a value they need could not be stored (their product
    // was not made), and values left out of rows that were written. Read once the worker has ended.
    int RefusedRowCount() const { return m_refusedRows; }
    int RefusedValueCount() const { return m_refusedValues; }
    // Values stored other than as the file gives them: texts cut to their column, numbers
    // rounded to its decimals. Read once the worker has ended.
    int CutValueCount() const { return m_cutValues; }
    int RoundedValueCount() const { return m_roundedValues; }
    // Every row and value of the file was stored as it gives it.
    bool AllStored() const
    {
        return m_refusedRows == 0 && m_refusedValues == 0 && m_cutValues == 0 && m_roundedValues == 0;
    }
    // The run did not write all it should have: a chunk or a phase failed, or it was stopped
    // before the end of the sheet. Read once the worker has ended.
    bool Failed() const { return m_failed; }

protected:
    void Execute() override;

private:
    struct TProduct {
        int id = 0;
        int optionSet = 0;
        QString number, name, picture, attrList;
        int category = 0;
        QHash<QString, double> prices; // column -> value
        QHash<QString, QString> stored; // column -> value as read, of the columns the run compares
    };
    // Options and related products, applied once all rows are written.
    struct TOptionsEntry {
        int productId, optionSet, row;
        QString text;
        double price;
        QString number;
    };
    struct TRelatedEntry {
        int productId, kind;
        QStringList numbers;
        QString number;
        int row;
    };
    // A product or category row whose files are brought in once its chunk is committed: no copy
    // or download runs inside a transaction.
    struct TFilesEntry {
        int row, productId;
        QString number, picture, runKey;
        QString images, description; // the row's cells of the picture and description columns
    };
    struct TCategoryImageEntry {
        int row, categoryId;
        QString value;
    };
    struct TChunk;

    void Log(const QString& text);
    void Error(const QString& message);
    void SendHeld(std::vector<std::pair<int, QString>>& lines);
    void Progress(bool force = false);
    void Prepare();
    // The products the stock clearing may zero, as the filter selects them before any row is
    // written; false (with an error line) when the filter is refused.
    bool PrepareStockClearing();
    // Zeroes, inside the transaction of the last chunk, the stock columns that no row of this
    // run set on those products: a run that stops earlier leaves every stock as it was.
    void ClearStock(const TChunk* last);
    // A row the database refused: the product it names (if any) is kept out of the clearing.
    void KeepStockOfRefusedRow(const TImportRecord& record);
    // Waits until no other import writes into the database; false (said in the log) when the
    // run was stopped or waited too long.
    bool TakeRunLock();
    void MarkRunStart();
    void MarkChunkWritten();
    // False when the pass ended on a failure.
    bool RowPass();
    void OptionsPhase();
    void RelatedPhase();
    // False when the pass must end after this row.
    bool ImportRow(const TImportRecord& record, TChunk& chunk);
    // Takes from the sequence, at once, the ids of the new products among the records.
    void ReserveProductIds(const std::vector<TImportRecord>& records);
    // The next reserved id, or the sequence's next value when none is left.
    int NextProductId();
    // The value of a mapping row as the record holds it, the way its column takes it; what was
    // not stored as the file gives it (cut, rounded, refused: then empty) is said and counted.
    // `sinksNew`: a refused value means the row's new product is not made (its price, its number).
    QString Take(const TImportRecord& record, const TAttrLinkData* row, bool sinksNew = false);
    QString TakeSlot(const TImportRecord& record, TAttrDataType dataType);
    void ReadColumns();
    // Whether a value written to a column differs from the one it holds.
    bool Differs(const QString& column, const QString& stored, const QString& value) const;
    // The row is not imported: counted once; the values it said are not counted apart.
    void RefuseRow();
    // The row is written: the values it said are counted.
    void CountRowValues();
    // One line when the target category shows its products by a condition.
    void WarnFilteredCategory();
    int ResolveCategory(const QString& path);
    void SaveCategorySeo(int categoryId, const TImportRecord& record);
    bool FindProduct(const QStringList& keyValues, TProduct& product);
    void ReadProduct(TNativeQuery& query, TProduct& product) const;
    void PreloadProducts(const QString& select, int keyCount);
    // The id of a manufacturer, unit, set group or currency by its text, made when none has it;
    // a currency made gets `shortName` (as the record gives it) for its short name.
    int LookUp(int kind, const QString& text, const TImportValue& shortName = {});
    // Pictures and descriptions of the chunk's rows; false when a copy or save failed.
    bool ImportChunkFiles(TChunk& chunk);
    // The product's new picture list, or nothing when it stays as it was.
    std::optional<QString> ImportImages(const TFilesEntry& entry);
    bool ImportImageFile(const QString& folder, const QString& source, const QString& destination,
                         QString& pictureList, bool downloadAllowed);
    bool DownloadFile(const QString& address, const QString& destination);
    void ImportDescription(const TFilesEntry& entry);
    void ImportCategoryImage(int categoryId, const QString& value);
    void SaveCategoryImage(int categoryId, const QString& sourceFile);
    // False when the row's new product is not made: its price or number was refused.
    bool WriteValues(const TImportRecord& record, TBuildSQL& sql, TProduct& product, bool isNew, TChunk& chunk,
                     bool& changed);

    std::unique_ptr<TNativeConnection> m_db;
    std::unique_ptr<sharing::TJobLock> m_runLock;
    // What the transaction under way wrote, announced once it commits.
    TJobWrites m_writes;
    TImportJob m_job;
    TImportMapping m_mapping;
    std::unique_ptr<TNativeQueryCategoryTree> m_tree;
    std::unique_ptr<TNativeQuery> m_find, m_look, m_exec;
    QString m_findSql;
    QStringList m_extraPriceColumns;
    QStringList m_comparedColumns; // read with each product found, so an update that changes nothing is told
    std::unique_ptr<TImportRecordReader> m_reader;
    int m_baseCurrency = 0;
    int m_row = 0;
    int m_category = 0;
    QString m_lastPath;
    int m_lastPathId = 0;
    QHash<QString, int> m_looked[4];
    QHash<QString, TProduct> m_seen; // products of committed chunks, by key values
    // The catalog's products by key values, read once before the pass when every key is a text
    // column, so the pass asks the database nothing per row; else each key is looked up.
    QHash<QString, TProduct> m_existing;
    bool m_preloaded = false;
    std::vector<TOptionsEntry> m_options;
    std::vector<TRelatedEntry> m_related;
    int m_added = 0, m_updated = 0, m_unchanged = 0, m_priceChanged = 0;
    int m_nextId = 0, m_lastId = 0; // ids taken for the chunk's new products, not yet given
    int m_rootProducts = 0; // new products that got no category: they stand in the root category
    int m_refusedRows = 0, m_refusedValues = 0, m_cutValues = 0, m_roundedValues = 0;
    int m_rowRefusals = 0, m_rowCuts = 0, m_rowRounded = 0; // said in the row being written
    TImportColumns m_columns; // TPRODUCTS, read once a run
    // The lines of the chunk being written, sent once it commits: a chunk the database refused
    // is written again row by row, and says each thing once.
    std::vector<std::pair<int, QString>>* m_held = nullptr;
    bool m_failed = false;
    bool m_rowIsNew = false; // the product of the row being written is new
    int m_skip = 0;
    bool m_clearStock = false;
    QStringList m_clearColumns;
    std::vector<int> m_clearIds;
    QHash<QString, QSet<int>> m_stocked; // stock column -> products committed chunks gave a value
    TImportRunMark m_mark;
    bool m_filesWanted = false;
    QSet<QString> m_categoryImagesDone; // category id and value, so each is copied once a run
    QElapsedTimer m_progressClock;
};

} // namespace import
} // namespace kv
