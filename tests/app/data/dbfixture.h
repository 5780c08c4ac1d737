#pragma once

// A fresh database of our schema with one connection of the layer opened on it.

#include "app/data/unativesqlfirebird.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <memory>

namespace kvtest {

class DbTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        conn = OpenConnection();
    }

    std::unique_ptr<kv::TNativeConnectionFirebird> OpenConnection()
    {
        auto c = std::make_unique<kv::TNativeConnectionFirebird>();
        c->Params()[kv::kParamDatabase] = db.path();
        c->Connect();
        return c;
    }

    // Runs a statement through the layer.
    void Exec(const QString& sql)
    {
        auto q = kv::CreateNativeQuery(conn.get());
        q->SetSQL(sql);
        q->ExecSQL();
    }

    // The first column of the first row of a query through the layer, as text.
    QString Scalar(const QString& sql)
    {
        auto q = kv::CreateNativeQuery(conn.get());
        q->SetSQL(sql);
        q->Open();
        return q->Eof() ? QString() : q->GetFieldString(0);
    }

    TempDatabase db;
    std::unique_ptr<kv::TNativeConnectionFirebird> conn;
};

} // namespace kvtest
