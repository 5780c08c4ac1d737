// The processor time of one start of the built program, as the suite and a scheduler start it:
// a command-mode run (`/importprice=0`, no profile: start, database, log, end) and a window start
// on the offscreen platform that is ended (SIGTERM, the program's ordered end) once it sits idle
// in its event loop. User and system time of the program process together, from the kernel's
// account of the ended child; 10 runs each after a warm-up (whose first start upgrades the
// database copy), interleaved.

#include "bench/benchsupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <clocale>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// A temporary installation: the program under a second name in its own folder (it finds
// config.def beside the name it was started by), its data folder with a copy of the template.
struct TInstallation {
    QTemporaryDir dir;
    QString program;

    TInstallation()
    {
        QDir root(dir.path());
        root.mkpath(QStringLiteral("program"));
        root.mkpath(QStringLiteral("data/userdata"));
        root.mkpath(QStringLiteral("xdg"));
        program = root.filePath(QStringLiteral("program/kovrel10"));
        if (::link(KOVREL_PROGRAM, QFile::encodeName(program).constData()) != 0
            && !QFile::copy(QStringLiteral(KOVREL_PROGRAM), program))
            throw std::runtime_error("cannot put the program into the installation");
        QFile::setPermissions(program, QFile::permissions(QStringLiteral(KOVREL_PROGRAM)));
        // The browser module and the editor pages, as the build puts them beside the program.
        QFile::link(QStringLiteral(KOVREL_BINARY_DIR "/lib"), root.filePath(QStringLiteral("program/lib")));
        QFile::link(QStringLiteral(KOVREL_BINARY_DIR "/js"), root.filePath(QStringLiteral("program/js")));
        kvbench::WriteFile(root.filePath(QStringLiteral("program/config.def")),
                           "[config]\nbase_data_path=" + root.filePath(QStringLiteral("data")).toUtf8() + "\n");
        kvbench::WriteFile(root.filePath(QStringLiteral("data/userdata/kovrel.ini")), "[config]\n");
        if (!QFile::copy(QStringLiteral(KOVREL_TEMPLATE_DB), root.filePath(QStringLiteral("data/data.fdb"))))
            throw std::runtime_error("cannot copy the template database");
        QFile::setPermissions(root.filePath(QStringLiteral("data/data.fdb")), QFile::ReadOwner | QFile::WriteOwner);
    }

    void Prepare(QProcess& p) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("xdg")));
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(dir.path());
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.setStandardOutputFile(QProcess::nullDevice());
    }
};

// User and system seconds of the ended children so far.
double ChildrenCpu()
{
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The clock ticks a running process has spent so far (user and system).
long long CpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12 ? fields[11].toLongLong() + fields[12].toLongLong() : -1;
}

double Run(const TInstallation& inst, const QStringList& args, bool window)
{
    const double before = ChildrenCpu();
    QProcess p;
    inst.Prepare(p);
    p.start(inst.program, args);
    if (!p.waitForStarted())
        throw std::runtime_error("the program did not start");
    if (window) {
        // Idle: no processor tick for half a second, a second after the start at the earliest.
        QElapsedTimer since;
        since.start();
        long long last = -1;
        QElapsedTimer still;
        still.start();
        while (p.state() == QProcess::Running && since.elapsed() < 120000) {
            QThread::msleep(50);
            const long long ticks = CpuTicks(p.processId());
            if (ticks != last) {
                last = ticks;
                still.restart();
            } else if (still.elapsed() >= 500 && since.elapsed() >= 1000) {
                break;
            }
        }
        ::kill(pid_t(p.processId()), SIGTERM);
    }
    if (!p.waitForFinished(120000))
        throw std::runtime_error("the program did not end");
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("the program failed: " + args.join(' ').toStdString());
    return ChildrenCpu() - before;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    const TInstallation inst;
    const kvbench::TPairRuns runs = kvbench::Interleave(
        [&] { return Run(inst, {QStringLiteral("/importprice=0"), QStringLiteral("/logfile=bench.log")}, false); },
        [&] { return Run(inst, {}, true); }, 10);
    const auto ms = [](double s) { return s * 1000; };
    kvbench::Result("program_start_command_cpu", runs.a.Map(ms), "ms");
    kvbench::Result("program_start_window_cpu", runs.b.Map(ms), "ms");
    return 0;
}
