#pragma once

// The background load of a grid. The thread makes the rows from the owner's query without
// touching the grid: it works from a snapshot taken when the load starts, and hands its
// results to the user-interface thread in queued calls tagged with the load's generation.
// A load that was cancelled or superseded delivers nothing; a grid that is destroyed
// detaches its loads first, so no thread reaches it (nor its owner's handlers) afterwards.

#include "app/threadcommand.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <memory>
#include <vector>

// What the grid and one of its loads share: the grid while attached, the cancel flag.
struct TVTGridLoadLink {
    QMutex Lock;
    QWaitCondition Wake;
    TVTGrid* Grid = nullptr; // nil once detached; read and cleared under Lock
    std::atomic<bool> Cancelled{false};
    // A full load's: the storage of the rows it replaces, for the rows it makes.
    std::shared_ptr<TVTGridSpareStorage> Spare;
};

// One notification of a load, handled in the user-interface thread.
struct TVTGridLoadResult {
    TVTGridLoadResult() = default;
    TVTGridLoadResult(const TVTGridLoadResult&) = delete;
    TVTGridLoadResult& operator=(const TVTGridLoadResult&) = delete;
    ~TVTGridLoadResult();

    std::shared_ptr<TVTGridLoadLink> Link;
    std::uint64_t Generation = 0;
    bool Append = false;
    int Stage = 0; // 1 start, 2 progress, 3 finish, 4 failure
    int RowsRead = 0;
    std::vector<TVTGridDataClass*> Rows; // owned until attached
    std::vector<std::uint8_t> Checks;
    bool HasFieldDefs = false; // a full load brings the field definitions it read
    std::vector<TVTGridData_FieldDef> FieldDefs;
    int FocusIndex = -1; // the first row whose ID is the selected one
    QString Error;
};

class TVTGridDataThread : public kv::TThreadCommand {
    Q_OBJECT

public:
    TVTGridDataThread(TVTGrid* grid, bool append, int selectID, std::uint64_t generation);
    ~TVTGridDataThread() override;

    bool Append() const { return FAppend; }
    int SelectID() const { return FSelectID; }
    int RowsRead() const { return FRowsRead.load(); }
    bool Cancelled() const { return FLink->Cancelled.load(); }
    // Stops the load at its next check; with detach the grid is forgotten as well.
    void Cancel(bool detach);
    const std::shared_ptr<TVTGridLoadLink>& Link() const { return FLink; }

    // Waits (at most ms) for every loading thread still running, detached ones included,
    // and frees the finished ones; shut-down calls it before the connection closes.
    static bool WaitForAll(int ms);
    // How long a delayed load waits before it opens its query (200 ms), taken by each load
    // when it is made; tests lengthen it to supersede a load for certain.
    static int OpenDelayMs();
    static void SetOpenDelayMs(int ms);

protected:
    void Execute() override;

private:
    void LoadRows();
    bool Stopped() const;
    bool Notify(std::unique_ptr<TVTGridLoadResult> note);
    std::unique_ptr<TVTGridLoadResult> NewNote(int stage) const;
    // Runs the grid's query event `event` (the owner's handler) while the grid is held attached.
    bool CallOwner(TVTGridEvent<TOnVTGridCreateNativeQuery> TVTGrid::*event, kv::TNativeQuery*& query);
    static bool MakeFieldDefs(kv::TNativeQuery* query, std::vector<TVTGridData_FieldDef>& defs);
    void OrderRows(TVTGridLoadResult& note, const std::vector<TVTGridData_FieldDef>& defs) const;

    std::shared_ptr<TVTGridLoadLink> FLink;
    TVTGrid* FRowGrid; // given to the rows only, never read here
    const bool FAppend;
    const int FSelectID;
    const std::uint64_t FGeneration;
    std::atomic<int> FRowsRead{0};

    // Snapshot of the grid taken when the load starts.
    QString FSQL;
    bool FCheckSupport;
    bool FDelayOpen;
    QStringList FLoadOrder;
    int FOpenDelayMs;
    std::vector<TVTGridData_FieldDef> FFieldDefs;
};
