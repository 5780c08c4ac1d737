#include "importexport/importcatalogthread.h"

#include "app/clock.h"
#include "app/data/nativetransaction.h"
#include "importexport/importrunlock.h"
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
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace kv::import {

namespace {

enum TLookKind { lkManufacturer = 0, lkMeasure = 1, lkSetGroup = 2, lkCurrency = 3 };
// Value kinds of the columns values go to.
enum TValueKind { vkText, vkNumber, vkWhole, vkDate };

TValueKind KindOfType(int dataType)
{
    switch (dataType) {
    case -2:
    case -14:
    case 2:
        return vkNumber;
    case -6:
    case 1:
        return vkWhole;
    case 3:
        return vkDate;
    default:
        return vkText;
    }
}

// The log is Russian whatever the desktop's language: the month too.
QString NowText()
{
    return QLocale(QLocale::Russian, QLocale::Russia).toString(Now(), QStringLiteral("d MMMM yyyy hh:mm:ss"));
}

// A date as sheets hold it; the time of day is dropped.
QDate ParseDate(const QString& text)
{
    const QString day = text.trimmed().section(u' ', 0, 0).section(u'T', 0, 0);
    for (const char* format : {"dd.MM.yyyy", "d.M.yyyy", "yyyy-MM-dd", "dd/MM/yyyy"}) {
        const QDate d = QDate::fromString(day, QString::fromLatin1(format));
        if (d.isValid())
            return d;
    }
    return {};
}

// A web address; other texts, "http_cable.jpg" or "file://…" among them, are file names.
bool IsAddress(const QString& text)
{
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
           || t.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool ContainsAddress(const QString& text)
{
    return text.contains(QLatin1String("http://"), Qt::CaseInsensitive)
           || text.contains(QLatin1String("https://"), Qt::CaseInsensitive);
}

bool FolderExists(const QString& folder)
{
    return !folder.trimmed().isEmpty() && QFileInfo(folder.trimmed()).isDir();
}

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
    if (!FolderExists(folder))
        return QString();
    QString name = value.trimmed();
    name.replace(u'\\', u'/');
    if (name.isEmpty() || name.startsWith(u'/') || name.contains(u':'))
        return QString();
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
        if ((c == u';' || c == u',') && dot) {
            names << current;
            current.clear();
            dot = false;
            continue;
        }
        dot = dot || c == u'.';
        current += c;
    }
    if (!current.trimmed().isEmpty())
        names << current;
    return names;
}

// A cell's value quoted in the log: a long one by its beginning and its length, so one cell of
// megabytes does not make a log of megabytes.
QString QuotedValue(const QString& value)
{
    constexpr int kQuoted = 200;
    if (value.size() <= kQuoted)
        return QStringLiteral("«%1»").arg(value);
    return QStringLiteral("«%1…» (первые %2 из %3 символов)").arg(value.left(kQuoted)).arg(kQuoted).arg(value.size());
}

// The log line of a phase that a failing entry ended: where, and how many entries were left.
QString PhaseStoppedText(const QString& stage, const QString& what, const QString& number, int row, int left)
{
    return QStringLiteral("%1 остановлен на позиции «%2» (строка %3); %4 следующих позиций не импортированы: %5.")
        .arg(stage, number)
        .arg(row + 1)
        .arg(what)
        .arg(left);
}

// The key of the preloaded catalog: the database ignores trailing blanks when it compares texts.
QString PreloadKey(QStringList keyValues)
{
    for (QString& value : keyValues)
        while (value.endsWith(u' '))
            value.chop(1);
    return keyValues.join(QChar(0x1f));
}

} // namespace

struct TImportCatalogThread::TChunk {
    TBatchSQL* batch = nullptr;
    int added = 0, updated = 0, priceChanged = 0, rootProducts = 0;
    QHash<QString, TProduct> seen;
    std::vector<TOptionsEntry> options;
    std::vector<TRelatedEntry> related;
    std::vector<TFilesEntry> files;
    std::vector<TCategoryImageEntry> categoryImages;
    QHash<QString, QSet<int>> stocked;
    bool stop = false;
};

TImportCatalogThread::TImportCatalogThread(TNativeConnection* connection, TImportJob job)
    : m_db(connection->CreateCopy()), m_job(std::move(job)), m_mapping(m_job.Rows)
{
}

TImportCatalogThread::~TImportCatalogThread()
{
    StopAndWait();
    m_find.reset();
    m_look.reset();
    m_exec.reset();
    m_tree.reset();
    m_runLock.reset();
}

void TImportCatalogThread::Log(const QString& text)
{
    SyncProgress(ikLog, text, 0, false);
}

void TImportCatalogThread::Error(const QString& message)
{
    // The row as the file numbers it: the sheet's first row is the file's row 1.
    SyncProgress(ikError, QStringLiteral(" Строка (%1) Ошибка: %2").arg(m_row + 1).arg(message), 0, false);
}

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

void TImportCatalogThread::Execute()
{
    SyncProgress(ikStart, QString(), 0, false);
    Log(NowText() + QStringLiteral(" - Импорт из файла: ") + m_job.Profile.PriceFileName);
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
    const bool stopped = Terminated();
    // A stop anywhere before the end leaves rows, options or related products unwritten.
    m_failed = m_failed || stopped;
    // The run ends here, whatever ended it; a run no one watches that was stopped keeps its mark
    // (with what it left undone), so the next run says so too, as after a kill.
    if (ownsMark) {
        if (stopped && m_job.Unattended)
            WriteImportRunMark(m_job.Folders, m_mark);
        else
            RemoveImportRunMark(m_job.Folders);
    }
    Log(QStringLiteral("Добавлено позиций: %1").arg(m_added));
    Log(QStringLiteral("Обновлено позиций: %1").arg(m_updated));
    Log(QStringLiteral("Изменилась цена: %1").arg(m_priceChanged));
    if (m_rootProducts > 0)
        Log(QStringLiteral("Позиций без раздела каталога записано в раздел «Корневой раздел»: %1.").arg(m_rootProducts));
    // A scheduled run is judged by its last line: it never says "завершен" alone after a failure.
    Log(NowText() + (m_failed ? QStringLiteral(" - Импорт завершен с ошибками.") : QStringLiteral(" - Импорт завершен.")));
    m_runLock.reset();
    SyncProgress(ikEnd, QString(), 0, false);
}

bool TImportCatalogThread::TakeRunLock()
{
    m_runLock = std::make_unique<TImportRunLock>(m_db.get());
    QElapsedTimer waited;
    waited.start();
    bool told = false;
    while (!m_runLock->TryTake(m_job.Profile.PriceFileName)) {
        if (!told) {
            told = true;
            const std::optional<TImportRunHolder> holder = m_runLock->Holder();
            const QString which =
                holder ? QStringLiteral(" из файла «%1» (начат %2; %3)")
                             .arg(holder->File, holder->Started.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")), holder->Host)
                       : QString();
            Log(QStringLiteral("В эту базу данных уже идет импорт%1. Импорт ждет его окончания с %2 (не более %3 мин).")
                    .arg(which, Now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")))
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

void TImportCatalogThread::Prepare()
{
    m_find = CreateNativeQuery(m_db.get());
    m_look = CreateNativeQuery(m_db.get());
    m_exec = CreateNativeQuery(m_db.get());
    m_look->SetSQL(QStringLiteral("select first 1 FID from TCURRENCY where FVALUE = 1"));
    m_look->Open();
    m_baseCurrency = m_look->Eof() ? 0 : m_look->GetFieldInteger(0);
    m_look->Close();
    m_tree = std::make_unique<TNativeQueryCategoryTree>(m_db.get());
    m_tree->Open();

    // The product look-up, made once: left joins, so a product whose manufacturer or
    // currency row is missing is still found; every key value is a bound parameter.
    QString head = QStringLiteral("select first 1 p.fid, p.fnumber, p.fname, p.fiddirectories, p.fprice, "
                                  "p.fidrelated_options, p.fpicture, p.fattrlistxml");
    for (const TAttrLinkData* price : m_mapping.Prices())
        if (price->Linked() && price->ID != 4) {
            m_extraPriceColumns << CheckedFieldName(price->FieldName);
            head += QStringLiteral(", p.") + m_extraPriceColumns.back();
        }
    const QString from = QStringLiteral(" from TPRODUCTS p left join TMANUFACTURER m on (m.fid = p.fidmanufacturer) "
                                        "left join TCURRENCY c on (c.fid = p.fidcurrency)");
    const auto keys = m_mapping.Keys();
    QString preload = head.mid(QStringLiteral("select first 1").size());
    for (const TAttrLinkData* key : keys)
        preload += key->AttrType == -13 ? QStringLiteral(", m.fname") : QStringLiteral(", p.") + CheckedFieldName(key->FieldName);
    head += from;
    for (size_t i = 0; i < keys.size(); ++i) {
        const QString column = CheckedFieldName(keys[i]->FieldName);
        head += (i == 0 ? QStringLiteral(" where ") : QStringLiteral(" and "))
                + (keys[i]->AttrType == -13 ? QStringLiteral("(m.fname = :k%1)").arg(i)
                                            : QStringLiteral("(p.%1 = :k%2)").arg(column).arg(i));
    }
    m_findSql = keys.empty() ? QString() : head;
    if (!keys.empty())
        PreloadProducts(QStringLiteral("select") + preload + from, int(keys.size()));

    bool imagesLinked = false, descrLinked = false, categoryImageLinked = false;
    m_mapping.MapDataTypeSlot(-20, &imagesLinked);
    m_mapping.MapDataTypeSlot(-24, &descrLinked);
    m_mapping.MapDataTypeSlot(slCategoryImage, &categoryImageLinked);
    const TImportProfileValues& p = m_job.Profile;
    // Without the program's folders nothing is written (never beside the working folder).
    const TAppFolders& f = m_job.Folders;
    m_filesWanted = !f.ProductImagesPath.isEmpty() && !f.ProductDescriptionsPath.isEmpty()
                    && !f.CategoryImagesPath.isEmpty()
                    && (imagesLinked || descrLinked || categoryImageLinked || FolderExists(p.DescrDir)
                        || FolderExists(p.ImagesDir) || IsAddress(p.ImagesDir));
}

void TImportCatalogThread::MarkRunStart()
{
    if (const std::optional<TImportRunMark> left = ReadImportRunMark(m_job.Folders))
        Log(UnfinishedImportText(*left));
    m_mark.File = m_job.Profile.PriceFileName;
    m_mark.Started = Now().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    WriteImportRunMark(m_job.Folders, m_mark);
}

void TImportCatalogThread::MarkChunkWritten()
{
    m_mark.Rows = m_row - (m_job.Profile.StartRow - 1);
    m_mark.Products = m_added + m_updated;
    WriteImportRunMark(m_job.Folders, m_mark);
}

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
        const auto flush = [&] {
            if (ids.isEmpty())
                return;
            m_exec->SetSQL(QStringLiteral("UPDATE TPRODUCTS SET %1=0 WHERE FID IN (%2)").arg(column, ids.join(u',')));
            m_exec->ExecSQL();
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

bool TImportCatalogThread::RowPass()
{
    const TImportSheet& sheet = *m_job.Sheet;
    const int total = int(sheet.size());
    m_row = m_job.Profile.StartRow - 1;
    m_category = 0;
    if (m_row >= total && !Terminated()) {
        TNativeTransaction tx(m_db.get());
        ClearStock(nullptr);
        tx.Commit();
    }
    while (m_row < total && !Terminated()) {
        const int chunkStart = m_row;
        TChunk chunk;
        try {
            TNativeTransaction tx(m_db.get());
            TBatchSQL batch(m_db.get());
            batch.AddStatement(QStringLiteral("none"));
            batch.SetCountLimit(true);
            chunk.batch = &batch;
            ReserveProductIds(sheet, m_row, std::min(total, m_row + kChunkRows));
            for (int n = 0; n < kChunkRows && m_row < total && !chunk.stop; ++n) {
                chunk.stop = !ImportRow(sheet[size_t(m_row)], chunk);
                Progress();
                // A cancel takes effect between chunks, so a chunk is never left half done.
                if (!chunk.stop)
                    ++m_row;
            }
            batch.Flush();
            // The stock clearing commits with the last chunk, after every row set its stock: at
            // any kill a listed product holds its old stock or its new one, never a cleared 0.
            if (chunk.stop || m_row >= total)
                ClearStock(&chunk);
            tx.Commit();
        } catch (const std::exception& e) {
            Error(ImportErrorText(e));
            Log(QStringLiteral("Импорт прерван: строки начиная с %1 не импортированы.").arg(chunkStart + 1));
            m_failed = true;
            return false;
        }
        m_added += chunk.added;
        m_updated += chunk.updated;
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
            Log(PhaseStoppedText(stage, QStringLiteral("опции"), entry.number, entry.row,
                                 int(m_options.size() - size_t(&entry - m_options.data()) - 1)));
            m_failed = true;
            break;
        }
        if (!Terminated())
            SyncProgress(ikProgress, stage, 0, false);
    }
    m_row = savedRow;
}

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

QString TImportCatalogThread::CellValue(const QStringList& cells, const TAttrLinkData* row) const
{
    return MappedCellValue(cells, row);
}

QString TImportCatalogThread::SlotValue(const QStringList& cells, int dataType) const
{
    return MappedSlotValue(m_mapping, cells, dataType);
}

QString TImportCatalogThread::FitValue(const TAttrLinkData& row, const QString& value, int kind)
{
    if (value.isEmpty())
        return value;
    QString fitted;
    TLooseNumber read = TLooseNumber::None;
    switch (kind) {
    case vkNumber: {
        double number = 0;
        read = ReadLooseNumber(value, number);
        if (read == TLooseNumber::Number)
            fitted = FloatToStrPoint(number);
        break;
    }
    case vkWhole: {
        double number = 0;
        read = ReadLooseNumber(value, number);
        if (read == TLooseNumber::Number && number == std::trunc(number) && std::abs(number) < 2147483648.0)
            fitted = QString::number(qint64(number));
        break;
    }
    case vkDate: {
        const QDate date = ParseDate(value);
        if (date.isValid())
            fitted = date.toString(QStringLiteral("dd.MM.yyyy"));
        break;
    }
    default:
        if (!row.FitsLength(value)) {
            // Cut, not dropped: a product keeps the part of its name or code that fits.
            Error(QStringLiteral("Значение атрибута «%1» превышает «%2» символов! Значение: %3.")
                      .arg(row.Title)
                      .arg(row.Length)
                      .arg(QuotedValue(value))
                  + QStringLiteral(" Записано первых символов: %1.").arg(row.Length));
            return value.left(row.Length);
        }
        return value;
    }
    if (fitted.isEmpty()) {
        // The line names the file's column, and what the product keeps: a value that cannot be
        // read is never replaced by a guess.
        const QString column = row.ColIndex > 0 ? QStringLiteral(" (столбец %1)").arg(row.ColIndex) : QString();
        const QString kept = m_rowIsNew ? QStringLiteral("Значение не записано.")
                                        : QStringLiteral("Прежнее значение оставлено.");
        if (read == TLooseNumber::Broken)
            Error(QStringLiteral("Значение атрибута «%1»%2 не прочитано как число: %3 — в нём, кроме цифр, другие "
                                 "знаки. %4")
                      .arg(row.Title, column, QuotedValue(value), kept));
        else
            Error(QStringLiteral("Значение атрибута «%1»%2 не подходит для поля. Значение: %3. %4")
                      .arg(row.Title, column, QuotedValue(value), kept));
    }
    return fitted;
}

int TImportCatalogThread::ResolveCategory(const QString& path)
{
    if (path.trimmed().isEmpty())
        return 0;
    if (path == m_lastPath && m_lastPathId != 0)
        return m_lastPathId;
    // Levels are made under the start category itself, not under a copy of its path.
    const int id = m_tree->FindOrCreateCategoryPath(path, m_job.Profile.AutoCatId, m_job.Profile.AutoSepChar);
    m_lastPath = path;
    m_lastPathId = std::max(0, id);
    return m_lastPathId;
}

void TImportCatalogThread::SaveCategorySeo(int categoryId, const QStringList& cells)
{
    static const struct {
        int type;
        const char* column;
    } seo[] = {{-28, "FSEOURL"}, {-29, "FSEOTITLE"}, {-30, "FSEOH2"}, {-31, "FSEOKEYWORDS"}, {-32, "FSEODESCRIPTION"}};
    QStringList items;
    QStringList values;
    for (const auto& s : seo) {
        const QString value = SlotValue(cells, s.type);
        if (value.isEmpty())
            continue;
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
}

void TImportCatalogThread::PreloadProducts(const QString& select, int keyCount)
{
    m_existing.clear();
    m_preloaded = false;
    m_find->Close();
    m_find->SetSQL(select);
    m_find->Open();
    const int firstKey = 8 + int(m_extraPriceColumns.size());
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
    for (int i = 0; i < m_extraPriceColumns.size(); ++i)
        product.prices.insert(m_extraPriceColumns[i], query.GetFieldFloat(8 + i));
}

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

int TImportCatalogThread::LookUp(int kind, const QString& rawText)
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
            m_exec->SetSQL(QStringLiteral("INSERT INTO TMEASURE (FID,FNAME,FSHNAME) VALUES (:PID,:PNAME,:PNAME)"));
            break;
        case lkSetGroup:
            m_exec->SetSQL(QStringLiteral("INSERT INTO TPROD_SET_GROUP (FID,FNAME) VALUES (:PID,:PNAME)"));
            break;
        default:
            m_exec->SetSQL(QStringLiteral(
                "INSERT INTO TCURRENCY (FID,FNAME,FSHNAME,FCHARCODE) VALUES (:PID,:PNAME,:PSHNAME,:PCHARCODE)"));
            m_exec->SetParamStringByName(QStringLiteral("PSHNAME"), findField == u"FNAME" ? text.left(15) : text);
            m_exec->SetParamStringByName(QStringLiteral("PCHARCODE"), findField == u"FCHARCODE" ? text : QString());
            break;
        }
        m_exec->SetParamIntegerByName(QStringLiteral("PID"), id);
        m_exec->SetParamStringByName(QStringLiteral("PNAME"), text);
        m_exec->ExecSQL();
    }
    cache.insert(text, id);
    return id;
}

QStringList TImportCatalogThread::KeyValues(const QStringList& cells, const TAttrLinkData** emptyKey) const
{
    QStringList keyValues;
    for (const TAttrLinkData* key : m_mapping.Keys()) {
        QString value = CellValue(cells, key);
        // An over-long key is written cut (WriteValues), so it is looked up cut too.
        if (!key->FitsLength(value) && KindOfType(key->AttrType) == vkText)
            value.truncate(key->Length);
        if (value.isEmpty()) {
            *emptyKey = key;
            return {};
        }
        keyValues << value;
    }
    return keyValues;
}

void TImportCatalogThread::ReserveProductIds(const TImportSheet& sheet, int from, int to)
{
    m_nextId = m_lastId = 0;
    const TImportProfileValues& p = m_job.Profile;
    bool categoryLinked = false;
    m_mapping.MapDataTypeSlot(slCategory, &categoryLinked);
    // Runs that add no products take no ids.
    if (!m_preloaded || (p.CategoryMode == cmUpdate && p.UpdateOnly) || (p.CategoryMode == cmCategories && categoryLinked))
        return;
    const bool headings = LooksForHeadingRows(m_mapping, p.CategoryMode);
    // The rows whose keys the catalog and the run do not hold yet will be new products: their ids
    // are taken from the sequence at once, which costs one statement a chunk instead of one a row.
    QSet<QString> fresh;
    for (int r = from; r < to; ++r) {
        if (headings && IsHeadingRow(m_mapping, sheet[size_t(r)]))
            continue;
        const TAttrLinkData* emptyKey = nullptr;
        const QStringList keyValues = KeyValues(sheet[size_t(r)], &emptyKey);
        const QString runKey = keyValues.join(QChar(0x1f));
        if (emptyKey || m_seen.contains(runKey) || fresh.contains(runKey))
            continue;
        if (!m_existing.contains(PreloadKey(keyValues)))
            fresh.insert(runKey);
    }
    if (fresh.size() < 2)
        return;
    m_look->Close();
    m_look->SetSQL(QStringLiteral("select gen_id(TPRODUCTS, %1) from rdb$database").arg(fresh.size()));
    m_look->Open();
    m_lastId = m_look->GetFieldInteger(0);
    m_look->Close();
    m_nextId = m_lastId - int(fresh.size()) + 1;
}

int TImportCatalogThread::NextProductId()
{
    if (m_nextId > 0 && m_nextId <= m_lastId)
        return m_nextId++;
    return int(m_db->GetNextValue(QStringLiteral("TPRODUCTS")));
}

bool TImportCatalogThread::ImportRow(const QStringList& cells, TChunk& chunk)
{
    // An empty row is a row without key values: it counts toward the stop, unreported.
    if (std::all_of(cells.begin(), cells.end(), [](const QString& c) { return c.isEmpty(); })) {
        ++m_skip;
        return m_skip < kKeylessRowsLimit;
    }
    const TImportProfileValues& p = m_job.Profile;
    const bool updateOnly = p.CategoryMode == cmUpdate && p.UpdateOnly;
    bool categoryRow = false;
    if (p.CategoryMode == cmAuto || p.CategoryMode == cmCategories) {
        bool linked = false;
        m_mapping.MapDataTypeSlot(slCategory, &linked);
        if (linked) {
            m_category = ResolveCategory(SlotValue(cells, slCategory));
            categoryRow = p.CategoryMode == cmCategories;
        } else if (IsCaptionsRow(m_mapping, cells)) {
            // The file's own column captions: neither a category nor a product; the category
            // the rows above gave stays.
            Log(CaptionsRowSkippedText(m_row + 1, SlotValue(cells, slName)));
            return true;
        } else if (IsHeadingRow(m_mapping, cells)) {
            m_category = ResolveCategory(SlotValue(cells, slName));
            categoryRow = true;
        }
        if ((linked || categoryRow) && m_category != 0) {
            SaveCategorySeo(m_category, cells);
            if (const QString image = SlotValue(cells, slCategoryImage); !image.isEmpty())
                chunk.categoryImages.push_back({m_row, m_category, image});
        }
    } else if (p.CategoryMode == cmToCategory || (p.CategoryMode == cmUpdate && !p.UpdateOnly)) {
        m_category = p.ToCategoryCatId;
    }
    if (categoryRow) {
        m_skip = 1;
        return true;
    }
    const auto keys = m_mapping.Keys();
    if (keys.empty())
        throw EDatabaseError(QStringLiteral("Не задано ключевое поле!"));
    const TAttrLinkData* emptyKey = nullptr;
    const QStringList keyValues = KeyValues(cells, &emptyKey);
    if (emptyKey) {
        if (m_skip == 0)
            Error(QStringLiteral("Значение ключевого поля «%1» не может быть пустым!").arg(emptyKey->Title));
        ++m_skip;
        return m_skip < kKeylessRowsLimit;
    }
    m_skip = 0;

    const QString runKey = keyValues.join(QChar(0x1f));
    TProduct product;
    bool found = true;
    if (auto it = chunk.seen.constFind(runKey); it != chunk.seen.cend())
        product = it.value();
    else if (auto it2 = m_seen.constFind(runKey); it2 != m_seen.cend())
        product = it2.value();
    else
        found = FindProduct(keyValues, product);
    const bool isNew = !found;
    if (isNew && updateOnly)
        return true;
    // A new product without a category is stored in the root category: nothing of the row is
    // lost, and the log's last lines say how many went there.
    if (isNew && m_category == 0) {
        Error(QStringLiteral("Не задан раздел каталога для импорта позиций."));
        ++chunk.rootProducts;
    }

    TBuildSQL sql;
    if (isNew) {
        product.id = NextProductId();
        sql.NewInsert(QStringLiteral("FID"), QString::number(product.id));
        sql.AddValue(QStringLiteral("FIDCURRENCY"), QString::number(m_baseCurrency));
        for (const char* zero : {"FIDRELATED_OPTIONS", "FCLIENTGROUPID", "FNEW", "FIDMEASURE"})
            sql.AddValue(QString::fromLatin1(zero), QStringLiteral("0"));
        sql.AddValue(QStringLiteral("FANALOGGROUP"), QString());
        sql.AddValue(QStringLiteral("FPICTURE"), QString());
        sql.AddValue(QStringLiteral("FSTATE"), QStringLiteral("1"));
        sql.AddValue(QStringLiteral("FNDSMODE"), QStringLiteral("1"));
        ++chunk.added;
    } else {
        sql.NewUpdate(QStringLiteral("FID"), QString::number(product.id));
        sql.AddValue(QStringLiteral("FUPDATEDATE"), QStringLiteral("CURRENT_TIMESTAMP"), false);
        ++chunk.updated;
    }
    if (isNew || (m_category != 0 && p.CategoryMode != cmUpdate && m_category != product.category)) {
        sql.AddValue(QStringLiteral("FIDDIRECTORIES"), QString::number(m_category));
        product.category = m_category;
    }
    m_rowIsNew = isNew;
    WriteValues(cells, sql, product, isNew, chunk);
    if (m_job.Settings.Options)
        if (const QString options = SlotValue(cells, slOptions); !options.isEmpty())
            chunk.options.push_back(
                {product.id, product.optionSet, m_row, options, product.prices.value("FPRICE"), product.number});
    if (m_job.Settings.Related)
        for (const TAttrLinkData* related : m_mapping.Related()) {
            const QString value = CellValue(cells, related);
            if (!related->Linked() || value.isEmpty())
                continue;
            QStringList numbers;
            for (const QString& number : value.split(u';'))
                if (!number.trimmed().isEmpty())
                    numbers << number.trimmed();
            chunk.related.push_back({product.id, kRelatedIdBase - related->ID, numbers, product.number, m_row});
        }
    chunk.batch->AppendExec(0, sql.GetSQL(QStringLiteral("TPRODUCTS")) + u';');
    chunk.seen.insert(runKey, product);
    if (m_filesWanted && !product.number.isEmpty())
        chunk.files.push_back({m_row, product.id, product.number, product.picture, runKey});
    return true;
}

void TImportCatalogThread::WriteValues(const QStringList& cells, TBuildSQL& sql, TProduct& product, bool isNew,
                                       TChunk& chunk)
{
    const auto put = [&](const QString& column, const QString& value) {
        if (!value.isEmpty())
            sql.AddValue(CheckedFieldName(column), value);
    };
    const auto slot = [&](int type) { return m_mapping.MapDataTypeSlot(type); };
    bool linked = false;

    // number
    const TAttrLinkData* numberRow = slot(-1);
    QString number = SlotValue(cells, -1);
    if (isNew && number.isEmpty())
        number = QStringLiteral("%1").arg(product.id, 9, 10, QChar(u'0'));
    put(QStringLiteral("FNUMBER"), numberRow && !number.isEmpty() ? FitValue(*numberRow, number, vkText) : number);
    if (isNew)
        product.number = number;
    // name
    if (const TAttrLinkData* nameRow = m_mapping.MapDataTypeSlot(slName, &linked); linked && nameRow->MayFill(product.name)) {
        const QString name = FitValue(*nameRow, CellValue(cells, nameRow), vkText);
        put(nameRow->FieldName, name);
        if (!name.isEmpty())
            product.name = name;
    }
    // new and hit
    for (const int type : {-21, -22}) {
        const TAttrLinkData* row = m_mapping.MapDataTypeSlot(type, &linked);
        const QString column = type == -21 ? QStringLiteral("FNEW") : QStringLiteral("FTOP");
        if (linked) {
            const QString v = CellValue(cells, row);
            put(column, v == u"1" ? v : QStringLiteral("0"));
        } else if (isNew) {
            put(column, QStringLiteral("0"));
        }
    }
    // currency
    if (const QString v = SlotValue(cells, -9); !v.isEmpty())
        put(QStringLiteral("FIDCURRENCY"), QString::number(LookUp(lkCurrency, v)));
    // VAT: an existing product keeps its rate when no column gives one
    const TAttrLinkData* vat = m_mapping.MapDataTypeSlot(-14, &linked);
    const QString vatColumn = vat ? vat->FieldName : QStringLiteral("FNDS");
    if (linked)
        put(vatColumn, FitValue(*vat, CellValue(cells, vat), vkNumber));
    else if (isNew)
        put(vatColumn, QStringLiteral("0"));
    // bar code and SEO texts
    for (const int type : {-12, -28, -29, -30, -31, -32})
        if (const TAttrLinkData* row = m_mapping.MapDataTypeSlot(type, &linked); linked)
            put(row->FieldName, FitValue(*row, CellValue(cells, row), vkText));
    // reference rows
    if (const QString v = SlotValue(cells, -13); !v.isEmpty())
        put(QStringLiteral("FIDMANUFACTURER"), QString::number(LookUp(lkManufacturer, v)));
    if (const QString v = SlotValue(cells, -15); !v.isEmpty())
        put(QStringLiteral("FIDMEASURE"), QString::number(LookUp(lkMeasure, v)));
    if (const QString v = SlotValue(cells, -36); !v.isEmpty())
        put(QStringLiteral("FIDSETGROUP"), QString::number(LookUp(lkSetGroup, v)));
    // prices
    for (const TAttrLinkData* price : m_mapping.Prices()) {
        if (!price->Linked())
            continue;
        QString v = FitValue(*price, CellValue(cells, price), vkNumber);
        if (v.isEmpty() && isNew)
            v = QStringLiteral("0");
        if (v.isEmpty())
            continue;
        const QString column = CheckedFieldName(price->FieldName);
        put(column, v);
        const double value = StrToFloatAnySep(v);
        if (!isNew && std::abs(product.prices.value(column) - value) > 0.0049)
            ++chunk.priceChanged;
        product.prices.insert(column, value);
    }
    // stock
    for (const TAttrLinkData* stock : m_mapping.Stocks()) {
        if (!stock->Linked())
            continue;
        QString v = FitValue(*stock, CellValue(cells, stock), vkWhole);
        if (v.isEmpty() && isNew)
            v = QStringLiteral("0");
        put(stock->FieldName, v);
        if (!v.isEmpty())
            chunk.stocked[CheckedFieldName(stock->FieldName)].insert(product.id);
    }
    // the other attributes: common ones to their columns, group ones into the list text
    TAttrListGroup group;
    group.SetText(product.attrList);
    group.Modified = false;
    for (const TAttrLinkData* row : m_mapping.Others()) {
        const QString v = FitValue(*row, CellValue(cells, row), KindOfType(row->AttrType));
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
    if (group.Modified) {
        product.attrList = group.GetText();
        sql.AddValue(QStringLiteral("FATTRLISTXML"), product.attrList);
    }
}

bool TImportCatalogThread::ImportChunkFiles(TChunk& chunk)
{
    if (chunk.files.empty() && chunk.categoryImages.empty())
        return true;
    const int savedRow = m_row;
    std::vector<std::pair<const TFilesEntry*, QString>> pictures;
    // A stop leaves the files of the chunk's later rows out (a row whose files it broke off
    // counts with them): the log names the first such row, so it never counts them as brought in.
    int stoppedRow = -1;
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
        if (auto it = m_seen.find(entry->runKey); it != m_seen.end())
            it->picture = list;
    }
    tx.Commit();
    return true;
}

std::optional<QString> TImportCatalogThread::ImportImages(const TFilesEntry& entry)
{
    const TImportProfileValues& p = m_job.Profile;
    const QStringList& cells = (*m_job.Sheet)[size_t(entry.row)];
    const bool allowed = p.ImagesEmptyDownload == 0 || (p.ImagesEmptyDownload == 1 && entry.picture.isEmpty());
    bool linked = false;
    const TAttrLinkData* imageRow = m_mapping.MapDataTypeSlot(-20, &linked);
    const QString value = linked ? CellValue(cells, imageRow) : QString();
    if (!FolderExists(p.ImagesDir) && !IsAddress(p.ImagesDir) && !(linked && ContainsAddress(value)))
        return std::nullopt;
    const auto destination = [&](int n) {
        return BuildProductImageFileName(m_job.Folders, entry.number, n, QString(), true, false);
    };
    QString list = linked ? QString() : entry.picture;
    bool any = false;
    if (!linked) {
        for (int i = 1; i <= m_job.MaxImages && !Terminated(); ++i) {
            const QString source = BuildProductImageFileName(m_job.Folders, entry.number, i, QString(), false, false);
            any = ImportImageFile(p.ImagesDir, source, destination(i), list, allowed) || any;
        }
    } else {
        const QStringList names = SplitImageNames(value);
        for (int k = 0; k < names.size() && !Terminated(); ++k)
            any = ImportImageFile(p.ImagesDir, names[k], destination(k + 1), list, allowed) || any;
    }
    if (!any || list == entry.picture)
        return std::nullopt;
    return list;
}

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
        done = downloadAllowed && DownloadFile(address + u'/' + QFileInfo(destination).fileName(), destination);
    } else {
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
    request.SetCancelCheck([this] { return Terminated(); });
    return request.DownloadToFile(destination);
}

void TImportCatalogThread::ImportDescription(const TFilesEntry& entry)
{
    const TImportProfileValues& p = m_job.Profile;
    const QStringList& cells = (*m_job.Sheet)[size_t(entry.row)];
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
    const TAttrLinkData* descrRow = m_mapping.MapDataTypeSlot(-24, &linked);
    if (!linked) {
        if (FolderExists(p.DescrDir))
            load(InFolder(p.DescrDir, ReplaceFileNameChars(entry.number, u'-') + format));
    } else {
        const QString value = CellValue(cells, descrRow);
        if (value.isEmpty())
            return;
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
    if (container.Html().trimmed().isEmpty())
        return;
    QDir().mkpath(m_job.Folders.ProductDescriptionsPath);
    container.SaveToFile(ProductDescriptionFile(m_job.Folders, entry.number), false);
}

void TImportCatalogThread::ImportCategoryImage(int categoryId, const QString& value)
{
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
}

} // namespace kv::import
