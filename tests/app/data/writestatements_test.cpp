// Every statement that writes to the database in the product libraries' sources stands where a
// write may stand: the guarded save, a job, or an exception of the table «Where a write statement
// stands» in app/data/sharing.md, which names each with its reason. That table is this test's
// input: a new write of a window outside the guarded save fails here until it is guarded or
// listed, and a row no statement matches any more fails as well, so the list stays the code's.

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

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
};

struct Place {
    QString file;   // a file, or a folder ending with "/"
    QString marker; // "*": every statement there; else a piece of the statement's text
    QString kind;
    QString why;
    int matched = 0;
};

QString Collapsed(QString text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    text.replace(QStringLiteral("\\r"), QStringLiteral(" ")).replace(QStringLiteral("\\n"), QStringLiteral(" "));
    return text.replace(blanks, QStringLiteral(" ")); // not trimmed: "UPDATE " heads a statement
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
        const bool joined = lastEnd >= 0 && !out.empty() && QStringView(src).mid(lastEnd, i - lastEnd).trimmed().isEmpty();
        if (joined)
            out.back().text += text;
        else
            out.push_back({file, line, text});
        lastEnd = stop;
        i = stop;
    }
    for (Statement& s : out)
        s.text = Collapsed(s.text);
    return out;
}

// A literal that writes: a whole statement, or the head of one whose table the code adds.
bool Writes(const QString& text)
{
    static const QRegularExpression statement(
        QStringLiteral("\\b(INSERT\\s+INTO|UPDATE\\s+OR\\s+INSERT|UPDATE\\s+[\\w%.\"]+\\s+SET|DELETE\\s+FROM|"
                       "MERGE\\s+INTO|EXECUTE\\s+PROCEDURE)\\b|\\b(UPDATE|DELETE|DELETE\\s+FROM|INSERT\\s+INTO)\\s+$"),
        QRegularExpression::CaseInsensitiveOption);
    // A literal that is only the word (a keyword compared in the report script) is no statement.
    return statement.match(text + QLatin1Char(' ')).hasMatch() && text.contains(u' ');
}

std::vector<Statement> WriteStatements(const QStringList& libraries)
{
    std::vector<Statement> found;
    const QDir root(kRoot);
    for (const QString& library : libraries) {
        QDirIterator it(kRoot + QLatin1Char('/') + library, {QStringLiteral("*.cpp"), QStringLiteral("*.h")},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            const QString relative = root.relativeFilePath(path);
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            for (Statement& s : Literals(relative, QString::fromUtf8(f.readAll())))
                if (Writes(s.text))
                    found.push_back(std::move(s));
        }
    }
    return found;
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

bool Covers(const Place& place, const Statement& s)
{
    const bool inPlace = place.file.endsWith(u'/') ? s.file.startsWith(place.file) : s.file == place.file;
    return inPlace && (place.marker == QLatin1String("*") || s.text.contains(place.marker, Qt::CaseInsensitive));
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
        {"sql = \"insert into t (a) \"\n      \"values (1)\";", true},
        {"q->SetSQL(\"UPDATE OR INSERT INTO TCONST (FID) VALUES (1) MATCHING (FID)\");", true},
        {"q->SetSQL(\"merge into tbookmarkclients b using (select 1 from rdb$database) s on 1=1 \");", true},
        {"q->SetSQL(\"delete from \" + table);", true},
        {"q->SetSQL(\"execute procedure clean_up\");", true},
        {"q->SetSQL(R\"(update tproducts set fprice = 1)\");", true},
        {"// update tproducts set fprice = 1\nq->SetSQL(\"select 1 from rdb$database\");", false},
        {"/* delete from tproducts */ const char c = '\"';", false},
        {"bool del = upper == QLatin1String(\"DELETE\");", false},
        {"text = \"Обновить\"; // the words of a button", false},
        {"q->SetSQL(\"select fid from tconst where fvalue = 'update'\");", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        bool writes = false;
        for (const Statement& s : Literals(QStringLiteral("x.cpp"), QString::fromUtf8(c.source)))
            writes = writes || Writes(s.text);
        EXPECT_EQ(writes, c.writes);
    }
}

TEST(WriteStatements, EveryWriteStandsInTheGuardedSaveAJobOrTheListedExceptions)
{
    QString error;
    std::vector<Place> places = Places(&error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    for (const Place& p : places)
        EXPECT_TRUE(p.kind == QLatin1String("guarded") || p.kind == QLatin1String("job") ||
                    p.kind == QLatin1String("exception") || p.kind == QLatin1String("temporary"))
            << p.file.toStdString() << ": kind «" << p.kind.toStdString() << "»";
    QStringList libraries;
    for (const char* library : kLibraries)
        libraries << QLatin1String(library);
    const std::vector<Statement> statements = WriteStatements(libraries);
    ASSERT_GT(statements.size(), 50u) << "the sources were not read";
    QStringList outside;
    for (const Statement& s : statements) {
        bool covered = false;
        for (Place& p : places)
            if (Covers(p, s)) {
                covered = true;
                ++p.matched;
            }
        if (!covered)
            outside << QStringLiteral("%1:%2: %3").arg(s.file).arg(s.line).arg(s.text.left(120));
    }
    EXPECT_TRUE(outside.isEmpty()) << "writes outside the guarded save, the jobs and sharing.md's exceptions "
                                      "(guard them, or list each with its reason):\n"
                                   << outside.join(u'\n').toStdString();
    QStringList stale;
    for (const Place& p : places)
        if (p.matched == 0)
            stale << p.file + QStringLiteral(" `") + p.marker + u'`';
    EXPECT_TRUE(stale.isEmpty()) << "rows of sharing.md that no write statement matches any more:\n"
                                 << stale.join(u'\n').toStdString();
}

} // namespace
