/*
 * Turns a product condition from text into editable rows and back. A tokenizer splits the stored
 * text, Read gathers field, operator and value tokens into rows through AddRow, and Sentence
 * writes the rows out again as SQL or as captions. Both directions go through the lists of fields,
 * operators and connectors, so these must be filled before a text is read, and a field's SQL text
 * must be spelled, letter case aside, as Read puts it together. Strict reading refuses a text with
 * a reason, lenient reading passes over much of what it cannot place; CheckSentence then judges
 * the rows as a whole. ProductConditionSQL chains reading, checking and writing.
 */
#include "catalog/filter/ufiltereditor.h"
#include "app/data/attrdatatype.h"

#include "app/uattrsetup.h"

#include <QRegularExpression>

namespace kv {

// --- Choice lists ------------------------------------------------------------------------------

TIDList::TIDList(const TIDList& other)
{
    *this = other;
}

// Makes a new item for each one of the other list, so the two lists share nothing afterwards.
// Pointers got earlier from this list's items dangle once it has been assigned to.
TIDList& TIDList::operator=(const TIDList& other)
{
    // Without this test, assigning a list to itself would clear the very items it is about to
    // copy.
    if (this == &other)
        return *this;
    m_items.clear();
    for (const auto& item : other.m_items)
        m_items.push_back(std::make_unique<TIDListData>(*item));
    return *this;
}

// The list keeps ownership. Since each item is allocated on its own, the returned pointer stays
// good while further items are added; it ends with Delete, an assignment or the list itself.
TIDListData* TIDList::AddItem()
{
    m_items.push_back(std::make_unique<TIDListData>());
    return m_items.back().get();
}

TIDListData* TIDList::AddItem(const QString& caption, const QString& sqlText, int imageIndex)
{
    TIDListData* item = AddItem();
    item->Caption = caption;
    item->SQLText = sqlText;
    item->ImageIndex = imageIndex;
    return item;
}

// Ignores letter case and gives the first match, so of two items with the same SQL text the later
// one is not found here. Null means no match, and callers use that to tell names apart.
const TIDListData* TIDList::FindBySQLText(const QString& sqlText) const
{
    for (const auto& item : m_items)
        if (item->SQLText.compare(sqlText, Qt::CaseInsensitive) == 0)
            return item.get();
    return nullptr;
}

// The index is not checked: it must lie in the list, from 0 to Count() - 1.
void TIDList::Delete(int index)
{
    m_items.erase(m_items.begin() + index);
}

// Appends to what the list already holds, so filling the same list twice doubles its entries. The
// SQL texts are also the keys by which Read recognises fields, and a change of spelling here makes
// stored conditions with the old spelling unknown.
void FillProductConditionFields(TIDList& fields, const TAttrSetupList& attributes, bool withPicture)
{
    fields.AddItem(QStringLiteral("Новинка"), QStringLiteral("P.FNEW"), 5);
    fields.AddItem(QStringLiteral("Хит"), QStringLiteral("P.FTOP"), 19);
    // The spacing matters: Read rebuilds this expression token by token, putting one space before
    // "is" and "null" and none elsewhere, and then looks the result up in the list.
    if (withPicture)
        fields.AddItem(QStringLiteral("Изображение"), QStringLiteral("IIF(P.FPICTURE is null,'',P.FPICTURE)"), 33);
    fields.AddItem(QStringLiteral("Помеченные позиции"), QStringLiteral("BP.FCHECKED"), 121);
    fields.AddItem(QStringLiteral("Раздел каталога"), QStringLiteral("D.fname"), 0);
    // The column name goes into the condition text as it is: only a name the tokenizer reads
    // back as one name may do so.
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,30}$"));
    // An attribute gets one of three forms. A manufacturer maps to M.FNAME whatever its own field
    // name; a group attribute named COLOR gives TATTRASSTRING(P.FATTRLISTXML,'COLOR'), which
    // Sentence later wraps in a sub-select; another plain name gives P.COLOR. Names that fail the
    // pattern are left out of the list.
    for (int i = 0; i < attributes.Count(); ++i) {
        const TAttrSetupItem* item = attributes.GetItem(i);
        QString sql;
        if (item->DataType == adtManufacturer)
            sql = QStringLiteral("M.FNAME");
        else if (!plainName.match(item->FieldName).hasMatch())
            continue;
        else if (item->AttrKind == atGroup)
            sql = QStringLiteral("TATTRASSTRING(P.FATTRLISTXML,'") + item->FieldName + QStringLiteral("')");
        else
            sql = QStringLiteral("P.") + item->FieldName;
        fields.AddItem(item->Title, sql, item->ImageIndex);
    }
}

// --- Tokenizer ---------------------------------------------------------------------------------

namespace ufiltereditor {

namespace {

// Tests the Latin range only, not letters in general, so a Cyrillic letter outside quotes comes
// out of KindOf as tkError.
bool IsLatinLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Decides a token's kind from its first character alone; NextToken then only extends it or turns
// it into a float or an error. A dot has no kind of its own, so it can continue a name or a number
// but not start one.
int KindOf(QChar c)
{
    switch (c.unicode()) {
    case u',':
    case u':':
    case u';':
        return tkSeparator;
    case u'"':
    case u'\'':
        return tkString;
    case u'*':
    case u'+':
    case u'-':
    case u'/':
        return tkArithmetic;
    case u'<':
    case u'=':
    case u'>':
        return tkCompare;
    case u'(':
    case u'[':
        return tkOpenBracket;
    case u')':
    case u']':
        return tkCloseBracket;
    default:
        break;
    }
    if (IsDigit(c))
        return tkInteger;
    if (IsLatinLetter(c) || c == u'_')
        return tkName;
    return tkError;
}

// Line and column are filled in before the pattern is joined on. Done the other way round, the
// pattern's own %1 would be taken as a place for the line number.
QString Message(int line, int column, const char16_t* pattern, QChar c = QChar())
{
    QString text = QStringLiteral("Строка(%1:%2): ").arg(line).arg(column) + QString::fromUtf16(pattern);
    return c.isNull() ? text : text.arg(c);
}

} // namespace

TLexAnalyst::TLexAnalyst(const QString& text) : m_text(text) {}

// Reads one token from the current position and leaves the position behind it. Blanks in front are
// skipped; the kind set by the first character then decides which further characters belong to the
// token.
void TLexAnalyst::NextToken(TToken& token)
{
    const int startLine = m_line;
    const int startColumn = m_column;
    const int length = int(m_text.size());
    auto consume = [this] {
        ++m_pos;
        ++m_column;
    };
    m_token = TToken{};

    while (m_pos < length) {
        const QChar c = m_text.at(m_pos);
        if (c == u'\r') {
            ++m_line;
            m_column = 1;
        } else if (c != u'\t' && c != u'\n' && c != u' ') {
            break;
        }
        consume();
    }
    // Only blanks were left. The freshly reset token goes out unchanged and Read depends on it to
    // mark the end; the position stays at the end, so further calls give the same answer.
    if (m_pos >= length) {
        m_line = startLine;
        m_column = startColumn;
        token = m_token;
        return;
    }

    m_token.Kind = KindOf(m_text.at(m_pos));
    // A string ends only at the quote that opened it, so the other quote is text: a value the
    // builder writes between single quotes may hold an inch sign.
    QChar quote;
    // The opening quote is consumed here and kept out of the token text, so the loop below sees
    // the value's characters and the closing quote only.
    if (m_token.Kind == tkString) {
        quote = m_text.at(m_pos);
        consume();
    }
    bool done = false;
    while (!done && m_pos < length) {
        const QChar c = m_text.at(m_pos);
        const bool inString = m_token.Kind == tkString;
        // A blank ends any token but a string and is consumed with it; inside a string it belongs
        // to the value.
        if (!inString && (c == u'\t' || c == u' ')) {
            consume();
            break;
        }
        if (c == u'\r') {
            if (inString) {
                m_token.Kind = tkError;
                m_token.Text = Message(m_line, m_column, u"Незаконченная строка");
            }
            break;
        }
        switch (m_token.Kind) {
        // The character is not consumed, so the next call would report it again. A caller has to
        // stop at this kind, or it would loop on the same spot.
        case tkError:
            m_token.Text = Message(m_line, m_column, u"Недопусптимый символ \"%1\"", c);
            done = true;
            break;
        case tkSeparator:
        case tkOpenBracket:
        case tkCloseBracket:
        case tkArithmetic:
            m_token.Text += c;
            consume();
            done = true;
            break;
        case tkString:
            if (c == quote && m_pos + 1 < length && m_text.at(m_pos + 1) == quote) {
                // a doubled quote is one quote of the value
                m_token.Text += c;
                consume();
                consume();
            } else if (c == quote) {
                consume();
                done = true;
            } else {
                m_token.Text += c;
                consume();
            }
            break;
        case tkInteger:
        case tkFloat:
            if (IsDigit(c)) {
                m_token.Text += c;
                consume();
            } else if (c == u'.' && m_token.Kind == tkInteger) {
                // The first dot turns the integer into a float, so 1.5 is one token; a second dot,
                // as in 1.5.2, makes the whole token an error.
                m_token.Text += c;
                m_token.Kind = tkFloat;
                consume();
            } else if (c == u'.') {
                m_token.Kind = tkError;
                m_token.Text = Message(m_line, m_column, u"Недопусптимый символ: \"%1\"", c);
                done = true;
            } else {
                done = true;
            }
            break;
        case tkCompare: {
            m_token.Text += c;
            consume();
            const QChar next = m_pos < length ? m_text.at(m_pos) : QChar();
            // Joins <=, <> and >= into one token. Other pairs stay apart: => gives = and then >.
            if ((c == u'<' && (next == u'=' || next == u'>')) || (c == u'>' && next == u'=')) {
                m_token.Text += next;
                ++m_pos;
            }
            done = true;
            break;
        }
        case tkName:
            // A dot continues a name, so P.FNEW arrives as one token and can be compared directly
            // with a field's SQL text.
            if (IsLatinLetter(c) || IsDigit(c) || c == u'_' || c == u'.') {
                m_token.Text += c;
                consume();
            } else {
                done = true;
            }
            break;
        default:
            done = true;
            break;
        }
    }
    token = m_token;
}

} // namespace ufiltereditor

// --- Rows --------------------------------------------------------------------------------------

namespace {

using ufiltereditor::TLexAnalyst;
using ufiltereditor::TToken;

// Compares exactly, including case. That is enough because operator texts are taken from the
// operator list, not as the user typed them.
bool IsLikeOperator(const QString& op)
{
    return op == QLatin1String("LIKE") || op == QLatin1String("NOT LIKE");
}

// Puts percent signs round a LIKE value, so bolt becomes %bolt%; Read takes them off again. An
// empty value stays empty rather than becoming %%. The row must have an operator, which Sentence
// checks before calling.
QString ValueText(const TFilterRow& row)
{
    QString value = row.Value;
    if (IsLikeOperator(row.Operator->SQLText) && !value.isEmpty())
        value = QLatin1Char('%') + value + QLatin1Char('%');
    return value;
}

} // namespace

// Sets up the fixed connectors and operators; Fields stays empty for the owner to fill. The
// captions are for display, the SQL texts are written and matched. Read recognises NOT LIKE by
// finding LIKE first and then looking up the joined text, so a negated operator needs its plain
// form in the list too.
TFilterRows::TFilterRows()
{
    Connectors.AddItem(QStringLiteral("И"), QStringLiteral("AND"));
    Connectors.AddItem(QStringLiteral("ИЛИ"), QStringLiteral("OR"));
    Operators.AddItem(QStringLiteral("Равно"), QStringLiteral("="));
    Operators.AddItem(QStringLiteral("Не равно"), QStringLiteral("<>"));
    Operators.AddItem(QStringLiteral(">="), QStringLiteral(">="));
    Operators.AddItem(QStringLiteral("<="), QStringLiteral("<="));
    Operators.AddItem(QStringLiteral("Содержит с уч. рег."), QStringLiteral("LIKE"));
    Operators.AddItem(QStringLiteral("Не содержит с уч. рег."), QStringLiteral("NOT LIKE"));
    Operators.AddItem(QStringLiteral("Содержит без уч. рег."), QStringLiteral("CONTAINING"));
    Operators.AddItem(QStringLiteral("Не содержит без уч. рег."), QStringLiteral("NOT CONTAINING"));
}

// The connector argument chooses the kind of row: a round bracket makes a bracket row, other
// non-empty text a connector row, and empty text a condition row. Text not found in the lists
// leaves that part of the row unset instead of failing; Sentence and CheckSentence deal with such
// rows later.
void TFilterRows::AddRow(const QString& connector, const QString& field, const QString& op, const QString& value)
{
    TFilterRow row;
    if (connector == QLatin1String("(") || connector == QLatin1String(")")) {
        row.Kind = TFilterRow::Bracket;
        row.BracketText = connector;
    } else if (!connector.isEmpty()) {
        row.Kind = TFilterRow::Connector;
        if (const TIDListData* c = Connectors.FindBySQLText(connector))
            row.Choice = *c;
    } else {
        // Two conditions in a row get an AND between them through a nested call, which goes no
        // deeper since it adds a connector. After a closing bracket nothing is inserted.
        if (!Rows.empty() && Rows.back().Kind == TFilterRow::Condition)
            AddRow(QStringLiteral("AND"));
        row.Kind = TFilterRow::Condition;
        if (const TIDListData* f = Fields.FindBySQLText(field.isEmpty() ? DefaultField : field))
            row.Field = *f;
        // Unlike the field lookup, this one minds letter case, so op must be spelled as in the
        // list. Read meets this by passing the list's own text.
        for (int i = 0; i < Operators.Count(); ++i)
            if (Operators.Item(i)->SQLText == op)
                row.Operator = *Operators.Item(i);
        row.Value = value;
    }
    Rows.push_back(std::move(row));
    Modified = true;
}

// Removes just this row: a connector beside it stays and may then stand without a condition, which
// CheckSentence reports. The index must be in range.
void TFilterRows::DeleteRow(int index)
{
    Rows.erase(Rows.begin() + index);
    Modified = true;
}

// Leaves Modified as it was; a caller that wants the emptying to count as a change has to set it.
void TFilterRows::Clear()
{
    Rows.clear();
}

QString TFilterRows::GetWhereText() const
{
    return Sentence(false);
}

QString TFilterRows::GetCaptionText() const
{
    return Sentence(true);
}

// Writes the rows in order, each part with a space in front, so the text itself begins with one: "
// P.FNEW = '1' AND P.FTOP = '1'". With captions set, the same walk gives the wording for the user.
QString TFilterRows::Sentence(bool captions) const
{
    QString text;
    for (const TFilterRow& row : Rows) {
        switch (row.Kind) {
        case TFilterRow::Connector:
            text += QLatin1Char(' ') + (row.Choice ? (captions ? row.Choice->Caption : row.Choice->SQLText) : QString());
            break;
        case TFilterRow::Bracket:
            text += QLatin1Char(' ') + row.BracketText;
            break;
        case TFilterRow::Condition: {
            // One unfinished condition empties the whole text. Leaving out only that row would
            // give a condition that means something else.
            if (!row.Field || !row.Operator)
                return QString();
            const QString& field = row.Field->SQLText;
            QString value = ValueText(row);
            if (captions) {
                text += QLatin1Char(' ') + row.Field->Caption + QLatin1Char(' ') + row.Operator->Caption;
            } else {
                // Completes the stored field into a sub-select: TATTRASSTRING(...) becomes (SELECT
                // ARESULT FROM GETATTRASSTRING(...)). Read undoes precisely this wrapping, so the
                // two have to change together.
                if (field.startsWith(QLatin1String("TATTRAS")))
                    text += QStringLiteral(" (SELECT ARESULT FROM GE") + field + QLatin1Char(')');
                else
                    text += QLatin1Char(' ') + field;
                text += QLatin1Char(' ') + row.Operator->SQLText;
                // Doubles quotes inside the value, so 5'6 is written as '5''6' and the tokenizer
                // folds it back to one. Captions skip this, as they are not read as SQL.
                value.replace(QLatin1Char('\''), QLatin1String("''"));
            }
            text += QStringLiteral(" '") + value + QLatin1Char('\'');
            break;
        }
        }
    }
    return text;
}

// The lenient reading. Its result is dropped, so a caller learns of trouble only from the rows.
void TFilterRows::SetWhereText(const QString& text)
{
    Read(text, false, nullptr);
}

bool TFilterRows::ReadWhereText(const QString& text, QString* error)
{
    return Read(text, true, error);
}

// Collects a field and an operator in the two pending variables until a value arrives, then adds
// the condition row and empties both. Brackets and connectors become rows at once. The earlier
// rows are gone from the start, even if the reading then fails.
bool TFilterRows::Read(const QString& source, bool strict, QString* error)
{
    QString text = source;
    static const QRegularExpression subSelect(QStringLiteral("\\(SELECT ARESULT FROM GETATTRASS"),
                                              QRegularExpression::CaseInsensitiveOption);
    // Cuts the sub-select's opening back to the field name of the list, so (SELECT ARESULT FROM
    // GETATTRASSTRING( becomes TATTRASSTRING(. The sub-select's own closing bracket stays in the
    // text, which is why rebuild is asked for two brackets there.
    text.replace(subSelect, QStringLiteral("TATTRASS"));
    Clear();
    QString pendingField;
    QString pendingOperator;
    QString sign;
    bool converted = false;

    // Strict reading refuses the whole text; the lenient one keeps what it has read.
    auto refuse = [&](const QString& reason) {
        if (strict) {
            Clear();
            if (error)
                *error = reason;
        }
        return false;
    };
    auto unknownName = [&](const QString& name) { return QStringLiteral("неизвестное имя «%1»").arg(name); };

    TLexAnalyst lex(text);
    TToken token;
    // Reads the rest of a field expression up to its `closers`-th ")"; false at an error or the
    // end of the text.
    auto rebuild = [&](QString& field, int closers, bool attribute) {
        int closed = 0;
        for (;;) {
            lex.NextToken(token);
            if (token.Kind == ufiltereditor::tkError || token.Kind == ufiltereditor::tkEnd)
                return false;
            if (token.Kind == ufiltereditor::tkCloseBracket) {
                ++closed;
                // The second bracket belongs to the sub-select, not to the field, and is left out
                // of the rebuilt name.
                if (closed == closers && closers == 2)
                    return true;
                // The tokenizer has removed the quotes round the attribute name. The opening one
                // is put back after the comma, the closing one here, before the bracket, whether
                // or not the source had them.
                field += attribute && closed == 1 ? QStringLiteral("')") : token.Text;
                if (closed == closers)
                    return true;
            } else if (token.Kind == ufiltereditor::tkString) {
                field += attribute ? token.Text : QLatin1Char('\'') + token.Text + QLatin1Char('\'');
            } else if (token.Kind == ufiltereditor::tkSeparator && attribute && token.Text == QLatin1String(",")) {
                field += QStringLiteral(",'");
            } else if (!attribute && token.Kind == ufiltereditor::tkName &&
                       (token.Text.compare(QLatin1String("is"), Qt::CaseInsensitive) == 0 ||
                        token.Text.compare(QLatin1String("null"), Qt::CaseInsensitive) == 0)) {
                field += QLatin1Char(' ') + token.Text;
            } else {
                field += token.Text;
            }
        }
    };

    for (;;) {
        lex.NextToken(token);
        if (token.Kind == ufiltereditor::tkEnd)
            break;
        if (token.Kind == ufiltereditor::tkError) {
            if (strict)
                return refuse(token.Text);
            break;
        }
        // Taken before the token is handled, so it says whether a condition was already begun when
        // this token came.
        const bool pending = !pendingField.isEmpty() || !pendingOperator.isEmpty();
        switch (token.Kind) {
        case ufiltereditor::tkName: {
            const QString name = token.Text;
            const TIDListData* op = Operators.FindBySQLText(name);
            // With a condition begun, strict reading lets a name through in three cases, each
            // needing a field: an operator right after the field, NOT right after the field, or an
            // operator after NOT. So P.FNEW AND is refused, while a field followed by NOT LIKE
            // passes.
            if (strict && pending && !(op && pendingOperator == QLatin1String("NOT") && !pendingField.isEmpty()) &&
                !(op && pendingOperator.isEmpty() && !pendingField.isEmpty()) &&
                !(name.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0 && pendingOperator.isEmpty() &&
                  !pendingField.isEmpty()))
                return refuse(QStringLiteral("условие не закончено перед «%1»").arg(name));
            if (const TIDListData* c = Connectors.FindBySQLText(name)) {
                AddRow(c->SQLText);
            } else if (Fields.FindBySQLText(name)) {
                pendingField = name;
            } else if (op) {
                // Joins the two words of a negated operator, LIKE after NOT giving NOT LIKE. The
                // text comes from the list, which also evens out letter case for the exact
                // comparison in AddRow.
                pendingOperator = pendingOperator == QLatin1String("NOT") ? QStringLiteral("NOT ") + op->SQLText
                                                                          : op->SQLText;
                if (strict && !Operators.FindBySQLText(pendingOperator))
                    return refuse(unknownName(pendingOperator));
            } else if (name.compare(QLatin1String("NOT"), Qt::CaseInsensitive) == 0) {
                pendingOperator = QStringLiteral("NOT");
            } else if (name.startsWith(QLatin1String("TATTRAS"), Qt::CaseInsensitive)) {
                pendingField = name;
                if (!rebuild(pendingField, 2, true)) {
                    if (strict)
                        return refuse(unknownName(name));
                    // Leaves the switch, not the loop. If the text ended inside the expression,
                    // the next token is the end again and finishes the loop.
                    break;
                }
            } else if (name.startsWith(QLatin1String("ATTRAS"), Qt::CaseInsensitive)) {
                // The form without the leading T and without a sub-select has one closing bracket.
                // It is rewritten to the list's spelling, and converted records that the rows no
                // longer repeat the source text.
                pendingField = QLatin1Char('T') + name;
                if (!rebuild(pendingField, 1, true)) {
                    if (strict)
                        return refuse(unknownName(name));
                    break;
                }
                converted = true;
            } else if (name.startsWith(QLatin1String("IIF"), Qt::CaseInsensitive)) {
                pendingField = name;
                if (!rebuild(pendingField, 1, false)) {
                    if (strict)
                        return refuse(unknownName(name));
                    break;
                }
            } else {
                if (strict)
                    return refuse(unknownName(name));
                // Here the lenient reading gives up as well: with an unknown name it keeps no
                // rows.
                Clear();
                return false;
            }
            // Checks the field as rebuilt, so an attribute that is no longer in the list is
            // refused even when its expression is well formed.
            if (strict && !pendingField.isEmpty() && !Fields.FindBySQLText(pendingField))
                return refuse(unknownName(pendingField));
            continue;
        }
        case ufiltereditor::tkCompare:
            if (const TIDListData* op = Operators.FindBySQLText(token.Text)) {
                if (strict && (pendingField.isEmpty() || !pendingOperator.isEmpty()))
                    return refuse(QStringLiteral("знак «%1» не на своем месте").arg(token.Text));
                pendingOperator = op->SQLText;
            } else if (strict) {
                return refuse(QStringLiteral("знак «%1» не допускается").arg(token.Text));
            }
            continue;
        case ufiltereditor::tkArithmetic:
            // A minus before a number's value is the number's sign.
            if (token.Text == QLatin1String("-") && !pendingField.isEmpty() && !pendingOperator.isEmpty()
                && sign.isEmpty()) {
                // Held back until the number comes: P.FNEW = -1 gives the value -1. Only one minus
                // is accepted, and only after both field and operator.
                sign = token.Text;
                continue;
            }
            if (strict)
                return refuse(QStringLiteral("лишнее «%1»").arg(token.Text));
            continue;
        case ufiltereditor::tkInteger:
        case ufiltereditor::tkFloat:
        case ufiltereditor::tkString:
            // A number compared bare (P.FNEW = 1, as a condition typed by hand has it) is the
            // value as the builder writes it quoted.
            if (token.Kind != ufiltereditor::tkString)
                token.Text = sign + token.Text;
            else if (!sign.isEmpty() && strict)
                return refuse(QStringLiteral("лишнее «%1»").arg(sign));
            sign.clear();
            if (!pendingField.isEmpty() && !pendingOperator.isEmpty()) {
                if (strict && (!Operators.FindBySQLText(pendingOperator) || !Fields.FindBySQLText(pendingField)))
                    return refuse(unknownName(pendingOperator));
                // Needed before AddRow, which would quietly put an AND between two conditions that
                // stand side by side. Strict reading wants the connector in the text itself.
                if (strict && !Rows.empty() && Rows.back().Kind != TFilterRow::Connector &&
                    !(Rows.back().Kind == TFilterRow::Bracket && Rows.back().BracketText == QLatin1String("(")))
                    return refuse(QStringLiteral("пропущена связка «И» или «ИЛИ»"));
                QString value = token.Text;
                // Takes off the percent signs ValueText adds, so %bolt% is shown as bolt and is
                // not wrapped twice when written again. Numbers written without quotes are left
                // alone.
                if (token.Kind == ufiltereditor::tkString && IsLikeOperator(pendingOperator) && value.size() >= 2)
                    value = value.mid(1, value.size() - 2);
                AddRow(QString(), pendingField, pendingOperator, value);
            } else if (strict) {
                return refuse(QStringLiteral("значение «%1» без поля и условия").arg(token.Text));
            }
            // Emptied whether or not a row was added, so a misplaced value cannot leave half a
            // condition for the next one.
            pendingField.clear();
            pendingOperator.clear();
            continue;
        case ufiltereditor::tkOpenBracket:
        case ufiltereditor::tkCloseBracket:
            if (strict && pending)
                return refuse(QStringLiteral("условие не закончено перед скобкой"));
            // Square brackets come with the same token kinds and turn into round ones here, the
            // only form AddRow takes as a bracket.
            AddRow(token.Kind == ufiltereditor::tkOpenBracket ? QStringLiteral("(") : QStringLiteral(")"));
            continue;
        default:
            if (strict)
                return refuse(QStringLiteral("лишнее «%1»").arg(token.Text));
            continue;
        }
    }
    if (strict && (!pendingField.isEmpty() || !pendingOperator.isEmpty()))
        return refuse(QStringLiteral("условие не закончено"));
    // AddRow has set Modified for each row read; loading is not a change, so it is set back,
    // except where an older field form was rewritten. Bracket balance is not examined here, and a
    // blank text succeeds with no rows.
    Modified = converted;
    return true;
}

// Walks the rows with one flag and one counter. expectTerm says that a condition or an opening
// bracket must come next; otherwise a connector or a closing bracket must. For ( A AND B ) the
// flag goes true, false, true, false, false and the depth from 1 to 0, so it passes. The first
// fault found gives the reason.
bool TFilterRows::CheckSentence(QString* reason) const
{
    auto fail = [reason](const QString& text) {
        if (reason)
            *reason = text;
        return false;
    };
    if (Rows.empty())
        return fail(QStringLiteral("условие не задано"));
    bool expectTerm = true;
    int depth = 0;
    const TFilterRow* previous = nullptr;
    for (const TFilterRow& row : Rows) {
        switch (row.Kind) {
        case TFilterRow::Condition:
            if (!row.Field)
                return fail(QStringLiteral("не выбрано поле"));
            if (!row.Operator)
                return fail(QStringLiteral("не выбрано условие"));
            if (!expectTerm)
                return fail(QStringLiteral("пропущена связка «И» или «ИЛИ»"));
            expectTerm = false;
            break;
        case TFilterRow::Connector:
            if (!row.Choice)
                return fail(QStringLiteral("не выбрана связка"));
            if (expectTerm)
                return fail(QStringLiteral("связка «%1» не между условиями").arg(row.Choice->Caption));
            expectTerm = true;
            break;
        case TFilterRow::Bracket:
            if (row.BracketText == QLatin1String("(")) {
                if (!expectTerm)
                    return fail(QStringLiteral("пропущена связка перед скобкой"));
                ++depth;
            } else {
                // Tested before expectTerm, which is also true right after an opening bracket;
                // otherwise empty brackets would be reported as a connector without a condition.
                if (previous && previous->Kind == TFilterRow::Bracket && previous->BracketText == QLatin1String("("))
                    return fail(QStringLiteral("пустые скобки"));
                if (expectTerm)
                    return fail(QStringLiteral("связка без условия перед скобкой"));
                // Checked at each closing bracket, not just at the end, because a total of zero
                // would also come from brackets in the wrong order.
                if (--depth < 0)
                    return fail(QStringLiteral("лишняя закрывающая скобка"));
            }
            break;
        }
        previous = &row;
    }
    // Comes before the check for a trailing connector, so a text with both faults is reported for
    // its open bracket.
    if (depth > 0)
        return fail(QStringLiteral("не закрыта скобка"));
    if (expectTerm)
        return fail(QStringLiteral("связка в конце условия"));
    return true;
}

// Returns SQL written anew from the rows, not the text passed in: fields, operators and connectors
// come from the lists and values are quoted again. On failure the result is empty and error holds
// the reason, from reading or, if that passed, from the check. On success error is emptied.
QString ProductConditionSQL(const QString& text, const TIDList& fields, QString* error)
{
    TFilterRows rows;
    rows.Fields = fields;
    QString reason;
    if (!rows.ReadWhereText(text, &reason) || !rows.CheckSentence(&reason)) {
        if (error)
            *error = reason;
        return QString();
    }
    if (error)
        error->clear();
    return rows.GetWhereText();
}

// --- The field picker's record source -----------------------------------------------------------

namespace ufiltereditor {

// The column names fix the order in which Open must fill the cells of a row.
TNativeQueryProductAttrlist::TNativeQueryProductAttrlist(const TIDList& list)
    : TNativeQueryTextRows({QStringLiteral("title"), QStringLiteral("fieldname"), QStringLiteral("imageindex")}, 2),
      m_list(list)
{
}

TNativeQueryProductAttrlist::~TNativeQueryProductAttrlist() = default;

void TNativeQueryProductAttrlist::Open()
{
    // The loop below only appends, so the source is closed before it is filled again.
    Close();
    for (int i = 0; i < m_list.Count(); ++i) {
        const TIDListData* item = m_list.Item(i);
        // One record per list item, cells in the constructor's column order: caption, SQL text,
        // image index. The index is stored as text like the other cells.
        m_rows.push_back({item->Caption, item->SQLText, QString::number(item->ImageIndex)});
    }
}

} // namespace ufiltereditor

} // namespace kv
