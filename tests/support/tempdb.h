#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <vector>

namespace kvtest {

// The schema version a test database starts at: the template as delivered (800, for tests of
// the upgrade and of the delivered schema), or the version the program's upgrade reaches.
enum class Schema { Base, Current };

// The file a test database of that version is copied from. The build makes both once;
// their forced writes are off, and so are those of every copy.
QString SchemaTemplate(Schema schema);

// A fresh database of our own schema in a temporary folder, removed with the object.
class TempDatabase {
public:
    explicit TempDatabase(Schema schema = Schema::Base);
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

// Another program's transaction on the database at `path`, kept open: its statements run when
// given, what they change stays uncommitted (and its rows locked) until Commit or Rollback (the
// end rolls back). Independent of the program's own database layer and its locks.
class HeldTransaction {
public:
    explicit HeldTransaction(const QString& path);
    ~HeldTransaction();
    HeldTransaction(const HeldTransaction&) = delete;
    HeldTransaction& operator=(const HeldTransaction&) = delete;
    void Exec(const QString& sql);
    void Commit();
    void Rollback();

private:
    bool End(bool commit);
    struct Parts;
    Parts* m_parts;
};

// Puts the database at `path` into the engine's read-only mode (the database must be unused).
void SetDatabaseReadOnly(const QString& path);

} // namespace kvtest
