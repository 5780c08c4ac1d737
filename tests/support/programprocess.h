#pragma once

// The built program run as a process in a temporary installation (it finds config.def beside
// itself), and the command log it leaves.

#include "tests/support/programwait.h"
#include "tests/support/keptattachments.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <stdexcept>

#include <unistd.h>

namespace kvtest {

inline const QString kProgram = QStringLiteral(KOVREL_BINARY_DIR "/kovrel10");

// A temporary installation with its own copy of the program: a second name of the built file
// where the file system allows it (the program is large; it finds its folder by the name it was
// started with), else a copy.
class Installation {
public:
    // `schema`: the version of its database; a test of what a first start does to an older
    // one takes the delivered, one of the program's work on its data the current one, so
    // that its first start does not spend its time on the upgrade.
    explicit Installation(bool withDatabase = true, Schema schema = Schema::Base)
        : folder(withDatabase, schema)
    {
        program = folder.programDir() + "/kovrel10";
        if (::link(QFile::encodeName(kProgram).constData(), QFile::encodeName(program).constData()) == 0)
            return;
        if (!QFile::copy(kProgram, program))
            throw std::runtime_error("cannot copy the program");
        QFile::setPermissions(program, QFile::permissions(kProgram));
    }
    QString workDir() const { return QFileInfo(folder.programDir()).path(); }
    QString logFile(const QString& name) const { return workDir() + "/" + name; }

    // Without LeakSanitizer's look at the end (CommandModeLeakCheck has the program's own): the
    // sanitizer runtime guesses the bounds of a thread's block of thread-local data of a library
    // loaded later (the engine's) from the memory before it, now and then reads garbage there and
    // fails the process with an exit status not its own; these tests start the program dozens
    // of times.
    static QProcessEnvironment Environment()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString asan = env.value("ASAN_OPTIONS");
        env.insert("ASAN_OPTIONS", asan.isEmpty() ? "detect_leaks=0" : asan + ":detect_leaks=0");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        return env;
    }

    void prepare(QProcess& p) const
    {
        // The program sees the test's statements as it always did: attached only while they run.
        AttachAnewUntilTheTestEnds();
        p.setWorkingDirectory(workDir());
        p.setProcessEnvironment(Environment());
    }

    struct Run {
        int exitCode = -1;
        QString errors;
    };
    // `withoutDisplay`: no display server named and no platform set, as from a terminal with no
    // desktop session or a scheduled task. `launcher`: a tool (and its arguments) the program is
    // run under, its exit status the program's.
    Run run(const QStringList& args, bool withoutDisplay = false, const QStringList& launcher = {}) const
    {
        QProcess p;
        prepare(p);
        if (withoutDisplay) {
            QProcessEnvironment env = p.processEnvironment();
            for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
                env.remove(QString::fromLatin1(name));
            p.setProcessEnvironment(env);
        }
        if (launcher.isEmpty())
            p.start(program, args);
        else
            p.start(launcher.front(), launcher.mid(1) + QStringList{program} + args);
        Run r;
        QString why;
        if (!WaitForEnd(p, {}, &why)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "the program did not end (" << why.toStdString() << "): " << args.join(' ').toStdString();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.errors = QString::fromLocal8Bit(p.readAllStandardError());
        return r;
    }

    kvtest::TempDataFolder folder;
    QString program;
};

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The messages of a command log, each line checked for its form: date and time, three
// blanks, the message (which may hold line breaks of its own), CR LF.
inline QStringList Messages(const QByteArray& bytes)
{
    static const QRegularExpression form(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d   (.+)$"),
                                             QRegularExpression::DotMatchesEverythingOption);
    QStringList messages;
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.isEmpty() || text.endsWith("\r\n"));
    for (const QString& line : text.split("\r\n", Qt::SkipEmptyParts)) {
        const auto m = form.match(line);
        EXPECT_TRUE(m.hasMatch()) << line.toStdString();
        messages << (m.hasMatch() ? m.captured(1) : line);
    }
    return messages;
}

// The first and last lines of a command-mode run.
inline const QString kStart = QStringLiteral("Запуск в командном режиме");
inline const QString kEnd = QStringLiteral("Завершение командного режима");
// The last line of a run that exits with 1.
inline const QString kEndFailed = kEnd + QStringLiteral(": задание завершено с ошибками (код завершения 1)");

} // namespace kvtest
