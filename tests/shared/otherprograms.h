#pragma once

// The other programs of a shared-data journey: Firebird's tools and a second copy of the program
// run as separate processes beside the journey's open program, on its data folder.

#include "tests/journeys/journey.h"
#include "tests/support/importprofiles.h"
#include "tests/support/programwait.h"
#include "tests/support/slowpicturesite.h"

#include "plugins/api/uprofilexml.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <unistd.h>

namespace kvtest {

inline const QString kProgram = QStringLiteral(KOVREL_BINARY_DIR "/kovrel10");

// Without LeakSanitizer's look at the end, as Installation::Environment (programprocess.h) says why.
inline QProcessEnvironment ChildEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ASAN_OPTIONS", "detect_leaks=0");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

struct Finished {
    int exitCode = -1;
    QString output;
};

inline Finished RunTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                        const QProcessEnvironment& env = ChildEnvironment())
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    Finished f;
    if (!p.waitForStarted()) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return f;
    }
    if (!input.isEmpty())
        p.write(input);
    p.closeWriteChannel();
    QString why;
    if (!WaitForEnd(p, {}, &why)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << program.toStdString() << " did not end: " << why.toStdString();
    }
    f.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    f.output = QString::fromLocal8Bit(p.readAll());
    return f;
}

// kovrel10-firebird beside the program: the one way to start Firebird's tools on its database.
inline const QString kToolCommand = QStringLiteral(KOVREL_BINARY_DIR "/kovrel10-firebird");

// Firebird's `tool` started through kovrel10-firebird.
inline Finished RunFirebirdTool(const QString& tool, const QStringList& args, const QByteArray& input = {},
                                const QProcessEnvironment& env = ChildEnvironment())
{
    return RunTool(kToolCommand, QStringList{tool} << args, input, env);
}

// `database` validated through kovrel10-firebird once every program of it has ended: the engine
// finds no damage (gfix -v -full says nothing).
inline void ExpectSoundFile(const QString& database, const QProcessEnvironment& env = ChildEnvironment())
{
    const Finished check = RunFirebirdTool("gfix", {"-v", "-full", "-user", "SYSDBA", database}, {}, env);
    EXPECT_EQ(check.exitCode, 0) << check.output.toStdString();
    EXPECT_TRUE(check.output.trimmed().isEmpty()) << check.output.toStdString();
}

// Rows of codes `prefix`00001…, numbered, in category «Раздел»; the first names `picture`.
inline std::vector<QStringList> PriceListPictured(int count, const QString& prefix, const QString& picture)
{
    std::vector<QStringList> rows;
    for (int i = 1; i <= count; ++i)
        rows.push_back({prefix + QStringLiteral("%1").arg(i, 5, 10, QChar('0')), QStringLiteral("Товар %1").arg(i),
                        QStringLiteral("Раздел"), i == 1 ? picture : QString()});
    return rows;
}

class SharedDataJourney : public Journey {
protected:
    // Whatever the programs of a test did beside each other, the file they shared is sound.
    void TearDown() override
    {
        StopProgram();
        if (!IsSkipped())
            ExpectSoundFile(folder.database());
    }
    // A second copy of the program in a folder of its own whose config.def names this journey's
    // data folder, as a scheduler runs it beside the open program.
    QString SecondCopy() { return CopyIn(copyDir.path()); }
    // One more copy of the program in a folder of its own: each copy runs beside the others (one
    // instance per copy). `from` is the file the copy is made of; `dataDir` its data folder (the
    // journey's when empty).
    QString CopyIn(const QString& dir, const QString& from = kProgram, const QString& dataDir = {})
    {
        EXPECT_TRUE(copyDir.isValid());
        QDir().mkpath(dir);
        const QString program = dir + "/kovrel10";
        if (!QFile::exists(program)
            && ::link(QFile::encodeName(from).constData(), QFile::encodeName(program).constData()) != 0) {
            EXPECT_TRUE(QFile::copy(from, program));
            QFile::setPermissions(program, QFile::permissions(from));
        }
        QFile config(dir + "/config.def");
        EXPECT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[config]\nbase_data_path=" + (dataDir.isEmpty() ? folder.dataDir() : dataDir).toUtf8() + "\n");
        return program;
    }
    // Another copy of the windowed program, started on the database (it opens it as it starts).
    void StartOpenProgram(QProcess& program)
    {
        program.setProcessEnvironment(ChildEnvironment());
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(CopyIn(copyDir.filePath("holder")), QStringList{});
    }
    // The user's import profile 1: code, name and category from the first three columns, and
    // with `pictures`, the product's picture (an address) from the fourth.
    void ImportProfile(const QString& file, bool pictures = false)
    {
        kv::TProfileXML list;
        AddCodeNameCategoryProfile(list, QStringLiteral("поставщик"), file);
        if (pictures)
            list.SetValue("col-field--20", "4");
        QDir().mkpath(folder.dataDir() + "/userdata");
        list.SaveToFile(folder.dataDir() + "/userdata/import.xml");
    }
    QString Isql(const QString& database, const QString& sql)
    {
        const Finished f = RunFirebirdTool("isql-fb", {"-q", "-user", "SYSDBA", database}, (sql + "\n").toUtf8());
        EXPECT_EQ(f.exitCode, 0) << f.output.toStdString();
        return f.output;
    }

    QTemporaryDir copyDir;
};

} // namespace kvtest
