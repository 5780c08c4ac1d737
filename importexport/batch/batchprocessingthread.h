#pragma once

// The batch worker: applies one change to every product of a list on its own database
// attachment — set an attribute, move to a category, delete, mark up prices, or link picture
// files by product number. It never reads a grid: the window hands it a snapshot of the
// listed products (ids and the values the change reads) taken when the run starts.
//
// A run is one transaction: every product changes or none. A failure (a field the list does
// not carry, a database error) rolls the whole run back and is reported as an error line
// (kind 4) and in FailureText(); a value that does not fit its column only skips that product,
// with an error line. Kind 1 comes first, kind 3 carries progress, kind 2 comes last in every
// case. At most one worker exists in the program at a time (RunningBatchProcessing).

#include "app/data/attrdatatype.h"
#include "app/data/recordchanges.h"
#include "app/threadcommand.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TBatchSQL;
class TNativeConnection;

// The changes, numbered as the menu items' tags and the window's panels.
enum TBatchMode : int { bmSetAttrValue = 0, bmMoveToCategory = 1, bmDeleteProducts = 2, bmMarkup = 3, bmLinkImages = 4 };

// The products of a list as the worker sees them, in list order: texts, or numbers for a
// change that only computes with its fields (a markup), which spares the text round trip.
class TBatchSnapshot {
public:
    // The fields the change reads; those the list does not carry are kept as missing.
    void SetFields(const QStringList& names, const std::vector<bool>& present, bool numeric = false);
    bool Numeric() const { return m_numeric; }
    void Reserve(int rows);
    // One product: its id and the values of the fields in their order (texts; a numeric
    // snapshot reads them as numbers with "," or "." as decimal separator).
    void AddRow(int id, const QStringList& values);
    // The same, one value at a time after AddRow(id).
    void AddRow(int id) { m_ids.push_back(id); }
    void AddValue(QString value) { m_values.push_back(std::move(value)); }
    void AddNumber(double value) { m_numbers.push_back(value); }

    int RowCount() const { return int(m_ids.size()); }
    int RowID(int row) const { return m_ids[size_t(row)]; }
    const QStringList& Fields() const { return m_fields; }
    // The position of a field the list carries (upper case compared), -1 otherwise.
    int FieldIndex(const QString& name) const;
    // The text of a text snapshot (empty for a numeric one).
    QString Value(int row, int field) const;
    double Number(int row, int field) const;

private:
    size_t At(int row, int field) const { return size_t(row) * size_t(m_fields.size()) + size_t(field); }

    QStringList m_fields;
    std::vector<bool> m_present;
    bool m_numeric = false;
    std::vector<int> m_ids;
    std::vector<QString> m_values;
    std::vector<double> m_numbers;
};

// Whether the change reads its fields as numbers only.
inline bool BatchSnapshotNumeric(int mode) { return mode == 3; }

// What the window hands over for the chosen change.
struct TBatchSettings {
    int Mode = bmSetAttrValue;
    // Set an attribute: the field (upper case), its data type code, the value text (it may
    // hold "[@FIELD]" placeholders) and the attribute's length limit (0: none).
    QString FieldName;
    TAttrDataType DataType = adtString;
    QString ValueText;
    int LengthLimit = 0;
    // Move: the target category.
    int CategoryID = 0;
    // Markup: "BYVALUE" or the numeric field holding each product's markup; kind 1 amount,
    // 0 percent; the fixed amount; the price fields changed, in order.
    QString MarkupSource = QStringLiteral("BYVALUE");
    int MarkupKind = 0;
    double MarkupAmount = 0;
    QStringList PriceFields;
    // Link pictures: how many pictures a product may have.
    int MaxImages = 3;
};

// The fields a change reads of each product (upper case, each once).
QStringList BatchSnapshotFields(const TBatchSettings& settings);

// The new price after a markup: amount (kind 1) x + a, percent (kind 0) x + x / 100 * a.
double ApplyPriceMarkup(double price, double markup, int markupKind);

class TBatchProcessingThread : public TThreadCommand {
    Q_OBJECT
public:
    enum : int { bkStart = 1, bkEnd = 2, bkProgress = 3, bkError = 4 };

    // Opens its own attachment with the connection's parameters. Start() runs it once; with
    // SetFreeOnTerminate it goes by itself afterwards.
    TBatchProcessingThread(TNativeConnection* connection, TBatchSettings settings, TBatchSnapshot snapshot,
                           TThreadProgressEvent onEvent);
    ~TBatchProcessingThread() override;

    const TBatchSettings& Settings() const { return m_settings; }
    // The text of the failure that ended the run (empty when it ran through); read after kind 2.
    QString FailureText() const { return m_failure; }
    // The products a run that went through changed (0 for a failed or stopped run).
    int ChangedCount() const { return m_changed; }

    // "Пакетная обработка прервана: %s. Изменения не сохранены."
    static QString FailureMessage(const QString& reason);

protected:
    void Execute() override;

private:
    void Notify(int kind, const QString& text) { SyncProgress(kind, text, 0, false); }
    void ApplyRow(int row, bool first);
    void SetAttributeValue(int row, bool first);
    void MoveToCategory(int row, bool first);
    void DeleteProduct(int row, bool first);
    void ApplyMarkup(int row, bool first);
    void LinkImages(int row, bool first);
    int RequireField(const QString& name) const;
    // The value in the form the written column takes; false (after an error line) when it
    // does not fit.
    bool FitValue(QString& value);
    int FindOrAddManufacturer(const QString& name);
    int FindOrAddMeasure(const QString& name);
    int FindOrAddCurrency(const QString& name);
    struct TLookUp {
        QString lastName;
        int lastId = 0;
        bool valid = false;
    };
    int FindOrAdd(TLookUp& cache, const QString& name, const QString& select, const QString& insert,
                  const QString& table);

    enum TColumnKind { ckText, ckNumber, ckWhole, ckDate, ckReference };

    std::unique_ptr<TNativeConnection> m_db;
    TBatchSettings m_settings;
    TBatchSnapshot m_snapshot;
    TBatchSQL* m_batch = nullptr; // lives during the run
    int m_rowCounter = 0;
    int m_changed = 0;
    QElapsedTimer m_lastNotice;
    int m_fieldIndex = -1;
    int m_sourceIndex = -1;
    std::vector<int> m_priceIndexes;
    QString m_column;
    TColumnKind m_kind = ckText;
    TLookUp m_manufacturer, m_measure, m_currency;
    TJobWrites m_writes; // the reference rows the run added; its products once it committed
    QString m_failure;
};

// The batch run of the program, nullptr when none exists.
TBatchProcessingThread* RunningBatchProcessing();
// Made the program's run by the window that starts it; false (and nothing changed) when
// another one exists.
bool SetRunningBatchProcessing(TBatchProcessingThread* worker);

} // namespace kv
