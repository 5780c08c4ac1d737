/*
 * A code editor with line numbers, and a highlighter driven by regular expressions. The editor
 * reserves a left viewport margin, and a child widget lies over it and hands its painting back to
 * the editor. Block count changes alter the margin, while scrolls and repaints of the text are
 * passed on to the numbers. The highlighter runs its rules in the order they were added, so the
 * two factory functions set the colour priorities by their order of calls.
 */
#include "settings/ui/codeedit.h"

#include <QPainter>
#include <QTextBlock>

namespace kv {

namespace {

// Painting is delegated because the block geometry functions it needs are protected members of
// QPlainTextEdit, reachable from TCodeEdit but not from here.
class TGutter : public QWidget {
public:
    explicit TGutter(TCodeEdit* editor) : QWidget(editor), m_editor(editor) {}
    QSize sizeHint() const override { return QSize(m_editor->GutterWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { m_editor->PaintGutter(event); }

private:
    TCodeEdit* m_editor;
};

QTextCharFormat Format(const QColor& colour, bool bold = false, bool italic = false)
{
    QTextCharFormat f;
    f.setForeground(colour);
    if (bold)
        f.setFontWeight(QFont::Bold);
    f.setFontItalic(italic);
    return f;
}

} // namespace

TCodeEdit::TCodeEdit(QWidget* parent) : QPlainTextEdit(parent), m_gutter(new TGutter(this))
{
    QFont mono(QStringLiteral("Monospace"));
    mono.setStyleHint(QFont::TypeWriter);
    setFont(mono);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(GutterWidth(), 0, 0, 0); });
    connect(this, &QPlainTextEdit::updateRequest, this, [this](const QRect& rect, int dy) {
        // A non-zero dy is a vertical scroll, so the numbers already painted are shifted by the
        // same amount; otherwise only the rows that changed in the text are repainted.
        if (dy)
            m_gutter->scroll(0, dy);
        else
            m_gutter->update(0, rect.y(), m_gutter->width(), rect.height());
    });
    setViewportMargins(GutterWidth(), 0, 0, 0);
}

int TCodeEdit::GutterWidth() const
{
    const int digits = QString::number(qMax(1, blockCount())).size();
    // At least two digits are reserved, so the width stays put up to 99 lines. With digits 8
    // pixels wide, 99 lines give 10 + 16 = 26 and 100 lines give 34.
    return 10 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * qMax(2, digits);
}

void TCodeEdit::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect r = contentsRect();
    m_gutter->setGeometry(QRect(r.left(), r.top(), GutterWidth(), r.height()));
}

void TCodeEdit::PaintGutter(QPaintEvent* event)
{
    QPainter painter(m_gutter);
    painter.fillRect(event->rect(), QColor(0xf0, 0xf0, 0xf0));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.setFont(font());
    QTextBlock block = firstVisibleBlock();
    int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
    // Walks down from the first visible block, adding up heights, and stops below the area to
    // repaint, so the cost depends on what is on screen and not on the document's length.
    while (block.isValid() && top <= event->rect().bottom()) {
        const int height = qRound(blockBoundingRect(block).height());
        // Blocks wholly above the area are passed over but still counted in top. Block numbers
        // start at 0, hence the + 1.
        if (block.isVisible() && top + height >= event->rect().top())
            painter.drawText(0, top, m_gutter->width() - 5, fontMetrics().height(), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
        block = block.next();
        top += height;
    }
}

TRuleHighlighter::TRuleHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

void TRuleHighlighter::AddRule(const QString& pattern, const QTextCharFormat& format,
                               QRegularExpression::PatternOptions options)
{
    // Adding a rule does not recolour anything by itself; it takes effect when a block is next
    // highlighted.
    m_rules.push_back({QRegularExpression(pattern, options), format});
}

void TRuleHighlighter::highlightBlock(const QString& text)
{
    for (const Rule& rule : m_rules) {
        auto it = rule.expression.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            // setFormat replaces what an earlier rule set. In SQL '12' the number rule first
            // colours the two digits, then the string rule recolours all four characters.
            setFormat(int(m.capturedStart()), int(m.capturedLength()), rule.format);
        }
    }
}

TRuleHighlighter* NewSqlHighlighter(QTextDocument* document)
{
    auto* h = new TRuleHighlighter(document);
    h->AddRule(QStringLiteral(
                   "\\b(select|first|skip|distinct|from|where|and|or|not|in|is|null|like|containing|starting|between|"
                   "join|inner|left|right|full|outer|on|as|order|by|group|having|union|all|asc|desc|insert|into|"
                   "values|update|set|delete|create|alter|drop|table|view|index|procedure|trigger|domain|sequence|"
                   "generator|execute|block|statement|begin|end|declare|variable|returns|return|suspend|if|then|else|"
                   "for|do|while|case|when|cast|matching|returning|exists|varchar|char|integer|smallint|bigint|"
                   "numeric|decimal|double|precision|float|date|time|timestamp|blob|grant|revoke|commit|rollback)\\b"),
               Format(QColor(0x00, 0x00, 0x80), true), QRegularExpression::CaseInsensitiveOption);
    h->AddRule(QStringLiteral("\\b\\d+(\\.\\d+)?\\b"), Format(QColor(0x80, 0x00, 0x80)));
    // The closing quote is optional, so a string still being typed is coloured to the end of its
    // line.
    h->AddRule(QStringLiteral("'[^']*'?"), Format(QColor(0x00, 0x80, 0x00)));
    h->AddRule(QStringLiteral("--[^\\n]*"), Format(QColor(0x80, 0x80, 0x80), false, true));
    h->AddRule(QStringLiteral("/\\*.*?(\\*/|$)"), Format(QColor(0x80, 0x80, 0x80), false, true));
    return h;
}

TRuleHighlighter* NewHtmlHighlighter(QTextDocument* document)
{
    auto* h = new TRuleHighlighter(document);
    h->AddRule(QStringLiteral("\\[[^\\]]*\\]"), Format(QColor(0x80, 0x00, 0x80), true));
    h->AddRule(QStringLiteral("</?[A-Za-z][A-Za-z0-9]*|/?>"), Format(QColor(0x00, 0x00, 0x80), true));
    // The lookahead requires an equals sign right after the name but leaves it out of the match,
    // so the sign is not coloured.
    h->AddRule(QStringLiteral("\\b[A-Za-z-]+(?==)"), Format(QColor(0xA0, 0x00, 0x00)));
    h->AddRule(QStringLiteral("\"[^\"]*\"?"), Format(QColor(0x00, 0x00, 0xFF)));
    return h;
}

} // namespace kv
