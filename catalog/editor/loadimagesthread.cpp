#include "catalog/editor/loadimagesthread.h"

#include "app/tableroutines.h"
#include "controls/usimageslider.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>

#include <atomic>

namespace kv {

namespace {
std::atomic<int> g_pauseMs{200};
}

int TLoadImagesThread::PauseMs() { return g_pauseMs.load(); }
void TLoadImagesThread::SetPauseMs(int ms) { g_pauseMs.store(ms); }

TLoadImagesThread::TLoadImagesThread(const TAppFolders& folders, int maxImages, int productId, quint64 generation,
                                     const QString& number, const QString& pictureList, QObject* receiver,
                                     THandOver handOver)
    : m_folders(folders), m_maxImages(maxImages), m_productId(productId), m_generation(generation), m_number(number),
      m_pictureList(pictureList), m_receiver(receiver), m_handOver(std::move(handOver))
{
    setStackSize(4 * 1024 * 1024);
    SetFreeOnTerminate(true);
}

TLoadImagesThread::~TLoadImagesThread()
{
    StopAndWait();
}

TImageItems TLoadImagesThread::LoadProductImages(const TAppFolders& folders, int maxImages, const QString& number,
                                                 const QString& pictureList, const std::function<bool()>& stop)
{
    TImageItems items;
    for (int n = 1; n <= maxImages; ++n) {
        if (stop && stop())
            break;
        const QString name = BuildProductImageFileName(folders, number, n, pictureList, true, false);
        if (name.isEmpty() || !QFileInfo::exists(name))
            continue;
        try {
            items.push_back(std::make_unique<TsImageSlideItem>(name));
        } catch (...) {
            // A file that vanished or cannot be read is simply not shown.
        }
    }
    return items;
}

void TLoadImagesThread::Execute()
{
    auto items = std::make_shared<TImageItems>(
        LoadProductImages(m_folders, m_maxImages, m_number, m_pictureList, [this] { return Terminated(); }));
    // The pause lets a quickly moving user pass over products without a redraw for each.
    QDeadlineTimer pause(PauseMs());
    while (!pause.hasExpired() && !Terminated())
        msleep(qMin<qint64>(10, qMax<qint64>(1, pause.remainingTime())));
    if (items->empty() || !m_handOver || Terminated())
        return;
    // Queued to the application object (it lives in the user-interface thread); the receiver
    // is looked at there only. Items not taken are freed with the last copy of the functor.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [receiver = m_receiver, handOver = m_handOver, id = m_productId, generation = m_generation, items] {
            if (receiver)
                handOver(id, generation, *items);
        },
        Qt::QueuedConnection);
}

} // namespace kv
