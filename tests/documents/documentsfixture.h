#pragma once

// A connection on a fresh copy of a database at the current schema version, with the clock
// fixed, for the document tests.

#include "app/config/applicationuser.h"
#include "app/clock.h"
#include "app/data/unativesqlfirebird.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <vector>

class DocumentsDbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kv::SetFixedNow(QDateTime(QDate(2026, 3, 15), QTime(10, 20, 30)));
        conn = kvtest::ConnectTo(db.path());
        kv::AppUser().SetConnection(conn.get());
        kv::AppUser().SetID(0);
        kv::AppUser().SetUserType(0);
    }
    void TearDown() override
    {
        kv::AppUser().SetConnection(nullptr);
        kv::ResetClock();
    }
    std::vector<QStringList> Rows(const QString& sql) { return kvtest::SqlRows(db.path(), sql); }
    QString Value(const QString& sql)
    {
        const auto rows = Rows(sql);
        return rows.empty() || rows[0].isEmpty() ? QString() : rows[0][0];
    }
    void Exec(const QString& sql) { kvtest::SqlExec(db.path(), sql); }

    kvtest::UpgradedDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> conn;
};
