#include "app/applog.h"

#include "app/clock.h"
#include "app/start/commandmode.h"

namespace kv {

void TAppLog::AddMessage(const QString& text, int kind, int code)
{
    if (!GuiMode)
        WriteCommandLog(text);
    if (m_handler)
        m_handler(text, kind, code);
}

void TAppLog::Clear()
{
    if (GuiMode && m_handler)
        m_handler(QString(), lkClear, 0);
}

TAppLog& AppLog()
{
    static TAppLog log;
    return log;
}

void TLogDataClass::SetText(const QString& text)
{
    if (text == m_text || (m_isTextLong && text == m_textLong))
        return;
    // Count code points, not UTF-16 units, so a cut never splits a surrogate pair.
    qsizetype cut = 0;
    int points = 0;
    while (cut < text.size() && points < kLogTextShownMax) {
        cut += (text[cut].isHighSurrogate() && cut + 1 < text.size() && text[cut + 1].isLowSurrogate()) ? 2 : 1;
        ++points;
    }
    if (cut >= text.size()) {
        m_isTextLong = false;
        m_text = text;
        m_textLong.clear();
    } else {
        m_isTextLong = true;
        m_text = text.left(cut) + QStringLiteral(" ...");
        m_textLong = text;
    }
}

QString NowAsText()
{
    return DateTimeAsText(Now());
}

QString DateTimeAsText(const QDateTime& when)
{
    // Fixed form rather than the process locale, so logs read the same on every machine.
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
}

} // namespace kv
