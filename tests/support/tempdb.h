#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace kvtest {

// A fresh database of our own schema in a temporary folder, removed with the object.
// It is a copy of the template the build makes from db/schema.sql.
class TempDatabase {
public:
    TempDatabase();
    QString path() const { return m_path; }
    QString folder() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

// Runs one statement on the database at `path` in its own transaction and returns every
// row with each column as text (NULL as an empty QString with isNull() true). Meant for
// checking what a test did, independent of the program's own database layer.
std::vector<QStringList> SqlRows(const QString& path, const QString& sql);
void SqlExec(const QString& path, const QString& sql);

} // namespace kvtest
