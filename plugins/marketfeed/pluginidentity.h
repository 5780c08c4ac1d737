#pragma once

// What tells the two generation plug-ins apart; everything else is one source. Each module
// defines PluginIdentity() in its own folder.

#include "plugins/api/kvbase.h"

#include <QString>

namespace kv::cms {

struct TPluginIdentity {
    KvGUID ID;
    QString Name;            // IPlugin's name
    QString Title;           // first progress text of a run
    QString FormName;        // the settings window's name
    QString Extension;       // the shop extension that builds the file
    QString ExecuteDefault;  // "execute_<profile>" when never stored
    bool CatalogVariant;     // sends and edits "variantcatalog_<profile>"
    int PageWidth;           // settings window width
};

const TPluginIdentity& PluginIdentity();

} // namespace kv::cms
