#include "app/main/programsession.h"

#include "app/applog.h"
#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/unativesql.h"
#include "app/start/appexceptionhandler.h"
#include "app/start/currencyupdate.h"
#include "app/start/schemaupgrade.h"
#include "app/start/upgradecopy.h"
#include "app/threadcommand.h"
#include "controls/udialoghtml.h"

#include <QCoreApplication>
#include <QDateTime>

#include <memory>

namespace kv {

namespace {
// How long a start waits for another program's upgrade of the database.
constexpr int kUpgradeWaitMs = 30 * 60000;
// How long the end waits for workers still running before it closes their connection.
constexpr int kWorkerEndWaitMs = 10000;
} // namespace

TProgramSession::TProgramSession(TNativeConnection* connection)
    : m_connection(connection)
{
}

TProgramSession::~TProgramSession()
{
    Close();
}

QString TProgramSession::Database() const
{
    return AppFolders ? AppFolders->BasePath + QStringLiteral("data.fdb") : QString();
}

QStringList TProgramSession::Open(const TStartView& view)
{
    AppConst().Connection = m_connection;
    if (m_connection) {
        m_connection->RegisterObject(QStringLiteral("const"), &AppConst());
        m_connection->RegisterObject(QStringLiteral("user"), &AppUser());
    }
    if (!m_connection)
        throw EDatabaseError("no connection");
    // A data folder config.def names that does not exist is refused, and no folder is made for it.
    if (AppFolders && AppFolders->DataFolderMissing)
        throw EDatabaseError(QStringLiteral("Папка данных «%1», заданная параметром base_data_path в файле "
                                            "config.def, не существует. Исправьте путь в config.def или "
                                            "восстановите папку с базой данных.")
                                 .arg(AppFolders->BasePath));
    TUpgradeGuard upgradeGuard(Database());
    AttachDatabase(view, upgradeGuard);
    RefuseForeignDatabase();
    AppUser().SetConnection(m_connection);
    QStringList notes = PrepareDatabase(view, upgradeGuard);
    if (AppConst().CurrencyAutoUpdate)
        UpdateCurrencyRates(m_connection);
    return notes;
}

// One start at a time prepares and upgrades the database; the others wait for it here, before
// they attach, and then find it upgraded. A start that finds the guard taken first reads whether
// anything is due: when nothing is, it goes on beside the other start instead of waiting for
// that one's check; else it lets go of the file and waits.
void TProgramSession::AttachDatabase(const TStartView& view, TUpgradeGuard& upgradeGuard)
{
    const QString database = Database();
    if (AppFolders)
        m_connection->Params()[QLatin1String("DBName")] = database;
    bool guardNeeded = AppFolders && !upgradeGuard.Take(nullptr, 0);
    if (guardNeeded) {
        m_connection->Connect();
        guardNeeded = !NothingToPrepare(m_connection, database);
        if (guardNeeded)
            m_connection->Disconnect();
    }
    if (guardNeeded && !upgradeGuard.Take(
                          [&upgradeGuard, &view](bool first) {
                              if (first) {
                                  const QString holder = upgradeGuard.Holder();
                                  const QString text =
                                      QStringLiteral("Структура базы данных обновляется другой программой%1, "
                                                     "ожидание…")
                                          .arg(holder.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(holder));
                                  if (view.UpgradeWaitBegins)
                                      view.UpgradeWaitBegins(text);
                                  else
                                      AppLog().Add(text);
                              }
                              QCoreApplication::processEvents();
                          },
                          kUpgradeWaitMs))
        throw EDatabaseError(QStringLiteral("Структура базы данных «%1» обновляется другой программой%3 дольше %2 "
                                            "минут. Дождитесь её завершения и запустите программу снова.")
                                 .arg(database)
                                 .arg(kUpgradeWaitMs / 60000)
                                 .arg(upgradeGuard.Holder().isEmpty()
                                          ? QString()
                                          : QStringLiteral(" (%1)").arg(upgradeGuard.Holder())));
    if (view.UpgradeWaitEnded)
        view.UpgradeWaitEnded();
    m_connection->Connect();
}

// A database of another program has none of our settings table; the engine's "Table unknown"
// would only puzzle the user.
void TProgramSession::RefuseForeignDatabase()
{
    auto q = CreateNativeQuery(m_connection);
    q->SetSQL(QStringLiteral("select 1 from rdb$relations where rdb$relation_name = 'TCONST'"));
    q->Open();
    if (q->Eof())
        throw EDatabaseError(QStringLiteral("Файл %1 не является базой данных этой программы.").arg(Database()));
}

// The first-start conversion, the settings and the schema upgrade, on a database whose copy is
// kept until they end; then the guard is let go.
QStringList TProgramSession::PrepareDatabase(const TStartView& view, TUpgradeGuard& upgradeGuard)
{
    const QString database = Database();
    // Interrupted-upgrade files past their keeping go first, so an old one is never the one kept.
    const QStringList removedInterrupted = RemoveOldInterruptedFiles(database, QDateTime::currentDateTime());
    TUpgradeCopy upgradeCopy(m_connection, database);
    const QString restored = upgradeCopy.Prepare();

    // A reported failure of the conversion or the upgrade leaves committed steps the next start
    // resumes, so the copy goes in either case; only a killed upgrade needs it.
    try {
        // A database prepared by the previous generation is converted once, before the upgrade.
        if (AppConst().NeedsFirstStartConversion()) {
            HtmlMsgInformation(QStringLiteral("Будет выполнена подготовка базы данных к первому запуску. Это может "
                                              "занять время. Затем программа запустится."));
            AppConst().RunFirstStartConversion();
        } else if (view.LoadingSettings) {
            view.LoadingSettings();
        }
        SetUpgradeProgressHook(view.UpgradeStep);
        AppConst().Load();
    } catch (...) {
        SetUpgradeProgressHook(nullptr);
        upgradeCopy.Finish();
        throw;
    }
    SetUpgradeProgressHook(nullptr);
    upgradeCopy.Finish();
    upgradeGuard.Release();

    QStringList notes;
    if (!restored.isEmpty())
        notes.append(restored);
    notes.append(removedInterrupted);
    return notes;
}

QString TProgramSession::StartFailed(const QString& error) const
{
    const QString text = QString::fromUtf16(sDatabaseNotOpened) + Database() + QLatin1Char('\n') + error;
    AppExceptionHandler().WriteErrorLog(text);
    return text;
}

void TProgramSession::Close()
{
    if (m_closed)
        return;
    m_closed = true;
    // Workers still running would use the connection after it is gone: stop and wait first.
    StopAllThreadCommands();
    WaitForThreadCommands(kWorkerEndWaitMs);
    if (m_connection && m_connection->Connected())
        m_connection->Disconnect();
    // The process objects outlive this connection.
    if (AppConst().Connection == m_connection)
        AppConst().Connection = nullptr;
    if (AppUser().Connection() == m_connection)
        AppUser().SetConnection(nullptr);
}

} // namespace kv
