#pragma once

// Finds and decodes one product's pictures off the user-interface thread. The finished
// pictures are handed over in the user-interface thread to a receiver that may be gone by
// then: the hand-over is queued and reaches the receiver only while it lives.

#include "app/config/appfolders.h"
#include "app/threadcommand.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TsImageSlideItem;
using TImageItems = std::vector<std::unique_ptr<TsImageSlideItem>>;

class TLoadImagesThread : public TThreadCommand {
    Q_OBJECT
public:
    // Runs in the user-interface thread while `receiver` lives; the handler takes the items
    // it keeps out of the vector, the rest go with the hand-over.
    using THandOver = std::function<void(int productId, quint64 generation, TImageItems& items)>;

    // Copies what it reads (the folders, the number of pictures), so the worker shares nothing
    // that may change while it runs. The thread frees itself when it has ended.
    TLoadImagesThread(const TAppFolders& folders, int maxImages, int productId, quint64 generation,
                      const QString& number, const QString& pictureList, QObject* receiver, THandOver handOver);
    ~TLoadImagesThread() override;

    // The pause after decoding, in milliseconds (200; the benchmark and tests leave it).
    static int PauseMs();
    static void SetPauseMs(int ms);

    // The pictures of a product in order, decoded; missing or unreadable files are skipped.
    static TImageItems LoadProductImages(const TAppFolders& folders, int maxImages, const QString& number,
                                         const QString& pictureList, const std::function<bool()>& stop = {});

protected:
    void Execute() override;

private:
    TAppFolders m_folders;
    int m_maxImages;
    int m_productId;
    quint64 m_generation;
    QString m_number;
    QString m_pictureList;
    QPointer<QObject> m_receiver;
    THandOver m_handOver;
};

} // namespace kv
