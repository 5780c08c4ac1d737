#pragma once

// The date filter of a journal: a begin and an end bound, each unlimited, relative to today
// (start or end of the current year, quarter, month or week) or a fixed date, plus a switch
// that sets both to today. Kept per grid in the user's settings file as a small JSON text,
// shown as a short caption and turned into an SQL condition on a date column. Relative
// bounds are computed from kv::Now() each time they are asked for.

#include <QDate>
#include <QString>

namespace kv {

enum TDatePeriodMode : int {
    pmUnlimited = 0,
    pmYear = 1,
    pmQuarter = 2,
    pmMonth = 3,
    pmWeek = 4,
    pmDate = 10,
};

// The computed bound of a relative mode as "dd.MM.yyyy"; empty for any other mode.
QString PeriodBeginDate(int mode);
QString PeriodEndDate(int mode);
// The same for a given day.
QDate PeriodBeginDay(int mode, const QDate& today);
QDate PeriodEndDay(int mode, const QDate& today);

class TDatePeriod {
public:
    // The key "tables/" + gridName + "/date_period"; the stored period is loaded at once.
    explicit TDatePeriod(const QString& gridName);

    int BeginMode() const { return m_beginMode; }
    int EndMode() const { return m_endMode; }
    QString BeginDate() const { return m_beginDate; }
    QString EndDate() const { return m_endDate; }
    bool Today() const { return m_today; }
    bool Modified() const { return m_modified; }
    QString Key() const { return m_key; }

    // Reads the key. An unknown mode, or a fixed bound without a valid date, leaves that bound
    // unlimited; a text that is not JSON gives the default period.
    void Load();
    // Writes the JSON text when modified.
    void Save();
    // The stored text of the current period.
    QString ToJson() const;

    void SetBeginMode(int mode);
    void SetEndMode(int mode);
    void SetBeginDate(const QString& text);
    void SetEndDate(const QString& text);
    // On: both bounds become today's fixed date. Either way the period counts as changed.
    void SetToday(bool on);

    QString GetBeginDateText() const;
    QString GetEndDateText() const;
    QString GetCaption() const;
    // "(" + the bounds' comparisons + ")", empty without bounds. Only valid dates reach it.
    QString GetSQLCondition(const QString& fieldName) const;

    // Shows the period dialog (fformdateperiod.cpp); true when confirmed and saved.
    bool Execute();

private:
    QString BoundText(int mode, const QString& date, bool begin) const;

    int m_beginMode = pmUnlimited;
    bool m_modified = false;
    QString m_key;
    int m_endMode = pmUnlimited;
    QString m_beginDate;
    QString m_endDate;
    bool m_today = false;
};

} // namespace kv
