#include "app/start/appexceptionhandler.h"

#include "app/applog.h"
#include "app/data/guardedupdate.h"

#include <QFile>

#include <clocale>
#include <exception>

namespace kv {

namespace {
// Errors of the data-aware layer that say nothing to the user.
const char* const kOnlyLogged[] = {"Dataset already registered", "No such dataset registered"};
} // namespace

TAppExceptionHandler& AppExceptionHandler()
{
    static TAppExceptionHandler handler;
    return handler;
}

QByteArray LogLine(const QString& text)
{
    return (NowAsText() + QStringLiteral("   ") + text + QStringLiteral("\r\n")).toUtf8();
}

void TAppExceptionHandler::SetErrorLogPath(const QString& path)
{
    m_path = path;
}

void TAppExceptionHandler::WriteErrorLog(const QString& text) const
{
    if (m_path.isEmpty() || text.isEmpty())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;   // a missing or read-only folder loses the line, nothing more
    file.write(LogLine(text));
}

void TAppExceptionHandler::HandleException(const QObject* sender, const QString& message)
{
    QString text = message;
    m_senderClass.clear();
    if (sender)
        m_senderClass = QString::fromLatin1(sender->metaObject()->className());
    if (!m_senderClass.isEmpty())
        text = QStringLiteral("<b>Класс: ") + m_senderClass + QStringLiteral("</b><br>") + message;
    bool onlyLogged = false;
    for (const char* quiet : kOnlyLogged)
        onlyLogged = onlyLogged || text.contains(QLatin1String(quiet));
    WriteErrorLog(text);
    if (onlyLogged)
        return;
    if (m_commandMode) {
        if (m_messageLog)
            m_messageLog(text);
    } else if (m_dialog) {
        // The user is told what failed; the class of the widget whose event met the failure is
        // for the error log.
        m_dialog(message);
    }
}

bool NotifyGuarded(QObject* receiver, const std::function<bool()>& deliver)
{
    try {
        return deliver();
    } catch (const std::exception& e) {
        // A refusal the database explains (a text too long, a value taken, a record gone) is
        // said in words; the engine's text goes to the error log.
        QString engine;
        const QString reason = SaveRefusalReason(e, &engine);
        if (!engine.isEmpty())
            AppExceptionHandler().WriteErrorLog(engine);
        // Our sentence may quote a value the engine names (one the user typed or a file brought):
        // the dialog shows it as text, never as markup.
        AppExceptionHandler().HandleException(receiver,
                                              engine.isEmpty() ? QString::fromUtf8(e.what()) : reason.toHtmlEscaped());
    } catch (...) {
        AppExceptionHandler().HandleException(receiver, QStringLiteral("Unknown exception"));
    }
    return false;
}

void KeepCNumberRules()
{
    std::setlocale(LC_NUMERIC, "C");
}

bool TKovrelApplication::notify(QObject* receiver, QEvent* event)
{
    return NotifyGuarded(receiver, [&] { return QApplication::notify(receiver, event); });
}

} // namespace kv
