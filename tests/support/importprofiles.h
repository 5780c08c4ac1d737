#pragma once

// The user's import list as the import tests write it.

#include "plugins/api/uprofilexml.h"

namespace kvtest {

// Adds a profile reading `file` with the code, name and category in its first three columns;
// the new profile is the list's current one, for further settings.
inline void AddCodeNameCategoryProfile(kv::TProfileXML& list, const QString& title, const QString& file)
{
    list.CurrentIndex = list.AddProfile(title, 0) - 1;
    list.SetValue("price-filename", file);
    list.SetValue("col-field--1", "1");
    list.SetValue("col-field--3", "2");
    list.SetValue("col-field--25", "3");
}

} // namespace kvtest
