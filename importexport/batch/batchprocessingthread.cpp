/*
 * Applies one bulk change to a snapshot of products on a worker thread, which works through its
 * own copy of the database connection. BatchSnapshotFields names the fields a run will read,
 * TBatchSnapshot holds them as one flat table, and Execute walks its rows, handing each to the
 * handler for the chosen mode. On the first row a handler adds its SQL statements to the shared
 * batch; later rows refer to them by number. The whole run is one transaction, so it is committed
 * complete or rolled back on a stop or an error. A separate locked slot records which worker is
 * running.
 */
#include "importexport/batch/batchprocessingthread.h"

#include "app/data/attrdatatype.h"

#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "catalog/data/uproductdata.h"
#include "grid/templatefieldsource.h"
#include "grid/uiff.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <cmath>

namespace kv {

namespace {

// A MarkupSource equal to this takes the markup from MarkupAmount; any other text is read as the
// name of a snapshot field.
const QString kByValue = QStringLiteral("BYVALUE");
// A product the batch changes gets a new change time, as a save in its editor gives it.
constexpr const char* kStamp = ", FUPDATEDATE=current_timestamp";

QMutex& RunningLock()
{
    static QMutex lock;
    return lock;
}

// Returns a reference so that callers can assign the slot as well as read it. Hold RunningLock for
// as long as the reference is in use.
TBatchProcessingThread*& Running()
{
    static TBatchProcessingThread* worker = nullptr;
    return worker;
}

// One product of the snapshot as the cell templates read it.
class TSnapshotRow : public TTemplateFieldSource {
public:
    TSnapshotRow(const TBatchSnapshot& snapshot, int row) : m_snapshot(snapshot), m_row(row) {}
    int TemplateFieldIndex(std::string_view name) const override
    {
        return m_snapshot.FieldIndex(QString::fromUtf8(name.data(), qsizetype(name.size())));
    }
    std::string TemplateFieldText(int index) const override
    {
        // TemplateFieldIndex gives -1 for a field the snapshot lacks, and that index reads as
        // empty text instead of reaching into the cells.
        return index >= 0 ? m_snapshot.Value(m_row, index).toStdString() : std::string();
    }

private:
    // Held by reference, so the snapshot must outlive this object; SetAttributeValue builds one on
    // the stack for each row it expands.
    const TBatchSnapshot& m_snapshot;
    int m_row;
};

[[noreturn]] void UnknownAttribute(const QString& name)
{
    // The exception ends the run: Execute catches it and puts this text into the failure message.
    throw EDatabaseError(QStringLiteral("Unknow attribute ") + name);
}

} // namespace

// ---- TBatchSnapshot -------------------------------------------------------------------------

void TBatchSnapshot::SetFields(const QStringList& names, const std::vector<bool>& present, bool numeric)
{
    // Call this before Reserve and AddRow, since both depend on the field count and on the numeric
    // flag set here. Names are stored in upper case so that FieldIndex can ignore case.
    m_fields.clear();
    for (const QString& name : names)
        m_fields << name.toUpper();
    m_present = present;
    // A name without a flag counts as absent, so FieldIndex will not find it.
    m_present.resize(size_t(m_fields.size()), false);
    m_numeric = numeric;
}

void TBatchSnapshot::Reserve(int rows)
{
    // Cells lie in one flat vector, so 100 rows of 3 fields reserve 300 places, in the numbers or
    // in the texts, whichever the snapshot uses.
    m_ids.reserve(size_t(rows));
    (m_numeric ? m_numbers.reserve(size_t(rows) * size_t(m_fields.size()))
               : m_values.reserve(size_t(rows) * size_t(m_fields.size())));
}

void TBatchSnapshot::AddRow(int id, const QStringList& values)
{
    m_ids.push_back(id);
    for (int i = 0; i < m_fields.size(); ++i) {
        // Short rows are padded with empty text and surplus values are dropped, so each row takes
        // exactly one cell per field and cells can be found by row and field.
        const QString value = i < values.size() ? values[i] : QString();
        if (m_numeric)
            m_numbers.push_back(StrToFloatAnySep(value));
        else
            m_values.push_back(value);
    }
}

QString TBatchSnapshot::Value(int row, int field) const
{
    // A numeric snapshot keeps no text, so this gives an empty string there; use Number instead.
    return m_numeric ? QString() : m_values[At(row, field)];
}

double TBatchSnapshot::Number(int row, int field) const
{
    // A text snapshot is converted on each call, a numeric one was already converted in AddRow.
    return m_numeric ? m_numbers[At(row, field)] : StrToFloatAnySep(m_values[At(row, field)]);
}

int TBatchSnapshot::FieldIndex(const QString& name) const
{
    const QString upper = name.toUpper();
    for (int i = 0; i < m_fields.size(); ++i)
        if (m_present[size_t(i)] && m_fields[i] == upper)
            return i;
    return -1;
}

QStringList BatchSnapshotFields(const TBatchSettings& settings)
{
    // The snapshot has to be loaded with these fields, because RequireField later aborts the run
    // when one is absent.
    QStringList fields;
    auto add = [&fields](const QString& name) {
        const QString upper = name.toUpper();
        // Blank names and repeats are skipped after upper-casing, so "fprice" and "FPRICE" ask for
        // one field.
        if (!upper.isEmpty() && !fields.contains(upper))
            fields << upper;
    };
    switch (settings.Mode) {
    case bmSetAttrValue: {
        add(settings.FieldName);
        // Placeholders and the calculation script name fields with "@".
        static const QRegularExpression placeholder(QStringLiteral("@([A-Za-z_][A-Za-z0-9_]*)"));
        // The search runs only if the text has a "[@" somewhere, but then picks up every "@" name
        // in it: "[@FNAME] @fprice" adds FNAME and FPRICE.
        if (settings.ValueText.contains(QLatin1String("[@")))
            for (const QRegularExpressionMatch& m : placeholder.globalMatch(settings.ValueText))
                add(m.captured(1));
        break;
    }
    case bmMarkup:
        for (const QString& field : settings.PriceFields)
            add(field);
        if (settings.MarkupSource != kByValue)
            add(settings.MarkupSource);
        break;
    case bmLinkImages:
        add(QStringLiteral("FNUMBER"));
        break;
    default:
        break;
    }
    return fields;
}

double ApplyPriceMarkup(double price, double markup, int markupKind)
{
    // Kind 1 adds a fixed amount and any other kind a percentage. With price 200 and markup 15,
    // kind 1 gives 215 and the others 200 + 2 * 15 = 230. A negative markup lowers the price.
    if (markupKind == 1)
        return price + markup;
    if (markup == 0)
        return price;
    return price + price / 100 * markup;
}

// ---- The running worker -------------------------------------------------------------------

TBatchProcessingThread* RunningBatchProcessing()
{
    // The lock covers only the reading of the pointer, so the caller must make sure the worker is
    // not destroyed while using it.
    QMutexLocker lock(&RunningLock());
    return Running();
}

bool SetRunningBatchProcessing(TBatchProcessingThread* worker)
{
    QMutexLocker lock(&RunningLock());
    // Only one worker can hold the slot; registering the same one again succeeds. Passing null
    // cannot free an occupied slot and returns false, since the destructor does the freeing.
    if (Running() && Running() != worker)
        return false;
    Running() = worker;
    return true;
}

// ---- TBatchProcessingThread ---------------------------------------------------------------

TBatchProcessingThread::TBatchProcessingThread(TNativeConnection* connection, TBatchSettings settings,
                                               TBatchSnapshot snapshot, TThreadProgressEvent onEvent)
    : m_db(connection->CreateCopy())
    , m_settings(std::move(settings))
    , m_snapshot(std::move(snapshot))
{
    OnProgress = std::move(onEvent);
    // The worker's stack holds little; the engine's client calls need the usual room.
    setStackSize(4 * 1024 * 1024);
}

TBatchProcessingThread::~TBatchProcessingThread()
{
    // Must come first: Execute uses the connection, the snapshot and other members until it
    // returns.
    StopAndWait();
    {
        QMutexLocker lock(&RunningLock());
        // A worker that was refused the slot must not clear it for the one that holds it.
        if (Running() == this)
            Running() = nullptr;
    }
    m_db.reset();
}

QString TBatchProcessingThread::FailureMessage(const QString& reason)
{
    return QStringLiteral("Пакетная обработка прервана: %1. Изменения не сохранены.").arg(reason);
}

void TBatchProcessingThread::Execute()
{
    // An object serves for one run. The connection is released at the end, so a second call would
    // stop at the connection check below.
    Notify(bkStart, QString());
    m_rowCounter = 0;
    m_changed = 0;
    m_fieldIndex = -1;
    m_lastNotice.start();
    QString failure;
    try {
        if (!m_db)
            throw EDatabaseError(QStringLiteral("Нет соединения с базой данных."));
        // Declared first, so that whatever the batch still sends while it goes joins the
        // transaction and is rolled back with it.
        TNativeTransaction transaction(m_db.get());
        {
            TBatchSQL batch(m_db.get());
            // The handlers reach the batch through this pointer. It refers to a local object, so
            // it is cleared before that object goes, and again after the catch blocks for the case
            // of an exception.
            m_batch = &batch;
            const int count = m_snapshot.RowCount();
            for (int row = 0; row < count && !Terminated(); ++row) {
                ++m_rowCounter;
                // Row 0 carries the "first" flag, on which the handlers add their statements and
                // look up field indexes that the later rows reuse.
                ApplyRow(row, row == 0);
                // Progress is sent at most about ten times a second, so that a long run does not
                // flood the receiver.
                if (m_lastNotice.elapsed() >= 100) {
                    if (!Terminated())
                        Notify(bkProgress, QStringLiteral("Обработка %1 из %2.").arg(m_rowCounter).arg(count));
                    m_lastNotice.start();
                }
            }
            // Work still queued has to be sent before the commit; an error here takes the same
            // path as one in a row.
            batch.Flush(-1);
            m_batch = nullptr;
        }
        // Stopped part-way (the program is closing): nothing of the run stands.
        if (Terminated()) {
            transaction.Rollback();
        } else {
            transaction.Commit();
            // Set only after the commit, so a stopped or failed run reports 0. The figure is the
            // number of rows processed, including those whose value did not fit the column.
            m_changed = m_rowCounter;
            // The open lists show what the run wrote (a delete mode deletes the rows).
            for (int row = 0; row < m_rowCounter; ++row)
                if (m_settings.Mode == bmDeleteProducts)
                    m_writes.Deleted(QStringLiteral("TPRODUCTS"), m_snapshot.RowID(row));
                else
                    m_writes.Changed(QStringLiteral("TPRODUCTS"), m_snapshot.RowID(row));
            // Announced after the commit, so that lists which reload in response can see the new
            // data.
            m_writes.Announce();
        }
    } catch (const std::exception& e) {
        // By now unwinding has destroyed the batch and then the transaction; only the reason is
        // left to report.
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("Неизвестная ошибка");
    }
    m_batch = nullptr;
    m_writes.Forget(); // rolled back, or announced already
    if (!failure.isEmpty()) {
        m_failure = FailureMessage(failure);
        Notify(bkError, m_failure);
        Terminate();
    }
    // Sent after success, stop and failure alike, so the receiver can use it to close its display.
    Notify(bkEnd, QString());
    // The attachment goes with the run, not when the object is collected later.
    m_db.reset();
}

void TBatchProcessingThread::ApplyRow(int row, bool first)
{
    switch (m_settings.Mode) {
    case bmSetAttrValue: SetAttributeValue(row, first); break;
    case bmMoveToCategory: MoveToCategory(row, first); break;
    case bmDeleteProducts: DeleteProduct(row, first); break;
    case bmMarkup: ApplyMarkup(row, first); break;
    case bmLinkImages: LinkImages(row, first); break;
    // An unknown mode throws on the first row, which rolls back the run.
    default: throw EDatabaseError(QStringLiteral("Unknow mode ") + QString::number(m_settings.Mode));
    }
}

int TBatchProcessingThread::RequireField(const QString& name) const
{
    // A missing field ends the whole run rather than skipping the product, since it would be
    // missing for each row.
    const int index = m_snapshot.FieldIndex(name);
    if (index < 0)
        UnknownAttribute(name);
    return index;
}

void TBatchProcessingThread::SetAttributeValue(int row, bool first)
{
    if (first) {
        // Checks that the target field is in the snapshot before any SQL is built.
        m_fieldIndex = RequireField(m_settings.FieldName);
        switch (m_settings.DataType) {
        // These three types are stored as ids in columns of their own, so the value is treated as
        // a name to look up and the column is fixed here.
        case adtMeasure: m_column = QStringLiteral("FIDMEASURE"); break;
        case adtManufacturer: m_column = QStringLiteral("FIDMANUFACTURER"); break;
        case adtCurrency: m_column = QStringLiteral("FIDCURRENCY"); break;
        case adtString: case adtInteger: case adtFloat: case adtDate: case adtNumber: case adtPrice: case adtName:
        case adtQty: case adtAmount: case adtState: case adtMinPack: case adtPack: case adtBarcode: case adtNds:
        case adtProductImage: case adtNew: case adtTop: case adtProductOptions: case adtProductDescr: case adtCategory:
        case adtCategoryImage: case adtProductRelated: case adtSeoUrl: case adtSeoTitle: case adtSeoH2:
        case adtSeoKeywords: case adtSeoDescription: case adtPricing: case adtSetGroup:
            // The column name becomes part of the SQL text, where a parameter cannot stand, hence
            // the check.
            m_column = CheckedFieldName(m_settings.FieldName);
            break;
        }
        m_kind = ckText;
        if (m_settings.DataType == adtMeasure || m_settings.DataType == adtManufacturer || m_settings.DataType == adtCurrency) {
            m_kind = ckReference;
        } else if (m_settings.DataType == adtPrice || m_settings.DataType == adtFloat) {
            m_kind = ckNumber;
        } else {
            // Anything else takes the form its column has.
            auto q = CreateNativeQuery(m_db.get());
            q->SetSQL(QStringLiteral(
                "select f.rdb$field_type, coalesce(f.rdb$field_scale, 0) from rdb$relation_fields rf "
                "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
                "where rf.rdb$relation_name = 'TPRODUCTS' and rf.rdb$field_name = :name"));
            q->SetParamStringByName(QStringLiteral("name"), m_column);
            q->Open();
            // No row means that TPRODUCTS has no such column.
            if (q->Eof())
                UnknownAttribute(m_settings.FieldName);
            const int type = q->GetFieldInteger(0);
            const int scale = q->GetFieldInteger(1);
            // In Firebird's system tables 7, 8 and 16 are the integer storage types, and a
            // negative scale marks a decimal kept in one. NUMERIC(15,2) has scale -2 and becomes
            // ckNumber; a plain INTEGER has scale 0 and becomes ckWhole.
            if (type == 7 || type == 8 || type == 16)
                m_kind = scale < 0 ? ckNumber : ckWhole;
            else if (type == 10 || type == 27)
                m_kind = ckNumber;
            else if (type == 12 || type == 35)
                m_kind = ckDate;
        }
        // The stamp is left out when the target is FUPDATEDATE itself, because one update may not
        // set the same column twice.
        m_batch->AddStatement(QStringLiteral("update tproducts set ") + m_column + QStringLiteral("=:a")
                              + (m_column == QLatin1String("FUPDATEDATE") ? QString() : QString::fromLatin1(kStamp))
                              + QStringLiteral(" where fid=:b"));
    }
    // Starts from the settings text for each row, as the expansion below depends on the product.
    QString value = m_settings.ValueText;
    if (value.contains(QLatin1String("[@"))) {
        // The context keeps a pointer to this object, so it has to live until the expansion is
        // done.
        const TSnapshotRow source(m_snapshot, row);
        TCellTemplateContext context;
        context.Row = &source;
        value = QString::fromStdString(ExpandCellTemplate(value.toStdString(), context));
    }
    switch (m_kind) {
    case ckReference:
        value = QString::number(m_settings.DataType == adtMeasure   ? FindOrAddMeasure(value)
                                : m_settings.DataType == adtManufacturer ? FindOrAddManufacturer(value)
                                                             : FindOrAddCurrency(value));
        break;
    default:
        // FitValue also rewrites the value into the form that is sent to the column.
        if (!FitValue(value))
            return; // this product stays as it is
        break;
    }
    const int limit = m_settings.LengthLimit;
    // Checked after conversion, and zero or less means no limit. With limit 5, "ABCDEFG" is
    // reported and "ABCDE" is still written; the notice does not stop the run.
    if (limit > 0 && value.size() > limit) {
        Notify(bkError, QStringLiteral("Значение «%1» превышает «%2» символов!").arg(value).arg(limit));
        value = value.left(limit);
    }
    m_batch->AddExec2(0, value, QString::number(m_snapshot.RowID(row)));
}

bool TBatchProcessingThread::FitValue(QString& value)
{
    // Stays empty unless a conversion succeeds, and the check after the switch takes empty as
    // failure.
    QString fitted;
    switch (m_kind) {
    case ckNumber: {
        double number = 0;
        if (ParseLooseNumber(value, number))
            fitted = FloatToStrPoint(number);
        break;
    }
    case ckWhole: {
        double number = 0;
        // Accepts whole values strictly between -2147483648 and 2147483648: 12.0 becomes "12",
        // while 12.5 is refused.
        if (ParseLooseNumber(value, number) && number == std::trunc(number) && std::abs(number) < 2147483648.0)
            fitted = QString::number(qint64(number));
        break;
    }
    case ckDate:
        try {
            // The time of day is dropped and the date is written back with a two-digit day and
            // month. A parse error leaves the result empty and is reported below like other
            // misfits.
            fitted = DaysToDateTime(StrToDateDotted(value.trimmed())).date().toString(QStringLiteral("dd.MM.yyyy"));
        } catch (const std::exception&) {
        }
        break;
    default:
        return true;
    }
    if (fitted.isEmpty()) {
        Notify(bkError, QStringLiteral("Значение «%1» не подходит для поля «%2»!").arg(value, m_settings.FieldName));
        return false;
    }
    value = fitted;
    return true;
}

void TBatchProcessingThread::MoveToCategory(int row, bool first)
{
    if (first)
        m_batch->AddStatement(QStringLiteral("update tproducts set FIDDIRECTORIES=:a") + QLatin1String(kStamp)
                              + QStringLiteral(" where fid=:b"));
    // Statement 0 is the one added on the first row; the values fill :a and :b in that order.
    m_batch->AddExec2(0, QString::number(m_settings.CategoryID), QString::number(m_snapshot.RowID(row)));
}

void TBatchProcessingThread::DeleteProduct(int row, bool first)
{
    // Links, options, marks and prices of the product go with it by the schema's cascades.
    if (first)
        m_batch->AddStatement(QStringLiteral("delete from tproducts where fid=:a"));
    m_batch->AddExec1(0, QString::number(m_snapshot.RowID(row)));
}

void TBatchProcessingThread::ApplyMarkup(int row, bool first)
{
    if (first) {
        m_priceIndexes.clear();
        // Statements are added in the order of PriceFields and the indexes below follow the same
        // order, so statement i updates the price read through m_priceIndexes[i].
        for (const QString& field : m_settings.PriceFields)
            m_batch->AddStatement(QStringLiteral("update tproducts set ") + CheckedFieldName(field)
                                  + QStringLiteral("=:a") + QLatin1String(kStamp) + QStringLiteral(" where fid=:b"));
        for (const QString& field : m_settings.PriceFields)
            m_priceIndexes.push_back(RequireField(field));
        // -1 stands for the fixed amount from the settings; otherwise each product supplies its
        // own markup from this field.
        m_sourceIndex = m_settings.MarkupSource == kByValue ? -1 : RequireField(m_settings.MarkupSource);
    }
    const double markup = m_sourceIndex < 0 ? m_settings.MarkupAmount : m_snapshot.Number(row, m_sourceIndex);
    const QString id = QString::number(m_snapshot.RowID(row));
    for (size_t i = 0; i < m_priceIndexes.size(); ++i) {
        // Prices come from the snapshot, which the run does not alter. If the markup source is
        // also one of the price fields, the order of updates therefore does not affect the result.
        const double price = m_snapshot.Number(row, m_priceIndexes[i]);
        m_batch->AddExec2(int(i), FloatToStrPoint(ApplyPriceMarkup(price, markup, m_settings.MarkupKind)), id);
    }
}

void TBatchProcessingThread::LinkImages(int row, bool first)
{
    if (first) {
        m_batch->AddStatement(QStringLiteral("update tproducts set FPICTURE=:a") + QLatin1String(kStamp)
                              + QStringLiteral(" where fid=:b"));
        m_fieldIndex = RequireField(QStringLiteral("FNUMBER"));
    }
    // The product number becomes part of a file name, so characters that do not suit one are
    // replaced with "-".
    const QString base = ReplaceFileNameChars(m_snapshot.Value(row, m_fieldIndex), u'-');
    QString pictures;
    if (!base.isEmpty()) {
        const std::string number = base.toStdString();
        // Each number is tried even after a miss: with MaxImages 4 and files only for 1 and 3,
        // both are listed.
        for (int n = 1; n <= m_settings.MaxImages; ++n) {
            const QString file = QString::fromStdString(GetProductFileName(number, n, {}, true, false));
            if (!file.isEmpty() && QFileInfo(file).isFile())
                AddFileToPictureList(file, pictures);
        }
    }
    // Written even when no file was found, so FPICTURE then becomes empty.
    m_batch->AddExec2(0, pictures, QString::number(m_snapshot.RowID(row)));
}

int TBatchProcessingThread::FindOrAdd(TLookUp& cache, const QString& rawName, const QString& select,
                                      const QString& insert, const QString& table)
{
    const QString name = rawName.trimmed();
    // A blank name gives id 0 without a query and adds nothing to the table.
    if (name.isEmpty())
        return 0;
    // Only the last name is remembered, which is enough when one fixed text is set on many
    // products: 500 rows then cost one lookup.
    if (cache.valid && cache.lastName == name)
        return cache.lastId;
    auto q = CreateNativeQuery(m_db.get());
    q->SetSQL(select);
    // The select may name its parameter in either of two ways, so the name is taken from the SQL
    // text.
    q->SetParamStringByName(select.contains(QLatin1String(":PSHNAME")) ? QStringLiteral("PSHNAME")
                                                                        : QStringLiteral("PNAME"),
                            name);
    q->Open();
    const bool found = !q->Eof();
    int id = found ? q->GetFieldInteger(0) : 0;
    q->Close();
    if (!found) {
        // The new id is drawn before the insert, so it can be returned without reading the row
        // back.
        id = int(m_db->GetNextValue(table));
        auto add = CreateNativeQuery(m_db.get());
        add->SetSQL(insert);
        add->SetParamIntegerByName(QStringLiteral("PID"), id);
        add->SetParamStringByName(QStringLiteral("PNAME"), name);
        if (insert.contains(QLatin1String(":PSHNAME")))
            add->SetParamStringByName(QStringLiteral("PSHNAME"), name);
        if (insert.contains(QLatin1String(":FSHNAME")))
            add->SetParamStringByName(QStringLiteral("FSHNAME"), name);
        add->ExecSQL();
        // Only noted here; Execute announces it after a commit and forgets it after a failure.
        m_writes.Added(table);
    }
    // Reached only if the lookup or insert did not throw, so a failed insert leaves no id behind
    // in the cache.
    cache.lastName = name;
    cache.lastId = id;
    cache.valid = true;
    return id;
}

int TBatchProcessingThread::FindOrAddManufacturer(const QString& name)
{
    // Manufacturers are matched by FNAME, unlike measures and currencies, which are matched by
    // FSHNAME.
    return FindOrAdd(m_manufacturer, name, QStringLiteral("SELECT first 1 FID FROM TMANUFACTURER WHERE FNAME=:PNAME"),
                     QStringLiteral("INSERT INTO TMANUFACTURER (FID,FNAME) VALUES (:PID,:PNAME)"),
                     QStringLiteral("TMANUFACTURER"));
}

int TBatchProcessingThread::FindOrAddMeasure(const QString& name)
{
    // A new measure gets the same text as both its short and its full name.
    return FindOrAdd(m_measure, name, QStringLiteral("SELECT first 1 FID FROM TMEASURE WHERE FSHNAME=:PSHNAME"),
                     QStringLiteral("INSERT INTO TMEASURE (FID,FSHNAME,FNAME) VALUES (:PID,:PSHNAME,:PNAME)"),
                     QStringLiteral("TMEASURE"));
}

int TBatchProcessingThread::FindOrAddCurrency(const QString& name)
{
    // The insert calls its short name :FSHNAME although the select uses :PSHNAME; FindOrAdd fills
    // whichever of the two the insert contains.
    return FindOrAdd(m_currency, name, QStringLiteral("SELECT first 1 FID FROM TCURRENCY WHERE FSHNAME=:PSHNAME"),
                     QStringLiteral("INSERT INTO TCURRENCY (FID,FNAME,FSHNAME) VALUES (:PID,:PNAME,:FSHNAME)"),
                     QStringLiteral("TCURRENCY"));
}

} // namespace kv
