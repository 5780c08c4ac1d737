/*
 * Matches program arguments against a table of declared options and keeps one value per option.
 * The Declare methods fill the table, Parse resets it and walks the arguments once, and the Read
 * methods only look values up afterwards. Declarations therefore come first, then Parse; a read
 * before it gives the declared default. A refusal leaves Parse by exception, with the options read
 * up to that point already stored.
 */
#include "app/start/commandlinereader.h"

namespace kv {

TCommandLineError::TCommandLineError(const QString& text)
    : std::runtime_error(text.toStdString()), m_text(text)
{
}

void TCommandLineReader::Declare(const QString& name, Kind kind, const QString& help,
                                 const QString& defaultValue)
{
    // Find ignores letter case, so "Help" after "help" is a duplicate too. Find returns the first
    // match, so a second entry of that name could never be reached.
    if (Find(name))
        throw std::logic_error("option declared twice: " + name.toStdString());
    m_options.push_back(Option{name, kind, help, defaultValue, defaultValue, false});
}

void TCommandLineReader::DeclareFlag(const QString& name, const QString& help)
{
    Declare(name, Kind::Flag, help, {});
}

void TCommandLineReader::DeclareString(const QString& name, const QString& help, const QString& defaultValue)
{
    Declare(name, Kind::Text, help, defaultValue);
}

void TCommandLineReader::DeclareFile(const QString& name, const QString& help, const QString& defaultValue)
{
    Declare(name, Kind::File, help, defaultValue);
}

// The pointer leads into m_options, and a later Declare may move that storage, so don't keep it
// across declarations.
TCommandLineReader::Option* TCommandLineReader::Find(const QString& name)
{
    for (Option& o : m_options)
        if (o.name.compare(name, Qt::CaseInsensitive) == 0)
            return &o;
    return nullptr;
}

const TCommandLineReader::Option* TCommandLineReader::Find(const QString& name) const
{
    // The cast is sound because the other overload changes nothing, and the result is const again
    // for the caller.
    return const_cast<TCommandLineReader*>(this)->Find(name);
}

bool TCommandLineReader::IsDeclared(const QString& name) const
{
    return Find(name) != nullptr;
}

bool ReadOptionArgument(const QString& arg, bool allowSlash, TOptionArgument& option)
{
    QString body;
    // The double dash is tested first: "--help" also starts with a single dash and would otherwise
    // give the name "-help".
    if (arg.startsWith(QLatin1String("--")))
        body = arg.mid(2);
    else if (arg.startsWith(QLatin1Char('-')) || (allowSlash && arg.startsWith(QLatin1Char('/'))))
        body = arg.mid(1);
    else
        return false;
    // Only the first "=" splits, so "--logfile=a=b" gives the name "logfile" and the value "a=b".
    // A bare "--" still counts as an option, with an empty name that Parse then refuses.
    const qsizetype eq = body.indexOf(QLatin1Char('='));
    option.name = eq < 0 ? body : body.left(eq);
    option.value = eq < 0 ? QString() : body.mid(eq + 1);
    option.hasValue = eq >= 0;
    return true;
}

void TCommandLineReader::Parse(const QStringList& args)
{
    for (Option& o : m_options) {
        o.value = o.defaultValue;
        o.given = false;
    }
    // For "--help --logfile a.txt" the arguments stand at 1, 8 and 18: each adds its length and
    // one blank.
    int position = 1; // 1-based position of the current argument in the blank-joined line
    // This always throws, so the code after a call may rely on the check having passed, for
    // example on `option` not being null.
    auto fail = [&](const QString& why) {
        throw TCommandLineError(QStringLiteral("Ошибка в командной строке перед позицией %1: %2").arg(position).arg(why));
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        const int argPosition = position;
        TOptionArgument given;
        if (!ReadOptionArgument(arg, m_allowSlash, given))
            fail(QStringLiteral("лишний аргумент «%1»").arg(arg));

        Option* option = given.name.isEmpty() ? nullptr : Find(given.name);
        if (!option)
            fail(QStringLiteral("неизвестный параметр «%1»").arg(given.name));

        if (option->kind == Kind::Flag) {
            bool value = true;
            if (given.hasValue) {
                const QString v = given.value.toLower();
                if (v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("on") || v == QLatin1String("yes"))
                    value = true;
                else if (v == QLatin1String("0") || v == QLatin1String("false") || v == QLatin1String("off") || v == QLatin1String("no"))
                    value = false;
                else
                    fail(QStringLiteral("параметр «%1» не принимает значения").arg(option->name));
            }
            // A flag is stored as "1" or as empty text, which is what ReadFlag tests; "--help=off"
            // is accepted and reads as false.
            option->value = value ? QStringLiteral("1") : QString();
        } else if (given.hasValue) {
            option->value = given.value;
            // A scheduled job with a value that went missing must not run as something else.
            if (option->value.isEmpty()) {
                // Points just behind the "=": "--logfile=" at position 1 has 10 characters, so the
                // message names position 11.
                position = argPosition + int(arg.size());
                fail(QStringLiteral("параметру «%1» нужно значение").arg(option->name));
            }
        } else {
            // The value is the next argument, unless that is itself an option.
            const bool hasNext = i + 1 < args.size();
            // Without a next argument the reference binds to a temporary, which lives until the
            // end of this block.
            const QString& next = hasNext ? args[i + 1] : QString();
            // A value that starts with a dash, or with a slash when slashes are allowed, must be
            // written with "=": "/logfile=/tmp/a.log" is read, "/logfile /tmp/a.log" is refused.
            if (!hasNext || next.startsWith(QLatin1Char('-')) || (m_allowSlash && next.startsWith(QLatin1Char('/')))) {
                position = argPosition + int(arg.size()) + 1;
                fail(QStringLiteral("параметру «%1» нужно значение").arg(option->name));
            }
            if (next.isEmpty()) {
                position = argPosition + int(arg.size()) + 1;
                fail(QStringLiteral("параметру «%1» нужно значение").arg(option->name));
            }
            option->value = next;
            // Counts the option itself; after the step to the value, the common addition at the
            // loop's end counts the value.
            position += int(arg.size()) + 1;
            ++i;
        }
        option->given = true;
        position += int(args[i].size()) + 1;
    }
}

bool TCommandLineReader::ReadFlag(const QString& name) const
{
    const Option* o = Find(name);
    // An undeclared name or an option of another kind reads as false instead of raising an error.
    return o && o->kind == Kind::Flag && !o->value.isEmpty();
}

QString TCommandLineReader::ReadString(const QString& name) const
{
    const Option* o = Find(name);
    return o && o->kind != Kind::Flag ? o->value : QString();
}

QString TCommandLineReader::AvailableOptions() const
{
    const QString prefix = m_allowSlash ? QStringLiteral("/") : QStringLiteral("--");
    QString text;
    for (const Option& o : m_options) {
        QString form = prefix + o.name;
        if (o.kind == Kind::Text)
            form += QStringLiteral("=<text>");
        else if (o.kind == Kind::File)
            form += QStringLiteral("=<file>");
        text += form + QStringLiteral("  ") + o.help + QLatin1Char('\n');
    }
    return text;
}

} // namespace kv
