// Every statement that writes to the database in the product libraries' sources stands where a
// write may stand: the guarded save, a job, an exception, or a statement of the user's own (a
// plug-in's, a report's, the SQL console's), each named with its reason in the table «Where a
// write statement stands» of app/data/sharing.md. That table is this test's input: a new write
// of a window outside the guarded save fails here until it is guarded or listed, and a row that
// matches no statement, or more than one, fails as well, so the list stays the code's. Around the
// statements' texts the test sees how a window could write past them: a statement run in a
// window's file that no listed text comes before, and a window's file that names the guarded
// save's inner parts or the jobs' block builder.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <vector>

namespace {

const QString kRoot = QStringLiteral(KOVREL_SOURCE_DIR);

// The folders of the product libraries (README's table): the plug-ins and the template builder
// are no part of them.
const char* const kLibraries[] = {"app", "controls", "grid", "documents", "catalog", "importexport",
                                  "reports", "plugins/host", "plugins/api", "settings"};

struct Statement {
    QString file; // relative to the source folder
    int line = 0;
    QString text; // the literal's text, adjacent literals joined, blanks collapsed
    bool added = false; // the code adds text to it (a "+" before or after, or .arg)
    qsizetype at = 0;   // where it starts in the file
};

struct Place {
    QString file;   // a file, or a folder ending with "/"
    QString marker; // "*": every statement there; else a piece of the statement's text
    QString kind;
    QString why;
    int matched = 0;
    QStringList matches; // "line: text" of each statement it covers
};

QString Collapsed(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    text.replace(QStringLiteral("\\r"), QStringLiteral(" ")).replace(QStringLiteral("\\n"), QStringLiteral(" "));
    return text.replace(blanks, QStringLiteral(" ")); // not trimmed: "UPDATE " heads a statement
}

QString Blanked(const QString& src, bool literals);

// The code puts text before the literal: a "+" before it, past the blanks, an opening
// parenthesis and the name of a literal's macro (QStringLiteral, QLatin1String, u8 and such).
bool AddedBefore(const QString& src, qsizetype at)
{
    qsizetype k = at - 1;
    const auto skipBlanks = [&] {
        while (k >= 0 && src[k].isSpace())
            --k;
    };
    skipBlanks();
    if (k >= 0 && src[k] == u'(') {
        --k;
        skipBlanks();
        while (k >= 0 && (src[k].isLetterOrNumber() || src[k] == u'_'))
            --k;
        skipBlanks();
    }
    return k >= 0 && src[k] == u'+';
}

// The code adds text after the literal ending at `stop`: a "+" or an .arg( past closing
// parentheses and blanks.
bool AddedAfter(const QString& src, qsizetype stop)
{
    qsizetype k = stop;
    while (k < src.size() && (src[k].isSpace() || src[k] == u')'))
        ++k;
    return k < src.size() && (src[k] == u'+' || QStringView(src).mid(k, 5) == u".arg(");
}

// The string literals of a C++ source (comments and character literals skipped), a literal that
// follows another with only blanks between joined to it, as the compiler joins them.
std::vector<Statement> Literals(const QString& file, const QString& src)
{
    std::vector<Statement> out;
    const qsizetype n = src.size();
    qsizetype i = 0, lastEnd = -1, lineAt = 0;
    int line = 1;
    static const QRegularExpression raw(QStringLiteral("(u8|u|U|L)?R\"([^(\\s]{0,16})\\("));
    const auto at = [&](qsizetype k) { return k < n ? src[k] : QChar(); };
    while (i < n) {
        const QChar c = src[i];
        if (c == u'/' && at(i + 1) == u'/') {
            const qsizetype end = src.indexOf(u'\n', i);
            i = end < 0 ? n : end;
            continue;
        }
        if (c == u'/' && at(i + 1) == u'*') {
            const qsizetype end = src.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            continue;
        }
        if (c == u'\'' && !(i > 0 && src[i - 1].isDigit())) { // not a digit separator
            qsizetype j = i + 1;
            while (j < n && src[j] != u'\'')
                j += src[j] == u'\\' ? 2 : 1;
            i = j + 1;
            continue;
        }
        QString text;
        qsizetype stop = -1;
        const bool wordBefore = i > 0 && (src[i - 1].isLetterOrNumber() || src[i - 1] == u'_');
        QRegularExpressionMatch m;
        if (!wordBefore && (c == u'R' || c == u'u' || c == u'U' || c == u'L'))
            m = raw.match(src, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            const QString end = QStringLiteral(")") + m.captured(2) + QStringLiteral("\"");
            const qsizetype close = src.indexOf(end, m.capturedEnd());
            text = src.mid(m.capturedEnd(), close - m.capturedEnd());
            stop = close + end.size();
        } else if (c == u'"') {
            qsizetype j = i + 1;
            while (j < n && src[j] != u'"')
                j += src[j] == u'\\' ? 2 : 1;
            text = src.mid(i + 1, j - i - 1);
            stop = j + 1;
        } else {
            ++i;
            continue;
        }
        line += int(QStringView(src).mid(lineAt, i - lineAt).count(u'\n'));
        lineAt = i;
        // Only blanks and comments between: the compiler joins them.
        const bool joined =
            lastEnd >= 0 && !out.empty() && Blanked(src.mid(lastEnd, i - lastEnd), false).trimmed().isEmpty();
        if (joined)
            out.back().text += text;
        else
            out.push_back({file, line, text, AddedBefore(src, i), i});
        out.back().added = out.back().added || AddedAfter(src, stop);
        lastEnd = stop;
        i = stop;
    }
    for (Statement& s : out)
        s.text = Collapsed(s.text);
    return out;
}

// A literal that writes: a whole statement, the head of one whose table the code adds, or a verb
// the code joins to the rest of its statement ("UPDATE" + ' ' + table + " SET ..."); an EXECUTE
// BLOCK (one that returns rows only when its own text writes), and a call of a procedure that
// writes (`writingProcedures`, upper case).
bool Writes(const Statement& s, const QStringList& writingProcedures = {})
{
    static const QRegularExpression statement(
        QStringLiteral("\\b(INSERT\\s+INTO|UPDATE\\s+OR\\s+INSERT|UPDATE\\s+[\\w%.\"]+\\s+SET|DELETE\\s+FROM|"
                       "MERGE\\s+INTO|EXECUTE\\s+PROCEDURE|EXECUTE\\s+BLOCK(?!\\s+RETURNS))\\b|\\b(UPDATE|DELETE|DELETE\\s+FROM|INSERT\\s+INTO|"
                       "MERGE\\s+INTO)\\s+$"),
        QRegularExpression::CaseInsensitiveOption);
    // A verb that ends a literal the code adds to: the rest of its statement comes from the code.
    // A verb alone that is not added to (a keyword compared) is no statement.
    static const QRegularExpression verbAtEdge(QStringLiteral("\\b(INSERT|UPDATE|DELETE|MERGE)\\s*$"),
                                               QRegularExpression::CaseInsensitiveOption);
    if (statement.match(s.text + QLatin1Char(' ')).hasMatch() && (s.text.contains(u' ') || s.added))
        return true;
    if (s.added && verbAtEdge.match(s.text).hasMatch())
        return true;
    for (const QString& procedure : writingProcedures) {
        // The name as a word; a literal without the name at all needs no pattern made for it.
        if (!s.text.contains(procedure, Qt::CaseInsensitive))
            continue;
        const QRegularExpression call(QStringLiteral("\\b") + QRegularExpression::escape(procedure) + QStringLiteral("\\b"),
                                      QRegularExpression::CaseInsensitiveOption);
        if (call.match(s.text).hasMatch())
            return true;
    }
    return false;
}

// The source with its comments, and with the insides of its string and character literals when
// `literals` is false, blanked out (line breaks kept): the code alone.
QString Blanked(const QString& src, bool literals)
{
    QString out = src;
    const qsizetype n = src.size();
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < n; ++k)
            if (out[k] != u'\n')
                out[k] = u' ';
    };
    static const QRegularExpression raw(QStringLiteral("(u8|u|U|L)?R\"([^(\\s]{0,16})\\("));
    qsizetype i = 0;
    while (i < n) {
        const QChar c = src[i];
        const QChar next = i + 1 < n ? src[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            qsizetype end = src.indexOf(u'\n', i);
            end = end < 0 ? n : end;
            blank(i, end);
            i = end;
        } else if (c == u'/' && next == u'*') {
            const qsizetype close = src.indexOf(QLatin1String("*/"), i + 2);
            const qsizetype end = close < 0 ? n : close + 2;
            blank(i, end);
            i = end;
        } else if (c == u'\'' && !(i > 0 && src[i - 1].isDigit())) {
            qsizetype j = i + 1;
            while (j < n && src[j] != u'\'')
                j += src[j] == u'\\' ? 2 : 1;
            if (literals)
                blank(i + 1, j);
            i = j + 1;
        } else if (const QRegularExpressionMatch m =
                       (c == u'R' || c == u'u' || c == u'U' || c == u'L') && !(i > 0 && (src[i - 1].isLetterOrNumber() || src[i - 1] == u'_'))
                           ? raw.match(src, i, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption)
                           : QRegularExpressionMatch();
                   m.hasMatch()) {
            const QString end = QStringLiteral(")") + m.captured(2) + QStringLiteral("\"");
            const qsizetype close = src.indexOf(end, m.capturedEnd());
            const qsizetype stop = close < 0 ? n : close + end.size();
            if (literals)
                blank(m.capturedEnd(), close < 0 ? n : close);
            i = stop;
        } else if (c == u'"') {
            qsizetype j = i + 1;
            while (j < n && src[j] != u'"')
                j += src[j] == u'\\' ? 2 : 1;
            if (literals)
                blank(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

struct Source {
    QString file; // relative to the source folder
    QString text;
    std::vector<Statement> literals;
};

std::vector<Source> ReadSources(const QStringList& libraries)
{
    std::vector<Source> sources;
    const QDir root(kRoot);
    for (const QString& library : libraries) {
        QDirIterator it(kRoot + QLatin1Char('/') + library, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            Source s{root.relativeFilePath(path), QString::fromUtf8(f.readAll()), {}};
            s.literals = Literals(s.file, s.text);
            sources.push_back(std::move(s));
        }
    }
    return sources;
}

// The procedures that write, upper case: each CREATE PROCEDURE of `texts` (the database's scripts,
// the literals of the sources) whose text up to the next CREATE holds a write statement.
QStringList WritingProcedures(const QStringList& texts)
{
    static const QRegularExpression create(
        QStringLiteral("\\bCREATE\\s+(?:OR\\s+ALTER\\s+)?PROCEDURE\\s+(\\w+)"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression nextCreate(QStringLiteral("\\bCREATE\\s"), QRegularExpression::CaseInsensitiveOption);
    QStringList names;
    for (const QString& text : texts) {
        for (QRegularExpressionMatchIterator it = create.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            const QRegularExpressionMatch end = nextCreate.match(text, m.capturedEnd());
            Statement body;
            body.text = Collapsed(text.mid(m.capturedEnd(), end.hasMatch() ? end.capturedStart() - m.capturedEnd() : -1));
            if (Writes(body) && !names.contains(m.captured(1).toUpper()))
                names << m.captured(1).toUpper();
        }
    }
    return names;
}

QStringList DatabaseScripts()
{
    QStringList texts;
    QDirIterator it(kRoot + QStringLiteral("/db"), {QStringLiteral("*.sql")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            texts << QString::fromUtf8(f.readAll());
    }
    return texts;
}

std::vector<Statement> WriteStatements(const std::vector<Source>& sources, const QStringList& writingProcedures)
{
    std::vector<Statement> found;
    for (const Source& source : sources)
        for (const Statement& s : source.literals)
            if (Writes(s, writingProcedures))
                found.push_back(s);
    return found;
}

// The folders of the windows: none of their files reaches the guarded save's inner parts or the
// jobs' block builder, and a statement run there is one the table names.
const char* const kWindowFolders[] = {
    "app/ui/",           "app/main/",          "controls/",           "grid/",
    "documents/journal/", "documents/card/",   "documents/clients/",  "catalog/vocab/",
    "catalog/editor/",   "catalog/category/",  "catalog/options/",    "catalog/window/",
    "catalog/search/",   "catalog/descr/",     "catalog/webengine/",  "importexport/ui/",
    "importexport/wizard/", "reports/designer/", "reports/preview/",  "plugins/host/forms/",
    "plugins/host/exchange/", "settings/ui/",  "settings/window/",    "settings/pages/",
};
// Where statements from outside run besides: the plug-in host's database service and the report
// engine's SQL, whose runs the table names as well.
const char* const kStatementPaths[] = {"plugins/host/dbqueryprovider.cpp", "reports/frxnativesql.cpp"};
// The data classes that live among their windows and build on the guarded save's inner parts
// (compiled with KV_GUARDED_WRITE_LAYER, their libraries' GUARDED lists): a list's cell save,
// the product's attribute save, the client record.
const char* const kDataAmongWindows[] = {"grid/gridroutines.cpp", "catalog/editor/productattrlist.cpp",
                                         "documents/clients/uclientdata.cpp"};

bool InFolders(const QString& file, const char* const* folders, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (file.startsWith(QLatin1String(folders[i])))
            return true;
    return false;
}

bool InWindowFolder(const QString& file)
{
    return InFolders(file, kWindowFolders, std::size(kWindowFolders));
}

// The guarded save's inner parts and the jobs' block builder, named in a file's code (comments
// left out; an include's name counts).
QStringList InnerPartsNamed(const QString& text)
{
    static const QRegularExpression names(QStringLiteral(
        "\\b(GuardedUpdate|CheckEditConflicts|GuardedColumns|GuardedColumnChanged|UncheckedColumn|TUncheckedReason|"
        "alsoSet|TAlsoSet::Always|TBuildSQL|KV_GUARDED_WRITE_LAYER)\\b|guardedwrite\\.h"));
    QStringList found;
    for (QRegularExpressionMatchIterator it = names.globalMatch(Blanked(text, false)); it.hasNext();) {
        const QString name = it.next().captured(0);
        if (!found.contains(name))
            found << name;
    }
    return found;
}

// The function a place of the source stands in: the name before "(" on the nearest line above
// that starts a definition at the line's start.
QString EnclosingFunction(const QString& code, qsizetype at)
{
    static const QRegularExpression head(QStringLiteral("^[A-Za-z_][^;()]*?([\\w:~]+)\\s*\\("));
    qsizetype lineStart = code.lastIndexOf(u'\n', at);
    while (lineStart > 0) {
        const qsizetype previous = code.lastIndexOf(u'\n', lineStart - 1);
        const QString line = code.mid(previous + 1, lineStart - previous - 1);
        const QRegularExpressionMatch m = head.match(line);
        if (m.hasMatch() && !line.startsWith(QLatin1String("namespace")))
            return m.captured(1);
        lineStart = previous;
    }
    return QStringLiteral("?");
}

// The statements run (ExecSQL, an Exec or ExecBound helper, a schema statement) in a file where
// runs are checked with no write statement of the file since the run before: each is said as
// "run in <function>", for a row of its own.
std::vector<Statement> UnlistedRuns(const Source& source, const QStringList& writingProcedures)
{
    static const QRegularExpression run(QStringLiteral("\\b(ExecSQL|ExecUpgradeSQL|ExecBound|Exec)\\s*\\("));
    const QString code = Blanked(source.text, true);
    std::vector<qsizetype> writes;
    for (const Statement& s : source.literals)
        if (Writes(s, writingProcedures))
            writes.push_back(s.at);
    std::vector<Statement> unlisted;
    qsizetype previousEnd = -1;
    for (QRegularExpressionMatchIterator it = run.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // A declaration or definition of the helper itself runs nothing here.
        const QString before = code.mid(std::max<qsizetype>(0, m.capturedStart() - 40), std::min<qsizetype>(40, m.capturedStart())).trimmed();
        if (before.endsWith(QLatin1String("void")) || before.endsWith(QLatin1String("::")))
            continue;
        qsizetype end = code.indexOf(u';', m.capturedEnd());
        end = end < 0 ? code.size() : end;
        const bool listed = std::any_of(writes.begin(), writes.end(),
                                        [&](qsizetype at) { return at > previousEnd && at < end; });
        if (!listed) {
            const int line = int(QStringView(code).left(m.capturedStart()).count(u'\n')) + 1;
            QString text = QStringLiteral("run in ") + EnclosingFunction(code, m.capturedStart());
            const auto same = std::count_if(unlisted.begin(), unlisted.end(), [&](const Statement& u) {
                return u.text == text || u.text.startsWith(text + QStringLiteral(" ("));
            });
            if (same > 0)
                text += QStringLiteral(" (%1)").arg(same + 1);
            unlisted.push_back({source.file, line, text});
        }
        previousEnd = end;
    }
    return unlisted;
}

// The rows of the table under the heading «Where a write statement stands»: file, statement,
// kind, why, each of the first two in backquotes.
std::vector<Place> Places(QString* error)
{
    QFile f(kRoot + QStringLiteral("/app/data/sharing.md"));
    if (!f.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("sharing.md cannot be read");
        return {};
    }
    const QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
    std::vector<Place> places;
    bool inTable = false;
    static const QRegularExpression row(QStringLiteral("^\\|\\s*`([^`]+)`\\s*\\|\\s*`([^`]+)`\\s*\\|\\s*([a-z]+)\\s*\\|(.*)\\|\\s*$"));
    for (const QString& line : lines) {
        if (line.startsWith(u'#')) {
            inTable = line.contains(QStringLiteral("Where a write statement stands"));
            continue;
        }
        if (!inTable || !line.startsWith(u'|') || line.startsWith(QLatin1String("|---")) ||
            line.startsWith(QLatin1String("| File")))
            continue;
        const QRegularExpressionMatch m = row.match(line);
        if (!m.hasMatch()) {
            *error += QStringLiteral("a row not read: ") + line + u'\n';
            continue;
        }
        Place p{m.captured(1), Collapsed(m.captured(2)), m.captured(3), m.captured(4).trimmed()};
        if (p.why.isEmpty())
            *error += QStringLiteral("a row without its reason: ") + line + u'\n';
        places.push_back(std::move(p));
    }
    if (places.empty())
        *error += QStringLiteral("no table «Where a write statement stands» in sharing.md");
    return places;
}

bool IsRun(const QString& text)
{
    return text.startsWith(QLatin1String("run in "));
}

// A row names a file and one statement of it: a piece of the statement's text ("^" before it: the
// statement's start; "$" after it: its end), or a run's words whole; "*" (a job's file, a file
// of statements from outside) every statement of the file.
bool Covers(const Place& place, const Statement& s)
{
    if (s.file != place.file)
        return false;
    if (place.marker == QLatin1String("*"))
        return true;
    if (IsRun(s.text) || IsRun(place.marker))
        return s.text.compare(place.marker, Qt::CaseInsensitive) == 0;
    // "^" heads a marker that starts the statement, "$" ends one that ends it.
    QString marker = place.marker;
    const bool head = marker.startsWith(u'^'), tail = marker.endsWith(u'$');
    marker = marker.mid(head ? 1 : 0, marker.size() - (head ? 1 : 0) - (tail ? 1 : 0));
    if (head && tail)
        return s.text.compare(marker, Qt::CaseInsensitive) == 0;
    if (head)
        return s.text.startsWith(marker, Qt::CaseInsensitive);
    if (tail)
        return s.text.endsWith(marker, Qt::CaseInsensitive);
    return s.text.contains(marker, Qt::CaseInsensitive);
}

struct Found {
    std::vector<Statement> statements; // write statements, then unlisted runs
    QStringList innerParts;            // "file: names" of a window's file naming the guarded save's inner parts
};

Found FindWrites(const std::vector<Source>& sources)
{
    QStringList texts = DatabaseScripts();
    for (const Source& source : sources)
        for (const Statement& s : source.literals)
            texts << s.text;
    const QStringList procedures = WritingProcedures(texts);
    Found found;
    found.statements = WriteStatements(sources, procedures);
    for (const Source& source : sources) {
        const bool window = InWindowFolder(source.file);
        if (window || InFolders(source.file, kStatementPaths, std::size(kStatementPaths)))
            for (Statement& run : UnlistedRuns(source, procedures))
                found.statements.push_back(std::move(run));
        if (!window || InFolders(source.file, kDataAmongWindows, std::size(kDataAmongWindows)))
            continue;
        const QStringList named = InnerPartsNamed(source.text);
        if (!named.isEmpty())
            found.innerParts << source.file + QStringLiteral(": ") + named.join(QStringLiteral(", "));
    }
    return found;
}

// What the table says of the statements found: statements no row covers, rows that match none
// or more than one, rows of a kind or a form not allowed.
QStringList Unlisted(const std::vector<Statement>& statements, std::vector<Place>& places)
{
    QStringList problems;
    for (const Place& p : places) {
        const QString where = p.file + QStringLiteral(" `") + p.marker + QStringLiteral("`: ");
        if (p.kind != QLatin1String("guarded") && p.kind != QLatin1String("job") && p.kind != QLatin1String("exception")
            && p.kind != QLatin1String("user"))
            problems << where + QStringLiteral("kind «%1»").arg(p.kind);
        if (p.file.endsWith(u'/'))
            problems << where + QStringLiteral("a folder: name the files of the job");
        if (p.marker == QLatin1String("*") && p.kind != QLatin1String("job") && p.kind != QLatin1String("user"))
            problems << where + QStringLiteral("«*» stands for a job's file or a file of statements from outside only");
    }
    for (const Statement& s : statements) {
        bool covered = false;
        for (Place& p : places)
            if (Covers(p, s)) {
                covered = true;
                ++p.matched;
                p.matches << QStringLiteral("%1: %2").arg(s.line).arg(s.text.left(100));
            }
        if (!covered)
            problems << QStringLiteral("%1:%2: not listed: %3").arg(s.file).arg(s.line).arg(s.text.left(120));
    }
    for (const Place& p : places) {
        if (p.matched == 0)
            problems << p.file + QStringLiteral(" `") + p.marker + QStringLiteral("`: matches no statement any more");
        else if (p.matched > 1 && p.marker != QLatin1String("*"))
            problems << p.file + QStringLiteral(" `") + p.marker
                            + QStringLiteral("`: matches %1 statements; a row names one:\n    ").arg(p.matched)
                            + p.matches.join(QStringLiteral("\n    "));
    }
    return problems;
}

Source Sourced(const char* file, const char* text)
{
    Source s{QLatin1String(file), QString::fromUtf8(text), {}};
    s.literals = Literals(s.file, s.text);
    return s;
}

TEST(WriteStatements, TheReaderFindsEveryKindOfWriteAndNothingElse)
{
    struct Case {
        const char* source;
        bool writes;
    };
    const Case cases[] = {
        {"q->SetSQL(QStringLiteral(\"update tconst set fvalue = :v where fid = 1\"));", true},
        {"q->SetSQL(QStringLiteral(\"UPDATE \") + table + QStringLiteral(\" SET \"));", true},
        {"q->SetSQL(QStringLiteral(\"UPDATE\") + ' ' + table + QStringLiteral(\" SET FPRICE = 0\"));", true},
        {"q->SetSQL(table.isEmpty() ? QString() : QLatin1String(\"delete\") + u' ' + from);", true},
        {"sql = \"insert into t (a) \"\n      \"values (1)\";", true},
        {"q->SetSQL(\"UPDATE OR INSERT INTO TCONST (FID) VALUES (1) MATCHING (FID)\");", true},
        {"q->SetSQL(\"merge into tbookmarkclients b using (select 1 from rdb$database) s on 1=1 \");", true},
        {"q->SetSQL(\"delete from \" + table);", true},
        {"q->SetSQL(\"execute procedure clean_up\");", true},
        {"q->SetSQL(\"EXECUTE BLOCK AS BEGIN END\");", true},
        {"q->SetSQL(R\"(update tproducts set fprice = 1)\");", true},
        {"q->SetSQL(\"select * from p_mark_seen(:id)\");", true},
        {"// update tproducts set fprice = 1\nq->SetSQL(\"select 1 from rdb$database\");", false},
        {"/* delete from tproducts */ const char c = '\"';", false},
        {"bool del = upper == QLatin1String(\"DELETE\");", false},
        {"text = \"Обновить\"; // the words of a button", false},
        {"q->SetSQL(\"select fid from tconst where fvalue = 'update'\");", false},
        {"q->SetSQL(\"select fid from \" + table + \" where fupdate = 1\");", false},
        {"q->SetSQL(\"select * from p_search(:text)\");", false},
    };
    // Of the two procedures only the one whose body writes makes its calls writes.
    const QStringList procedures =
        WritingProcedures({QStringLiteral("CREATE PROCEDURE P_MARK_SEEN (ID INTEGER) AS BEGIN UPDATE TADM_ORDER SET "
                                          "FHIGHLIGHT = 0 WHERE FID = :ID; END^\nCREATE PROCEDURE P_SEARCH (T "
                                          "VARCHAR(10)) RETURNS (FID INTEGER) AS BEGIN SUSPEND; END^")});
    EXPECT_EQ(procedures, QStringList({QStringLiteral("P_MARK_SEEN")}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        bool writes = false;
        for (const Statement& s : Literals(QStringLiteral("x.cpp"), QString::fromUtf8(c.source)))
            writes = writes || Writes(s, procedures);
        EXPECT_EQ(writes, c.writes);
    }
}

// The ways a window's file could write past the table, each seen: a statement run with no
// listed text before it, the guarded save's inner parts or the block builder named, a row of a
// folder or one that matches several statements.
TEST(WriteStatements, AWindowCannotWritePastTheTable)
{
    const std::vector<Source> sources = {
        Sourced("settings/ui/a.cpp", "void TfA::Save()\n{\n    auto q = CreateNativeQuery(Connection());\n"
                                     "    q->SetSQL(m_typed);\n    q->ExecSQL();\n}\n"),
        Sourced("catalog/window/b.cpp", "#include \"app/data/guardedwrite.h\"\nvoid TfB::Flag()\n{\n"
                                        "    GuardedUpdate(c, QStringLiteral(\"TPRODUCTS\"), QStringLiteral(\"FID\"), id, {}, "
                                        "TAlsoSet::Always);\n}\n"),
        Sourced("catalog/window/c.cpp", "void TfC::Fill()\n{\n    TBuildSQL batch(c);\n    batch.Add(text);\n}\n"),
        Sourced("catalog/window/d.cpp", "void TfD::Clear()\n{\n    q->SetSQL(QStringLiteral(\"delete from tbookmarkproducts\"));\n"
                                        "    q->ExecSQL();\n    q->SetSQL(QStringLiteral(\"delete from ttyingproducts\"));\n"
                                        "    q->ExecSQL();\n}\n"),
        Sourced("catalog/data/e.cpp", "void TE::Save()\n{\n    q->SetSQL(m_text);\n    q->ExecSQL();\n}\n"),
    };
    const Found found = FindWrites(sources);
    EXPECT_EQ(found.innerParts,
              QStringList({QStringLiteral("catalog/window/b.cpp: guardedwrite.h, GuardedUpdate, TAlsoSet::Always"),
                           QStringLiteral("catalog/window/c.cpp: TBuildSQL")}));
    std::vector<Place> places = {
        {QStringLiteral("catalog/window/"), QStringLiteral("*"), QStringLiteral("exception"), QStringLiteral("why")},
        {QStringLiteral("catalog/window/d.cpp"), QStringLiteral("delete from t"), QStringLiteral("exception"),
         QStringLiteral("why")},
    };
    const QStringList problems = Unlisted(found.statements, places);
    const QString said = problems.join(u'\n');
    for (const char* expected :
         {"catalog/window/ `*`: a folder: name the files of the job", "`*`: «*» stands for a job's file",
          "settings/ui/a.cpp:5: not listed: run in TfA::Save", "catalog/window/d.cpp `delete from t`: matches 2 statements"}) {
        SCOPED_TRACE(expected);
        EXPECT_TRUE(said.contains(QString::fromUtf8(expected))) << said.toStdString();
    }
    EXPECT_FALSE(said.contains(QLatin1String("e.cpp"))) << "a data file's runs are its own: " << said.toStdString();
}

TEST(WriteStatements, EveryWriteStandsInTheGuardedSaveAJobTheListedExceptionsOrTheUsersOwn)
{
    QString error;
    std::vector<Place> places = Places(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    QStringList libraries;
    for (const char* library : kLibraries)
        libraries << QLatin1String(library);
    const Found found = FindWrites(ReadSources(libraries));
    ASSERT_GT(found.statements.size(), 50u) << "the sources were not read";
    EXPECT_TRUE(found.innerParts.isEmpty())
        << "window files that name the guarded save's inner parts or the jobs' block builder (write through the "
           "data class: TGuardedRow or a named guarded operation):\n"
        << found.innerParts.join(u'\n').toStdString();
    const QStringList problems = Unlisted(found.statements, places);
    EXPECT_TRUE(problems.isEmpty()) << "writes outside the guarded save, the jobs, sharing.md's exceptions and the "
                                       "user's own statements (guard them, or list each with its reason), and rows "
                                       "that do not name one statement:\n"
                                    << problems.join(u'\n').toStdString();
}

} // namespace
