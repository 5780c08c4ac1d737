#pragma once

#include <QString>
#include <QStringList>

#include <stdexcept>
#include <vector>

namespace kv {

// Raised for a command line that cannot be read; the text says where reading stopped.
class TCommandLineError : public std::runtime_error {
public:
    explicit TCommandLineError(const QString& text);
    QString Text() const { return m_text; }

private:
    QString m_text;
};

// One argument as an option: "--name", "-name" or (with `allowSlash`) "/name", optionally
// followed by "=value". False for an argument that is no option (a value or a stray word).
struct TOptionArgument {
    QString name;
    QString value;
    bool hasValue = false; // written with "="
};
bool ReadOptionArgument(const QString& arg, bool allowSlash, TOptionArgument& option);

// Reads a command line against a table of declared options. Accepted forms: "--name",
// "-name" and (when allowed) "/name" for flags; the same with "=value" or the value as the
// next argument for text options. Names compare without regard to letter case. Anything
// that is not a declared option is refused, so a mistyped scheduled job never runs silently
// with defaults.
class TCommandLineReader {
public:
    enum class Kind { Flag, Text, File };

    void SetAllowSlashPrefix(bool allow) { m_allowSlash = allow; }

    void DeclareFlag(const QString& name, const QString& help);
    void DeclareString(const QString& name, const QString& help, const QString& defaultValue = {});
    void DeclareFile(const QString& name, const QString& help, const QString& defaultValue = {});

    // Reads the arguments (without the program name). Raises TCommandLineError with the
    // text "Ошибка в командной строке перед позицией N: ..." where N is the 1-based position in the arguments
    // joined by blanks.
    void Parse(const QStringList& args);

    bool ReadFlag(const QString& name) const;
    QString ReadString(const QString& name) const;
    bool IsDeclared(const QString& name) const;

    // The option list with the help texts, one option per line, in declaration order.
    QString AvailableOptions() const;

private:
    struct Option {
        QString name;
        Kind kind;
        QString help;
        QString defaultValue;
        QString value;
        bool given = false;
    };
    Option* Find(const QString& name);
    const Option* Find(const QString& name) const;
    void Declare(const QString& name, Kind kind, const QString& help, const QString& defaultValue);

    std::vector<Option> m_options;
    bool m_allowSlash = false;
};

} // namespace kv
