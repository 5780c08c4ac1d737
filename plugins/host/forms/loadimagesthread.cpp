/*
 * Downloads a picture to a file in a thread of its own and reports the outcome in the application
 * object's thread. The slot shared by thread and control carries the completion and a pointer to
 * the running request, both guarded by its mutex. Detach may come at any point of the run.
 */
#include "plugins/host/forms/loadimagesthread.h"

#include "app/uhttprequest.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace kv::plugins {

void TImageLoadSlot::Detach()
{
    std::lock_guard<std::mutex> guard(lock);
    done = nullptr;
    // Aborted under the lock: run() clears the pointer under the same lock before the request is
    // destroyed.
    if (request)
        request->Abort();
}

std::shared_ptr<TImageLoadSlot> TLoadImagesThread::Start(const QString& fileName, const QString& link,
                                                         std::function<void(bool downloaded)> done)
{
    auto slot = std::make_shared<TImageLoadSlot>();
    slot->done = std::move(done);
    auto* thread = new TLoadImagesThread(fileName, link, slot);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->setStackSize(4 * 1024 * 1024);
    thread->start();
    return slot;
}

TLoadImagesThread::TLoadImagesThread(const QString& fileName, const QString& link, std::shared_ptr<TImageLoadSlot> slot)
    : m_fileName(fileName), m_link(link), m_slot(std::move(slot))
{
}

void TLoadImagesThread::run()
{
    const QString name = m_fileName.trimmed();
    // A file already there, or an empty name, skips the transfer and is reported as not
    // downloaded.
    if (!name.isEmpty() && !QFileInfo::exists(name)) {
        THTTPRequest request(QStringLiteral("GET"));
        request.SetURL(m_link);
        request.SetTimeout(kTimeoutMs);
        bool detached = false;
        {
            // Checking and publishing under one lock leaves no gap: an earlier Detach is seen
            // here, a later one finds the request to abort.
            std::lock_guard<std::mutex> guard(m_slot->lock);
            detached = !m_slot->done;
            m_slot->request = &request;
        }
        if (!detached)
            m_downloaded = request.DownloadToFile(name);
        std::lock_guard<std::mutex> guard(m_slot->lock);
        m_slot->request = nullptr;
    }
    // the completion runs in the user-interface thread, and only while the control is there
    const std::shared_ptr<TImageLoadSlot> slot = m_slot;
    const bool downloaded = m_downloaded;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [slot, downloaded] {
            std::function<void(bool)> done;
            {
                // The completion is copied under the lock but called outside it, so it may itself
                // call Detach without a deadlock.
                std::lock_guard<std::mutex> guard(slot->lock);
                done = slot->done;
            }
            if (done)
                done(downloaded);
        },
        Qt::QueuedConnection);
}

} // namespace kv::plugins
