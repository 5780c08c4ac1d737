#pragma once

// The copy of the database kept while its schema is upgraded. The engine cannot always
// finish an upgrade that a killed process left half-way (an index it had begun stays
// unusable), so a start that finds the copy beside a database still below the current
// version puts the copy back and upgrades again; the file the first interruption left is kept
// aside, for 30 days at most.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace kv {

class TNativeConnection;

// Removes the interrupted-upgrade files beside `database` kept more than 30 days before `now`;
// a log line for each.
QStringList RemoveOldInterruptedFiles(const QString& database, const QDateTime& now);

// Whether the stored version text names an upgrade still to run.
bool UpgradeDue(const QString& versionText);

// The copy's file for a database at `versionText`, beside `database`.
QString UpgradeCopyPath(const QString& database, const QString& versionText);
// The copy an earlier start left beside `database`, or an empty text.
QString FindUpgradeCopy(const QString& database);

// Only one program prepares and upgrades a database at a time: a start holds this guard from
// before its attachment until it knows that no upgrade is due, or until its upgrade has ended.
// The guard is a lock on a file beside the database that ends with its holder's process, so a
// killed start never leaves it held; the holder writes who it is into the file.
class TUpgradeGuard {
public:
    explicit TUpgradeGuard(const QString& database);
    ~TUpgradeGuard();
    TUpgradeGuard(const TUpgradeGuard&) = delete;
    TUpgradeGuard& operator=(const TUpgradeGuard&) = delete;

    // Takes the guard. While another program holds it, `waiting` is called about every 200 ms
    // (the first call tells the wait); false when it was not free within `limitMs`. Where the
    // file cannot be made (a folder the user may not write to) the start goes on without it.
    bool Take(const std::function<void(bool first)>& waiting, int limitMs);
    void Release();
    // Who holds the guard, as the holder wrote it when it took it ("computer, процесс 123
    // (kovrel10), с dd.MM.yyyy hh:mm:ss"); empty when unknown.
    QString Holder() const;

private:
    QString m_file;
    int m_fd = -1;
};

// Whether a start connected to `database` finds nothing to prepare: the program's settings table
// there, its version needing no upgrade and no copy of an interrupted upgrade beside it. Such a
// start need not wait for the upgrade guard another start holds while it checks the same.
bool NothingToPrepare(TNativeConnection* connection, const QString& database);

// How many attachments other than `connection`'s own work with its database (programs and
// tools of any process).
int OtherAttachments(TNativeConnection* connection);

class TUpgradeCopy {
public:
    // `connection` is connected to `database`; it is closed and opened again around each
    // file operation, so that the engine holds no attachment while the file is copied.
    TUpgradeCopy(TNativeConnection* connection, const QString& database);

    // Before the upgrade: restores the copy of an interrupted upgrade, or takes a copy when an
    // upgrade is due. Returns the text for the message log, to be shown once the upgrade has run
    // (empty when there is nothing to tell). While other programs work with the database the
    // file is neither copied nor put back under them: the upgrade resumes on the database as it
    // is, and the text says so.
    QString Prepare();
    // After the upgrade (or its reported failure, which leaves a database the steps can
    // resume): the copy is no longer needed.
    void Finish();

private:
    QString ReadVersion();
    void Restore(const QString& copy, QString& kept);
    void Take(const QString& versionText);

    TNativeConnection* m_connection;
    QString m_database;
    QString m_copy;
};

} // namespace kv
