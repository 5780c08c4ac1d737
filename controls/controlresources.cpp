#include "controls/controlresources.h"

#include "controls/htmldrawing.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <QtGlobal>

// Outside any namespace, as the resource initialiser requires; a static library's resources
// are only linked in when something calls it.
static void InitControlsResources()
{
    Q_INIT_RESOURCE(controls);
}

// The fixed icon set is a resource of kv_app.
static void InitIconSetResource()
{
    Q_INIT_RESOURCE(iconset);
}

namespace kv {

void RegisterControlResources()
{
    static const bool done = (InitControlsResources(), true);
    Q_UNUSED(done);
}

QImage ControlResourceImage(const QString& name)
{
    RegisterControlResources();
    return QImage(QStringLiteral(":/") + name.toLower(), "PNG");
}

QImage IconSetImage(const QString& list, int index, int size)
{
    InitIconSetResource();
    const QString path = QStringLiteral(":/iconset/%1/%2.svg").arg(list).arg(index);
    if (!QFile::exists(path))
        return {};
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return {};
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

namespace {
// Draws its picture at the first request and then answers as an icon made of that picture would.
class TDrawnIconEngine : public QIconEngine {
public:
    TDrawnIconEngine(const QString& list, int index, int size)
        : m_list(list), m_index(index), m_size(size)
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        Drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Drawn().pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return Drawn().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return Drawn().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new TDrawnIconEngine(*this); }

private:
    const QIcon& Drawn()
    {
        if (m_icon.isNull())
            m_icon = QIcon(QPixmap::fromImage(IconSetImage(m_list, m_index, m_size)));
        return m_icon;
    }
    QString m_list;
    int m_index;
    int m_size;
    QIcon m_icon;
};
} // namespace

QIcon IconSetIcon(const QString& list, int index, int size)
{
    InitIconSetResource();
    if (!QFile::exists(QStringLiteral(":/iconset/%1/%2.svg").arg(list).arg(index)))
        return {};
    return QIcon(new TDrawnIconEngine(list, index, size));
}

void FillIconSetList(TImageList* images, const QString& list, int size)
{
    InitIconSetResource();
    int last = -1;
    const QStringList names = QDir(QStringLiteral(":/iconset/") + list).entryList(QDir::Files);
    for (const QString& name : names)
        last = qMax(last, QFileInfo(name).completeBaseName().toInt());
    // Drawn when first shown: a start shows a few dozen of the set's hundreds.
    for (int i = 0; i <= last; ++i) {
        images->AddDrawn([list, i, size] {
            QImage image = IconSetImage(list, i, size);
            if (image.isNull()) {
                image = QImage(size, size, QImage::Format_ARGB32_Premultiplied);
                image.fill(Qt::transparent);
            }
            return image;
        });
    }
}

} // namespace kv
