/*
 * Builds a throwaway installation on disk and points XDG_DATA_HOME into it for the whole process.
 * The destructor ends the kept attachments to the database copy and puts the variable back; the
 * folder goes after that, with the QTemporaryDir member.
 */
#include "tests/support/tempdatafolder.h"
#include "tests/support/keptattachments.h"

#include <QDir>
#include <QFile>

#include <stdexcept>

namespace kvtest {

namespace {
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}
} // namespace

TempDataFolder::TempDataFolder(bool withDatabase, Schema schema)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    QDir root(m_dir.path());
    root.mkpath(QStringLiteral("program"));
    root.mkpath(QStringLiteral("data/userdata"));
    root.mkpath(QStringLiteral("xdg"));
    WriteFile(configDef(), "[config]\nbase_data_path=" + dataDir().toUtf8() + "\n");
    WriteFile(userIni(), "[config]\n");
    if (withDatabase) {
        if (!QFile::copy(SchemaTemplate(schema), database()))
            throw std::runtime_error("cannot copy the test database");
        // QFile::copy carries the template's permissions over, so a copy of a read-only template
        // could not be written without this.
        QFile::setPermissions(database(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // Kept apart from the value because qgetenv gives an empty array both for an unset variable
    // and for an empty one.
    m_hadXdg = qEnvironmentVariableIsSet("XDG_DATA_HOME");
    m_savedXdg = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", root.filePath(QStringLiteral("xdg")).toUtf8());
}

TempDataFolder::~TempDataFolder()
{
    // Must run while m_dir still exists: a kept attachment would otherwise hold open a file that
    // is being removed.
    EndSqlAttachments(database());
    if (m_hadXdg)
        qputenv("XDG_DATA_HOME", m_savedXdg);
    else
        qunsetenv("XDG_DATA_HOME");
}

QString TempDataFolder::programDir() const { return m_dir.filePath(QStringLiteral("program")); }
QString TempDataFolder::configDef() const { return programDir() + QStringLiteral("/config.def"); }
QString TempDataFolder::dataDir() const { return m_dir.filePath(QStringLiteral("data")); }
QString TempDataFolder::database() const { return dataDir() + QStringLiteral("/data.fdb"); }
QString TempDataFolder::userIni() const { return dataDir() + QStringLiteral("/userdata/kovrel.ini"); }

} // namespace kvtest
