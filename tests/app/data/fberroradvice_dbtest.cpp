// The engine's errors a user meets are said in Russian, with what to do, and the engine's own
// text after it for support: from the real engine where the machine lets a test make the case,
// from the status the engine gives where it does not (no rights need another system user).

#include "app/data/fbembedded.h"
#include "app/data/fberroradvice.h"
#include "app/data/unativesqlfirebird.h"
#include "tests/support/tempdb.h"

#include <gtest/gtest.h>

#include <firebird/Interface.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <functional>

namespace {

// Connects to `path` and writes one row; the error's text, or empty when it went through.
QString WriteError(const QString& path)
{
    try {
        kv::TNativeConnectionFirebird connection;
        connection.Params()[kv::kParamDatabase] = path;
        connection.Connect();
        auto q = kv::CreateNativeQuery(&connection);
        q->SetSQL("UPDATE TCONST SET FVALUE = FVALUE");
        q->ExecSQL();
    } catch (const kv::EDatabaseError& e) {
        return e.Message();
    }
    return QString();
}

TEST(FirebirdErrorText, EngineErrorsSayWhatHappenedAndWhatToDo)
{
    QTemporaryDir dir;
    kvtest::TempDatabase db;
    const struct {
        const char* name;
        std::function<QString()> make; // the database file of the case
        QString says;
    } cases[] = {
        {"missing file", [&] { return dir.filePath("нет.fdb"); }, "Файл базы данных не найден."},
        {"half-copied file",
         [&] {
             const QString path = dir.filePath("half.fdb");
             QFile::copy(db.path(), path);
             QFile::resize(path, QFileInfo(path).size() / 2);
             return path;
         },
         "Файл базы данных повреждён"},
        {"not a database",
         [&] {
             const QString path = dir.filePath("text.fdb");
             QFile f(path);
             f.open(QIODevice::WriteOnly);
             f.write(QByteArray(64 * 1024, 'x'));
             return path;
         },
         "Файл базы данных повреждён или не является базой данных."},
        {"read-only database",
         [&] {
             const QString path = dir.filePath("readonly.fdb");
             QFile::copy(db.path(), path);
             kvtest::SetDatabaseReadOnly(path);
             return path;
         },
         "База данных открыта только для чтения"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString text = WriteError(c.make());
        EXPECT_TRUE(text.startsWith(c.says)) << text.toStdString();
        // the engine's words follow on the next line, for support
        EXPECT_GT(text.section('\n', 1).trimmed().size(), 0) << text.toStdString();
    }
}

// Cases a test run as the machine's administrator cannot bring about: the status the engine
// gives for them.
TEST(FirebirdErrorText, StatusesOfRightsAndLocksAreSaid)
{
    const struct {
        const char* name;
        std::vector<intptr_t> status;
        QString says; // empty: no sentence of ours
    } cases[] = {
        {"file not readable", {isc_arg_gds, isc_io_error, isc_arg_gds, isc_io_open_err, isc_arg_unix, EACCES}, "Нет доступа к файлу базы данных"},
        {"file locked by another process", {isc_arg_gds, isc_io_error, isc_arg_unix, EAGAIN}, "Файл базы данных занят другой программой."},
        {"no read-write permission", {isc_arg_gds, isc_no_priv}, "Нет прав на работу с базой данных"},
        {"an error of the statement", {isc_arg_gds, isc_no_dup}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<intptr_t> status = c.status;
        status.push_back(isc_arg_end);
        const QString text = kv::FirebirdErrorAdvice(status.data());
        if (c.says.isEmpty())
            EXPECT_TRUE(text.isEmpty()) << text.toStdString();
        else
            EXPECT_TRUE(text.startsWith(c.says)) << text.toStdString();
    }
}

} // namespace
