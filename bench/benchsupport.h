#pragma once

// Shared pieces of the benchmarks: a fresh copy of the template database, statements and reads,
// a run of the Firebird command-line tool over a script with its output thrown away, and the
// runs every printed time and ratio is the median of.

#include "app/config/appconst.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <sched.h>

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

// The engine settings the tool runs with beside this process: the program's own open no file
// for a tool (kovrel10-firebird gives tools such a folder for their run, as here).
struct TToolSettings {
    std::string folder = kv::fb::ToolSettingsFolder();
    ~TToolSettings()
    {
        std::error_code ec;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ec);
    }
};

// Seconds the tool takes to run the script on the database (embedded engine, as we use it).
inline double RunIsql(const QString& database, const QString& script)
{
    static const TToolSettings settings;
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("FIREBIRD"), QString::fromStdString(settings.folder));
    env.insert(QStringLiteral("FIREBIRD_LOCK"), QString::fromStdString(kv::fb::LockFolder()));
    isql.setProcessEnvironment(env);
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
        columns << kv::AddNewAttribute(conn, QStringLiteral("Текст %1").arg(i), kv::adtString, kv::atCommon, QString())->FieldName;
    for (int i = existing + 40; i < 500; ++i)
        kv::AddNewAttribute(conn, QStringLiteral("Группа %1").arg(i), kv::adtString, kv::atGroup, QString());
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

// The runs of one figure. A single run on a shared machine can be off by half, so every time
// and ratio is printed as the median of several runs with their spread.
class TRuns {
public:
    TRuns() = default;
    explicit TRuns(std::vector<double> values) : m_values(std::move(values)) {}
    void Add(double value) { m_values.push_back(value); }
    int Count() const { return int(m_values.size()); }
    double Median() const
    {
        std::vector<double> v = Sorted();
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    }
    double Min() const { return Sorted().front(); }
    double Max() const { return Sorted().back(); }
    double Value(int run) const { return m_values.at(size_t(run)); }
    // Each run through `f`: another unit, or a rate from a time.
    TRuns Map(const std::function<double(double)>& f) const
    {
        TRuns mapped;
        for (double v : m_values)
            mapped.Add(f(v));
        return mapped;
    }

private:
    std::vector<double> Sorted() const
    {
        if (m_values.empty())
            throw std::runtime_error("a figure without runs");
        std::vector<double> v = m_values;
        std::sort(v.begin(), v.end());
        return v;
    }

    std::vector<double> m_values;
};

// Holds the process, and every thread it starts from here on, to the processor it runs on.
// The processors of a shared host can differ in speed for long spells (on one machine here, two
// of eight ran at half the speed of the others through whole runs): a ratio whose sides run in
// different threads, a list's loading thread against a query read in the main thread, then
// measures where the scheduler put each thread, and came out 0.7 in one run and 1.5 in the
// next. On one processor both sides meet the same one. Called first thing in main, before
// any thread is started.
inline void HoldToOneProcessor()
{
    const int cpu = sched_getcpu();
    if (cpu < 0)
        return;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0)
        std::fprintf(stderr, "the process could not be held to processor %d; its ratios may swing\n", cpu);
}

// Run by run, a / b: the two sides of one round met the same load of the machine.
inline TRuns Ratio(const TRuns& a, const TRuns& b)
{
    if (a.Count() != b.Count())
        throw std::runtime_error("the sides of a ratio ran a different number of times");
    TRuns ratio;
    for (int i = 0; i < a.Count(); ++i)
        ratio.Add(a.Value(i) / std::max(b.Value(i), 1e-12));
    return ratio;
}

constexpr int kRuns = 5; // the fewest runs a printed time or ratio is the median of

// One round of measuring; the warm-up round's values are dropped.
class TRound {
public:
    explicit TRound(bool warmUp) : m_warmUp(warmUp) {}
    bool WarmUp() const { return m_warmUp; }
    // The size of a fixture whose full runs take long: a tenth of it for the warm-up, whose
    // values are dropped anyway; it still goes through every path the measured runs take.
    int Size(int full) const { return m_warmUp ? std::max(1, full / 10) : full; }
    // Keeps `value` in `runs` (unless warming up); answers it.
    double Add(TRuns& runs, double value) const
    {
        if (!m_warmUp)
            runs.Add(value);
        return value;
    }

private:
    bool m_warmUp;
};

// Calls `round` once to warm up, then `runs` (at least kRuns) times. A round measures each of
// its figures once, in the same order every time, so the sides of a ratio take turns
// (A, B, A, B, ...) and a busy spell of the machine weighs on both alike.
inline void Rounds(int runs, const std::function<void(const TRound&)>& round)
{
    round(TRound(true));
    for (int i = 0; i < std::max(runs, kRuns); ++i)
        round(TRound(false));
}

// The runs of one measure (it answers its own figure, as a rule the seconds it timed).
inline TRuns Repeat(const std::function<double()>& measure, int runs = kRuns)
{
    TRuns values;
    Rounds(runs, [&](const TRound& r) { r.Add(values, measure()); });
    return values;
}

// The two sides of a ratio, interleaved after a warm-up of each.
struct TPairRuns {
    TRuns a, b;
    TRuns Ratio() const { return kvbench::Ratio(a, b); }
};
inline TPairRuns Interleave(const std::function<double()>& a, const std::function<double()>& b, int runs = kRuns)
{
    TPairRuns pair;
    Rounds(runs, [&](const TRound& r) {
        r.Add(pair.a, a());
        r.Add(pair.b, b());
    });
    return pair;
}

// Seconds `work` takes.
inline double Seconds(const std::function<void()>& work)
{
    QElapsedTimer timer;
    timer.start();
    work();
    return timer.nsecsElapsed() / 1e9;
}

// A figure's number: four significant digits, without an exponent for large rates.
inline QByteArray FigureText(double value, bool withUnit)
{
    if (!withUnit)
        return QByteArray::number(value, 'f', 3);
    if (std::fabs(value) >= 1e4)
        return QByteArray::number(value, 'f', 0);
    char text[32];
    std::snprintf(text, sizeof text, "%.4g", value);
    return text;
}

// A figure's goal, printed at the end of its RESULT line as "goal <= 1.2" or "goal >= 25" so
// that scripts/bench can tell a figure that misses it. Without `op` a figure has none.
struct TGoal {
    const char* op = nullptr;
    double value = 0;
    QByteArray Text() const { return op ? QByteArray(" goal ") + op + ' ' + QByteArray::number(value, 'g', 6) : ""; }
};
inline TGoal AtMost(double value) { return {"<=", value}; }
inline TGoal AtLeast(double value) { return {">=", value}; }

// Figures that are not times (counts, sizes, shares of one run): the value alone.
inline void Result(const char* name, double value, const char* unit = nullptr, const TGoal& goal = {})
{
    const QByteArray text = FigureText(value, unit != nullptr);
    std::printf("RESULT %s %s%s%s%s\n", name, text.constData(), unit ? " " : "", unit ? unit : "",
                goal.Text().constData());
    std::fflush(stdout);
}

// "RESULT <name> <median> [<unit>] [<min>..<max>] [goal <op> <value>]": the median first, so
// readers of the first number keep working; a spread wider than the median says so on a line of
// its own, as that figure cannot tell a change from the machine's noise.
inline void Result(const char* name, const TRuns& runs, const char* unit = nullptr, const TGoal& goal = {})
{
    const bool withUnit = unit != nullptr;
    const QByteArray median = FigureText(runs.Median(), withUnit);
    const QByteArray spread = "[" + FigureText(runs.Min(), withUnit) + ".." + FigureText(runs.Max(), withUnit) + "]";
    std::printf("RESULT %s %s%s%s %s%s\n", name, median.constData(), unit ? " " : "", unit ? unit : "",
                spread.constData(), goal.Text().constData());
    if (runs.Max() - runs.Min() > std::fabs(runs.Median()))
        std::printf("NOISY %s: the spread of its %d runs %s is wider than their median %s\n", name, runs.Count(),
                    spread.constData(), median.constData());
    std::fflush(stdout);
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
