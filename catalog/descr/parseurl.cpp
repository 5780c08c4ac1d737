/*
 * Splits an address into scheme, user, host, port, path, directory, document, query and anchor.
 * ParseURL makes an object and runs two passes on it: ParseAddress cuts off what precedes the path
 * and leaves the rest in Path, then ParsePath cuts Path up and fills Params from the query. The
 * second pass reads what the first stored, and neither resets the fields, so an object serves one
 * address.
 */
#include "catalog/descr/parseurl.h"

namespace kv {

namespace {

// Folds case below code 128 alone, so "ID" matches "id", while letters outside that range must
// match exactly.
bool SameLatin(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        QChar x = a[i], y = b[i];
        if (x.unicode() < 128)
            x = x.toLower();
        if (y.unicode() < 128)
            y = y.toLower();
        if (x != y)
            return false;
    }
    return true;
}

// The position of the first of `stops` in text from `from`, or the text's length.
qsizetype FirstOf(const QString& text, qsizetype from, const QString& stops)
{
    for (qsizetype i = from; i < text.size(); ++i)
        if (stops.contains(text[i]))
            return i;
    return text.size();
}

} // namespace

QString TParseURL::GetParam(const QString& name) const
{
    for (const TUrlParam& p : Params)
        if (SameLatin(p.Name, name))
            return p.Value;
    return QString();
}

void TParseURL::AddParam(const QString& name, const QString& value)
{
    QString v = value;
    // The length test keeps a value that is a single quote mark, which would otherwise count as
    // both the opening and the closing one.
    if (v.size() >= 2 && v.startsWith(u'"') && v.endsWith(u'"'))
        v = v.mid(1, v.size() - 2);
    Params.push_back({name, v});
}

void TParseURL::ParseAddress(const QString& url)
{
    Url = url;
    QString text = url;
    if (text.size() > 1 && text.startsWith(QLatin1String("./")))
        text.remove(0, 2);
    const qsizetype sep = text.indexOf(QLatin1String("://"));
    if (sep >= 0) {
        Scheme = text.left(sep);
        File = Scheme.compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
        QString rest = text.mid(sep + 3);
        if (File) {
            Path = rest;
            return;
        }
        const qsizetype at = rest.indexOf(u'@');
        const qsizetype slash = rest.indexOf(u'/');
        // An "@" after the first slash belongs to the path; before it, it ends the user part, so
        // "u:p@host/x" gives User "u", Password "p" and leaves "host/x".
        if (at >= 0 && slash >= 0 && at < slash) {
            const QString info = rest.left(at);
            const qsizetype colon = info.indexOf(u':');
            User = colon < 0 ? info : info.left(colon);
            Password = colon < 0 ? QString() : info.mid(colon + 1);
            rest = rest.mid(at + 1);
        }
        const qsizetype hostEnd = FirstOf(rest, 0, QStringLiteral("/:"));
        Host = rest.left(hostEnd);
        Host.replace(u',', u'.');
        qsizetype pathStart = hostEnd;
        if (hostEnd < rest.size() && rest[hostEnd] == u':') {
            const qsizetype portEnd = FirstOf(rest, hostEnd + 1, QStringLiteral("/"));
            Port = rest.mid(hostEnd + 1, portEnd - hostEnd - 1);
            pathStart = portEnd;
        }
        Path = rest.mid(pathStart);
        return;
    }
    if (text.left(7).compare(QLatin1String("mailto:"), Qt::CaseInsensitive) == 0) {
        Mailto = true;
        Scheme = QStringLiteral("mailto");
        MailAddress = text.mid(7);
        return;
    }
    if (text.left(11).compare(QLatin1String("javascript:"), Qt::CaseInsensitive) == 0) {
        Javascript = true;
        Scheme = QStringLiteral("javascript");
        return;
    }
    Scheme = QStringLiteral("http");
    Relative = true;
    Path = text;
}

void TParseURL::ParsePath()
{
    const QString& p = Path;
    // Mailto and javascript addresses leave Path empty, so they end here as Root too.
    if (p.size() <= 1) {
        Root = true;
        return;
    }
    qsizetype pos = 0;
    if (p.contains(u'/')) {
        // Each leading ".." adds a step and skips three characters, the slash included:
        // "../../img/x.png" gives UpSteps 2, Directory "img", Document "x.png". qMin keeps pos
        // inside a path that ends in "..".
        while (pos < p.size() && p.mid(pos, 2) == QLatin1String("..")) {
            ++UpSteps;
            pos = qMin(pos + 3, p.size());
        }
        const qsizetype lastSlash = p.lastIndexOf(u'/');
        if (lastSlash >= pos)
            Directory = p.mid(pos, lastSlash - pos);
        pos = qMax(pos, lastSlash + 1);
    }
    const qsizetype docEnd = FirstOf(p, pos, QStringLiteral("?#"));
    Document = p.mid(pos, docEnd - pos);
    pos = docEnd;
    if (pos < p.size() && p[pos] == u'?') {
        const qsizetype queryEnd = FirstOf(p, pos + 1, QStringLiteral("#"));
        Query = p.mid(pos + 1, queryEnd - pos - 1);
        pos = queryEnd;
    }
    if (pos < p.size() && p[pos] == u'#') {
        const qsizetype anchorEnd = FirstOf(p, pos + 1, QStringLiteral("#"));
        Anchor = p.mid(pos + 1, anchorEnd - pos - 1);
    }
    if (Query.isEmpty())
        return;
    QString name, value;
    bool inValue = false;
    for (QChar c : Query) {
        // Just the first "=" of a piece separates; later ones stay in the value, so "a=b=c" gives
        // "b=c".
        if (c == u'=' && !inValue) {
            inValue = true;
        } else if (c == u'&') {
            AddParam(name, value);
            name.clear();
            value.clear();
            inValue = false;
        } else if (inValue) {
            value += c;
        } else {
            name += c;
        }
    }
    // No "&" follows the last piece, so it is added here, and it needs both an "=" and a name.
    if (inValue && !name.isEmpty())
        AddParam(name, value);
}

std::unique_ptr<TParseURL> ParseURL(const QString& url)
{
    auto result = std::make_unique<TParseURL>();
    result->ParseAddress(url);
    result->ParsePath();
    return result;
}

} // namespace kv
