#pragma once

// Text editors for code: a plain-text editor with a line-number gutter, and the SQL and HTML
// colourings the SQL console and the cell-template editor use.

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <vector>

namespace kv {

class TCodeEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TCodeEdit(QWidget* parent = nullptr);
    int GutterWidth() const;
    void PaintGutter(QPaintEvent* event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_gutter;
};

// Colours the words and pieces its rules name; a later rule paints over an earlier one.
class TRuleHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit TRuleHighlighter(QTextDocument* document);
    void AddRule(const QString& pattern, const QTextCharFormat& format,
                 QRegularExpression::PatternOptions options = QRegularExpression::NoPatternOption);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Rule {
        QRegularExpression expression;
        QTextCharFormat format;
    };
    std::vector<Rule> m_rules;
};

// Firebird SQL: key words, strings, numbers, comments.
TRuleHighlighter* NewSqlHighlighter(QTextDocument* document);
// HTML: tags, attributes, their values, and the template's [...] commands.
TRuleHighlighter* NewHtmlHighlighter(QTextDocument* document);

} // namespace kv
