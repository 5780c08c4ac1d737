// The windows' thread's wait on the engine (an attachment, a request handed to its helper): told
// to the user while it lasts past a few seconds and a process of the lock folder stands stopped,
// and no wait inside it (MainThreadWaiting).

#include "app/data/fbattachwatch.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesql.h"
#include "app/data/watch/fbwatchparts.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <mutex>

namespace kv::fb {

namespace {

// Told of the main thread's wait (SetMainThreadWaitHandler).
std::atomic<TMainThreadWaitHandler> mainWaitHandler{nullptr};
// How many waits of the main thread on the engine are open (its thread only).
int mainWaits = 0;
// What the main thread's wait told last, for any thread to read (MainThreadWaitTold).
struct TTold {
    std::mutex lock;
    QString text;
};
TTold& Told()
{
    static TTold& told = *new TTold;   // never destroyed: read by any thread until the end
    return told;
}

void Told(const QString& text)
{
    std::lock_guard<std::mutex> guard(Told().lock);
    Told().text = text;
}

} // namespace

TMainThreadWait::TMainThreadWait()
{
    if (OnMainThread())
        ++mainWaits;
}

bool MainThreadWaiting()
{
    return mainWaits > 0 && OnMainThread();
}

void RefuseWaitInsideAWait()
{
    if (MainThreadWaiting())
        throw EDatabaseError(QStringLiteral("Действие не выполнено: программа ещё ждёт ответа базы данных на "
                                            "предыдущий запрос. Повторите его, когда ожидание закончится."));
}

void TMainThreadWait::Look()
{
    const TMainThreadWaitHandler handler = mainWaitHandler.load();
    const auto now = std::chrono::steady_clock::now();
    if (!handler || !OnMainThread() || now - m_start < std::chrono::seconds(2) || now - m_looked < std::chrono::seconds(1))
        return;
    m_looked = now;
    const QStringList stopped = StoppedProcesses(LockFolderHolders(QString::fromStdString(LockFolder())));
    QString text;
    if (stopped.size() == 1)
        text = QStringLiteral("Ожидание базы данных: её держит остановленный (сигналом SIGSTOP, Ctrl+Z или "
                              "отладчиком) процесс %1. Продолжите его (kill -CONT %2) или завершите, и программа "
                              "пойдёт дальше сама.")
                   .arg(stopped[0], stopped[0].section(u' ', 0, 0));
    else if (stopped.size() > 1)
        text = QStringLiteral("Ожидание базы данных: её держат остановленные (сигналом SIGSTOP, Ctrl+Z или "
                              "отладчиком) процессы %1. Продолжите их (kill -CONT) или завершите, и программа пойдёт "
                              "дальше сама.")
                   .arg(stopped.join(QStringLiteral(", ")));
    // How long at most, and how to quit instead: the windows take no clicks meanwhile.
    if (!text.isEmpty())
        text += QStringLiteral(" Ожидание продлится около %1 с, затем программа скажет, что мешает. Чтобы не ждать, "
                               "завершите программу (kill %2): она закроется, как только ожидание закончится.")
                    .arg(kAttachLockLimitMs / 1000)
                    .arg(QCoreApplication::applicationPid());
    if (text != m_said) {
        Told(text);
        handler(m_said = text);
    }
}

QString MainThreadWaitTold()
{
    std::lock_guard<std::mutex> guard(Told().lock);
    return Told().text;
}

TMainThreadWait::~TMainThreadWait()
{
    if (OnMainThread())
        --mainWaits;
    if (!m_said.isEmpty())
        Told(QString());
    if (!m_said.isEmpty())
        if (const TMainThreadWaitHandler handler = mainWaitHandler.load())
            handler(QString());
}

void SetMainThreadWaitHandler(TMainThreadWaitHandler handler)
{
    mainWaitHandler.store(handler);
}

} // namespace kv::fb
