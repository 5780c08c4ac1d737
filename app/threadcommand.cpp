#include "app/threadcommand.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <QWaitCondition>

namespace kv {

namespace {

// The process-wide list of live workers. Never freed, so a worker that outlives static
// destruction still finds its list.
struct ThreadCommandList {
    QMutex lock;
    QList<TThreadCommand*> items;
};

ThreadCommandList& List()
{
    static auto* list = new ThreadCommandList;
    return *list;
}

bool InUserInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return !app || QThread::currentThread() == app->thread();
}

} // namespace

// One report on its way to the user-interface thread. Shared by the waiting worker and the
// queued call, so either side may give up without the other touching freed memory.
struct TThreadCommand::Report {
    TThreadProgressEvent handler;
    int code = 0;
    QString text;
    int value = 0;
    bool flag = false;

    QMutex mutex;
    QWaitCondition changed;
    bool running = false;
    bool done = false;
    bool cancelled = false;

    void Deliver(TThreadCommand* sender)
    {
        {
            QMutexLocker lock(&mutex);
            if (cancelled)
                return;
            running = true;
        }
        // The worker waits for this call, so `sender` stays alive unless the handler itself
        // deletes it; nothing below touches the worker.
        handler(sender, code, text, value, flag);
        QMutexLocker lock(&mutex);
        running = false;
        done = true;
        changed.wakeAll();
    }
};

TThreadCommand::TThreadCommand(QObject* parent)
    : QThread(parent)
{
    // Listed before it can be started, so it can never run, end and unlist itself unlisted.
    QMutexLocker lock(&List().lock);
    List().items.append(this);
}

TThreadCommand::~TThreadCommand()
{
    {
        QMutexLocker lock(&List().lock);
        List().items.removeOne(this);
    }
    // Destroying a running QThread aborts the process; stop it and wait instead.
    StopAndWait();
}

void TThreadCommand::SyncProgress(int code, const QString& text, int value, bool flag)
{
    Code = code;
    Text = text;
    Value = value;
    Flag = flag;
    if (!OnProgress)
        return;
    if (InUserInterfaceThread()) {
        const TThreadProgressEvent handler = OnProgress;
        handler(this, Code, Text, Value, Flag);
        return;
    }

    auto report = std::make_shared<Report>();
    report->handler = OnProgress;
    report->code = Code;
    report->text = Text;
    report->value = Value;
    report->flag = Flag;
    {
        QMutexLocker lock(&m_lock);
        if (m_stopping)
            return;
        m_pending = report;
    }
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [report, this] { report->Deliver(this); },
        Qt::QueuedConnection);
    {
        QMutexLocker lock(&report->mutex);
        while (!report->done && !report->cancelled)
            report->changed.wait(&report->mutex);
    }
    QMutexLocker lock(&m_lock);
    if (m_pending == report)
        m_pending.reset();
}

void TThreadCommand::CancelPendingReport()
{
    std::shared_ptr<Report> report;
    {
        QMutexLocker lock(&m_lock);
        m_stopping = true;
        report = m_pending;
    }
    if (!report)
        return;
    QMutexLocker lock(&report->mutex);
    if (report->running && !InUserInterfaceThread()) {
        // The handler is already running in the user-interface thread: let it finish.
        while (!report->done)
            report->changed.wait(&report->mutex);
    } else {
        report->cancelled = true;
    }
    report->changed.wakeAll();
}

void TThreadCommand::StopAndWait()
{
    requestInterruption();
    CancelPendingReport();
    if (QThread::currentThread() != this)
        wait();
}

void TThreadCommand::SetFreeOnTerminate(bool on)
{
    disconnect(m_freeOnTerminate);
    m_freeOnTerminate = {};
    if (on)
        m_freeOnTerminate = connect(this, &QThread::finished, this, &QObject::deleteLater);
}

QString TThreadCommand::FatalError() const
{
    QMutexLocker lock(&m_lock);
    return m_fatalError;
}

void TThreadCommand::run()
{
    QString error;
    try {
        Execute();
        return;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Неизвестная ошибка");
    }
    // An exception leaving a thread would end the process; keep it for the owner instead.
    qWarning("Worker thread ended with an error: %s", qPrintable(error));
    QMutexLocker lock(&m_lock);
    m_fatalError = error;
}

void StopAllThreadCommands()
{
    QMutexLocker lock(&List().lock);
    for (TThreadCommand* worker : std::as_const(List().items))
        worker->Terminate();
}

bool WaitForThreadCommands(int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        bool running = false;
        {
            QMutexLocker lock(&List().lock);
            for (TThreadCommand* worker : std::as_const(List().items))
                running = running || worker->isRunning();
        }
        if (!running)
            return true;
        if (timer.elapsed() >= timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
}

void WaitForThreadCommandEnd(TThreadCommand& worker)
{
    // A local event loop would return at once once the application was told to exit (as a
    // termination signal does); processing events directly goes on regardless.
    bool ended = false;
    QObject context;
    QObject::connect(&worker, &QThread::finished, &context, [&ended] { ended = true; }, Qt::QueuedConnection);
    if (worker.isFinished())
        return;
    while (!ended)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

int LiveThreadCommandCount()
{
    QMutexLocker lock(&List().lock);
    return int(List().items.size());
}

TThreadCommandCmdModeLog::TThreadCommandCmdModeLog(std::function<void(const QString&)> writeCommandLog)
    : m_write(std::move(writeCommandLog))
{
}

void TThreadCommandCmdModeLog::Progress(TThreadCommand*, int, const QString& text, int, bool)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\n|\r"));
    for (const QString& line : text.split(lineBreak)) {
        if (!line.isEmpty() && line != u"\t")
            m_write(line);
    }
}

TThreadProgressEvent TThreadCommandCmdModeLog::Handler()
{
    return [this](TThreadCommand* sender, int code, const QString& text, int value, bool flag) {
        Progress(sender, code, text, value, flag);
    };
}

} // namespace kv
