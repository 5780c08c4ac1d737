/*
 * Imports one parsed price sheet into the Firebird catalog on a worker thread with its own
 * connection. Execute takes a run lock, writes a run mark and reads the columns and products;
 * RowPass then writes the rows in chunks, one transaction a chunk, and brings in each chunk's
 * pictures and descriptions after its commit. Options and related products are gathered from
 * committed chunks and written in two later phases. A chunk's results, log lines and counters can
 * be taken back until it commits, so a refused chunk is retried row by row. m_row, the zero-based
 * sheet row under way, goes into error lines.
 */
#include "importexport/importcatalogthread.h"

#include "app/applog.h"
#include "app/data/attrdatatype.h"
#include "app/clock.h"
#include "app/data/nativetransaction.h"
#include "app/data/sharing.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "catalog/data/ucategorysql.h"
#include "catalog/data/uoptionsdata.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "catalog/editor/productfiles.h"
#include "app/tableroutines.h"
#include "app/uhttprequest.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kv::import {

namespace {

// The values index m_looked in LookUp and its selects and tables arrays, so a new kind has to take
// the same position in each of them. The currency has a null entry in selects because its search
// column comes from the profile.
enum TLookKind { lkManufacturer = 0, lkMeasure = 1, lkSetGroup = 2, lkCurrency = 3 };
// A web address; other texts, "http_cable.jpg" or "file://…" among them, are file names.
bool IsAddress(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// Looks anywhere in the text, unlike IsAddress, because a picture cell can list several names and
// the address need not come first. ImportImages goes on with such a cell even when no picture
// folder is set.
bool ContainsAddress(const QString& text)
{
    return text.contains(QLatin1String("http://"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool FolderExists(const QString& folder)
{
    return !folder.trimmed().isEmpty() && QFileInfo(folder.trimmed()).isDir();
}

// Joins without checking the name: callers pass one that ConfinedFile has checked, a bare name
// from BareFileName, or a product number run through ReplaceFileNameChars. The folder D:\price and
// the name a.jpg give D:/price/a.jpg.
QString InFolder(const QString& folder, const QString& name)
{
    QString f = folder.trimmed();
    f.replace(u'\\', u'/');
    if (!f.endsWith(u'/'))
        f += u'/';
    return f + name;
}

// A file named by the data inside the chosen folder: relative and without "..", else empty,
// so a sheet never reaches files outside that folder.
QString ConfinedFile(const QString& folder, const QString& value)
{
    // A missing folder gives the same empty result as a refused name, so callers that report
    // refused names test FolderExists again to tell the two cases apart.
    if (!FolderExists(folder))
        return QString();
    QString name = value.trimmed();
    name.replace(u'\\', u'/');
    // A leading slash or a drive letter marks a path that is not relative to the folder.
    // Backslashes were turned into slashes first, so a name that starts with a backslash is caught
    // by the same test.
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u':'))
        return QString();
    // Whole path parts are compared, so photos/../a.jpg is refused while a..b.jpg passes as an
    // ordinary name.
    for (const QString& part : name.split(u'/'))
        if (part == QLatin1String(".."))
            return QString();
    return InFolder(folder, name);
}

// The bare file name of a picture source ("C:\fotos\a.jpg" gives "a.jpg"); empty when none.
QString BareFileName(const QString& source)
{
    QString name = source.trimmed();
    name.replace(u'\\', u'/');
    // A source that ends in a slash, such as fotos/, has an empty last part, which the caller
    // treats as no name.
    name = name.section(u'/', -1).trimmed();
    return name == QLatin1String(".") || name == QLatin1String("..") ? QString() : name;
}

// The names of a picture cell: ";" or "," ends a name only once the name has shown a ".".
QStringList SplitImageNames(const QString& value)
{
    QStringList names;
    QString current;
    bool dot = false;
    for (const QChar c : value) {
        // Before the first dot a separator belongs to the name: "red, big.jpg;blue.jpg" gives
        // "red, big.jpg" and "blue.jpg". The flag is cleared with each finished name, so the next
        // one has to show a dot of its own.
        if ((c == u';' || c == u',') && dot) {
            names << current;
            current.clear();
            dot = false;
            continue;
        }
        dot = dot || c == u'.';
        current += c;
    }
    // The last name needs no dot, so a cell with just photo1 gives that one name. The empty rest
    // after a closing separator is dropped.
    if (!current.trimmed().isEmpty())
        names << current;
    return names;
}

// The log line of a phase that a failing entry ended: where, and how many entries were left.
QString PhaseStoppedText(const QString& stage, const QString& what, const QString& number, int row, int left)
{
    // The row is zero-based, so 11 is printed as 12. The number of entries left does not include
    // the failing one.
    return QStringLiteral("%1 остановлен на позиции «%2» (строка %3); %4 следующих позиций не импортированы: %5.")
        .arg(stage, number)
        .arg(row + 1)
        .arg(what)
        .arg(left);
}

// The key of the preloaded catalog: the database ignores trailing blanks when it compares texts.
QString PreloadKey(QStringList keyValues)
{
    // With the blanks chopped, "A-1 " from the database and "A-1" from the sheet meet in one key.
    // The 0x1f character between the values keeps the pairs ab, c and a, bc apart. The preload and
    // the look-ups must both build their keys here, or stored products would not be found.
    for (QString& value : keyValues)
        while (value.endsWith(u' '))
            value.chop(1);
    return keyValues.join(QChar(0x1f));
}

} // namespace

// What one transaction of rows has gathered. RowPass makes a new one for each try and merges it
// into the run's counters and lists after the commit. When the database refuses the chunk it is
// dropped, so rows tried again are not counted or queued twice.
struct TImportCatalogThread::TChunk {
    // Borrowed from RowPass, where the batch lives inside the try block. The chunk is still used
    // after that block, but this pointer must not be.
    TBatchSQL* batch = nullptr;
    int added = 0, updated = 0, unchanged = 0, priceChanged = 0, rootProducts = 0;
    // Products by run key as the chunk's rows left them, so a second row of the same product
    // compares with what the first one wrote instead of inserting the product again.
    QHash<QString, TProduct> seen;
    std::vector<TOptionsEntry> options;
    std::vector<TRelatedEntry> related;
    std::vector<TFilesEntry> files;
    std::vector<TCategoryImageEntry> categoryImages;
    // For each stock column, the ids of the products whose rows gave a value; ClearStock passes
    // over them.
    QHash<QString, QSet<int>> stocked;
    // Set when ImportRow asks to end the pass. The chunk still commits what its earlier rows
    // wrote.
    bool stop = false;
};

// CreateCopy gives the run a connection of its own, which Execute tests for null. The mapping is
// built from m_job.Rows, so the class has to declare m_job before m_mapping: members are
// initialised in declaration order, whatever the order written here.
TImportCatalogThread::TImportCatalogThread(TNativeConnection* connection, TImportJob job)
    : m_db(connection->CreateCopy()), m_job(std::move(job)), m_mapping(m_job.Rows)
{
}

// The thread has to end before anything it works with is released, so StopAndWait comes first. The
// queries, the category tree and the run lock were made on m_db and are released while that
// connection still exists.
TImportCatalogThread::~TImportCatalogThread()
{
    StopAndWait();
    m_find.reset();
    m_look.reset();
    m_exec.reset();
    m_tree.reset();
    m_runLock.reset();
}

// While RowPass has a chunk open, m_held points to its list and the lines wait there; otherwise
// the rows of a refused chunk would be reported twice, once in the chunk and once when tried
// singly. With m_held null the line goes out at once.
void TImportCatalogThread::Log(const QString& text)
{
    if (m_held)
        m_held->push_back({ikLog, text});
    else
        SyncProgress(ikLog, text, 0, false);
}

// The row number comes from m_row, so code working on an entry of an earlier row sets m_row first
// and restores it afterwards, as OptionsPhase and ImportChunkFiles do. Counting the refusal and
// setting m_failed are left to the caller.
void TImportCatalogThread::Error(const QString& message)
{
    // The row as the file numbers it: the sheet's first row is the file's row 1.
    const QString line = QStringLiteral(" Строка (%1) Ошибка: %2").arg(m_row + 1).arg(message);
    if (m_held)
        m_held->push_back({ikError, line});
    else
        SyncProgress(ikError, line, 0, false);
}

void TImportCatalogThread::SendHeld(std::vector<std::pair<int, QString>>& lines)
{
    for (const auto& [kind, text] : lines)
        SyncProgress(kind, text, 0, false);
    lines.clear();
}

// Sends at most one message per 100 ms unless forced. With start row 3 and a sheet of 10 rows,
// skipped is 2 and total is 8, so at m_row 5 the text says 3 of 8. The clamps keep both numbers
// from going negative when the start row lies beyond the sheet.
void TImportCatalogThread::Progress(bool force)
{
    if (!force && m_progressClock.isValid() && m_progressClock.elapsed() < 100)
        return;
    m_progressClock.restart();
    if (Terminated())
        return;
    // Counted over the rows the run imports: the rows above the start row (titles) are not among them.
    const int skipped = m_job.Profile.StartRow - 1;
    const int total = std::max(0, (m_job.Sheet ? int(m_job.Sheet->size()) : 0) - skipped);
    SyncProgress(ikProgress, QStringLiteral("Обработка %1 из %2.").arg(std::clamp(m_row - skipped, 0, total)).arg(total),
                 0, false);
}

// An exception from the steps is caught, logged and sets m_failed, so the counts, the closing line
// and ikEnd still go out. The rows come before options and related products because those need the
// ids of products already written. Both later phases are skipped when RowPass returns false or a
// stop was asked for.
void TImportCatalogThread::Execute()
{
    SyncProgress(ikStart, QString(), 0, false);
    Log(NowAsText() + QStringLiteral(" - Импорт из файла: ") + m_job.Profile.PriceFileName);
    for (const QString& warning : m_job.Profile.Warnings)
        Log(warning);
    bool ownsMark = false;
    try {
        if (!m_db)
            throw EDatabaseError(QStringLiteral("Нет соединения с базой данных."));
        // The run mark and the catalog read before the rows belong to the one run that writes.
        if (TakeRunLock()) {
            ownsMark = true;
            MarkRunStart();
            Prepare();
            // A stock filter that is not accepted ends the run here, before the first row is
            // written.
            if (!m_job.Profile.StateClear || PrepareStockClearing()) {
                Log(QStringLiteral("Импорт позиций"));
                if (RowPass() && !Terminated()) {
                    OptionsPhase();
                    if (!Terminated())
                        RelatedPhase();
                }
            } else {
                m_failed = true;
            }
        } else {
            m_failed = true;
        }
    } catch (const std::exception& e) {
        Error(ImportErrorText(e));
        m_failed = true;
    }
    // Read once, so that the failure flag and the fate of the run mark agree even if a stop is
    // asked for between the two.
    const bool stopped = Terminated();
    // A stop anywhere before the end leaves rows, options or related products unwritten.
    m_failed = m_failed || stopped;
    // The run ends here, whatever ended it; a run no one watches that was stopped keeps its mark
    // (with what it left undone), so the next run says so too, as after a kill.
    if (ownsMark) {
        // The mark is settled while the run lock is still held. Were the lock released first, a
        // waiting import could write its own mark and have it removed here.
        if (stopped && m_job.Unattended)
            WriteImportRunMark(m_job.Folders, m_mark);
        else
            RemoveImportRunMark(m_job.Folders);
    }
    Log(QStringLiteral("Добавлено позиций: %1").arg(m_added));
    Log(QStringLiteral("Обновлено позиций: %1").arg(m_updated));
    if (m_unchanged > 0)
        Log(QStringLiteral("Позиций без изменений: %1").arg(m_unchanged));
    Log(QStringLiteral("Изменилась цена: %1").arg(m_priceChanged));
    if (m_rootProducts > 0)
        Log(QStringLiteral("Позиций без раздела каталога записано в раздел «Корневой раздел»: %1.").arg(m_rootProducts));
    Log(QStringLiteral("Не импортировано строк: %1").arg(m_refusedRows));
    Log(QStringLiteral("Не записано значений: %1").arg(m_refusedValues));
    if (m_cutValues > 0)
        Log(QStringLiteral("Сокращено значений: %1").arg(m_cutValues));
    if (m_roundedValues > 0)
        Log(QStringLiteral("Округлено значений: %1").arg(m_roundedValues));
    // A scheduled run is judged by its last line: it never says "завершен" alone after a failure
    // or when a row or value of the file was left out or stored other than as it gives it.
    const bool whole = !m_failed && AllStored();
    Log(NowAsText() + (whole ? QStringLiteral(" - Импорт завершен.") : QStringLiteral(" - Импорт завершен с ошибками.")));
    // Released before ikEnd goes out, so whoever reacts to the end by starting another import does
    // not meet this run's lock.
    m_runLock.reset();
    SyncProgress(ikEnd, QString(), 0, false);
}

// Tries the lock until it is taken, a cancel comes or kRunLockWaitMinutes have passed. The limits
// are tested after a failed try, so a lock that becomes free at the last moment is still used. The
// first failed try writes the waiting line, with the other run's file, start and host if Holder
// gives them; told keeps later tries from repeating it. On false Execute skips the work and marks
// the run as failed.
bool TImportCatalogThread::TakeRunLock()
{
    m_runLock = std::make_unique<sharing::TJobLock>(m_db.get(), sharing::kImportJobTable);
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    while (!m_runLock->TryTake(m_job.Profile.PriceFileName)) {
        if (!told) {
            told = true;
            const std::optional<sharing::TJobHolder> holder = m_runLock->Holder();
            const QString which =
                holder ? QStringLiteral(" из файла «%1» (начат %2; %3)")
                             .arg(holder->What, DateTimeAsText(holder->Started), holder->Host)
                       : QString();
            Log(QStringLiteral("В эту базу данных уже идет импорт%1. Импорт ждет его окончания с %2 (не более %3 мин).")
                    .arg(which, NowAsText())
                    .arg(kRunLockWaitMinutes));
            if (!Terminated())
                SyncProgress(ikProgress, QStringLiteral("Ожидание окончания другого импорта"), 0, false);
        }
        if (Terminated()) {
            Log(QStringLiteral("Импорт не выполнен: ожидание окончания другого импорта прервано."));
            return false;
        }
        if (waited.elapsed() >= qint64(kRunLockWaitMinutes) * 60000) {
            Error(QStringLiteral("Другой импорт в эту базу данных не закончился за %1 мин; импорт не выполнен.")
                      .arg(kRunLockWaitMinutes));
            return false;
        }
    }
    if (told)
        Log(QStringLiteral("Другой импорт закончился; импорт начат."));
    return true;
}

// Builds what the rows need: queries, category tree, record reader, product select and, for text
// keys, the preloaded catalog. ReadColumns has to run before the reader is made and before the
// compared columns are chosen, as both use m_columns. The order in which columns are added to head
// is the order in which ReadProduct takes them by index.
void TImportCatalogThread::Prepare()
{
    m_find = CreateNativeQuery(m_db.get());
    m_look = CreateNativeQuery(m_db.get());
    m_exec = CreateNativeQuery(m_db.get());
    m_look->SetSQL(QStringLiteral("select first 1 FID from TCURRENCY where FVALUE = 1"));
    m_look->Open();
    // Stays 0 when no currency row has the value 1. NewProductPresets gets this id for each new
    // product.
    m_baseCurrency = m_look->Eof() ? 0 : m_look->GetFieldInteger(0);
    m_look->Close();
    m_tree = std::make_unique<TNativeQueryCategoryTree>(m_db.get());
    m_tree->Open();
    ReadColumns();
    m_reader = std::make_unique<TImportRecordReader>(m_mapping, m_columns, m_job.Profile.CategoryMode);
    WarnFilteredCategory();

    // The product look-up, made once: left joins, so a product whose manufacturer or
    // currency row is missing is still found; every key value is a bound parameter.
    QString head = QStringLiteral("select first 1 p.fid, p.fnumber, p.fname, p.fiddirectories, p.fprice, "
                                  "p.fidrelated_options, p.fpicture, p.fattrlistxml");
    for (const TAttrLinkData* price : m_mapping.Prices())
        if (price->Linked() && price->ID != 4) {
            m_extraPriceColumns << CheckedFieldName(price->FieldName);
            head += QStringLiteral(", p.") + m_extraPriceColumns.back();
        }
    // The columns a row may write, read with the product: a row that changes none of them is
    // counted apart from the updated ones.
    m_comparedColumns.clear();
    // Adds a column once, and just when the table has it with one of the listed kinds of type. A
    // column left out here has no stored value to compare with, so a row that writes it counts as
    // a change.
    const auto compare = [&](const QString& name) {
        const QString column = name.trimmed().toUpper();
        const auto it = m_columns.constFind(column);
        if (it != m_columns.cend() && (it->IsText() || it->IsExact() || it->IsFloat() || it->IsDate())
            && !m_comparedColumns.contains(column)) {
            m_comparedColumns << CheckedFieldName(column);
            head += QStringLiteral(", p.") + column;
        }
    };
    for (const char* column : {"FNUMBER", "FNAME", "FNEW", "FTOP", "FNDS"})
        compare(QString::fromLatin1(column));
    for (const TAttrLinkData& row : m_mapping.Rows())
        if (!row.IsHeading() && !row.Group && row.Linked())
            compare(row.FieldName);
    const QString from = QStringLiteral(" from TPRODUCTS p left join TMANUFACTURER m on (m.fid = p.fidmanufacturer) "
                                        "left join TCURRENCY c on (c.fid = p.fidcurrency)");
    const auto keys = m_mapping.Keys();
    // Taken from head before the joins and the where clause are added, and without "first 1", so
    // the same columns are read for the whole catalog. The key columns go at the end, where
    // PreloadProducts looks for them.
    QString preload = head.mid(QStringLiteral("select first 1").size());
    for (const TAttrLinkData* key : keys)
        preload += key->DataType == adtManufacturer ? QStringLiteral(", m.fname") : QStringLiteral(", p.") + CheckedFieldName(key->FieldName);
    head += from;
    // One condition a key, with the parameters k0, k1 and so on. FindProduct binds them by
    // position, so their order must be that of the record's key values. A manufacturer key is
    // compared with the joined name, not with the id the product holds.
    for (size_t i = 0; i < keys.size(); ++i) {
        const QString column = CheckedFieldName(keys[i]->FieldName);
        head += (i == 0 ? QStringLiteral(" where ") : QStringLiteral(" and "))
                + (keys[i]->DataType == adtManufacturer ? QStringLiteral("(m.fname = :k%1)").arg(i)
                                            : QStringLiteral("(p.%1 = :k%2)").arg(column).arg(i));
    }
    m_findSql = keys.empty() ? QString() : head;
    if (!keys.empty())
        PreloadProducts(QStringLiteral("select") + preload + from, int(keys.size()));

    bool imagesLinked = false, descrLinked = false, categoryImageLinked = false;
    m_mapping.MapDataTypeSlot(adtProductImage, &imagesLinked);
    m_mapping.MapDataTypeSlot(adtProductDescr, &descrLinked);
    m_mapping.MapDataTypeSlot(slCategoryImage, &categoryImageLinked);
    const TImportProfileValues& p = m_job.Profile;
    // Without the program's folders nothing is written (never beside the working folder).
    const TAppFolders& f = m_job.Folders;
    // One possible source is enough: a linked picture, description or category picture column, an
    // existing folder, or a web address in place of the picture folder. When this is false,
    // ImportRow queues no product files.
    m_filesWanted = !f.ProductImagesPath.isEmpty() && !f.ProductDescriptionsPath.isEmpty()
                    && !f.CategoryImagesPath.isEmpty()
                    && (imagesLinked || descrLinked || categoryImageLinked || FolderExists(p.DescrDir)
                        || FolderExists(p.ImagesDir) || IsAddress(p.ImagesDir));
}

// Reads type, scale, precision and length of the TPRODUCTS columns from Firebird's system tables.
// The names there are padded with blanks, so they are trimmed and upper-cased; look-ups in
// m_columns have to use the same form.
void TImportCatalogThread::ReadColumns()
{
    m_columns.clear();
    m_look->Close();
    m_look->SetSQL(QStringLiteral(
        "select trim(rf.rdb$field_name), f.rdb$field_type, coalesce(f.rdb$field_scale, 0), "
        "coalesce(f.rdb$field_precision, 0), coalesce(f.rdb$character_length, 0) from rdb$relation_fields rf "
        "join rdb$fields f on f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = 'TPRODUCTS'"));
    m_look->Open();
    for (; !m_look->Eof(); m_look->Next())
        m_columns.insert(m_look->GetFieldString(0).trimmed().toUpper(),
                         TImportColumn{TColumnType(m_look->GetFieldInteger(1)), m_look->GetFieldInteger(2),
                                       m_look->GetFieldInteger(3), m_look->GetFieldInteger(4)});
    m_look->Close();
}

// Covers the modes in which ImportRow puts products straight into ToCategoryCatId. An update that
// adds no products, or a target of 0, gives nothing to warn of.
void TImportCatalogThread::WarnFilteredCategory()
{
    const TImportProfileValues& p = m_job.Profile;
    if (!(p.CategoryMode == cmToCategory || (p.CategoryMode == cmUpdate && !p.UpdateOnly)) || p.ToCategoryCatId == 0)
        return;
    if (const QString name = FilteredCategoryName(m_db.get(), p.ToCategoryCatId); !name.isEmpty())
        Log(FilteredCategoryText(name));
}

// A column that is not in m_columns counts as different, so in doubt the row is written rather
// than taken as unchanged.
bool TImportCatalogThread::Differs(const QString& column, const QString& stored, const QString& value) const
{
    const auto it = m_columns.constFind(column);
    return it == m_columns.cend() || it->Differs(stored, value);
}

void TImportCatalogThread::RefuseRow()
{
    // What the row's values had are told by their lines; the row counts once, its values not.
    m_rowRefusals = m_rowCuts = m_rowRounded = 0;
    ++m_refusedRows;
}

// Moves the row's counts into the run's once the row is accepted, and clears them for the next
// row. RefuseRow clears them without adding them.
void TImportCatalogThread::CountRowValues()
{
    m_refusedValues += m_rowRefusals;
    m_cutValues += m_rowCuts;
    m_roundedValues += m_rowRounded;
    m_rowRefusals = m_rowCuts = m_rowRounded = 0;
}

// Returns the cell's value for a mapped attribute and, on a fault, writes its line and adds to the
// row's counts. A second call for the same cell would report and count it again, so a value is to
// be taken once a row. sinksNew is passed for prices and the number, whose refusal keeps a new
// product from being made; it affects just the wording of the message.
QString TImportCatalogThread::Take(const TImportRecord& record, const TAttrLinkData* row, bool sinksNew)
{
    const TImportValue* v = record.Of(row);
    if (!v)
        return QString();
    const TRowFate fate = !m_rowIsNew ? TRowFate::Existing : sinksNew ? TRowFate::NewSunk : TRowFate::NewWithout;
    switch (v->fault) {
    case TValueFault::None:
        break;
    case TValueFault::Cut:
        Error(ValueFaultText(*v, fate));
        ++m_rowCuts;
        break;
    case TValueFault::Rounded:
        Error(ValueFaultText(*v, fate));
        ++m_rowRounded;
        break;
    case TValueFault::Unread:
    case TValueFault::Unfit:
    case TValueFault::Unreadable:
    case TValueFault::RoundsToZero: // the row is refused before its values are taken
        Error(ValueFaultText(*v, fate));
        ++m_rowRefusals;
        break;
    }
    return v->value;
}

// An unlinked slot gives an empty text, which callers treat like an empty cell.
QString TImportCatalogThread::TakeSlot(const TImportRecord& record, TAttrDataType dataType)
{
    bool linked = false;
    const TAttrLinkData* row = m_mapping.MapDataTypeSlot(dataType, &linked);
    return linked ? Take(record, row) : QString();
}

// The mark an earlier run left has to be read and reported before this run's mark overwrites it.
// Execute calls this after the run lock is taken, so a run that merely waited in vain leaves the
// mark alone.
void TImportCatalogThread::MarkRunStart()
{
    if (const std::optional<TImportRunMark> left = ReadImportRunMark(m_job.Folders))
        if (const QString told = UnfinishedImportTextOnce(*left); !told.isEmpty())
            Log(told);
    m_mark.File = m_job.Profile.PriceFileName;
    m_mark.Started = NowAsText();
    WriteImportRunMark(m_job.Folders, m_mark);
}

// Rows are counted from the start row: with StartRow 3 and m_row 52, two rows lie above the start
// and 50 are done. Called after the chunk's counters are merged, or the number of products would
// lag one chunk behind.
void TImportCatalogThread::MarkChunkWritten()
{
    m_mark.Rows = m_row - (m_job.Profile.StartRow - 1);
    m_mark.Products = m_added + m_updated;
    WriteImportRunMark(m_job.Folders, m_mark);
}

// The ids are collected before the first row is written, so products the run adds are not among
// those to clear. True with m_clearStock still false means there is no stock column; false means
// the filter was not accepted. A filter that is switched on but empty takes the whole catalog.
bool TImportCatalogThread::PrepareStockClearing()
{
    QStringList columns;
    for (const TAttrLinkData* stock : m_mapping.Stocks())
        columns << CheckedFieldName(stock->FieldName);
    if (columns.isEmpty())
        return true;
    QString sql = QStringLiteral("SELECT FID FROM TPRODUCTS");
    const TImportProfileValues& p = m_job.Profile;
    if (p.StateClearIf && !p.StateClearFilter.isEmpty()) {
        const std::optional<QString> condition = ImportProductCondition(m_db.get(), p.StateClearFilter);
        if (!condition) {
            Error(QStringLiteral("Условие отбора товаров для обнуления остатков не принято: %1").arg(p.StateClearFilter));
            return false;
        }
        if (!condition->trimmed().isEmpty())
            sql += QStringLiteral(" WHERE ") + *condition;
    }
    m_look->Close();
    m_look->SetSQL(sql);
    m_look->Open();
    for (; !m_look->Eof(); m_look->Next())
        m_clearIds.push_back(m_look->GetFieldInteger(0));
    m_look->Close();
    m_clearColumns = columns;
    m_clearStock = true;
    return true;
}

// Sets the stock columns to 0 for the collected products that no row gave a value. It goes column
// by column: a product whose row filled one stock column keeps that one and gets 0 in the others.
// The chunk is passed in because its ids reach m_stocked after its commit. The caller has to have
// a transaction open.
void TImportCatalogThread::ClearStock(const TChunk* last)
{
    if (!m_clearStock)
        return;
    const QString stage = QStringLiteral("Установка нулевого значения полям \"Остатки на складе\"");
    Log(stage);
    if (!Terminated())
        SyncProgress(ikProgress, stage, 0, false);
    // Few statements of many ids each; the engine takes at most 1500 values in one IN list.
    constexpr size_t kIdsPerStatement = 1000;
    static const QSet<int> none;
    for (const QString& column : m_clearColumns) {
        const QSet<int>& committed = m_stocked.contains(column) ? m_stocked[column] : none;
        const QSet<int>& current = last && last->stocked.contains(column) ? last->stocked[column] : none;
        QStringList ids;
        // Sends the ids gathered so far and empties the list. With 2300 ids left for a column it
        // sends three statements, of 1000, 1000 and 300 ids. The test for an empty list is needed
        // because IN () is not valid SQL.
        const auto flush = [&] {
            if (ids.isEmpty())
                return;
            m_exec->SetSQL(QStringLiteral("UPDATE TPRODUCTS SET %1=0 WHERE FID IN (%2)").arg(column, ids.join(u',')));
            m_exec->ExecSQL();
            for (const QString& id : ids)
                m_writes.Changed(QStringLiteral("TPRODUCTS"), id.toLongLong());
            ids.clear();
        };
        for (const int id : m_clearIds) {
            if (committed.contains(id) || current.contains(id))
                continue;
            ids << QString::number(id);
            if (size_t(ids.size()) == kIdsPerStatement)
                flush();
        }
        flush();
    }
}

// Runs after the refused row was taken back, so the product is looked up again, first among the
// run's committed products and then in the catalog. Its id is entered for each column to be
// cleared. A look-up that fails is taken as not found and does not end the pass.
void TImportCatalogThread::KeepStockOfRefusedRow(const TImportRecord& record)
{
    if (!m_clearStock || !record.HasKeys())
        return;
    const QStringList& keyValues = record.keys;
    TProduct product;
    const auto seen = m_seen.constFind(record.RunKey());
    bool found = seen != m_seen.cend();
    if (found)
        product = seen.value();
    else
        try {
            found = FindProduct(keyValues, product);
        } catch (const std::exception&) {
            found = false;
        }
    if (found)
        for (const QString& column : m_clearColumns)
            m_stocked[column].insert(product.id);
}

// Writes the sheet in chunks of up to kChunkRows rows and follows each commit with that chunk's
// files. A refused chunk is taken back and its rows are tried one at a time, which isolates the
// bad one. True lets the later phases run, also when ImportRow ended the pass early; false means
// the pass had to break off.
bool TImportCatalogThread::RowPass()
{
    const TImportSheet& sheet = *m_job.Sheet;
    const int total = int(sheet.size());
    m_row = m_job.Profile.StartRow - 1;
    m_category = 0;
    // A start row beyond the sheet leaves no chunk to carry the stock clearing, so it gets a
    // transaction of its own.
    if (m_row >= total && !Terminated()) {
        TNativeTransaction tx(m_db.get());
        ClearStock(nullptr);
        tx.Commit();
        m_writes.Announce();
    }
    // Rows left to write one a transaction, after a chunk the database refused: the failing row
    // is found and left out, and the others are written.
    int singleUntil = -1;
    int refusedOneByOne = 0; // rows refused by the database one after another
    std::vector<TImportRecord> records;
    while (m_row < total && !Terminated()) {
        const int chunkStart = m_row;
        const int rowsNow = m_row < singleUntil ? 1 : kChunkRows;
        // What a refused chunk takes back: its lines are held until it commits.
        const int categoryAtStart = m_category, skipAtStart = m_skip;
        // ImportRow changes these members directly, unlike the counters in TChunk, so they are
        // saved here and put back in the catch. A further run-wide member that ImportRow changes
        // would need the same.
        const int refusedRowsAtStart = m_refusedRows, refusedValuesAtStart = m_refusedValues;
        const int cutAtStart = m_cutValues, roundedAtStart = m_roundedValues;
        std::vector<std::pair<int, QString>> held;
        TChunk chunk;
        try {
            // The list is local to this turn of the loop, so both the commit path and the catch
            // set m_held back to null; a pointer left behind would dangle.
            m_held = &held;
            TNativeTransaction tx(m_db.get());
            TBatchSQL batch(m_db.get());
            batch.AddStatement(QStringLiteral("none"));
            batch.SetCountLimit(true);
            chunk.batch = &batch;
            // Each row's cells are read once into the record the row writes.
            records.clear();
            for (int r = m_row; r < std::min(total, m_row + rowsNow); ++r)
                records.push_back(m_reader->Read(sheet[size_t(r)], r));
            // Has to come before the first ImportRow of the chunk, which draws the ids of new
            // products from the range taken here.
            ReserveProductIds(records);
            for (int n = 0; n < rowsNow && m_row < total && !chunk.stop; ++n) {
                chunk.stop = !ImportRow(records[size_t(n)], chunk);
                Progress();
                // A cancel takes effect between chunks, so a chunk is never left half done.
                if (!chunk.stop)
                    ++m_row;
            }
            // The rows' statements wait in the batch, so the database may refuse a value as late
            // as here, when it is no longer known which row it came from. That is why a refused
            // chunk is repeated row by row.
            batch.Flush();
            // The stock clearing commits with the last chunk, after every row set its stock: at
            // any kill a listed product holds its old stock or its new one, never a cleared 0.
            if (chunk.stop || m_row >= total)
                ClearStock(&chunk);
            tx.Commit();
            // The open lists show what the chunk wrote.
            m_writes.Announce();
            m_held = nullptr;
            SendHeld(held);
            // A commit in between shows that the database still accepts rows, so the count of
            // refusals in succession starts over.
            refusedOneByOne = 0;
        } catch (const std::exception& e) {
            // The changes noted for the open lists were taken back with the transaction, so they
            // are dropped instead of announced.
            m_writes.Forget();
            m_held = nullptr;
            // Nothing of the chunk stays, and nothing it cached either (categories, references).
            m_row = chunkStart;
            m_category = categoryAtStart;
            m_skip = skipAtStart;
            m_refusedRows = refusedRowsAtStart;
            m_refusedValues = refusedValuesAtStart;
            m_cutValues = cutAtStart;
            m_roundedValues = roundedAtStart;
            // Cached ids may belong to categories and reference rows this transaction inserted and
            // has now lost; a product written with such an id would point to no row.
            m_lastPath.clear();
            m_lastPathId = 0;
            for (QHash<QString, int>& looked : m_looked)
                looked.clear();
            const bool alone = rowsNow == 1;
            try {
                // The tree may still hold categories that were rolled back, so it is read anew. If
                // even this read fails, the pass ends, as the remaining rows cannot be placed.
                m_tree = std::make_unique<TNativeQueryCategoryTree>(m_db.get());
                m_tree->Open();
            } catch (const std::exception& again) {
                Error(ImportErrorText(again));
                Log(QStringLiteral("Импорт прерван: строки начиная с %1 не импортированы.").arg(chunkStart + 1));
                m_failed = true;
                return false;
            }
            if (!alone) {
                // With chunks of 100 rows, for example, a refusal of the chunk at index 200 sets
                // this to 300: rows 200 to 299 go one at a time, and from 300 on the chunks are
                // full again.
                singleUntil = std::min(total, chunkStart + rowsNow);
                continue;
            }
            // The one row the database refused: its lines, then why, on one line. A product it
            // names keeps the stock it has: the file listed it, so no clearing zeroes it.
            SendHeld(held);
            KeepStockOfRefusedRow(records.front());
            QString why = ImportErrorText(e).trimmed();
            why.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral("; "));
            Error(QStringLiteral("Строка не импортирована: база данных не приняла её значения (%1).").arg(why));
            ++m_refusedRows;
            ++m_row;
            // Row after row refused is no fault of the rows (the database, the connection).
            if (++refusedOneByOne >= kKeylessRowsLimit) {
                Log(QStringLiteral("Импорт прерван: строки начиная с %1 не импортированы.").arg(m_row + 1));
                m_failed = true;
                return false;
            }
            continue;
        }
        // The chunk is committed from here on, so its results may join the run's. For a product
        // that an earlier chunk also wrote, m_seen takes the newer state.
        m_added += chunk.added;
        m_updated += chunk.updated;
        m_unchanged += chunk.unchanged;
        m_priceChanged += chunk.priceChanged;
        m_rootProducts += chunk.rootProducts;
        m_seen.insert(chunk.seen);
        for (auto it = chunk.stocked.cbegin(); it != chunk.stocked.cend(); ++it)
            m_stocked[it.key()].unite(it.value());
        // Until its files are in, the mark names the chunk's first row with files: a kill then
        // leaves the next run saying where pictures and descriptions are missing.
        int firstFilesRow = -1;
        if (!chunk.files.empty())
            firstFilesRow = chunk.files.front().row;
        if (!chunk.categoryImages.empty())
            firstFilesRow = firstFilesRow < 0 ? chunk.categoryImages.front().row
                                              : std::min(firstFilesRow, chunk.categoryImages.front().row);
        // An earlier row already noted is kept. The value is the file's own row number, so index
        // 11 becomes 12, and 0 stands for no files pending.
        if (m_mark.FilesFrom == 0 && firstFilesRow >= 0)
            m_mark.FilesFrom = firstFilesRow + 1;
        MarkChunkWritten();
        if (!ImportChunkFiles(chunk)) {
            Log(QStringLiteral("Импорт прерван: строки начиная с %1 не импортированы.").arg(m_row + 1));
            m_failed = true;
            return false;
        }
        std::move(chunk.options.begin(), chunk.options.end(), std::back_inserter(m_options));
        std::move(chunk.related.begin(), chunk.related.end(), std::back_inserter(m_related));
        // True still lets the options and related products of the written rows go in. m_row stays
        // on the row that ended the pass, which is why total - m_row - 1 counts the rows after it.
        if (chunk.stop) {
            if (m_skip >= kKeylessRowsLimit)
                Log(QStringLiteral("Импорт остановлен: %1 строк подряд без значения ключевого поля (строка %2); "
                                   "не прочитано строк: %3.")
                        .arg(m_skip)
                        .arg(m_row + 1)
                        .arg(total - m_row - 1));
            return true;
        }
    }
    // A cancel lets the running chunk finish and commit: the log says how far the rows got.
    if (Terminated() && m_row < total) {
        const int done = m_row - (m_job.Profile.StartRow - 1);
        // A run no one watches is stopped only by a termination signal (a logout, a service stop).
        Log(QStringLiteral("Импорт прерван %1: импортировано строк файла: %2; строки начиная с %3 не импортированы.")
                .arg(m_job.Unattended ? QStringLiteral("сигналом завершения программы") : QStringLiteral("пользователем"))
                .arg(done)
                .arg(m_row + 1));
    }
    return true;
}

// Hands each option text to TOptionsEdit together with the product's option set and price. m_row
// follows the entries so that Error names the right row, and it is restored after the loop, also
// when a failure breaks it off.
void TImportCatalogThread::OptionsPhase()
{
    if (m_options.empty())
        return;
    const QString stage = QStringLiteral("Импорт опций");
    Log(stage);
    const int savedRow = m_row;
    TOptionsEdit editor(m_db.get());
    for (const TOptionsEntry& entry : m_options) {
        if (Terminated())
            break;
        m_row = entry.row;
        QString failure;
        try {
            editor.SetProductID(entry.productId);
            editor.SetRelatedOptionsID(entry.optionSet);
            editor.AddOptionsFromString(entry.text, entry.price, 0, true);
        } catch (const EOptionsError& e) {
            failure = e.UserText();
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        // A failing entry ends the phase; the log names it and what is left undone.
        if (!failure.isEmpty()) {
            Error(QStringLiteral("OptionsUpdate - %1\rИмпортируемые опции:(%2)").arg(failure, entry.text));
            // With 10 entries and a failure at index 3, 10 - 3 - 1 gives 6 entries left undone.
            Log(PhaseStoppedText(stage, QStringLiteral("опции"), entry.number, entry.row,
                                 int(m_options.size() - size_t(&entry - m_options.data()) - 1)));
            m_failed = true;
            break;
        }
        if (!Terminated())
            SyncProgress(ikProgress, stage, 0, false);
    }
    m_row = savedRow;
    // Each entry commits its own options: the lists of options read them all again.
    AnnounceTableChange(QStringLiteral("TPROD_OPTIONS"));
    AnnounceTableChange(QStringLiteral("TPRODUCTS"));
}

// Replaces a product's links of one kind: the old ones are deleted and the new ones inserted in
// one transaction, so a failure leaves the former links. Running after the rows, it also finds
// products that stand further down the sheet. A number without a product inserts nothing and
// raises no error; a number shared by several products links each of them.
void TImportCatalogThread::RelatedPhase()
{
    if (m_related.empty())
        return;
    const QString stage = QStringLiteral("Импорт сопутствующих позиций");
    Log(stage);
    for (const TRelatedEntry& entry : m_related) {
        if (Terminated())
            break;
        try {
            TNativeTransaction tx(m_db.get());
            m_exec->SetSQL(QStringLiteral("delete from ttyingproducts where fidproduct = :pid and ftype = :ptype"));
            m_exec->SetParamIntegerByName(QStringLiteral("PID"), entry.productId);
            // The stored type is one less than the entry's kind, here and in the insert below. If
            // the two differed, old links would stay beside the new ones.
            m_exec->SetParamIntegerByName(QStringLiteral("PTYPE"), entry.kind - 1);
            m_exec->ExecSQL();
            for (const QString& number : entry.numbers) {
                m_exec->SetSQL(QStringLiteral("insert into ttyingproducts (fidproduct, fidtyingproduct, ftype) "
                                              "select :pid, p.fid, :ptype from tproducts p where p.fnumber = :pnumber"));
                m_exec->SetParamIntegerByName(QStringLiteral("PID"), entry.productId);
                m_exec->SetParamIntegerByName(QStringLiteral("PTYPE"), entry.kind - 1);
                m_exec->SetParamStringByName(QStringLiteral("PNUMBER"), number);
                m_exec->ExecSQL();
            }
            tx.Commit();
            AnnounceTableChange(QStringLiteral("TTYINGPRODUCTS"));
        } catch (const std::exception& e) {
            // A failing entry ends the phase; the log names it and what is left undone.
            const int savedRow = m_row;
            m_row = entry.row;
            Error(QStringLiteral("RelatedUpdate - %1").arg(QString::fromUtf8(e.what())));
            m_row = savedRow;
            Log(PhaseStoppedText(stage, QStringLiteral("сопутствующие"), entry.number, entry.row,
                                 int(m_related.size() - size_t(&entry - m_related.data()) - 1)));
            m_failed = true;
            break;
        }
        if (!Terminated())
            SyncProgress(ikProgress, stage, 0, false);
    }
}

// Turns a category path into an id, making missing levels, and gives 0 for a blank path or a
// negative result from the tree. Just the last path is remembered, which serves neighbouring rows
// of one category. A result of 0 is not reused, so such a path is tried again at the next row.
int TImportCatalogThread::ResolveCategory(const QString& path)
{
    if (path.trimmed().isEmpty())
        return 0;
    if (path == m_lastPath && m_lastPathId != 0)
        return m_lastPathId;
    // Levels are made under the start category itself, not under a copy of its path.
    const int id = m_tree->FindOrCreateCategoryPath(path, m_job.Profile.AutoCatId, m_job.Profile.AutoSepChar);
    // A level made here is a category no list has read yet.
    m_writes.Added(QStringLiteral("TDIRECTORIES"));
    m_lastPath = path;
    m_lastPathId = std::max(0, id);
    return m_lastPathId;
}

// Writes the linked SEO texts of the row to its category. Empty cells are left out of the
// statement, so the stored texts stay. When several rows give texts for one category, the last row
// decides.
void TImportCatalogThread::SaveCategorySeo(int categoryId, const TImportRecord& record)
{
    static const struct {
        TAttrDataType type;
        const char* column;
    } seo[] = {{adtSeoUrl, "FSEOURL"},
               {adtSeoTitle, "FSEOTITLE"},
               {adtSeoH2, "FSEOH2"},
               {adtSeoKeywords, "FSEOKEYWORDS"},
               {adtSeoDescription, "FSEODESCRIPTION"}};
    QStringList items;
    QStringList values;
    for (const auto& s : seo) {
        bool linked = false;
        const TAttrLinkData* row = m_mapping.MapDataTypeSlot(s.type, &linked);
        const QString value = linked ? record.Value(row) : QString();
        if (value.isEmpty())
            continue;
        // The first column gives FSEOURL=:FSEOURL. The values are bound by index in the order of
        // items, so both lists have to grow together; FID comes last in the statement and is bound
        // by name.
        items << QStringLiteral("%1=:%1").arg(QString::fromLatin1(s.column));
        values << value;
    }
    if (items.isEmpty())
        return;
    m_exec->SetSQL(QStringLiteral("UPDATE TDIRECTORIES SET ") + items.join(u',') + QStringLiteral(" WHERE FID=:FID"));
    for (int i = 0; i < values.size(); ++i)
        m_exec->SetParamString(i, values[i]);
    m_exec->SetParamIntegerByName(QStringLiteral("FID"), categoryId);
    m_exec->ExecSQL();
    m_writes.Changed(QStringLiteral("TDIRECTORIES"), categoryId);
}

// Reads the catalog once into m_existing, so FindProduct needs no query for each row. Of several
// products with one key the first read is kept. m_preloaded turns true at the very end, so a load
// given up for a key that is not text leaves FindProduct with its own query.
void TImportCatalogThread::PreloadProducts(const QString& select, int keyCount)
{
    m_existing.clear();
    m_preloaded = false;
    m_find->Close();
    m_find->SetSQL(select);
    m_find->Open();
    // The keys follow the 8 fixed columns, the extra prices and the compared columns: with 1 extra
    // price and 6 compared columns the first key is at index 15.
    const int firstKey = 8 + int(m_extraPriceColumns.size()) + int(m_comparedColumns.size());
    for (int k = 0; k < keyCount; ++k)
        if (m_find->GetFieldKind(firstKey + k) != fkText) {
            m_find->Close(); // numbers and dates compare by value: those keys are looked up
            return;
        }
    QStringList keyValues;
    for (; !m_find->Eof(); m_find->Next()) {
        keyValues.clear();
        for (int k = 0; k < keyCount; ++k)
            keyValues << m_find->GetFieldString(firstKey + k);
        const QString key = PreloadKey(keyValues);
        if (m_existing.contains(key))
            continue;
        TProduct product;
        ReadProduct(*m_find, product);
        m_existing.insert(key, product);
    }
    m_find->Close();
    m_preloaded = true;
}

// Reads by position, so the indexes have to match the select built in Prepare: fixed columns 0 to
// 7, extra prices from 8, then the compared columns. A fixed column added there moves the others
// and also firstKey in PreloadProducts.
void TImportCatalogThread::ReadProduct(TNativeQuery& query, TProduct& product) const
{
    product.id = query.GetFieldInteger(0);
    product.number = query.GetFieldString(1);
    product.name = query.GetFieldString(2);
    product.category = query.GetFieldInteger(3);
    product.optionSet = query.GetFieldInteger(5);
    product.prices.insert(QStringLiteral("FPRICE"), query.GetFieldFloat(4));
    product.picture = query.GetFieldString(6);
    product.attrList = query.GetFieldString(7);
    const int extra = int(m_extraPriceColumns.size());
    for (int i = 0; i < extra; ++i)
        product.prices.insert(m_extraPriceColumns[i], query.GetFieldFloat(8 + i));
    for (int i = 0; i < m_comparedColumns.size(); ++i)
        product.stored.insert(m_comparedColumns[i], query.GetFieldString(8 + extra + i));
}

// After a preload a missing key is final and no query is made. Products this run has added are not
// in m_existing, which is why ImportRow asks the chunk's and the run's own lists first. When
// nothing is found, product is left as it was passed in.
bool TImportCatalogThread::FindProduct(const QStringList& keyValues, TProduct& product)
{
    if (m_preloaded) {
        const auto it = m_existing.constFind(PreloadKey(keyValues));
        if (it == m_existing.cend())
            return false;
        product = it.value();
        return true;
    }
    m_find->Close();
    m_find->SetSQL(m_findSql);
    for (int i = 0; i < keyValues.size(); ++i)
        m_find->SetParamString(i, keyValues[i]);
    m_find->Open();
    if (m_find->Eof()) {
        m_find->Close();
        return false;
    }
    ReadProduct(*m_find, product);
    m_find->Close();
    return true;
}

// Finds a name's id in a reference table and adds a row when there is none; a blank text gives 0,
// which stands for no reference. Results are cached for each kind, so a name repeated on many rows
// costs one query. A new row belongs to the chunk's transaction and goes with it if the chunk is
// refused.
int TImportCatalogThread::LookUp(int kind, const QString& rawText, const TImportValue& shortName)
{
    const QString text = rawText.trimmed();
    if (text.isEmpty())
        return 0;
    QHash<QString, int>& cache = m_looked[kind];
    if (auto it = cache.constFind(text); it != cache.cend())
        return it.value();
    static const char* const selects[] = {
        "SELECT first 1 FID FROM TMANUFACTURER WHERE FNAME=:PNAME",
        "SELECT first 1 FID FROM TMEASURE WHERE FSHNAME=:PNAME",
        "SELECT first 1 FID FROM TPROD_SET_GROUP WHERE FNAME=:PNAME",
        nullptr,
    };
    static const char* const tables[] = {"TMANUFACTURER", "TMEASURE", "TPROD_SET_GROUP", "TCURRENCY"};
    const QString& findField = m_job.Profile.CurrencyFindField; // one of three checked names
    m_look->Close();
    m_look->SetSQL(kind == lkCurrency ? QStringLiteral("SELECT first 1 FID FROM TCURRENCY WHERE %1=:PNAME").arg(findField)
                                      : QString::fromLatin1(selects[kind]));
    m_look->SetParamStringByName(QStringLiteral("PNAME"), text);
    m_look->Open();
    int id = m_look->Eof() ? 0 : m_look->GetFieldInteger(0);
    m_look->Close();
    if (id == 0) {
        id = int(m_db->GetNextValue(QString::fromLatin1(tables[kind])));
        switch (kind) {
        case lkManufacturer:
            m_exec->SetSQL(QStringLiteral("INSERT INTO TMANUFACTURER (FID,FNAME) VALUES (:PID,:PNAME)"));
            break;
        case lkMeasure:
            // The cell's text fills both the full and the short name; the select above searches by
            // the short one.
            m_exec->SetSQL(QStringLiteral("INSERT INTO TMEASURE (FID,FNAME,FSHNAME) VALUES (:PID,:PNAME,:PNAME)"));
            break;
        case lkSetGroup:
            m_exec->SetSQL(QStringLiteral("INSERT INTO TPROD_SET_GROUP (FID,FNAME) VALUES (:PID,:PNAME)"));
            break;
        default:
            m_exec->SetSQL(QStringLiteral(
                "INSERT INTO TCURRENCY (FID,FNAME,FSHNAME,FCHARCODE) VALUES (:PID,:PNAME,:PSHNAME,:PCHARCODE)"));
            m_exec->SetParamStringByName(QStringLiteral("PSHNAME"), shortName.value);
            if (shortName.fault == TValueFault::Cut) {
                Error(CurrencyShortNameText(shortName));
                ++m_rowCuts;
            }
            // The text is stored as the code just when the profile finds currencies by code;
            // otherwise the code stays empty.
            m_exec->SetParamStringByName(QStringLiteral("PCHARCODE"), findField == u"FCHARCODE" ? text : QString());
            break;
        }
        m_exec->SetParamIntegerByName(QStringLiteral("PID"), id);
        m_exec->SetParamStringByName(QStringLiteral("PNAME"), text);
        m_exec->ExecSQL();
        m_writes.Added(QString::fromLatin1(tables[kind]));
    }
    cache.insert(text, id);
    return id;
}

// What is left of the previous range is dropped first, which can leave gaps in the ids but no
// duplicates. Without the preloaded catalog, telling which rows are new would take a query for
// each row, so no range is taken then.
void TImportCatalogThread::ReserveProductIds(const std::vector<TImportRecord>& records)
{
    m_nextId = m_lastId = 0;
    const TImportProfileValues& p = m_job.Profile;
    bool categoryLinked = false;
    m_mapping.MapDataTypeSlot(slCategory, &categoryLinked);
    // Runs that add no products take no ids.
    if (!m_preloaded || (p.CategoryMode == cmUpdate && p.UpdateOnly) || (p.CategoryMode == cmCategories && categoryLinked))
        return;
    // The rows whose keys the catalog and the run do not hold yet will be new products: their ids
    // are taken from the sequence at once, which costs one statement a chunk instead of one a row.
    QSet<QString> fresh;
    for (const TImportRecord& record : records) {
        if (record.heading || record.captions || !record.HasKeys())
            continue;
        const QString runKey = record.RunKey();
        if (m_seen.contains(runKey) || fresh.contains(runKey))
            continue;
        if (!m_existing.contains(PreloadKey(record.keys)))
            fresh.insert(runKey);
    }
    // For a single new product a range would save no statement; NextProductId takes its id from
    // the sequence.
    if (fresh.size() < 2)
        return;
    m_look->Close();
    m_look->SetSQL(QStringLiteral("select gen_id(TPRODUCTS, %1) from rdb$database").arg(fresh.size()));
    m_look->Open();
    m_lastId = m_look->GetFieldInteger(0);
    m_look->Close();
    // gen_id returns the value after the step: with the sequence at 500 and 20 new keys it gives
    // 520, so the range is 501 to 520. Firebird does not roll sequences back, so a chunk tried
    // again gets fresh ids.
    m_nextId = m_lastId - int(fresh.size()) + 1;
}

// Goes to the sequence itself when no range was reserved or the range is used up, so a row that
// ReserveProductIds did not foresee still gets an id.
int TImportCatalogThread::NextProductId()
{
    if (m_nextId > 0 && m_nextId <= m_lastId)
        return m_nextId++;
    return int(m_db->GetNextValue(QStringLiteral("TPRODUCTS")));
}

// Decides whether the row is blank, captions, a category or a product, and handles it. False ends
// the whole pass, for too many keyless rows in succession or when no key is mapped; a refused row
// returns true and the next one follows. m_category carries over from row to row, so a heading
// applies to the products below it.
bool TImportCatalogThread::ImportRow(const TImportRecord& record, TChunk& chunk)
{
    // An empty row is a row without key values: it counts toward the stop, unreported.
    if (record.empty) {
        ++m_skip;
        return m_skip < kKeylessRowsLimit;
    }
    const TImportProfileValues& p = m_job.Profile;
    const bool updateOnly = p.CategoryMode == cmUpdate && p.UpdateOnly;
    m_rowRefusals = m_rowCuts = m_rowRounded = 0;
    // The file's own column captions, in every mode: neither a category nor a product; the
    // category the rows above gave stays.
    if (record.captions) {
        Log(CaptionsRowSkippedText(m_row + 1, MappedSlotValue(m_mapping, (*m_job.Sheet)[size_t(m_row)], slName)));
        return true;
    }
    bool categoryRow = false;
    // With a linked category column, a row in cmAuto is a product that names its own category,
    // while in cmCategories the same row is a category and no product. Without that column,
    // heading rows set the category for the rows below in both modes.
    if (p.CategoryMode == cmAuto || p.CategoryMode == cmCategories) {
        if (record.categoryLinked) {
            // A category cell the reader could not take is said and counted whatever becomes of the
            // row; the row finds no category by it.
            if (const TImportValue* v = record.Of(m_mapping.MapDataTypeSlot(slCategory)); v && v->Refused()) {
                Error(ValueFaultText(*v, TRowFate::NewWithout));
                ++m_refusedValues;
            }
            m_category = ResolveCategory(record.categoryPath);
            categoryRow = p.CategoryMode == cmCategories;
        } else if (record.heading) {
            m_category = ResolveCategory(record.categoryPath);
            categoryRow = true;
        }
        if ((record.categoryLinked || categoryRow) && m_category != 0) {
            SaveCategorySeo(m_category, record);
            bool linked = false;
            const TAttrLinkData* imageRow = m_mapping.MapDataTypeSlot(slCategoryImage, &linked);
            if (const QString image = linked ? record.Value(imageRow) : QString(); !image.isEmpty())
                chunk.categoryImages.push_back({m_row, m_category, image});
        }
    } else if (p.CategoryMode == cmToCategory || (p.CategoryMode == cmUpdate && !p.UpdateOnly)) {
        m_category = p.ToCategoryCatId;
    }
    if (categoryRow) {
        // Set to 1 rather than 0, so a keyless row right below a category row counts toward the
        // limit but writes no error line.
        m_skip = 1;
        return true;
    }
    if (m_mapping.Keys().empty()) {
        // No row can be written: the pass ends here, what is written stays.
        Error(QStringLiteral("Не задано ключевое поле!"));
        m_failed = true;
        return false;
    }
    if (record.emptyKey) {
        // Just the first keyless row in succession is reported, and not even that one after a
        // blank or category row, which leaves m_skip above 0. The silent ones still count toward
        // kKeylessRowsLimit.
        if (m_skip == 0)
            Error(QStringLiteral("Значение ключевого поля «%1» не может быть пустым!").arg(record.emptyKey->Title));
        ++m_skip;
        return m_skip < kKeylessRowsLimit;
    }
    m_skip = 0;
    // A key the column cannot hold as given finds no product and makes none: cut or rounded, it
    // would find the product of another row.
    if (record.keyFault) {
        Error(KeyFaultText(*record.keyFault));
        RefuseRow();
        return true;
    }

    const QString runKey = record.RunKey();
    TProduct product;
    bool found = true;
    // The newest state is used: this chunk's rows, then earlier chunks, then the catalog. Asking
    // the catalog first would compare a repeated product with outdated values, or insert it a
    // second time if the run had added it.
    if (auto it = chunk.seen.constFind(runKey); it != chunk.seen.cend())
        product = it.value();
    else if (auto it2 = m_seen.constFind(runKey); it2 != m_seen.cend())
        product = it2.value();
    else
        found = FindProduct(record.keys, product);
    const bool isNew = !found;
    // An unknown key in an update without additions is passed over with no line and no count,
    // before an id is taken for it.
    if (isNew && updateOnly)
        return true;
    // A number that is not zero but would be stored as zero: neither the row's product nor any
    // value of it is written.
    for (const TImportValue& value : record.values)
        if (value.fault == TValueFault::RoundsToZero) {
            Error(ValueFaultText(value, TRowFate::Existing));
            RefuseRow();
            return true;
        }
    TBuildSQL sql;
    // A new product counts as changed from the start. For an existing one the flag is raised below
    // by a move to another category or by WriteValues, and it decides whether the statement is
    // sent at all.
    bool changed = isNew;
    if (isNew) {
        product.id = NextProductId();
        sql.NewInsert(QStringLiteral("FID"), QString::number(product.id));
        for (const auto& [column, value] : NewProductPresets(m_baseCurrency))
            sql.AddValue(column, value);
    } else {
        sql.NewUpdate(QStringLiteral("FID"), QString::number(product.id));
        sql.AddValue(QStringLiteral("FUPDATEDATE"), QStringLiteral("CURRENT_TIMESTAMP"), false);
    }
    // An existing product in category 12 moves when the row stands under 15, but stays when the
    // row has no category or the mode is cmUpdate. A new product takes m_category even when it is
    // 0.
    if (isNew || (m_category != 0 && p.CategoryMode != cmUpdate && m_category != product.category)) {
        sql.AddValue(QStringLiteral("FIDDIRECTORIES"), QString::number(m_category));
        product.category = m_category;
        changed = true;
    }
    // Take reads this flag to word its messages, so it has to be set before the first value is
    // taken.
    m_rowIsNew = isNew;
    // The statement and the altered copy of the product are handed on further below, so returning
    // here discards both.
    if (!WriteValues(record, sql, product, isNew, chunk, changed)) {
        RefuseRow();
        return true;
    }
    ++(isNew ? chunk.added : changed ? chunk.updated : chunk.unchanged);
    // A new product without a category is stored in the root category: nothing of the row is
    // lost, and the log's last lines say how many went there (one line a run, not one a row).
    if (isNew && m_category == 0)
        ++chunk.rootProducts;
    // Queued after WriteValues, so the price passed to the options is the one this row gave, or
    // the one the product held if the row gave none.
    if (m_job.Settings.Options)
        if (const QString options = TakeSlot(record, slOptions); !options.isEmpty())
            chunk.options.push_back(
                {product.id, product.optionSet, m_row, options, product.prices.value("FPRICE"), product.number});
    if (m_job.Settings.Related)
        for (const TAttrLinkData* related : m_mapping.Related()) {
            const QString value = related->Linked() ? record.Value(related) : QString();
            if (value.isEmpty())
                continue;
            // For "A1; ;B2" the list is A1 and B2. A cell with nothing but separators gives an
            // empty list, and RelatedPhase then deletes the product's links of that kind without
            // adding new ones.
            QStringList numbers;
            for (const QString& number : value.split(u';'))
                if (!number.trimmed().isEmpty())
                    numbers << number.trimmed();
            chunk.related.push_back({product.id, kRelatedIdBase - related->ID, numbers, product.number, m_row});
        }
    // A product the row leaves as it is keeps its «Изменен» time: no statement is written for it.
    if (changed) {
        chunk.batch->AppendExec(0, sql.GetSQL(QStringLiteral("TPRODUCTS")) + u';');
        if (isNew)
            m_writes.Added(QStringLiteral("TPRODUCTS"));
        else
            m_writes.Changed(QStringLiteral("TPRODUCTS"), product.id);
    }
    // Stored after WriteValues so that it holds the row's values, and also for an unchanged
    // product, so a repeated key needs no further look-up.
    chunk.seen.insert(runKey, product);
    if (m_filesWanted && !product.number.isEmpty())
        chunk.files.push_back({m_row, product.id, product.number, product.picture, runKey, TakeSlot(record, adtProductImage),
                               TakeSlot(record, adtProductDescr)});
    // Has to follow the last TakeSlot, because taking the options, picture and description cells
    // can still add to the row's counts.
    CountRowValues();
    return true;
}

// Puts the row's values into the statement and mirrors them in product, so that a later row with
// the same key compares with the newest state. False is returned just when a price or the number
// of a new product was refused; no reference row has been added for it by then. An existing
// product goes on with its other values.
bool TImportCatalogThread::WriteValues(const TImportRecord& record, TBuildSQL& sql, TProduct& product, bool isNew,
                                       TChunk& chunk, bool& changed)
{
    // An empty value writes nothing, so an empty cell keeps what the product has. A value equal to
    // the stored one still goes into the statement but does not raise changed, so a row of nothing
    // but equal values sends no statement.
    const auto put = [&](const QString& name, const QString& value) {
        if (value.isEmpty())
            return;
        const QString column = CheckedFieldName(name.trimmed().toUpper());
        sql.AddValue(column, value);
        if (isNew)
            return;
        const auto stored = product.stored.constFind(column);
        if (stored == product.stored.cend() || Differs(column, *stored, value))
            changed = true;
        if (stored != product.stored.cend())
            product.stored.insert(column, value);
    };
    const auto slot = [&](TAttrDataType type, bool* linked = nullptr) { return m_mapping.MapDataTypeSlot(type, linked); };
    bool linked = false;

    // Prices and the number first: a new product is made with the ones the file gives or not at
    // all, and then nothing else of its row (a manufacturer it names among them) is written.
    bool refused = false;
    std::vector<std::pair<QString, QString>> prices; // column, value
    for (const TAttrLinkData* price : m_mapping.Prices()) {
        if (!price->Linked())
            continue;
        QString v = Take(record, price, true);
        const TImportValue* read = record.Of(price);
        refused = refused || (read && read->Refused());
        // An empty price cell of a new product gets the default. A refused one does not, since it
        // has to keep the product from being made.
        if (v.isEmpty() && isNew && !(read && read->Refused()))
            v = NewProductValue(adtPrice);
        if (!v.isEmpty())
            prices.emplace_back(CheckedFieldName(price->FieldName), v);
    }
    const TAttrLinkData* numberRow = slot(adtNumber, &linked);
    QString number = linked ? Take(record, numberRow, true) : QString();
    refused = refused || (linked && record.Of(numberRow) && record.Of(numberRow)->Refused());
    if (refused && isNew)
        return false;
    // A new product without a number gets one made from its id. It is kept in product.number,
    // where the files, options and related entries take it from.
    if (isNew && number.isEmpty())
        number = NewProductNumber(product.id);
    put(QStringLiteral("FNUMBER"), number);
    if (isNew)
        product.number = number;
    // name
    if (const TAttrLinkData* nameRow = slot(slName, &linked); linked && nameRow->MayFill(product.name)) {
        const QString name = Take(record, nameRow);
        put(nameRow->FieldName, name);
        if (!name.isEmpty())
            product.name = name;
    }
    // new and hit
    for (const TAttrDataType type : {adtNew, adtTop}) {
        // The default for a new product goes in when no column is linked; a linked column with an
        // empty cell puts nothing.
        const TAttrLinkData* row = slot(type, &linked);
        const QString column = type == adtNew ? QStringLiteral("FNEW") : QStringLiteral("FTOP");
        if (linked)
            put(column, Take(record, row));
        else if (isNew)
            put(column, NewProductValue(type));
    }
    // currency
    if (const QString v = TakeSlot(record, adtCurrency); !v.isEmpty())
        put(QStringLiteral("FIDCURRENCY"),
            QString::number(LookUp(lkCurrency, v,
                                   NewCurrencyShortName(*slot(adtCurrency), v.trimmed(), m_job.Profile.CurrencyFindField))));
    // VAT: an existing product keeps its rate when no column gives one
    const TAttrLinkData* vat = slot(adtNds, &linked);
    const QString vatColumn = vat ? vat->FieldName : QStringLiteral("FNDS");
    if (linked)
        put(vatColumn, Take(record, vat));
    else if (isNew)
        put(vatColumn, NewProductValue(adtNds));
    // bar code and SEO texts
    for (const TAttrDataType type : {adtBarcode, adtSeoUrl, adtSeoTitle, adtSeoH2, adtSeoKeywords, adtSeoDescription})
        if (const TAttrLinkData* row = slot(type, &linked); linked)
            put(row->FieldName, Take(record, row));
    // reference rows
    if (const QString v = TakeSlot(record, adtManufacturer); !v.isEmpty())
        put(QStringLiteral("FIDMANUFACTURER"), QString::number(LookUp(lkManufacturer, v)));
    if (const QString v = TakeSlot(record, adtMeasure); !v.isEmpty())
        put(QStringLiteral("FIDMEASURE"), QString::number(LookUp(lkMeasure, v)));
    if (const QString v = TakeSlot(record, adtSetGroup); !v.isEmpty())
        put(QStringLiteral("FIDSETGROUP"), QString::number(LookUp(lkSetGroup, v)));
    // prices
    for (const auto& [column, v] : prices) {
        // Compared with the price the product holds, at its column's scale, before it is put.
        if (!isNew) {
            // put overwrites the stored value, and a comparison after it would find no difference.
            // The count is per price column, so a product with two changed prices adds 2.
            const auto stored = product.stored.constFind(column);
            if (stored == product.stored.cend() ? product.prices.value(column) != StrToFloatAnySep(v)
                                                : Differs(column, *stored, v))
                ++chunk.priceChanged;
        }
        put(column, v);
        product.prices.insert(column, StrToFloatAnySep(v));
    }
    // stock
    for (const TAttrLinkData* stock : m_mapping.Stocks()) {
        if (!stock->Linked())
            continue;
        // An empty cell of an existing product puts nothing and is not recorded as stocked, so a
        // run that clears stock can set that column to 0.
        QString v = Take(record, stock);
        if (v.isEmpty() && isNew)
            v = NewProductValue(adtState);
        put(stock->FieldName, v);
        if (!v.isEmpty())
            chunk.stocked[CheckedFieldName(stock->FieldName)].insert(product.id);
    }
    // the other attributes: common ones to their columns, group ones into the list text
    TAttrListGroup group;
    // The product's present list is loaded first, so group attributes the row does not mention are
    // kept. Modified is reset after loading, so that it tells of the row's values alone.
    group.SetText(product.attrList);
    group.Modified = false;
    for (const TAttrLinkData* row : m_mapping.Others()) {
        const QString v = Take(record, row);
        if (v.isEmpty())
            continue;
        if (!row->Group) {
            put(row->FieldName, v);
            continue;
        }
        try {
            group.SetValue(QString::number(row->ID), v);
        } catch (const EDatabaseError& e) {
            Error(QStringLiteral("%1: %2").arg(row->Title, e.Message()));
        }
    }
    // The texts are compared as well, so setting an attribute to the value it already has does not
    // count as a change.
    if (group.Modified && group.GetText() != product.attrList) {
        product.attrList = group.GetText();
        sql.AddValue(QStringLiteral("FATTRLISTXML"), product.attrList);
        changed = true;
    }
    return true;
}

// Works after the chunk's commit, so downloads do not hold the rows' transaction open and a failed
// file leaves the rows stored. Changed picture lists are collected and written together at the
// end. False means that an exception ended the file work, and RowPass then ends the run.
bool TImportCatalogThread::ImportChunkFiles(TChunk& chunk)
{
    if (chunk.files.empty() && chunk.categoryImages.empty())
        return true;
    const int savedRow = m_row;
    // Points into chunk.files, so that vector must not change before the lists are written below.
    std::vector<std::pair<const TFilesEntry*, QString>> pictures;
    // A stop leaves the files of the chunk's later rows out (a row whose files it broke off
    // counts with them): the log names the first such row, so it never counts them as brought in.
    int stoppedRow = -1;
    // Called before and after each entry, the second time to catch a stop that came while its
    // files were being fetched. The smallest row is kept: if a category picture of index 40 was
    // broken off and the first product files belong to index 12, the log names row 13.
    const auto stopped = [&](int row) {
        if (Terminated() && (stoppedRow < 0 || row < stoppedRow))
            stoppedRow = row;
        return stoppedRow >= 0;
    };
    try {
        for (const TCategoryImageEntry& entry : chunk.categoryImages) {
            if (stopped(entry.row))
                break;
            m_row = entry.row;
            ImportCategoryImage(entry.categoryId, entry.value);
            stopped(entry.row);
        }
        for (const TFilesEntry& entry : chunk.files) {
            if (stopped(entry.row))
                break;
            m_row = entry.row;
            if (std::optional<QString> list = ImportImages(entry))
                pictures.emplace_back(&entry, *list);
            ImportDescription(entry);
            stopped(entry.row);
        }
    } catch (const std::exception& e) {
        Error(ImportErrorText(e));
        m_row = savedRow;
        return false;
    }
    m_row = savedRow;
    // Every earlier chunk brought its files in, or the run would have ended there.
    m_mark.FilesFrom = stoppedRow < 0 ? 0 : stoppedRow + 1;
    if (stoppedRow >= 0)
        Log(QStringLiteral("Импорт прерван: картинки и описания позиций начиная со строки %1 не импортированы или "
                           "импортированы не полностью (сами позиции записаны).")
                .arg(stoppedRow + 1));
    if (pictures.empty())
        return true;
    TNativeTransaction tx(m_db.get());
    m_exec->SetSQL(QStringLiteral("UPDATE TPRODUCTS SET FPICTURE = :pPICTURE WHERE FID = :pID"));
    for (const auto& [entry, list] : pictures) {
        m_exec->SetParamStringByName(QStringLiteral("PPICTURE"), list);
        m_exec->SetParamIntegerByName(QStringLiteral("PID"), entry->productId);
        m_exec->ExecSQL();
        // RowPass merged the chunk into m_seen before this call. Without the new list there, a
        // later chunk with the same product would start from the old pictures.
        if (auto it = m_seen.find(entry->runKey); it != m_seen.end())
            it->picture = list;
        m_writes.Changed(QStringLiteral("TPRODUCTS"), entry->productId);
    }
    tx.Commit();
    m_writes.Announce();
    return true;
}

// Gives the product's new picture list, or no value when nothing was brought in or the list stays
// the same, and FPICTURE is then left alone.
std::optional<QString> TImportCatalogThread::ImportImages(const TFilesEntry& entry)
{
    const TImportProfileValues& p = m_job.Profile;
    // With 0 downloads are allowed, with 1 just for a product that has no pictures yet, and with
    // other values not at all. Copies from a local folder do not depend on this.
    const bool allowed = p.ImagesEmptyDownload == 0 || (p.ImagesEmptyDownload == 1 && entry.picture.isEmpty());
    bool linked = false;
    m_mapping.MapDataTypeSlot(adtProductImage, &linked);
    const QString& value = entry.images;
    if (!FolderExists(p.ImagesDir) && !IsAddress(p.ImagesDir) && !(linked && ContainsAddress(value)))
        return std::nullopt;
    const auto destination = [&](int n) {
        return BuildProductImageFileName(m_job.Folders, entry.number, n, QString(), true, false);
    };
    // A linked column replaces the product's pictures, so its list starts empty. Without one, the
    // files found by product number are entered into the list the product already has.
    QString list = linked ? QString() : entry.picture;
    bool any = false;
    if (!linked) {
        for (int i = 1; i <= m_job.MaxImages && !Terminated(); ++i) {
            const QString source = BuildProductImageFileName(m_job.Folders, entry.number, i, QString(), false, false);
            // The call stands before "|| any" so that it is made for each number; the other way
            // round, the first hit would skip the rest.
            any = ImportImageFile(p.ImagesDir, source, destination(i), list, allowed) || any;
        }
    } else {
        const QStringList names = SplitImageNames(value);
        // The destination number follows the position in the cell: if the second of three names
        // cannot be found, the pictures get the numbers 1 and 3.
        for (int k = 0; k < names.size() && !Terminated(); ++k)
            any = ImportImageFile(p.ImagesDir, names[k], destination(k + 1), list, allowed) || any;
    }
    if (!any || list == entry.picture)
        return std::nullopt;
    return list;
}

// Brings in one picture and enters it in the list on success. A web address in the source comes
// first, then a web address in place of the folder, then a local folder. A download that fails or
// is not allowed gives false and the next picture follows, while a local copy that fails throws
// and so ends the run.
bool TImportCatalogThread::ImportImageFile(const QString& folder, const QString& source, const QString& destination,
                                           QString& pictureList, bool downloadAllowed)
{
    bool done = false;
    if (IsAddress(source)) {
        done = downloadAllowed && DownloadFile(source.trimmed(), destination);
    } else if (IsAddress(folder)) {
        QString address = folder.trimmed();
        while (address.endsWith(u'/'))
            address.chop(1);
        // The name asked for on the server is that of the destination file, not the name from the
        // cell. The closing slashes were chopped so that exactly one stands between the two parts.
        done = downloadAllowed && DownloadFile(address + u'/' + QFileInfo(destination).fileName(), destination);
    } else {
        // Just the last part of the source is used, so a full path from another computer, such as
        // C:\fotos\a.jpg, is looked up as a.jpg in the chosen folder.
        const QString name = BareFileName(source);
        const QString file = name.isEmpty() || !FolderExists(folder) ? QString() : InFolder(folder, name);
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return false;
        QString error;
        if (!CopyImageFile(file, destination, error))
            throw std::runtime_error(QStringLiteral("Не удалось скопировать файл \"%1\": %2").arg(file, error).toStdString());
        done = true;
    }
    if (done)
        UpdateFileListText(destination, pictureList);
    return done;
}

bool TImportCatalogThread::DownloadFile(const QString& address, const QString& destination)
{
    THTTPRequest request(QStringLiteral("GET"));
    request.SetURL(address);
    request.SetTimeout(5000);
    // Lets a stop break off a running transfer instead of waiting for it; ImportChunkFiles then
    // counts the row among the unfinished ones.
    request.SetCancelCheck([this] { return Terminated(); });
    return request.DownloadToFile(destination);
}

// Takes the description from a file named after the product number when no column is linked, else
// from the cell, which holds either a file name or the text itself. The result is saved under the
// product's number in the program's descriptions folder.
void TImportCatalogThread::ImportDescription(const TFilesEntry& entry)
{
    const TImportProfileValues& p = m_job.Profile;
    QString format = p.DescrFormat.trimmed();
    if (!format.isEmpty() && !format.startsWith(u'.'))
        format.prepend(u'.');
    const bool zip = format.compare(QLatin1String(".zip"), Qt::CaseInsensitive) == 0;
    THtmlFileContainer container;
    const auto load = [&](const QString& file) {
        if (file.isEmpty() || !QFileInfo(file).isFile())
            return;
        if (zip)
            container.LoadFromFile(file, false);
        else
            container.LoadFromHtmlFile(file);
    };
    bool linked = false;
    m_mapping.MapDataTypeSlot(adtProductDescr, &linked);
    if (!linked) {
        if (FolderExists(p.DescrDir))
            load(InFolder(p.DescrDir, ReplaceFileNameChars(entry.number, u'-') + format));
    } else {
        const QString& value = entry.description;
        if (value.isEmpty())
            return;
        // With the format html, a cell "bolts/12.html" has the suffix .html and is read as a file,
        // while "Steel bolt" gives a lone dot and is taken as the text. With no format set, the
        // cell is text in each case.
        const QString suffix = QStringLiteral(".") + QFileInfo(value.trimmed()).suffix();
        if (!format.isEmpty() && suffix.compare(format, Qt::CaseInsensitive) == 0) {
            const QString file = ConfinedFile(p.DescrDir, value);
            if (file.isEmpty() && FolderExists(p.DescrDir)) {
                Error(QStringLiteral("Файл описания вне папки описаний не загружается: %1").arg(value));
                return;
            }
            load(file);
        } else {
            container.SetHtml(value);
        }
    }
    // A missing file or a blank text leaves the container empty, and the description already
    // stored is kept rather than overwritten with nothing.
    if (container.Html().trimmed().isEmpty())
        return;
    QDir().mkpath(m_job.Folders.ProductDescriptionsPath);
    container.SaveToFile(ProductDescriptionFile(m_job.Folders, entry.number), false);
}

void TImportCatalogThread::ImportCategoryImage(int categoryId, const QString& value)
{
    // Many rows can name the same category and picture, so the pair is handled once a run. It is
    // noted before the file is tried, so a refused name is reported once as well.
    const QString key = QString::number(categoryId) + u'|' + value;
    if (m_categoryImagesDone.contains(key))
        return;
    m_categoryImagesDone.insert(key);
    const QString file = ConfinedFile(m_job.Profile.ImagesDir, value);
    if (file.isEmpty() && FolderExists(m_job.Profile.ImagesDir)) {
        Error(QStringLiteral("Файл изображения вне папки изображений не загружается: %1").arg(value));
        return;
    }
    if (!file.isEmpty() && QFileInfo(file).isFile())
        SaveCategoryImage(categoryId, file);
}

// The file is copied before the database is told, so FIMAGE does not name a picture whose copy
// failed; that failure throws and ends the run. Category 42 gets 42.jpg, and the name is appended
// straight to CategoryImagesPath, which therefore has to end with a separator.
void TImportCatalogThread::SaveCategoryImage(int categoryId, const QString& sourceFile)
{
    const QString name = QString::number(categoryId) + QStringLiteral(".jpg");
    QDir().mkpath(m_job.Folders.CategoryImagesPath);
    QString error;
    if (!CopyImageFile(sourceFile, m_job.Folders.CategoryImagesPath + name, error))
        throw std::runtime_error(
            QStringLiteral("Не удалось скопировать файл \"%1\": %2").arg(sourceFile, error).toStdString());
    TNativeTransaction tx(m_db.get());
    m_exec->SetSQL(QStringLiteral("UPDATE TDIRECTORIES SET FIMAGE = :pIMAGE WHERE (FID = :pID)"));
    m_exec->SetParamStringByName(QStringLiteral("PIMAGE"), name);
    m_exec->SetParamIntegerByName(QStringLiteral("PID"), categoryId);
    m_exec->ExecSQL();
    tx.Commit();
    // Announced after the commit, so lists that read the category again find the new picture name.
    AnnounceRecordChange(QStringLiteral("TDIRECTORIES"), categoryId, TRecordChange::Changed);
}

} // namespace kv::import
