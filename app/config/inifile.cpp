/*
 * Holds an ini file in memory as an ordered list of lines and writes it back whole. Loading gives
 * entries a key and value and keeps every other line as text, so comments and blank lines survive
 * a save. A write changes or inserts one line, then saves at once or, inside an update, when the
 * outermost update ends. One mutex guards the lines and the update state; FindKey and Save do not
 * lock and rely on their callers holding it.
 */
#include "app/config/inifile.h"

#include <QFile>
#include <QSaveFile>

namespace kv {

namespace {
QString OneLine(QString text)
{
    // A line break left inside an entry would split it in two on the next load. The pair is
    // replaced first so that it becomes one space, not two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

bool SameName(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}
} // namespace

TIniFile::TIniFile(const QString& fileName)
    : m_fileName(fileName)
{
    Reload();
}

void TIniFile::Reload()
{
    QMutexLocker lock(&m_mutex);
    m_lines.clear();
    QFile file(m_fileName);
    // A file that cannot be opened leaves the list empty, so reads give their defaults.
    if (!file.open(QIODevice::ReadOnly))
        return;
    QByteArray bytes = file.readAll();
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    QString section;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString text = lines[i];
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        // "a=1\n" splits into "a=1" and an empty piece; as Save ends every line with "\n", keeping
        // that piece would add a blank line on each load and save.
        if (i == lines.size() - 1 && text.isEmpty())
            break; // the end of the last line
        Line line{text, section, {}, {}};
        const QString trimmed = text.trimmed();
        if (trimmed.startsWith(QLatin1Char('[')) && trimmed.endsWith(QLatin1Char(']'))) {
            section = trimmed.mid(1, trimmed.size() - 2).trimmed();
            line.section = section;
        } else if (!trimmed.startsWith(QLatin1Char(';')) && !trimmed.startsWith(QLatin1Char('#'))) {
            // Only the first "=" divides, so "a=b=c" gives key "a" and value "b=c"; a line with
            // nothing before it stays plain text.
            const qsizetype eq = text.indexOf(QLatin1Char('='));
            if (eq > 0 && !text.left(eq).trimmed().isEmpty()) {
                line.key = text.left(eq).trimmed();
                line.value = text.mid(eq + 1).trimmed();
            }
        }
        m_lines.push_back(std::move(line));
    }
}

// The first match wins, so a later duplicate of a key is neither read nor changed.
qsizetype TIniFile::FindKey(const QString& section, const QString& key) const
{
    for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i) {
        const Line& l = m_lines[size_t(i)];
        if (!l.key.isEmpty() && SameName(l.section, section) && SameName(l.key, key))
            return i;
    }
    return -1;
}

QString TIniFile::ReadString(const QString& section, const QString& key, const QString& defaultValue) const
{
    QMutexLocker lock(&m_mutex);
    const qsizetype i = FindKey(section, key);
    return i < 0 ? defaultValue : m_lines[size_t(i)].value;
}

int TIniFile::ReadInteger(const QString& section, const QString& key, int defaultValue) const
{
    // Takes no lock itself, as ReadString does. Missing, empty and non-numeric texts such as
    // "12abc" all fail the conversion and give the default.
    const QString text = ReadString(section, key, QString()).trimmed();
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : defaultValue;
}

bool TIniFile::ValueExists(const QString& section, const QString& key) const
{
    QMutexLocker lock(&m_mutex);
    return FindKey(section, key) >= 0;
}

bool TIniFile::WriteString(const QString& section, const QString& key, const QString& value)
{
    QMutexLocker lock(&m_mutex);
    // Trimmed as loaded keys are, so that the search finds an existing entry.
    const QString k = OneLine(key).trimmed();
    const QString v = OneLine(value);
    const qsizetype found = FindKey(section, k);
    if (found >= 0) {
        m_lines[size_t(found)].value = v;
    } else {
        // After the last line of the section, or a new section at the end.
        qsizetype last = -1;
        // Trailing blank lines do not count: in "[a]", "x=1", "", "[b]" the last line of a is
        // index 1, and a new key goes in at 2, above the blank. The key is tested too because
        // inserted entries have an empty text.
        for (qsizetype i = 0; i < qsizetype(m_lines.size()); ++i)
            if (const Line& l = m_lines[size_t(i)];
                SameName(l.section, section) && (!l.key.isEmpty() || !l.text.trimmed().isEmpty()))
                last = i;
        if (last < 0) {
            m_lines.push_back(Line{QLatin1Char('[') + section + QLatin1Char(']'), section, {}, {}});
            last = qsizetype(m_lines.size()) - 1;
        }
        m_lines.insert(m_lines.begin() + last + 1, Line{{}, section, k, v});
    }
    if (m_updates > 0) {
        m_changed = true;
        return true;
    }
    return Save();
}

void TIniFile::BeginUpdate()
{
    QMutexLocker lock(&m_mutex);
    ++m_updates;
}

bool TIniFile::EndUpdate()
{
    QMutexLocker lock(&m_mutex);
    // Updates nest: after two BeginUpdate calls the first EndUpdate only lowers the count to 1. An
    // unmatched call stops at the zero test, before the decrement.
    if (m_updates == 0 || --m_updates > 0 || !m_changed)
        return true;
    m_changed = false;
    return Save();
}

bool TIniFile::WriteInteger(const QString& section, const QString& key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool TIniFile::Save() const
{
    QByteArray bytes;
    for (const Line& l : m_lines) {
        // Entries are rebuilt from key and value, so "a = 1" is saved as "a=1".
        bytes += (l.key.isEmpty() ? l.text : l.key + QLatin1Char('=') + l.value).toUtf8();
        bytes += '\n';
    }
    // Written aside and renamed over, so a failed write never leaves half a file.
    QSaveFile file(m_fileName);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(bytes);
    // An earlier failed write makes commit fail as well, so its result covers both.
    return file.commit();
}

} // namespace kv
