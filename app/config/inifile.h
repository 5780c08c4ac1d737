#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

// A settings file in INI form (UTF-8 without byte-order mark). Keys are kept verbatim,
// slashes included, and values are neither escaped nor unescaped, so a key such as
// "windows/fMain/Left" and a Cyrillic value read back exactly as written. Key and section
// names compare without regard to letter case. The file is held in memory and written back
// whole after every change, or once at the end of an update (BeginUpdate/EndUpdate) that
// groups many changes; lines the program does not know (comments, other sections) are kept
// as they were.
class TIniFile {
public:
    explicit TIniFile(const QString& fileName);

    const QString& FileName() const { return m_fileName; }

    QString ReadString(const QString& section, const QString& key, const QString& defaultValue) const;
    int ReadInteger(const QString& section, const QString& key, int defaultValue) const;
    bool ValueExists(const QString& section, const QString& key) const;

    // Writes the value and saves the file; false when the file cannot be written (the value
    // stays in memory). Line breaks cannot live in an INI value and become blanks.
    bool WriteString(const QString& section, const QString& key, const QString& value);
    bool WriteInteger(const QString& section, const QString& key, int value);

    // Reads the file again, dropping what is held in memory.
    void Reload();

    // Changes between the two are saved once, when the outermost update ends; EndUpdate then
    // answers whether that save succeeded (true when nothing changed).
    void BeginUpdate();
    bool EndUpdate();

private:
    struct Line {
        QString text;      // the whole line as read, for lines that are not key=value
        QString section;   // section the line belongs to ("" before the first header)
        QString key;       // empty for lines that are not key=value
        QString value;
    };
    qsizetype FindKey(const QString& section, const QString& key) const;
    bool Save() const;

    QString m_fileName;
    std::vector<Line> m_lines;
    int m_updates = 0;
    bool m_changed = false;
    mutable QMutex m_mutex;
};

} // namespace kv
