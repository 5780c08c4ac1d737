#include "grid/vtgriddatathread.h"

#include "app/data/unativesql.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QMutexLocker>
#include <QSet>

#include <algorithm>
#include <exception>

namespace {

// Every loading thread alive, so shut-down can wait for detached ones.
QMutex gLiveLock;
QSet<TVTGridDataThread*> gLive;

} // namespace

TVTGridLoadResult::~TVTGridLoadResult()
{
    for (TVTGridDataClass* row : Rows)
        delete row;
}

namespace {
std::atomic<int> gOpenDelayMs{200};
} // namespace

int TVTGridDataThread::OpenDelayMs()
{
    return gOpenDelayMs.load();
}

void TVTGridDataThread::SetOpenDelayMs(int ms)
{
    gOpenDelayMs.store(ms);
}

TVTGridDataThread::TVTGridDataThread(TVTGrid* grid, bool append, int selectID, std::uint64_t generation)
    : FLink(std::make_shared<TVTGridLoadLink>()),
      FRowGrid(grid),
      FAppend(append),
      FSelectID(append ? -1 : selectID),
      FGeneration(generation),
      FSQL(grid->SQLText()),
      FCheckSupport(grid->CheckSupport()),
      FDelayOpen(grid->DelayOpen()),
      FLoadOrder(grid->LoadOrder()),
      FOpenDelayMs(OpenDelayMs())
{
    FLink->Grid = grid;
    if (append)
        FFieldDefs = grid->FFieldDefs;
    else
        FLink->Spare = std::make_shared<TVTGridSpareStorage>();
    setStackSize(4 * 1024 * 1024);
    setObjectName(QStringLiteral("gridload")); // the thread's name in debuggers and profilers
    {
        QMutexLocker lock(&gLiveLock);
        gLive.insert(this);
    }
    SetFreeOnTerminate(true);
}

TVTGridDataThread::~TVTGridDataThread()
{
    StopAndWait();
    QMutexLocker lock(&gLiveLock);
    gLive.remove(this);
}

void TVTGridDataThread::Cancel(bool detach)
{
    QMutexLocker lock(&FLink->Lock);
    FLink->Cancelled = true;
    if (detach)
        FLink->Grid = nullptr;
    FLink->Wake.wakeAll();
}

bool TVTGridDataThread::WaitForAll(int ms)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        QList<TVTGridDataThread*> running;
        {
            QMutexLocker lock(&gLiveLock);
            for (TVTGridDataThread* thread : gLive)
                if (!thread->isFinished())
                    running.append(thread);
        }
        if (running.isEmpty())
            break;
        const qint64 left = ms - timer.elapsed();
        if (left <= 0 || !running.first()->wait(static_cast<unsigned long>(left)))
            return false;
    }
    // The finished ones free themselves through the event loop; do it now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<TVTGridDataThread*> finished;
    {
        QMutexLocker lock(&gLiveLock);
        finished = gLive.values();
    }
    for (TVTGridDataThread* thread : finished)
        if (thread->isFinished())
            delete thread;
    return true;
}

bool TVTGridDataThread::Stopped() const
{
    return Terminated() || FLink->Cancelled.load();
}

std::unique_ptr<TVTGridLoadResult> TVTGridDataThread::NewNote(int stage) const
{
    auto note = std::make_unique<TVTGridLoadResult>();
    note->Link = FLink;
    note->Generation = FGeneration;
    note->Append = FAppend;
    note->Stage = stage;
    note->RowsRead = FRowsRead.load();
    return note;
}

bool TVTGridDataThread::Notify(std::unique_ptr<TVTGridLoadResult> note)
{
    // Posted under the link's lock: the grid cannot be destroyed meanwhile, and a call
    // still queued when it is destroyed is dropped with it (and the rows with the call).
    QMutexLocker lock(&FLink->Lock);
    TVTGrid* grid = FLink->Grid;
    if (!grid || FLink->Cancelled.load())
        return false;
    std::shared_ptr<TVTGridLoadResult> shared(note.release());
    QMetaObject::invokeMethod(
        grid, [grid, shared]() { grid->HandleLoadProgress(*shared); }, Qt::QueuedConnection);
    return true;
}

bool TVTGridDataThread::CallOwner(TVTGridEvent<TOnVTGridCreateNativeQuery> TVTGrid::*event, kv::TNativeQuery*& query)
{
    // The owner's handler runs while the grid is held attached, so the owner cannot go
    // away under it; after a detach or a cancel it is never called again (a load superseded by
    // the next one is cancelled without a detach, and its grid may go before it ends).
    QMutexLocker lock(&FLink->Lock);
    if (!FLink->Grid || FLink->Cancelled.load())
        return false;
    const TVTGridEvent<TOnVTGridCreateNativeQuery>& handler = FLink->Grid->*event;
    if (handler)
        handler(query);
    return true;
}

void TVTGridDataThread::Execute()
{
    // However the load ends, the replaced rows' storage it did not use is freed here, not kept.
    struct SpareCloser {
        TVTGridSpareStorage* spare;
        ~SpareCloser()
        {
            if (spare)
                spare->Close();
        }
    } spareCloser{FLink->Spare.get()};
    try {
        if (!Stopped() && FDelayOpen) {
            QMutexLocker lock(&FLink->Lock);
            QDeadlineTimer deadline(FOpenDelayMs);
            while (!FLink->Cancelled.load() && !Terminated() && !deadline.hasExpired())
                FLink->Wake.wait(&FLink->Lock, deadline);
        }
        if (!Stopped())
            LoadRows();
    } catch (const std::exception& e) {
        auto note = NewNote(4);
        note->Error = QString::fromUtf8(e.what());
        Notify(std::move(note));
    } catch (...) {
        auto note = NewNote(4);
        note->Error = QStringLiteral("Unknown error");
        Notify(std::move(note));
    }
}

// Orders the rows by the load-order fields as an ascending ORDER BY would: numbers, dates and
// times by value (an empty one reads as 0 and comes first), texts by their characters. Names
// not among the fields are passed over; rows that compare equal keep the query's order.
void TVTGridDataThread::OrderRows(TVTGridLoadResult& note, const std::vector<TVTGridData_FieldDef>& defs) const
{
    const int count = static_cast<int>(note.Rows.size());
    std::vector<kvgrid::TSortKey> keys;
    for (const QString& name : FLoadOrder) {
        const QString lower = kvgrid::AsciiLower(name);
        auto def = std::find_if(defs.begin(), defs.end(),
                                [&lower](const TVTGridData_FieldDef& d) { return kvgrid::AsciiLower(d.Name) == lower; });
        if (def == defs.end())
            continue;
        kvgrid::TSortKey key;
        for (const TVTGridDataClass* row : note.Rows) {
            if (def->FieldType == ftString)
                key.Texts.push_back(row->GetAsString(def->Index));
            else
                key.Numbers.push_back(def->FieldType == ftInteger ? row->GetAsInteger(def->Index)
                                                                  : row->GetAsFloat(def->Index));
        }
        keys.push_back(std::move(key));
    }
    if (keys.empty() || count < 2)
        return;
    const std::vector<int> order = kvgrid::SortedOrder(keys, count);
    std::vector<TVTGridDataClass*> rows(count);
    std::vector<std::uint8_t> checks(note.Checks.size());
    int focus = -1;
    for (int i = 0; i < count; ++i) {
        rows[i] = note.Rows[order[i]];
        if (!checks.empty())
            checks[i] = note.Checks[order[i]];
        if (order[i] == note.FocusIndex)
            focus = i;
    }
    note.Rows = std::move(rows);
    note.Checks = std::move(checks);
    note.FocusIndex = focus;
}

bool TVTGridDataThread::MakeFieldDefs(kv::TNativeQuery* query, std::vector<TVTGridData_FieldDef>& defs)
{
    defs.clear();
    const int count = query->GetFieldCount();
    bool keyFound = false;
    for (int i = 0; i < count; ++i) {
        TVTGridData_FieldDef def;
        def.Name = query->GetFieldName(i);
        def.FieldType = static_cast<int>(query->GetFieldKind(i));
        if (def.FieldType < ftString || def.FieldType > ftDateTime)
            def.FieldType = ftString;
        def.DateKind = def.FieldType == ftDateTime ? static_cast<std::uint8_t>(query->GetFieldDateKind(i)) : 0;
        def.Length = def.FieldType == ftString ? query->GetFieldLength(i) : 0;
        const QString lower = kvgrid::AsciiLower(def.Name);
        if (!keyFound && (lower == QLatin1String("_id") || lower == QLatin1String("fid"))) {
            keyFound = true;
            def.IsKey = true;
            def.FieldType = ftInteger;
            def.DateKind = 0;
        }
        def.Index = i;
        defs.push_back(def);
    }
    return count > 0;
}

void TVTGridDataThread::LoadRows()
{
    FRowsRead = 0;
    Notify(NewNote(1));

    kv::TNativeQuery* rawQuery = nullptr;
    if (Stopped() || !CallOwner(&TVTGrid::OnCreateNativeQuery, rawQuery) || !rawQuery) {
        delete rawQuery;
        if (!Stopped())
            Notify(NewNote(3)); // no query: the grid is uncovered, empty
        return;
    }
    std::unique_ptr<kv::TNativeQuery> query(rawQuery);
    struct Closer {
        kv::TNativeQuery* q;
        ~Closer()
        {
            try {
                q->Close();
            } catch (...) {
            }
        }
    } closer{query.get()};
    TVTGridSpareStorage* const spare = FLink->Spare.get();
    std::vector<TVTGridRowStorage> spares;
    size_t nextSpare = 0;

    auto note = NewNote(3);
    std::vector<TVTGridData_FieldDef>& defs = FAppend ? FFieldDefs : note->FieldDefs;
    note->HasFieldDefs = !FAppend;
    bool defsMade = FAppend && !defs.empty();

    if (!Stopped())
        query->SetSQL(FSQL);
    if (!CallOwner(&TVTGrid::OnNativeQuerySetParams, rawQuery))
        return;
    if (Stopped())
        return;
    query->Open();

    int checkField = -1;
    auto findCheckField = [&]() {
        checkField = -1;
        if (!FCheckSupport)
            return;
        for (const TVTGridData_FieldDef& def : defs)
            if (kvgrid::AsciiLower(def.Name) == QLatin1String("check_state")) {
                checkField = def.Index;
                break;
            }
    };
    if (defsMade)
        findCheckField();

    QElapsedTimer ticks;
    ticks.start();
    int fieldCount = static_cast<int>(defs.size());
    // A row's texts are gathered in one buffer kept across rows and copied out at their exact
    // size: a row's text grown past a guess would hold up to twice its memory, and 50,000 rows
    // of fresh memory are much of a load's time.
    QString texts;
    std::vector<int> kinds;
    int keyField = -1;
    auto noteKinds = [&]() {
        fieldCount = static_cast<int>(defs.size());
        kinds.resize(fieldCount);
        keyField = -1;
        for (int i = 0; i < fieldCount; ++i) {
            kinds[i] = defs[i].FieldType;
            if (defs[i].IsKey && keyField < 0)
                keyField = i;
        }
    };
    if (defsMade)
        noteKinds();

    while (!query->Eof()) {
        if (!defsMade) {
            if (!MakeFieldDefs(query.get(), defs))
                break;
            defsMade = true;
            noteKinds();
            findCheckField();
        }
        if (ticks.elapsed() >= 100) {
            Notify(NewNote(2));
            ticks.restart();
        }
        if (Stopped())
            return; // aborted: the rows go with the note
        auto* row = new TVTGridDataClass(FRowGrid);
        note->Rows.push_back(row);
        ++FRowsRead;
        // The values are made aside and given to the row in one step: one allocation for
        // the cells and one for all texts, or none where a replaced row's storage is reused.
        if (nextSpare == spares.size() && spare) {
            nextSpare = 0;
            if (!spare->Take(spares, 256))
                spares.clear();
        }
        TVTGridRowStorage storage;
        if (nextSpare < spares.size())
            storage = std::move(spares[nextSpare++]);
        std::vector<TVTGridData_Field>& values = storage.Values;
        // A row holds values up to its own width; the fields after it read empty.
        const int rowFields = std::clamp(query->GetRowFieldCount(), 0, fieldCount);
        values.assign(rowFields, TVTGridData_Field());
        texts.resize(0);
        for (int i = 0; i < rowFields; ++i) {
            TVTGridData_Field& value = values[i];
            value.Kind = static_cast<std::uint8_t>(kinds[i]);
            switch (kinds[i]) {
            case ftInteger:
                value.Integer = query->GetFieldInteger(i);
                if (i == keyField)
                    row->ID = value.Integer;
                break;
            case ftFloat:
                value.Float = query->GetFieldFloat(i);
                break;
            case ftDateTime:
                value.DateKind = defs[i].DateKind;
                value.Float = query->GetFieldFloat(i);
                break;
            default: {
                value.Kind = ftString;
                const QString field = query->GetFieldString(i);
                value.Offset = static_cast<std::uint32_t>(texts.size());
                value.Length = static_cast<std::uint32_t>(field.size());
                texts.append(field);
                break;
            }
            }
        }
        // A reused buffer keeps its size when it is large enough; a new one is made exact.
        QString& text = storage.Text;
        if (text.isDetached() && text.capacity() >= texts.size()) {
            text.resize(texts.size());
            std::copy_n(texts.constData(), texts.size(), text.data());
        } else {
            text = QString(texts.constData(), texts.size());
        }
        row->AssignValues(std::move(values), std::move(text));
        if (FSelectID != -1 && note->FocusIndex < 0 && row->ID == FSelectID)
            note->FocusIndex = static_cast<int>(note->Rows.size()) - 1;
        if (checkField >= 0)
            note->Checks.push_back(row->GetAsInteger(checkField) == 1 ? Qt::Checked : Qt::Unchecked);
        query->Next();
    }
    if (Stopped())
        return;
    if (!defsMade)
        MakeFieldDefs(query.get(), defs);
    if (FCheckSupport && checkField < 0)
        note->Checks.assign(note->Rows.size(), Qt::Unchecked);
    if (!FAppend)
        OrderRows(*note, defs);
    note->RowsRead = FRowsRead.load();
    Notify(std::move(note));
}
