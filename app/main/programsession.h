#pragma once

// The program's hold on its database for one run, with a window or without: the process objects
// on the connection, the database attached (after another start's upgrade of it), told apart
// from a foreign file, converted, upgraded under a copy and its settings loaded; at the end the
// workers stopped and the connection let go. The main window stands on it; a command run uses it
// alone and builds no window.

#include <QString>
#include <QStringList>

#include <functional>

namespace kv {

class TNativeConnection;
class TUpgradeGuard;

// The first words of the report of a start that could not open its database.
inline constexpr const char16_t* sDatabaseNotOpened = u"Не удалось открыть базу данных ";

class TProgramSession {
public:
    // What a start with a splash shows while it opens; each may stay empty.
    struct TStartView {
        // Another program upgrades the database and this start waits (said once).
        std::function<void(const QString& text)> UpgradeWaitBegins;
        // The wait for another program's upgrade is over.
        std::function<void()> UpgradeWaitEnded;
        // The settings are being read (nothing to convert first).
        std::function<void()> LoadingSettings;
        // One step of the schema upgrade begins.
        std::function<void(int step)> UpgradeStep;
    };

    explicit TProgramSession(TNativeConnection* connection);
    ~TProgramSession();
    TProgramSession(const TProgramSession&) = delete;
    TProgramSession& operator=(const TProgramSession&) = delete;

    // The database file of the data folder (the program never creates it).
    QString Database() const;
    // Registers the process objects on the connection, opens and prepares the database and
    // starts the rate update its settings ask for. Raises on any failure. Answers what the log is
    // to tell of the upgrade's copy and of the old interrupted-upgrade files removed.
    QStringList Open(const TStartView& view = {});
    // The report of a failed start, written to errors.txt; answered whole (database, then reason).
    QString StartFailed(const QString& error) const;
    // Stops the workers (bounded wait), then lets the connection and the process objects go.
    void Close();

private:
    void AttachDatabase(const TStartView& view, TUpgradeGuard& upgradeGuard);
    void RefuseForeignDatabase();
    QStringList PrepareDatabase(const TStartView& view, TUpgradeGuard& upgradeGuard);

    TNativeConnection* m_connection;
    bool m_closed = false;
};

} // namespace kv
