#pragma once

// The program's own picture lists for windows under test, set as the grids' image source for
// the life of the object.

#include "controls/controlresources.h"
#include "controls/htmldrawing.h"
#include "grid/gridroutines.h"

namespace kvtest {

class IconSetImages {
public:
    IconSetImages()
    {
        kv::FillIconSetList(&m_toolbar16, QStringLiteral("Toolbar16"), 16);
        kv::FillIconSetList(&m_toolbar32, QStringLiteral("Toolbar32"), 32);
        kv::FillIconSetList(&m_icons16, QStringLiteral("Icons16"), 16);
        kv::FillIconSetList(&m_loading, QStringLiteral("LoadingImages"), 16);
        kv::FillIconSetList(&m_checks, QStringLiteral("CheckImages"), 16);
        kv::SetGridImageSource(
            [this] { return kv::TGridImages{&m_toolbar16, &m_loading, &m_icons16, &m_checks, &m_toolbar32}; });
    }
    ~IconSetImages() { kv::SetGridImageSource(nullptr); }

private:
    kv::TImageList m_toolbar16{QSize(16, 16)};
    kv::TImageList m_toolbar32{QSize(32, 32)};
    kv::TImageList m_icons16{QSize(16, 16)};
    kv::TImageList m_loading{QSize(16, 16)};
    kv::TImageList m_checks{QSize(16, 16)};
};

} // namespace kvtest
