#pragma once

// Databases for the settings-store tests: a connection on a database, and a fresh copy of a
// database the upgrade has already brought to the last version.

#include "app/config/appconst.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "tests/support/tempdb.h"

#include <memory>

namespace kvtest {

inline std::unique_ptr<kv::TNativeConnectionFirebird> ConnectTo(const QString& path)
{
    auto connection = std::make_unique<kv::TNativeConnectionFirebird>();
    connection->Params()[kv::kParamDatabase] = path;
    connection->Connect();
    return connection;
}

// A database at the last version: a fresh copy of the one the build upgraded once.
class UpgradedDatabase {
public:
    QString path() const { return m_db.path(); }

private:
    TempDatabase m_db{Schema::Current};
};

} // namespace kvtest
