// Pictures named by mini-HTML: decoded in short-lived workers, cached per control.

#include "controls/htmldrawing.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QThreadPool>

#include <cmath>
#include <functional>

namespace kv {

// Without stretch, or proportional with a picture too big for the box, the picture keeps its own
// size. A 400 x 200 picture fitted proportionally into 100 x 100 gives q = 2 and a size of 100 x
// 50, which centring places at top 25, bottom 75. A larger picture centred at its own size gets
// negative offsets.
THtmlRect FitPictureRect(int picWidth, int picHeight, int boxWidth, int boxHeight,
                         bool proportional, bool stretch, bool centre)
{
    int w = picWidth, h = picHeight;
    // Proportional alone only shrinks; enlarging a small picture takes stretch.
    if (stretch || (proportional && (picWidth > boxWidth || picHeight > boxHeight))) {
        if (proportional && picWidth > 0 && picHeight > 0) {
            const double q = double(picWidth) / picHeight;
            if (picWidth > picHeight) {
                w = boxWidth;
                h = int(std::trunc(boxWidth / q));
                // Filling the width can overshoot the height, and then the height decides: 300 x
                // 200 in a 120 x 60 box first gives 120 x 80, then 90 x 60.
                if (h > boxHeight) {
                    h = boxHeight;
                    w = int(std::trunc(q * boxHeight));
                }
            } else {
                w = int(std::trunc(q * boxHeight));
                h = boxHeight;
                if (w > boxWidth) {
                    w = boxWidth;
                    h = int(std::trunc(boxWidth / q));
                }
            }
        } else {
            w = boxWidth;
            h = boxHeight;
        }
    }
    THtmlRect r{0, 0, w, h};
    if (centre) {
        const int dx = (boxWidth - w) / 2, dy = (boxHeight - h) / 2;
        r = {dx, dy, dx + w, dy + h};
    }
    return r;
}

// Everything a decoding worker may touch. The picture marks it dead when it is freed, and a
// worker writes its result only while holding the lock and seeing it alive.
struct THTMLPicture::Shared {
    mutable QMutex mutex;
    bool alive = true;
    bool hasImage = false;      // a current image exists (also the blank one of a failed decode)
    // True while current is the unscaled picture; ScaleToRect chooses its branch by it.
    bool currentIsFull = true;
    // Set when a load starts, cleared by a successful decode or Assign; a failed decode leaves it
    // set.
    bool notLoaded = false;
    // The size of full, unchanged when current is a scaled copy.
    int width = 0, height = 0;
    QImage full, current;
    QPointer<QWidget> owner;    // read and written in the user-interface thread only
};

namespace {

// A pool of its own lets WaitForHtmlPictureLoads wait for the decodes alone, not for other work in
// the global pool.
QThreadPool& DecoderPool()
{
    static QThreadPool pool;
    return pool;
}

// Makes the current image fit a Rw x Rh rectangle; the caller holds the lock.
void ScaleToRect(THTMLPicture::Shared& s, int rw, int rh)
{
    if (!s.hasImage || s.full.isNull() || s.width < 1 || s.height < 1 || rw < 1 || rh < 1)
        return;
    if (s.currentIsFull) {
        // Shrinks only when the picture is larger in both directions: 800 x 50 asked to fit 400 x
        // 100 stays unscaled.
        if (s.full.width() > rw && s.full.height() > rh) {
            QImage scaled = s.full.scaled(rw, rh);
            if (!scaled.isNull()) {
                s.current = scaled;
                s.currentIsFull = false;
            }
        }
    } else if (rw > s.current.width() && rh > s.current.height()) {
        // A copy that must grow is made again from full, since enlarging the small copy would lose
        // detail. If scaling fails, full itself becomes current and the flag says so.
        QImage scaled = s.full.scaled(rw, rh);
        s.current = scaled.isNull() ? s.full : scaled;
        s.currentIsFull = scaled.isNull();
    }
}

// Runs on a pool thread. Reading and decoding happen without the lock, so the user interface is
// not held up by them; the lock is taken only to publish the result. The shared pointer keeps the
// state valid even after the picture is freed.
void Decode(const std::shared_ptr<THTMLPicture::Shared>& shared, const std::function<QByteArray()>& read,
            int boxW, int boxH)
{
    QThread::msleep(100);
    const QByteArray data = read();
    QImage image;
    // Only these two formats are tried. Empty data, as from a file that could not be opened, fails
    // both.
    const bool ok = image.loadFromData(data, "JPEG") || image.loadFromData(data, "PNG");
    {
        QMutexLocker lock(&shared->mutex);
        if (!shared->alive)
            return;
        // Set even when decoding failed: the picture then counts as not empty but has size 0 x 0,
        // and its null image makes Draw paint nothing.
        shared->hasImage = true;
        shared->full = ok ? image : QImage();
        shared->current = shared->full;
        shared->currentIsFull = true;
        shared->width = ok ? image.width() : 0;
        shared->height = ok ? image.height() : 0;
        if (!ok)
            return;
        shared->notLoaded = false;
        // Scales ahead in the worker, so a Draw at the same size finds the copy ready: 1000 x 500
        // for a 200 x 200 box becomes 200 x 100.
        if (boxW > 0 && boxH > 0) {
            const THtmlRect fit = FitPictureRect(shared->width, shared->height, boxW, boxH, true, false, true);
            ScaleToRect(*shared, fit.Width(), fit.Height());
        }
    }
    // Widgets may be touched only in the user-interface thread, so the repaint is queued to the
    // application object. The picture may be freed before the call arrives, hence the second look
    // at alive; owner turns null by itself when the widget is destroyed.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [shared] {
            bool alive;
            {
                QMutexLocker lock(&shared->mutex);
                alive = shared->alive;
            }
            if (alive && shared->owner)
                shared->owner->update();
        }, Qt::QueuedConnection);
}

void StartLoad(const std::shared_ptr<THTMLPicture::Shared>& shared, std::function<QByteArray()> read,
               int boxW, int boxH)
{
    DecoderPool().start([shared, read = std::move(read), boxW, boxH] { Decode(shared, read, boxW, boxH); });
}

} // namespace

THTMLPicture::THTMLPicture() : m_shared(std::make_shared<Shared>()) {}

THTMLPicture::~THTMLPicture()
{
    // Waits for a worker that is just publishing. The locker is released at the end of this body,
    // before m_shared goes, so the mutex still exists when it is unlocked.
    QMutexLocker lock(&m_shared->mutex);
    m_shared->alive = false;
}

bool THTMLPicture::GetEmpty() const
{
    QMutexLocker lock(&m_shared->mutex);
    // Stays true during a first load, until its decode ends.
    return !m_shared->hasImage;
}

int THTMLPicture::GetWidth() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->hasImage ? m_shared->width : 0;
}

int THTMLPicture::GetHeight() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->hasImage ? m_shared->height : 0;
}

bool THTMLPicture::NotLoaded() const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->notLoaded;
}

void THTMLPicture::LoadFromStream(const QByteArray& data)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        // Set before the worker starts; set afterwards, it could overwrite the worker's own
        // clearing of the flag.
        m_shared->notLoaded = true;
        m_shared->owner = owner;
    }
    // The box size is copied here, so it must be set before the load; a later change does not
    // reach this worker.
    StartLoad(m_shared, [data] { return data; }, boxWidth, boxHeight);
}

void THTMLPicture::LoadFromFile(const QString& path)
{
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->notLoaded = true;
        m_shared->owner = owner;
    }
    // The file is opened and read in the worker, not in the caller's thread.
    StartLoad(m_shared, [path] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }, boxWidth, boxHeight);
}

// Takes a ready image at once, without a worker. A null image makes the picture empty again.
void THTMLPicture::Assign(const QImage& image)
{
    QMutexLocker lock(&m_shared->mutex);
    m_shared->hasImage = !image.isNull();
    m_shared->full = m_shared->current = image;
    m_shared->currentIsFull = true;
    m_shared->width = image.width();
    m_shared->height = image.height();
    m_shared->notLoaded = false;
}

void THTMLPicture::Draw(THtmlCanvas& canvas, const THtmlRect& r)
{
    QImage image;
    {
        QMutexLocker lock(&m_shared->mutex);
        ScaleToRect(*m_shared, r.Width(), r.Height());
        // A QImage copy shares its pixels, so this is cheap and lets the painting run outside the
        // lock.
        image = m_shared->current;
    }
    // Drawn at its own size from the top left corner of r, not stretched to fill it.
    if (!image.isNull())
        canvas.DrawImage({r.left, r.top, r.left + image.width(), r.top + image.height()}, image);
}

void WaitForHtmlPictureLoads()
{
    // Each worker posts its repaint before it ends, so after this wait the calls are all queued
    // and the next line can deliver them.
    DecoderPool().waitForDone();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
}

void LoadHtmlPicture(THTMLPicture* picture, const QString& source)
{
    // Only the scheme is compared in upper case; the path is cut from the original text, as its
    // letter case may matter.
    const QString up = source.toUpper();
    if (up.startsWith(QLatin1String("RES://"))) {
        picture->source = source;
        const QString name = source.mid(6);
        QString path = QStringLiteral(":/") + name;
        if (!QFile::exists(path))
            path = QStringLiteral(":/") + name.toLower();   // resource names ignore letter case
        if (QFile::exists(path)) {
            QFile f(path);
            if (f.open(QIODevice::ReadOnly))
                picture->LoadFromStream(f.readAll());
        }
    } else if (up.startsWith(QLatin1String("FILE://"))) {
        picture->source = source;
        const QString path = source.mid(7);
        if (QFileInfo(path).isFile())
            picture->LoadFromFile(path);
    } else {
        // Web addresses are never fetched: the picture stays empty.
        picture->id = source;
        picture->source = source;
    }
}

THTMLPictureCache::~THTMLPictureCache() = default;

THTMLPicture* THTMLPictureCache::NewPicture()
{
    // Drops the oldest pictures first, leaving at most 101 after the new one is added. The cache
    // owns them, so a pointer from here is valid only until its picture is dropped or ReleaseAll
    // runs.
    while (m_items.size() > 100)
        m_items.erase(m_items.begin());
    m_items.push_back(std::make_unique<THTMLPicture>());
    return m_items.back().get();
}

THTMLPicture* THTMLPictureCache::PictureBySource(const QString& source) const
{
    // The match is exact, letter case included.
    for (const auto& p : m_items)
        if (p->source == source)
            return p.get();
    return nullptr;
}

void THTMLPictureCache::ReleaseAll()
{
    // Workers still decoding for these pictures find them dead and discard their results.
    m_items.clear();
}

TPictureItem& TPictureContainer::Add(const QString& name, const QImage& image)
{
    // Each item has its own heap block, so the returned reference stays valid as the list grows.
    auto item = std::make_unique<TPictureItem>();
    item->name = name;
    item->picture->Assign(image);
    m_items.push_back(std::move(item));
    return *m_items.back();
}

THTMLPicture* TPictureContainer::PictureByName(const QString& name) const
{
    // With equal names, the one added first is found.
    for (const auto& item : m_items)
        if (item->name.compare(name, Qt::CaseInsensitive) == 0)
            return item->picture.get();
    return nullptr;
}

} // namespace kv
