/*
 * Hands the engine its lock folder through the process environment, which child programs inherit.
 */
#include "tests/support/testlockfolder.h"

#include <QDir>
#include <QFile>

namespace kvtest {

TestLockFolder::TestLockFolder()
{
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    m_folder.emplace(QDir::tempPath() + QStringLiteral("/kovrel10-test-lock-XXXXXX"));
    // If creating the folder failed, the variable stays unset.
    if (m_folder->isValid())
        qputenv("FIREBIRD_LOCK", QFile::encodeName(m_folder->path()));
}

} // namespace kvtest
