#pragma once

#include <QApplication>
#include <QString>

#include <functional>

namespace kv {

// Every error that reaches the event loop unhandled ends here: it is appended to the error
// log and shown in the error dialog, or, in command mode, put in the message log instead.
class TAppExceptionHandler {
public:
    using TTextSink = std::function<void(const QString& text)>;

    // The error log file; empty (the start) means nothing is written.
    void SetErrorLogPath(const QString& path);
    QString ErrorLogPath() const { return m_path; }
    // Appends one line in the command-log form; failures are swallowed.
    void WriteErrorLog(const QString& text) const;

    // With command mode on no dialog is shown; the text goes to the message log.
    void SetCommandMode(bool on) { m_commandMode = on; }
    bool CommandMode() const { return m_commandMode; }
    void SetMessageLog(TTextSink sink) { m_messageLog = std::move(sink); }
    void SetErrorDialog(TTextSink dialog) { m_dialog = std::move(dialog); }

    // One unhandled error: sender is the object whose event raised it (may be null); its class
    // heads the logged line, the dialog shows the failure alone.
    void HandleException(const QObject* sender, const QString& message);
    QString LastSenderClass() const { return m_senderClass; }

private:
    QString m_path;
    QString m_senderClass;
    bool m_commandMode = false;
    TTextSink m_messageLog;
    TTextSink m_dialog;
};

TAppExceptionHandler& AppExceptionHandler();

// One line of the error log and the command log: date, time, three blanks, text, CR LF.
QByteArray LogLine(const QString& text);

// Delivers one event; an exception escaping it is handed to the handler, never further.
bool NotifyGuarded(QObject* receiver, const std::function<bool()>& deliver);

// Qt sets the C library's locale from the desktop when the application object is made. The
// embedded database engine, the spreadsheet writer and strtod/printf would then read and write
// numbers with the desktop's decimal comma (a Russian desktop turns "1.5" into 0 inside the
// engine). Numbers shown to the user go through QLocale, which takes the desktop's locale from
// the environment, so the C library keeps the C rules for numbers. Called right after the
// application object is made; every entry that makes one calls it.
void KeepCNumberRules();

// The program's application object: its notify() is guarded by the error handler.
class TKovrelApplication : public QApplication {
public:
    TKovrelApplication(int& argc, char** argv) : QApplication(argc, argv) { KeepCNumberRules(); }
    bool notify(QObject* receiver, QEvent* event) override;
};

} // namespace kv
