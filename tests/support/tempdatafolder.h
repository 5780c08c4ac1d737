#pragma once

#include "tests/support/tempdb.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace kvtest {

// A temporary installation: a program folder with `config.def` naming a data folder, that
// data folder with a copy of a test database and the built-in user's `kovrel.ini`.
// XDG_DATA_HOME points into it while the object lives, so nothing reaches the real home.
class TempDataFolder {
public:
    explicit TempDataFolder(bool withDatabase = true, Schema schema = Schema::Base);
    ~TempDataFolder();

    QString programDir() const;   // holds config.def
    QString configDef() const;    // programDir() + "/config.def"
    QString dataDir() const;      // base_data_path
    QString database() const;     // dataDir() + "/data.fdb"
    QString userIni() const;      // dataDir() + "/userdata/kovrel.ini"

private:
    QTemporaryDir m_dir;
    QByteArray m_savedXdg;
    bool m_hadXdg = false;
};

} // namespace kvtest
