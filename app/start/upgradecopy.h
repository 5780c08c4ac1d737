#pragma once

// The copy of the database kept while its schema is upgraded. The engine cannot always
// finish an upgrade that a killed process left half-way (an index it had begun stays
// unusable), so a start that finds the copy beside a database still below the current
// version puts the copy back and upgrades again; the file the first interruption left is kept
// aside, for 30 days at most.

#include <QDateTime>
#include <QString>
#include <QStringList>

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

class TUpgradeCopy {
public:
    // `connection` is connected to `database`; it is closed and opened again around each
    // file operation, so that the engine holds no attachment while the file is copied.
    TUpgradeCopy(TNativeConnection* connection, const QString& database);

    // Before the upgrade: restores the copy of an interrupted upgrade, or takes a copy when an
    // upgrade is due. Returns the text for the message log, to be shown once the upgrade has run
    // (empty when there is nothing to tell).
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
