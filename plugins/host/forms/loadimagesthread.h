#pragma once

// Fetches a picture for a plug-in's image control in its own thread and tells the control in
// the user-interface thread when done. The control can leave first: it detaches the shared
// completion slot (aborting a transfer under way), and the thread then calls no one.

#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <mutex>

class THTTPRequest;

// The product editor has a picture loader of the same name in kv; this one is the plug-in
// image control's.
namespace kv::plugins {

struct TImageLoadSlot {
    std::mutex lock;
    std::function<void(bool downloaded)> done;   // cleared by Detach
    THTTPRequest* request = nullptr;              // the transfer under way, if any
    // Forgets the completion and stops a transfer under way.
    void Detach();
};

class TLoadImagesThread : public QThread {
    Q_OBJECT
public:
    // Starts at once and frees itself when done.
    static std::shared_ptr<TImageLoadSlot> Start(const QString& fileName, const QString& link,
                                                 std::function<void(bool downloaded)> done);
    static constexpr int kTimeoutMs = 3000;

protected:
    void run() override;

private:
    TLoadImagesThread(const QString& fileName, const QString& link, std::shared_ptr<TImageLoadSlot> slot);
    QString m_fileName, m_link;
    std::shared_ptr<TImageLoadSlot> m_slot;
    bool m_downloaded = false;
};

} // namespace kv::plugins
