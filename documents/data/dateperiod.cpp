/*
 * Turns a stored choice of bounds into dates, a caption and an SQL condition. The constructor
 * loads the period from the settings, the setters change it in memory and mark it modified, and
 * Save writes it back only when that mark is set. Readers go through BoundText, which picks the
 * fixed text or computes the bound from the current day, so a relative period moves with the
 * calendar without being saved again. Dates are held as "dd.MM.yyyy" text, and an empty text
 * stands for no bound.
 */
#include "documents/data/dateperiod.h"

#include "app/config/appfolders.h"
#include "app/clock.h"
#include "app/jsonrecords.h"
#include "app/routines.h"

namespace kv {

namespace {

bool KnownMode(int mode)
{
    // The values between pmWeek and pmDate are unassigned, so a stored 7 is refused while 4 and 10
    // pass.
    return (mode >= pmUnlimited && mode <= pmWeek) || mode == pmDate;
}

QDate CurrentDay()
{
    return Now().date();
}

// A "dd.MM.yyyy" text read strictly; null when it is no date.
QDate ParseDate(const QString& text)
{
    return QDate::fromString(text.trimmed(), QStringLiteral("dd.MM.yyyy"));
}

QString DateText(const QDate& date)
{
    // An invalid date becomes an empty text, which callers test as "no bound".
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

} // namespace

QDate PeriodBeginDay(int mode, const QDate& today)
{
    switch (mode) {
    case pmYear: return QDate(today.year(), 1, 1);
    // Integer division rounds the month up to its quarter's last month, and 2 less is the first:
    // May gives (5 + 2) / 3 * 3 = 6, then 4, so 1 April.
    case pmQuarter: return QDate(today.year(), (today.month() + 2) / 3 * 3 - 2, 1);
    case pmMonth: return QDate(today.year(), today.month(), 1);
    // Qt numbers days from Monday = 1 to Sunday = 7, so a Wednesday goes back 2 days to Monday.
    case pmWeek: return today.addDays(1 - today.dayOfWeek());
    default: return QDate();
    }
}

QDate PeriodEndDay(int mode, const QDate& today)
{
    switch (mode) {
    case pmYear: return QDate(today.year(), 12, 31);
    case pmQuarter: {
        const QDate first(today.year(), (today.month() + 2) / 3 * 3, 1);
        // The quarter's last month has 30 or 31 days, so its length is asked for: May leads to
        // June and the 30th.
        return QDate(first.year(), first.month(), first.daysInMonth());
    }
    case pmMonth: return QDate(today.year(), today.month(), today.daysInMonth());
    case pmWeek: return today.addDays(7 - today.dayOfWeek());
    default: return QDate();
    }
}

QString PeriodBeginDate(int mode)
{
    return DateText(PeriodBeginDay(mode, CurrentDay()));
}

QString PeriodEndDate(int mode)
{
    return DateText(PeriodEndDay(mode, CurrentDay()));
}

TDatePeriod::TDatePeriod(const QString& gridName)
    : m_key(QStringLiteral("tables/") + gridName + QStringLiteral("/date_period"))
{
    Load();
}

void TDatePeriod::Load()
{
    const QString text = ConfigReadString(m_key, QString());
    // With nothing stored, the members keep their current values and only the modified mark is
    // cleared.
    if (!text.isEmpty()) {
        // The values are collected in locals and reach the members only after parsing ends, so a
        // text failing halfway cannot leave a mixed period.
        int beginMode = pmUnlimited, endMode = pmUnlimited;
        QString beginDate, endDate;
        bool today = false;
        try {
            const TJsonValue json = ParseJSONText(text);
            auto mode = [&](const char* name) {
                bool ok = false;
                const int m = JSONGetString(json, QLatin1String(name)).trimmed().toInt(&ok);
                return ok && KnownMode(m) ? m : int(pmUnlimited);
            };
            beginMode = mode("bdt");
            endMode = mode("edt");
            // A fixed bound needs a date it can compare with.
            if (beginMode == pmDate) {
                beginDate = DateText(ParseDate(JSONGetString(json, QStringLiteral("bd"))));
                if (beginDate.isEmpty())
                    beginMode = pmUnlimited;
            }
            if (endMode == pmDate) {
                endDate = DateText(ParseDate(JSONGetString(json, QStringLiteral("ed"))));
                if (endDate.isEmpty())
                    endMode = pmUnlimited;
            }
            bool ok = false;
            today = JSONGetString(json, QStringLiteral("today")).trimmed().toInt(&ok) == 1 && ok;
        } catch (const std::exception&) {
            // A damaged text gives the default period; the next save replaces it.
            beginMode = endMode = pmUnlimited;
            beginDate.clear();
            endDate.clear();
            today = false;
        }
        m_beginMode = beginMode;
        m_endMode = endMode;
        m_beginDate = beginDate;
        m_endDate = endDate;
        m_today = false;
        // The switch wins over the stored modes and dates: a period saved yesterday with it on
        // opens with the current day.
        if (today)
            SetToday(true);
    }
    // Must come after SetToday, which marks the period modified; loading alone should not cause a
    // write.
    m_modified = false;
}

QString TDatePeriod::ToJson() const
{
    TJsonRecords json;
    json.BeginRecord();
    json.AddString(QStringLiteral("today"), m_today ? QStringLiteral("1") : QStringLiteral("0"));
    json.AddInteger(QStringLiteral("bdt"), m_beginMode);
    json.AddInteger(QStringLiteral("edt"), m_endMode);
    // Dates are written only for fixed bounds, matching Load, which reads them only in that mode.
    if (m_beginMode == pmDate)
        json.AddString(QStringLiteral("bd"), m_beginDate);
    if (m_endMode == pmDate)
        json.AddString(QStringLiteral("ed"), m_endDate);
    json.EndRecord();
    return json.GetText(true);
}

void TDatePeriod::Save()
{
    if (!m_modified)
        return;
    ConfigWriteString(m_key, ToJson());
    // Cleared after the write, so an exception from it leaves the period still marked for saving.
    m_modified = false;
}

void TDatePeriod::SetBeginMode(int mode)
{
    if (mode == m_beginMode)
        return;
    m_beginMode = mode;
    // A date chosen earlier is kept when the mode returns to fixed; the current day only fills an
    // empty one.
    if (mode == pmDate && m_beginDate.isEmpty())
        m_beginDate = DateText(CurrentDay());
    m_modified = true;
}

void TDatePeriod::SetEndMode(int mode)
{
    if (mode == m_endMode)
        return;
    m_endMode = mode;
    if (mode == pmDate && m_endDate.isEmpty())
        m_endDate = DateText(CurrentDay());
    m_modified = true;
}

// The text is stored unchecked; GetSQLCondition drops a bound whose text does not parse.
void TDatePeriod::SetBeginDate(const QString& text)
{
    if (text == m_beginDate)
        return;
    m_beginDate = text;
    m_modified = true;
}

void TDatePeriod::SetEndDate(const QString& text)
{
    if (text == m_endDate)
        return;
    m_endDate = text;
    m_modified = true;
}

// Switching off leaves the modes and dates as they are, so the bounds stay fixed on the day last
// set.
void TDatePeriod::SetToday(bool on)
{
    m_today = on;
    if (on) {
        m_beginMode = m_endMode = pmDate;
        m_beginDate = m_endDate = DateText(CurrentDay());
    }
    m_modified = true;
}

// An unlimited mode gives an empty text, because the period functions return a null date for it.
QString TDatePeriod::BoundText(int mode, const QString& date, bool begin) const
{
    if (mode == pmDate)
        return date;
    return begin ? PeriodBeginDate(mode) : PeriodEndDate(mode);
}

QString TDatePeriod::GetBeginDateText() const
{
    return BoundText(m_beginMode, m_beginDate, true);
}

QString TDatePeriod::GetEndDateText() const
{
    return BoundText(m_endMode, m_endDate, false);
}

QString TDatePeriod::GetCaption() const
{
    if (m_beginMode == pmUnlimited && m_endMode == pmUnlimited)
        return QString();
    // An open side shows a sign in place of its date, as in "(01.04.2024 -  > )" for a period
    // without an end.
    const QString begin = m_beginMode == pmUnlimited ? QStringLiteral(" < ") : GetBeginDateText();
    const QString end = m_endMode == pmUnlimited ? QStringLiteral(" > ") : GetEndDateText();
    return QStringLiteral("(") + begin + QStringLiteral(" - ") + end + QStringLiteral(")");
}

QString TDatePeriod::GetSQLCondition(const QString& fieldName) const
{
    // Each bound is re-made from a parsed date, so nothing else can reach the text.
    const QString b = DateText(ParseDate(GetBeginDateText()));
    const QString e = DateText(ParseDate(GetEndDateText()));
    if (b.isEmpty() && e.isEmpty())
        return QString();
    QString c;
    if (!b.isEmpty())
        c = QStringLiteral(" (") + fieldName + QStringLiteral(" >='") + b + QStringLiteral("')");
    if (!e.isEmpty()) {
        if (!c.isEmpty())
            c += QStringLiteral(" and ");
        // Both comparisons include their bound. For field D and the second quarter of 2024 the
        // result is "( (D >='01.04.2024') and  (D <='30.06.2024'))".
        c += QStringLiteral(" (") + fieldName + QStringLiteral(" <='") + e + QStringLiteral("')");
    }
    return QStringLiteral("(") + c + QStringLiteral(")");
}

} // namespace kv
