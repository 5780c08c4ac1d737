/*
 * Holds what the data layer needs whatever the engine: text and day-number helpers, the scan that
 * turns named parameters into "?" marks, a registry of objects on a connection, and the common
 * part of a query. A query scans its text as SetSQL receives it and keeps the result. Eof then
 * prepares field definitions and calculated values for the row about to be read. Opening,
 * executing and setting parameters raise here, so a query that works on a real engine has to
 * supply them.
 */
#include "app/data/unativesql.h"

#include <cmath>

namespace kv {

namespace {

// Julian day of 30.12.1899, day 0 of the day numbers.
constexpr qint64 kDayNumberEpochJulian = 2415019;
constexpr double kMsecsPerDay = 86400000.0;

// ASCII letters, digits and the underscore make a parameter name; "$" does not, so :A$B is
// parameter A followed by $B.
bool IsNameChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
}

bool IsWordChar(QChar c)
{
    return IsNameChar(c) || c == u'$';
}

} // namespace

// Only a to z are folded: Name equals NAME, but Cyrillic letters that differ in case stay
// different.
bool SameTextAscii(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x >= 'a' && x <= 'z')
            x -= 32;
        if (y >= 'a' && y <= 'z')
            y -= 32;
        if (x != y)
            return false;
    }
    return true;
}

EDatabaseError::EDatabaseError(const QString& message)
    : std::runtime_error(message.toUtf8().toStdString())
{
}

// One lock for the whole process, made at first use. Being recursive, it lets a thread that
// already holds it run code that takes it again, such as the constructor of another query.
std::recursive_timed_mutex& QueryLock()
{
    static std::recursive_timed_mutex lock;
    return lock;
}

double DateTimeToDayNumber(const QDateTime& value)
{
    // The date and time are taken as the value shows them, with no time zone conversion:
    // 31.12.1899 06:00 gives 1.25.
    const qint64 days = value.date().toJulianDay() - kDayNumberEpochJulian;
    const double fraction = value.time().msecsSinceStartOfDay() / kMsecsPerDay;
    // Before day 0 the fraction still counts forward from midnight (-1.25 is 29.12.1899 06:00).
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime DayNumberToDateTime(double dayNumber)
{
    const double whole = std::trunc(dayNumber);
    qint64 days = static_cast<qint64>(whole);
    // The sign of the fraction is dropped, the reverse of the function above: -1.25 gives day -1
    // and 0.25 * 86400000 = 21600000 ms, which is 06:00.
    qint64 msecs = std::llround(std::fabs(dayNumber - whole) * kMsecsPerDay);
    if (msecs >= static_cast<qint64>(kMsecsPerDay)) {
        msecs -= static_cast<qint64>(kMsecsPerDay);
        days += dayNumber < 0 ? -1 : 1;
    }
    return QDateTime(QDate::fromJulianDay(days + kDayNumberEpochJulian),
                     QTime::fromMSecsSinceStartOfDay(static_cast<int>(msecs)));
}

QString TrimText(const QString& text)
{
    qsizetype begin = 0, end = text.size();
    while (begin < end && text[begin].unicode() <= ' ')
        ++begin;
    while (end > begin && text[end - 1].unicode() <= ' ')
        --end;
    if (begin == 0 && end == text.size())
        return text;
    return text.mid(begin, end - begin);
}

// Names are kept once each in upper case, while markers has one entry for each parameter position.
// A=:x OR B=:X OR C=? becomes A=? OR B=? OR C=?, with the single name X and the markers 0, 0, -1.
TSqlParameterScan ScanSqlParameters(const QString& sql)
{
    TSqlParameterScan scan;
    const QString text = TrimText(sql);
    const qsizetype n = text.size();
    scan.text.reserve(n);
    QString previousWord;
    qsizetype i = 0;
    auto copyUntil = [&](qsizetype end) {
        scan.text.append(QStringView(text).mid(i, end - i));
        i = end;
    };
    while (i < n) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            // A quoted literal or name; a doubled quote stays inside it.
            qsizetype j = i + 1;
            while (j < n) {
                if (text[j] == c) {
                    if (j + 1 < n && text[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    ++j;
                    break;
                }
                ++j;
            }
            copyUntil(std::min(j, n));
            previousWord.clear();
        } else if ((c == u'q' || c == u'Q') && i + 2 < n && text[i + 1] == u'\''
                   && (i == 0 || !IsWordChar(text[i - 1]))) {
            // An alternative-quote literal q'<x>...<x>' with a bracket pair or any character.
            const QChar open = text[i + 2];
            // Only the closing character followed by a quote ends the literal, so the inner quote
            // of q'[it's]' does not.
            QChar close = open;
            if (open == u'(') close = u')';
            else if (open == u'[') close = u']';
            else if (open == u'{') close = u'}';
            else if (open == u'<') close = u'>';
            qsizetype j = i + 3;
            while (j + 1 < n && !(text[j] == close && text[j + 1] == u'\''))
                ++j;
            copyUntil(std::min(j + 2, n));
            previousWord.clear();
        } else if (c == u'-' && i + 1 < n && text[i + 1] == u'-') {
            qsizetype j = text.indexOf(u'\n', i);
            copyUntil(j < 0 ? n : j);
        } else if (c == u'/' && i + 1 < n && text[i + 1] == u'*') {
            qsizetype j = text.indexOf(QStringLiteral("*/"), i + 2);
            copyUntil(j < 0 ? n : j + 2);
        } else if (c == u':' && i + 1 < n && IsNameChar(text[i + 1])) {
            qsizetype j = i + 1;
            while (j < n && IsNameChar(text[j]))
                ++j;
            const QString name = text.mid(i + 1, j - i - 1).toUpper();
            qsizetype index = scan.names.indexOf(name);
            if (index < 0) {
                index = scan.names.size();
                scan.names.append(name);
            }
            scan.markers.push_back(static_cast<int>(index));
            scan.text.append(u'?');
            i = j;
            previousWord.clear();
        } else if (c == u'?') {
            scan.markers.push_back(-1);
            scan.text.append(c);
            ++i;
        } else if (IsWordChar(c) && (i == 0 || !IsWordChar(text[i - 1]))) {
            qsizetype j = i;
            while (j < n && IsWordChar(text[j]))
                ++j;
            // The whole word is compared, so EXECUTE BLOCKS does not count. The flag only records
            // the finding: colon names inside the block are still replaced.
            const QString word = text.mid(i, j - i).toUpper();
            if (word == QLatin1String("BLOCK") && previousWord == QLatin1String("EXECUTE"))
                scan.executeBlock = true;
            previousWord = word;
            copyUntil(j);
        } else {
            scan.text.append(c);
            ++i;
        }
    }
    return scan;
}

// ---- TNativeFieldDef / TNativeFieldList ---------------------------------------------------

TNativeFieldDef::TNativeFieldDef(const QString& name, TFieldKind kind) : m_kind(kind)
{
    SetName(name);
}

void TNativeFieldDef::SetName(const QString& name)
{
    if (name == m_name)
        return;
    m_name = name;
    // CALC anywhere in the name, in any case, makes the field calculated. A later name without it
    // does not take the mark back here.
    if (name.toUpper().contains(QLatin1String("CALC")))
        m_calculated = true;
}

int TNativeFieldList::Add(TNativeFieldDef* item)
{
    m_items.emplace_back(item);
    return Count() - 1;
}

int TNativeFieldList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i)
        if (SameTextAscii(m_items[static_cast<size_t>(i)]->Name(), name))
            return i;
    return -1;
}

// ---- TNativeConnection --------------------------------------------------------------------

qint64 TNativeConnection::GetNextValue(const QString& sequenceName)
{
    throw EDatabaseError(QStringLiteral("Нет подключения к базе данных: значение генератора %1 "
                                        "не может быть получено")
                             .arg(sequenceName));
}

void TNativeConnection::RegisterEntry(const QString& name, void* object, std::type_index type)
{
    // The first object registered under a name stays; a second one is ignored without an error,
    // whatever its type.
    if (HasObject(name))
        return;
    m_objects.push_back(Entry{name, object, type});
}

void* TNativeConnection::FindEntry(const QString& name, std::type_index type) const
{
    for (const Entry& e : m_objects)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return e.type == type ? e.object : nullptr;
    return nullptr;
}

bool TNativeConnection::HasObject(const QString& name) const
{
    for (const Entry& e : m_objects)
        if (e.name.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

void TNativeConnection::CopyObjectsTo(TNativeConnection& other) const
{
    // Pointers are copied, not objects, so both connections refer to the same ones. A name the
    // other connection already has keeps its own object.
    for (const Entry& e : m_objects)
        other.RegisterEntry(e.name, e.object, e.type);
}

// ---- TNativeQuery -------------------------------------------------------------------------

TNativeQuery::TNativeQuery() = default;

TNativeQuery::TNativeQuery(TNativeConnection* connection)
{
    std::lock_guard<std::recursive_timed_mutex> lock(QueryLock());
    m_connection = connection;
}

TNativeQuery::~TNativeQuery() = default;

QString TNativeQuery::ParsedSQL()
{
    return Scan().text;
}

void TNativeQuery::SetCalcRow(TNativeQueryCalcRow* hook)
{
    // The query owns the hook, and reset deletes the previous one. Without this test, setting the
    // same hook again would delete the one in use. Null removes the hook.
    if (hook == m_calcRow.get())
        return;
    m_calcRow.reset(hook);
    if (hook)
        hook->m_query = this;
}

void TNativeQuery::SetSQL(const QString& text)
{
    // The old scan must be marked stale first, or GetParamNames would answer the names of the
    // previous text. The new scan runs at once, with the m_paramCheck value of this moment.
    m_parsed = false;
    m_sql = text;
    GetParamNames();
}

const TSqlParameterScan& TNativeQuery::Scan()
{
    if (!m_parsed) {
        if (m_paramCheck) {
            m_scan = ScanSqlParameters(m_sql);
        } else {
            // With the check off the text stays as written, and its names and markers are empty.
            m_scan = TSqlParameterScan();
            m_scan.text = m_sql;
        }
        m_parsed = true;
    }
    return m_scan;
}

const QStringList& TNativeQuery::GetParamNames()
{
    return Scan().names;
}

QString TNativeQuery::GetFieldName(int index)
{
    // An index out of range answers a default instead of raising, here and in the three methods
    // below.
    return index >= 0 && index < m_fieldDefs.Count() ? m_fieldDefs.GetItem(index)->Name() : QString();
}

TFieldKind TNativeQuery::GetFieldKind(int index)
{
    return index >= 0 && index < m_fieldDefs.Count() ? m_fieldDefs.GetItem(index)->Kind() : fkText;
}

TFieldDateKind TNativeQuery::GetFieldDateKind(int index)
{
    return index >= 0 && index < m_fieldDefs.Count() ? m_fieldDefs.GetItem(index)->DateKind()
                                                     : dkDateTime;
}

int TNativeQuery::GetFieldLength(int index)
{
    return index >= 0 && index < m_fieldDefs.Count() ? m_fieldDefs.GetItem(index)->Length() : 0;
}

int TNativeQuery::GetRecordCount()
{
    RaiseAbstract("GetRecordCount");
}

QString TNativeQuery::GetFieldString(int index)
{
    return IsCalcField(index) ? m_calcRow->GetString(index) : QString();
}

int TNativeQuery::GetFieldInteger(int index)
{
    return IsCalcField(index) ? m_calcRow->GetInteger(index) : 0;
}

double TNativeQuery::GetFieldFloat(int index)
{
    return IsCalcField(index) ? m_calcRow->GetFloat(index) : 0;
}

void TNativeQuery::SetParamString(int, const QString&)
{
    RaiseAbstract("SetParamString");
}

void TNativeQuery::SetParamInteger(int, qint64)
{
    RaiseAbstract("SetParamInteger");
}

void TNativeQuery::SetParamFloat(int, double)
{
    RaiseAbstract("SetParamFloat");
}

int TNativeQuery::ParamIndexOf(const QString& name)
{
    // The index is a place in the list of distinct names, not a "?" position, so a name used twice
    // has one index.
    const int index = static_cast<int>(GetParamNames().indexOf(name.toUpper()));
    if (index < 0)
        throw EDatabaseError(QStringLiteral("Неизвестный параметр запроса %1").arg(name));
    return index;
}

void TNativeQuery::SetParamStringByName(const QString& name, const QString& value)
{
    SetParamString(ParamIndexOf(name), value);
}

void TNativeQuery::SetParamIntegerByName(const QString& name, qint64 value)
{
    SetParamInteger(ParamIndexOf(name), value);
}

void TNativeQuery::SetParamFloatByName(const QString& name, double value)
{
    SetParamFloat(ParamIndexOf(name), value);
}

void TNativeQuery::Close()
{
    // Empty definitions make the next Eof build them again. The SQL text and its scan stay, while
    // parameter checking is switched back on.
    m_fieldDefs.Clear();
    m_paramCheck = true;
}

void TNativeQuery::Open()
{
    RaiseAbstract("Open");
}

void TNativeQuery::ExecSQL()
{
    RaiseAbstract("ExecSQL");
}

bool TNativeQuery::Eof()
{
    // The order matters: the definitions tell which fields are calculated, and Calculate runs only
    // when there is a row. Definitions are built even for an empty result. Nothing remembers a
    // calculated row, so a second Eof on it calculates again.
    const bool eof = GetEof();
    if (m_fieldDefs.Count() == 0)
        BuildFieldDefs();
    if (!eof && m_calcRow)
        m_calcRow->Calculate();
    return eof;
}

int TNativeQuery::FieldIndex(const QString& name)
{
    return m_fieldDefs.IndexOfName(name);
}

QString TNativeQuery::FieldAsString(const QString& name)
{
    // Unlike an unknown parameter, an unknown column raises nothing: it reads as an empty text
    // here and as 0 in the numeric methods below.
    const int index = FieldIndex(name);
    return index < 0 ? QString() : GetFieldString(index);
}

int TNativeQuery::FieldAsInteger(const QString& name)
{
    const int index = FieldIndex(name);
    return index < 0 ? 0 : GetFieldInteger(index);
}

double TNativeQuery::FieldAsFloat(const QString& name)
{
    const int index = FieldIndex(name);
    return index < 0 ? 0 : GetFieldFloat(index);
}

bool TNativeQuery::IsCalcField(int index)
{
    // GetFieldString and its numeric siblings use m_calcRow without a test of their own and rely
    // on this one to rule out null.
    return m_calcRow && index >= 0 && index < m_fieldDefs.Count()
           && m_fieldDefs.GetItem(index)->Calculated();
}

void TNativeQuery::RaiseAbstract(const char* operation) const
{
    throw EDatabaseError(QStringLiteral("Операция %1 не поддерживается этим источником данных")
                             .arg(QLatin1String(operation)));
}

} // namespace kv
