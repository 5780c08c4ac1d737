#pragma once

// Base of the program's long worker threads (price import and export, order download).
// Every live worker is listed process-wide so that shut-down can stop them all, and a worker
// hands its progress to the user-interface thread through SyncProgress.

#include <QString>
#include <QMutex>
#include <QThread>

#include <functional>
#include <memory>

namespace kv {

class TThreadCommand;

// Receives a worker's report in the user-interface thread. Codes belong to each worker family.
using TThreadProgressEvent =
    std::function<void(TThreadCommand* sender, int code, const QString& text, int value, bool flag)>;

class TThreadCommand : public QThread {
    Q_OBJECT
public:
    explicit TThreadCommand(QObject* parent = nullptr);
    // Stops and waits for a running thread before it goes (see StopAndWait).
    ~TThreadCommand() override;

    // Hand-over buffer of the last report; written by the worker, read by the receiver.
    int Code = 0;
    QString Text;
    int Value = 0;
    bool Flag = false;
    // Set by the owner before Start(); may stay empty.
    TThreadProgressEvent OnProgress;

    // Called in the worker's own thread: stores the report and runs OnProgress in the
    // user-interface thread, returning after it ran. Called in the user-interface thread it
    // runs OnProgress at once. While the worker is being stopped by StopAndWait, reports are
    // no longer delivered so the waiting thread cannot dead-lock with the worker.
    void SyncProgress(int code, const QString& text, int value, bool flag);

    void Start() { start(); }
    // Asks the worker to stop; Execute() looks at Terminated() and ends early.
    void Terminate() { requestInterruption(); }
    bool Terminated() const { return isInterruptionRequested(); }
    // Terminate() and wait until the thread has ended. Descendants whose own members are used
    // by Execute() call this first in their destructor, before those members go.
    void StopAndWait();

    // The worker deletes itself (in the thread that made it) once it has finished.
    void SetFreeOnTerminate(bool on);

    // The text of an exception that escaped Execute(); empty when none did.
    QString FatalError() const;

protected:
    // The worker's job, run in its own thread. Exceptions are caught and kept in FatalError().
    virtual void Execute() = 0;

private:
    struct Report;

    void run() final;
    void CancelPendingReport();

    mutable QMutex m_lock;                // guards the three fields below
    std::shared_ptr<Report> m_pending;    // report waiting for the user-interface thread
    bool m_stopping = false;
    QString m_fatalError;
    QMetaObject::Connection m_freeOnTerminate;
};

// Asks every listed worker to stop; neither waits for them nor frees them.
void StopAllThreadCommands();
// Waits, keeping the user-interface thread's events flowing so reports still arrive, until no
// listed worker runs or `timeoutMs` passed; true when none runs.
bool WaitForThreadCommands(int timeoutMs);
// Command mode: keeps the user-interface thread's events flowing (sleeping between them) until
// `worker` has finished, so its reports are delivered to the end. A termination signal asks
// every worker to stop; the wait goes on until this one has ended, so nothing it reports into
// goes before it. Returns at once for a worker that has finished already.
void WaitForThreadCommandEnd(TThreadCommand& worker);
// Number of workers alive (listed from construction to destruction).
int LiveThreadCommandCount();

// Progress receiver of command mode: every line of a report's text that is neither empty nor a
// single tab goes to the command log (the writer given here); code, value and flag are ignored.
class TThreadCommandCmdModeLog {
public:
    explicit TThreadCommandCmdModeLog(std::function<void(const QString& line)> writeCommandLog);
    void Progress(TThreadCommand* sender, int code, const QString& text, int value, bool flag);
    // A TThreadProgressEvent bound to this receiver, which must outlive the worker.
    TThreadProgressEvent Handler();

private:
    std::function<void(const QString&)> m_write;
};

} // namespace kv
