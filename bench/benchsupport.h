#pragma once

// Shared pieces of the database benchmarks: a fresh copy of the template database, statements
// and reads, and a run of the Firebird command-line tool over a script, with its output thrown away.

#include "app/config/appconst.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <vector>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <vector>

namespace kvbench {

inline QString CopyTemplate(const QTemporaryDir& dir, const QString& name)
{
    const QString path = dir.filePath(name);
    QFile::remove(path);
    if (!QFile::copy(QStringLiteral(KOVREL_TEMPLATE_DB), path))
        throw std::runtime_error("cannot copy the template database");
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// Seconds the tool takes to run the script on the database (embedded engine, as we use it).
inline double RunIsql(const QString& database, const QString& script)
{
    QProcess isql;
    isql.setProgram(QStringLiteral("isql-fb"));
    isql.setArguments({QStringLiteral("-q"), QStringLiteral("-bail"), QStringLiteral("-user"),
                       QStringLiteral("SYSDBA"), QStringLiteral("-ch"), QStringLiteral("UTF8"),
                       QStringLiteral("-i"), script, database});
    isql.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    isql.start();
    if (!isql.waitForFinished(-1) || isql.exitCode() != 0)
        throw std::runtime_error("isql-fb failed: " + isql.readAllStandardError().toStdString());
    return timer.nsecsElapsed() / 1e9;
}

// Runs one statement on the connection (committed on its own).
inline void Exec(kv::TNativeConnection* connection, const QString& sql)
{
    auto q = kv::CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->ExecSQL();
}
inline void Exec(kv::TNativeConnection& connection, const QString& sql)
{
    Exec(&connection, sql);
}

// A fresh copy of the template database in `dir` under `name`, connected on `conn` and
// brought to the current schema version; answers its path.
inline QString OpenUpgradedCopy(const QTemporaryDir& dir, kv::TNativeConnectionFirebird& conn,
                                const QString& name = QStringLiteral("data.fdb"))
{
    const QString path = CopyTemplate(dir, name);
    conn.Params()[kv::kParamDatabase] = path;
    conn.Connect();
    kv::TAppConst(&conn).Load();
    kv::FreeAttrSetupList();
    return path;
}

// The attributes page's fixture: 40 common text attributes, group attributes up to 500 in
// all, and `products` products with values in the 40 text columns; answers those columns.
inline QStringList AddAttributeFixture(kv::TNativeConnection* conn, int products)
{
    QStringList columns;
    const int existing = kv::GetAttrSetupList(conn)->Count();
    for (int i = 0; i < 40; ++i)
        columns << kv::AddNewAttribute(conn, QStringLiteral("Текст %1").arg(i), 0, kv::atCommon, QString())->FieldName;
    for (int i = existing + 40; i < 500; ++i)
        kv::AddNewAttribute(conn, QStringLiteral("Группа %1").arg(i), 0, kv::atGroup, QString());
    QStringList values;
    for (int i = 0; i < columns.size(); ++i)
        values << QStringLiteral("'значение ' || MOD(:I * %1, 977)").arg(i + 3);
    Exec(conn, QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                              "INSERT INTO TPRODUCTS (FID, FNAME, %2) VALUES (:I, 'Товар ' || :I, %3); "
                              "I = I + 1; END END")
                   .arg(products)
                   .arg(columns.join(','))
                   .arg(values.join(',')));
    kv::FreeAttrSetupList();
    return columns;
}

inline void WriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// Reads every field of the open query's remaining rows by its kind, as a list does; answers a
// checksum so that nothing is optimised away. Kinds are taken on the first row, when
// calculated columns are defined.
inline qint64 ReadEveryField(kv::TNativeQuery& q)
{
    std::vector<kv::TFieldKind> kinds;
    qint64 sink = 0;
    for (; !q.Eof(); q.Next()) {
        if (kinds.empty())
            for (int i = 0; i < q.GetFieldCount(); ++i)
                kinds.push_back(q.GetFieldKind(i));
        for (int i = 0; i < int(kinds.size()); ++i) {
            if (kinds[size_t(i)] == kv::fkInteger)
                sink += q.GetFieldInteger(i);
            else if (kinds[size_t(i)] == kv::fkText)
                sink += q.GetFieldString(i).size();
            else
                sink += qint64(q.GetFieldFloat(i));
        }
    }
    return sink;
}

inline void Result(const char* name, double value, const char* unit = nullptr)
{
    if (unit)
        std::printf("RESULT %s %.4g %s\n", name, value, unit);
    else
        std::printf("RESULT %s %.3f\n", name, value);
    std::fflush(stdout);
}

inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Seconds to read every value of every row of the SELECT through TNativeQuery alone, on an
// attachment of its own to the database.
inline double FetchSeconds(const QString& database, const QString& sql)
{
    QElapsedTimer timer;
    timer.start();
    kv::TNativeQueryFirebird query;
    query.Params()[kv::kParamDatabase] = database;
    query.SetSQL(sql);
    query.Open();
    const qint64 checksum = ReadEveryField(query);
    return checksum == -1 ? 0 : timer.nsecsElapsed() / 1e9;
}

// The frame of a benchmark: the row count from the first argument (default 100,000), a
// temporary folder, failures reported with the program's name and a non-zero exit.
inline int RunBenchmark(int argc, char** argv, const char* name,
                        const std::function<void(int rowCount, QTemporaryDir& dir)>& body)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_ALL, "C");
    const int rowCount = argc > 1 ? std::atoi(argv[1]) : 100000;
    try {
        QTemporaryDir dir;
        body(rowCount, dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", name, e.what());
        return 1;
    }
    kv::fb::ShutdownEngine();
    return 0;
}

} // namespace kvbench
