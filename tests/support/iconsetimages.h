#pragma once

// The program's own picture lists for windows under test, set as the grids' image source for
// the life of the object.

#include "app/main/dmdata.h"
#include "controls/htmldrawing.h"
#include "grid/gridroutines.h"

namespace kvtest {

class IconSetImages {
public:
    IconSetImages()
    {
        Fill(m_toolbar16, "Toolbar16", 16);
        Fill(m_toolbar32, "Toolbar32", 32);
        Fill(m_icons16, "Icons16", 16);
        kv::SetGridImageSource([this] { return kv::TGridImages{&m_toolbar16, nullptr, &m_icons16, nullptr, &m_toolbar32}; });
    }
    ~IconSetImages() { kv::SetGridImageSource(nullptr); }

private:
    static void Fill(kv::TImageList& list, const char* name, int size)
    {
        for (int i = 0;; ++i) {
            const QImage image = kv::IconSetImage(QString::fromLatin1(name), i, size);
            if (image.isNull())
                break;
            list.Add(image);
        }
    }
    kv::TImageList m_toolbar16{QSize(16, 16)};
    kv::TImageList m_toolbar32{QSize(32, 32)};
    kv::TImageList m_icons16{QSize(16, 16)};
};

} // namespace kvtest
