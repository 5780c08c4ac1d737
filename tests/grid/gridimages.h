#pragma once

// Picture lists of the program's fixed icon set for grid tests, which run without the data
// module: what the main window hands the grids through their picture hook.

#include "controls/htmldrawing.h"
#include "grid/gridroutines.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <memory>

inline void InitGridTestIconSet()
{
    Q_INIT_RESOURCE(iconset);
}

namespace kvtest {

// The list `name` ("Toolbar16", "Icons16", "CheckImages" …) in 16-pixel pictures.
inline std::unique_ptr<kv::TImageList> IconSetList(const QString& name)
{
    InitGridTestIconSet();
    auto list = std::make_unique<kv::TImageList>(QSize(16, 16));
    // An index the set leaves out is a transparent picture, as in the data module.
    int last = -1;
    for (const QString& file : QDir(QStringLiteral(":/iconset/") + name).entryList(QDir::Files))
        last = qMax(last, QFileInfo(file).completeBaseName().toInt());
    for (int i = 0; i <= last; ++i) {
        QImageReader reader(QStringLiteral(":/iconset/%1/%2.svg").arg(name).arg(i));
        reader.setScaledSize(QSize(16, 16));
        QImage image = reader.read();
        if (image.isNull()) {
            image = QImage(16, 16, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
        list->Add(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    return list;
}

// The program's lists, handed to the grids for the lifetime of the object.
struct GridTestImages {
    GridTestImages()
    {
        kv::SetGridImageSource([this] {
            return kv::TGridImages{Toolbar16.get(), LoadingImages.get(), Icons16.get(), CheckImages.get()};
        });
    }
    ~GridTestImages() { kv::SetGridImageSource(nullptr); }
    GridTestImages(const GridTestImages&) = delete;
    GridTestImages& operator=(const GridTestImages&) = delete;

    std::unique_ptr<kv::TImageList> Toolbar16 = IconSetList(QStringLiteral("Toolbar16"));
    std::unique_ptr<kv::TImageList> LoadingImages = IconSetList(QStringLiteral("LoadingImages"));
    std::unique_ptr<kv::TImageList> Icons16 = IconSetList(QStringLiteral("Icons16"));
    std::unique_ptr<kv::TImageList> CheckImages = IconSetList(QStringLiteral("CheckImages"));
};

} // namespace kvtest
