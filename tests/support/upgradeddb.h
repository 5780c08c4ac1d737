#pragma once

// Databases for the settings-store tests: a connection on a fresh copy of the template, and
// a fresh copy of a database the upgrade has already brought to 819 (upgraded once per run).

#include "app/appconst.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "tests/support/tempdb.h"

#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace kvtest {

inline std::unique_ptr<kv::TNativeConnectionFirebird> ConnectTo(const QString& path)
{
    auto connection = std::make_unique<kv::TNativeConnectionFirebird>();
    connection->Params()[kv::kParamDatabase] = path;
    connection->Connect();
    return connection;
}

// A database at version 819, copied for each test from one upgraded in this process.
class UpgradedDatabase {
public:
    UpgradedDatabase()
    {
        if (!m_dir.isValid())
            throw std::runtime_error("cannot create a temporary folder");
        m_path = m_dir.filePath(QStringLiteral("data.fdb"));
        if (!QFile::copy(Template(), m_path))
            throw std::runtime_error("cannot copy the upgraded database");
        QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    }
    QString path() const { return m_path; }

private:
    static QString Template()
    {
        static TempDatabase base;
        static const bool upgraded = [] {
            kv::FreeAttrSetupList();
            auto connection = ConnectTo(base.path());
            kv::TAppConst store(connection.get());
            store.Load();
            kv::FreeAttrSetupList();
            return store.SchemaVersion == 819;
        }();
        if (!upgraded)
            throw std::runtime_error("the upgrade of the template did not reach 819");
        return base.path();
    }

    QTemporaryDir m_dir;
    QString m_path;
};

} // namespace kvtest
