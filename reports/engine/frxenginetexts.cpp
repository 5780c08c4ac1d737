// Texts: memo texts with their [expressions] expanded and formatted.

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

const engine::TMemoParse& TfrxEngine::Impl::ParseMemo(const TfrxComponent* memo, const QString& text)
{
    const auto key = qMakePair(memo, text);
    auto it = m_memoCache.constFind(key);
    if (it != m_memoCache.constEnd())
        return **it;
    auto parse = std::make_shared<TMemoParse>();
    QString delims = memo->Attr(QStringLiteral("ExpressionDelimiters"), QStringLiteral("[,]"));
    QString open = delims.section(QLatin1Char(','), 0, 0), close = delims.section(QLatin1Char(','), 1, 1);
    if (open.isEmpty() || close.isEmpty()) {
        open = QStringLiteral("[");
        close = QStringLiteral("]");
    }
    int i = 0;
    const int n = text.size();
    QString literal;
    while (i < n) {
        const int start = text.indexOf(open, i);
        if (start < 0) {
            literal += text.mid(i);
            break;
        }
        literal += text.mid(i, start - i);
        int j = start + open.size();
        int depth = 1;
        QChar quote;
        while (j < n) {
            const QChar c = text[j];
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
                ++j;
                continue;
            }
            if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
                quote = c;
                ++j;
                continue;
            }
            if (text.mid(j, open.size()) == open && open != close) {
                ++depth;
                j += open.size();
                continue;
            }
            if (text.mid(j, close.size()) == close) {
                if (--depth == 0)
                    break;
                j += close.size();
                continue;
            }
            ++j;
        }
        if (j >= n) {
            parse->error = QStringLiteral("не закрыта скобка выражения: %1").arg(text.mid(start, 40));
            break;
        }
        if (!literal.isEmpty()) {
            parse->segments.push_back({literal, nullptr, {}, {}});
            literal.clear();
        }
        TSegment seg;
        seg.exprText = text.mid(start + open.size(), j - start - open.size());
        if (seg.exprText.trimmed().isEmpty()) {
            seg.literal = open + seg.exprText + close;
        } else {
            try {
                seg.expr = ParseExpression(seg.exprText);
            } catch (const EfrxScriptError& e) {
                seg.error = e.Message();
            }
        }
        parse->segments.push_back(std::move(seg));
        i = j + close.size();
    }
    if (!literal.isEmpty())
        parse->segments.push_back({literal, nullptr, {}, {}});
    m_memoCache.insert(key, parse);
    return *parse;
}

QString TfrxEngine::Impl::ExpandText(TfrxComponent* memo, const QString& text, TfrxValue* lastValue)
{
    if (!text.contains(QLatin1Char('[')) && !memo->HasAttr(QStringLiteral("ExpressionDelimiters")))
        return text;
    const TMemoParse& parse = ParseMemo(memo, text);
    if (!parse.error.isEmpty())
        Fault(memo, parse.error);
    QString out;
    TfrxComponent* saved = m_current;
    m_current = memo;
    for (const TSegment& s : parse.segments) {
        if (!s.expr) {
            if (!s.error.isEmpty())
                Fault(memo, QStringLiteral("ошибка в выражении [%1]: %2").arg(s.exprText, s.error));
            else
                out += s.literal;
            continue;
        }
        try {
            const TfrxValue v = EvaluateNode(*s.expr);
            if (lastValue)
                *lastValue = v;
            out += FormatValue(*memo, v);
        } catch (const EfrxScriptError& e) {
            Fault(memo, QStringLiteral("ошибка в выражении [%1]: %2").arg(s.exprText, e.Message()));
        } catch (const EDatabaseError& e) {
            Fault(memo, QStringLiteral("ошибка запроса в выражении [%1]: %2").arg(s.exprText, e.Message()));
        }
    }
    m_current = saved;
    return out;
}

QString TfrxEngine::Impl::FormatValue(const TfrxComponent& memo, const TfrxValue& value)
{
    if (memo.Flag(QStringLiteral("HideZeros")) && value.IsNumeric() && value.ToFloat() == 0)
        return {};
    const QString kind = memo.Attr(QStringLiteral("DisplayFormat.Kind"));
    const QString format = memo.Attr(QStringLiteral("DisplayFormat.FormatStr"));
    if (format.isEmpty() || value.IsNull())
        return value.ToText();
    if (kind == QLatin1String("fkNumeric") || (kind.isEmpty() && format.contains(QLatin1Char('%')))) {
        double v = 0;
        if (!value.IsNumeric() && !TryTextToFloat(value.ToText(), v))
            return value.ToText();
        v = value.IsNumeric() ? value.ToFloat() : v;
        QString text = format.contains(QLatin1Char('%')) ? FormatValues(format, {TfrxValue::FromFloat(v)})
                                                         : FormatFloatText(format, v);
        const QString sep = memo.Attr(QStringLiteral("DisplayFormat.DecimalSeparator"));
        if (!sep.isEmpty() && sep != QLatin1String(","))
            text.replace(QLatin1Char(','), sep);
        return text;
    }
    if (kind == QLatin1String("fkDateTime")) {
        if (value.IsDateLike() || value.IsNumeric())
            return FormatDateTimeText(format, value.ToDate());
        return value.ToText();
    }
    if (kind == QLatin1String("fkBoolean")) {
        const QStringList parts = format.split(QLatin1Char(','));
        if (parts.size() == 2)
            return value.ToBool() ? parts[1] : parts[0];
    }
    return value.ToText();
}

TfrxValue TfrxEngine::Impl::Evaluate(const QString& expression, const TfrxComponent* context)
{
    auto it = m_exprCache.constFind(expression);
    TfrxNodePtr node;
    if (it != m_exprCache.constEnd()) {
        node = *it;
    } else {
        node = ParseExpression(expression);
        m_exprCache.insert(expression, node);
    }
    Q_UNUSED(context);
    return EvaluateNode(*node);
}

TfrxValue TfrxEngine::Impl::EvaluateNode(const TfrxNode& node)
{
    if (!m_interp) {
        static const TfrxProgram kEmpty;
        TfrxInterpreter interp(kEmpty, *this);
        return interp.Evaluate(node);
    }
    return m_interp->Evaluate(node);
}

} // namespace kv::report
