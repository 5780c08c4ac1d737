#pragma once

// The program's helpers as its start sets them up, for a window tested without the whole start:
// the folders beside the program file of `folder`, the shared connection over `database`, and,
// with `asUser`, the user's rights read through that connection.

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesqlfirebird.h"
#include "tests/support/tempdatafolder.h"

#include <QString>

namespace kvtest {

inline void StartProgramHelpers(const TempDataFolder& folder, const QString& database, bool asUser = true)
{
    kv::InitAppHelpers(folder.programDir() + "/kovrel10");
    kv::AppConnection->Params()[kv::kParamDatabase] = database;
    kv::AppConnection->Connect();
    if (asUser)
        kv::AppUser().SetConnection(kv::AppConnection);
}

} // namespace kvtest
