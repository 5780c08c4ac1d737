#pragma once

// Shared pieces of the database benchmarks: a fresh copy of the template database and a run
// of the Firebird command-line tool over a script, with its output thrown away.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <cstdio>
#include <stdexcept>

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

inline void WriteFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(text) != text.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

inline void Result(const char* name, double value, const char* unit = nullptr)
{
    if (unit)
        std::printf("RESULT %s %.4g %s\n", name, value, unit);
    else
        std::printf("RESULT %s %.3f\n", name, value);
    std::fflush(stdout);
}

} // namespace kvbench
