#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

namespace kv {

// Kinds of log messages. The sender picks one; the code is the sender's own number.
enum TLogKind : int {
    lkProgress = 0,   // progress or information of a job (import, export, plug-ins)
    lkMessage = 2,    // plain message: errors and notices
    lkClear = -999,   // the clear request to the shown list
};

// The program's message log. In windowed mode the main window shows what arrives through
// the handler; in command mode every message is also appended to the command log.
class TAppLog {
public:
    using THandler = std::function<void(const QString& text, int kind, int code)>;

    void SetHandler(THandler handler) { m_handler = std::move(handler); }
    bool HasHandler() const { return bool(m_handler); }

    void AddMessage(const QString& text, int kind, int code);
    void Add(const QString& text) { AddMessage(text, lkMessage, 0); }
    void Clear();

private:
    THandler m_handler;
};

// The one message log of the process.
TAppLog& AppLog();

// Longest message shown whole in the log panel; a longer one is shown cut.
inline constexpr int kLogTextShownMax = 1024;

// One row of the log panel: the shown text, cut to kLogTextShownMax characters (code points)
// followed by " ...", and the whole text when it was cut.
class TLogDataClass {
public:
    int ID() const { return m_id; }
    void SetID(int id) { m_id = id; }

    const QString& Text() const { return m_text; }
    void SetText(const QString& text);
    const QString& TextLong() const { return m_textLong; }
    bool isTextLong() const { return m_isTextLong; }

    // The whole message, cut or not (what the panel's copy command takes).
    const QString& FullText() const { return m_isTextLong ? m_textLong : m_text; }

    qint8 Kind() const { return m_kind; }
    void SetKind(qint8 kind) { m_kind = kind; }
    qint8 ImageIndex() const { return m_imageIndex; }
    void SetImageIndex(qint8 index) { m_imageIndex = index; }

private:
    int m_id = 0;
    QString m_text;
    QString m_textLong;
    bool m_isTextLong = false;
    qint8 m_kind = 0;
    qint8 m_imageIndex = 0;
};

// The current date and time in the program's log form "dd.MM.yyyy HH:mm:ss".
QString NowAsText();
// A date and time in the same form.
QString DateTimeAsText(const QDateTime& when);

} // namespace kv
