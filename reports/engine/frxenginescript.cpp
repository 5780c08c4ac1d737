// The script's members: the names, functions and objects expressions and the report script
// read and set (fields, variables, Engine, components' properties).

#include "reports/engine/frxengineimpl.h"

namespace kv::report {

namespace {

// Answers the script interpreter when it meets a name, a call or an object's property, and carries
// out its assignments. A bare name goes through a fixed chain of lookups, and one that turns out
// to be an object comes back as a reference holding its name, which the member readers and writers
// look up again. Lookups return true once they have dealt with a name and false when it is unknown
// to them. Component properties are kept as text, so values are converted on the way in and out.
// Some members act on the page flow or on datasets instead of just reading them.
TfrxValue AttrValue(const QString& text)
{
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return TfrxValue::FromBool(true);
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return TfrxValue::FromBool(false);
    bool ok = false;
    // Integers are tried before floats, since "12" parses as both and should stay an integer;
    // "007" becomes 7 and loses its zeros.
    const qint64 i = text.toLongLong(&ok);
    if (ok)
        return TfrxValue::FromInt(i);
    const double d = text.toDouble(&ok);
    if (ok && std::isfinite(d))
        return TfrxValue::FromFloat(d);
    return TfrxValue::FromText(text);
}

// The reverse of AttrValue for storing a property. Booleans get the two words AttrValue
// recognises. The kind may change on the way back: a float 2.0 is stored as "2" and is read again
// as an integer.
QString ValueAttrText(const TfrxValue& v)
{
    switch (v.kind()) {
    case TfrxValue::Bool:
        return v.ToBool() ? QStringLiteral("True") : QStringLiteral("False");
    case TfrxValue::Float:
        // Twelve significant digits drop binary noise: 0.1 + 0.2 is stored as "0.3". The decimal
        // point does not depend on the locale.
        return QString::number(v.ToFloat(), 'g', 12);
    default:
        return v.ToText();
    }
}

} // namespace

// Resolves both dataset."field" and a bare name; in the second case the name arrives in the
// dataset argument. When the dataset or field is not found, out is left untouched.
bool TfrxEngine::Impl::DataValue(const QString& dataset, const QString& field, bool hasField, TfrxValue& out)
{
    if (hasField) {
        TfrxDataSet* ds = m_datasets.Find(dataset);
        if (!ds)
            return false;
        // A separate flag tells a field that does not exist from one whose value is empty.
        bool known = false;
        const QVariant v = FieldValue(ds, field, &known);
        if (!known)
            return false;
        out = TfrxValue::FromVariant(v);
        return true;
    }
    if (NameValue(dataset, out))
        return true;
    return false;
}

// The order of the lookups decides who wins when names clash: built-in names and constants hide a
// report variable of the same name, variables hide fields of "qData", and those hide objects.
// Adding a built-in name here therefore takes it away from templates that use it as a variable.
bool TfrxEngine::Impl::NameValue(const QString& name, TfrxValue& out)
{
    const QString upper = name.toUpper();
    if (upper == QLatin1String("PAGE#") || upper == QLatin1String("PAGE")) {
        out = TfrxValue::FromInt(PageNumber());
        return true;
    }
    if (upper == QLatin1String("TOTALPAGES#") || upper == QLatin1String("TOTALPAGES")) {
        out = TfrxValue::FromInt(TotalPagesNow());
        return true;
    }
    if (upper == QLatin1String("LINE#") || upper == QLatin1String("LINE")) {
        out = TfrxValue::FromInt(m_line);
        return true;
    }
    if (upper == QLatin1String("VALUE")) {
        out = m_currentValue;
        return true;
    }
    if (upper == QLatin1String("FSBOLD") || upper == QLatin1String("FSITALIC") || upper == QLatin1String("FSUNDERLINE")
        || upper == QLatin1String("FSSTRIKEOUT")) {
        // One bit per style, so they add up: bold with underline is 1 + 4 = 5.
        out = TfrxValue::FromInt(upper == QLatin1String("FSBOLD") ? 1 : upper == QLatin1String("FSITALIC") ? 2
                                 : upper == QLatin1String("FSUNDERLINE") ? 4 : 8);
        return true;
    }
    // The prefix is just a hint: a name such as "Client" passes it too, and if it gives no valid
    // colour it goes on to the lookups below.
    if (upper.startsWith(QLatin1String("CL"))) {
        const QColor c = ColorFromText(name, QColor());
        if (upper == QLatin1String("CLNONE")) {
            out = TfrxValue::FromInt(536870911);
            return true;
        }
        if (c.isValid()) {
            // Red sits in the lowest byte: red 255, green 128, blue 0 gives 255 + 128 * 256 =
            // 33023.
            out = TfrxValue::FromInt(c.red() | (c.green() << 8) | (c.blue() << 16));
            return true;
        }
    }
    // frame sides as the bits Frame.Typ keeps; the other enumerations as the names templates store
    static const QStringList kFrameSides = {"FTLEFT", "FTRIGHT", "FTTOP", "FTBOTTOM"};
    // The position in the list is the bit number, so the order of kFrameSides matters: FTLEFT
    // gives 1, FTBOTTOM at index 3 gives 8.
    if (const qsizetype side = kFrameSides.indexOf(upper); side >= 0) {
        out = TfrxValue::FromInt(1 << side);
        return true;
    }
    static const QStringList kNamed = {"haLeft", "haRight", "haCenter", "haBlock", "vaTop", "vaBottom", "vaCenter",
                                       "fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble", "fsAltDot",
                                       "fsSquare", "baNone", "baLeft", "baRight", "baCenter", "baWidth", "baBottom",
                                       "baClient", "baTop", "skRectangle", "skRoundRectangle", "skEllipse", "skTriangle",
                                       "skDiagonal1", "skDiagonal2", "smDontStretch", "smActualHeight", "smMaxHeight"};
    for (const QString& a : kNamed)
        if (a.compare(name, Qt::CaseInsensitive) == 0) {
            // Returns the spelling from the list, not the script's, so "HACENTER" yields
            // "haCenter".
            out = TfrxValue::FromText(a);
            return true;
        }
    // variables of the report (their value is an expression), then those of "qData"
    if (m_report && m_variableDepth < 16)
        for (const auto& [vname, expr] : m_variables)
            if (vname.compare(name, Qt::CaseInsensitive) == 0) {
                // Counts variables being evaluated inside one another. A variable that refers to
                // itself would otherwise recurse without end; once 16 are open the loop above is
                // skipped and the name falls through to the lookups below.
                ++m_variableDepth;
                // Lowers the depth on leaving the scope, also when Evaluate throws; a count left
                // raised would in the end switch variables off.
                struct Down {
                    int& d;
                    ~Down() { --d; }
                } down{m_variableDepth};
                // A variable with a blank expression is still a known name and gives an empty
                // value.
                out = expr.trimmed().isEmpty() ? TfrxValue() : Evaluate(expr, nullptr);
                return true;
            }
    if (TfrxDataSet* data = m_datasets.Find(QStringLiteral("qData")))
        if (data->HasField(name)) {
            out = TfrxValue::FromVariant(data->GetValue(name));
            return true;
        }
    if (Find(name) || m_datasets.Find(name) || upper == QLatin1String("ENGINE") || upper == QLatin1String("PDFEXPORT")
        || upper == QLatin1String("REPORT")) {
        // The value carries the name, not a pointer; GetMember and SetMember find the object again
        // at each access.
        out = TfrxValue::FromObject(name);
        return true;
    }
    return false;
}

// Aggregates are matched by their node in the expression, not by name, so two SUM calls in a
// template each get their own total. They come first, ahead of the report functions and the script
// procedures.
bool TfrxEngine::Impl::CallFunction(const QString& name, QList<TfrxValue>& args, const TfrxNode* node, TfrxValue& out)
{
    const auto agg = m_aggByNode.constFind(node);
    if (agg != m_aggByNode.constEnd()) {
        // The map stores an index into m_aggs, so entries must keep their positions while
        // expressions refer to them. The values were accumulated elsewhere; here they are just
        // read. AVG of sum 10 over count 4 is 2.5, and 0 when nothing was counted.
        const TAggregate& a = m_aggs[size_t(*agg)];
        if (a.func == QLatin1String("SUM"))
            out = TfrxValue::FromFloat(a.sum);
        else if (a.func == QLatin1String("COUNT"))
            out = TfrxValue::FromInt(a.count);
        else if (a.func == QLatin1String("AVG"))
            out = TfrxValue::FromFloat(a.count ? a.sum / double(a.count) : 0);
        else if (a.func == QLatin1String("MIN"))
            out = a.min;
        else
            out = a.max;
        return true;
    }
    if (CallReportFunction(name, args, out, m_connection))
        return true;
    // procedures and functions of engine objects called bare
    if (name.compare(QLatin1String("ShowMessage"), Qt::CaseInsensitive) == 0) {
        // The text is handed to Fault against the current object. args.value(0) yields a default
        // value when the call has no arguments.
        Fault(m_current, QStringLiteral("сообщение скрипта: %1").arg(args.value(0).ToText()));
        return true;
    }
    return false;
}

// Reads a property given as a dotted path, compared in upper case. The special objects go first,
// then datasets, then components; args is null when the member is used without an argument list.
bool TfrxEngine::Impl::GetMember(const QString& object, const QStringList& path, const QList<TfrxValue>* args, TfrxValue& out)
{
    const QString upper = object.toUpper();
    const QString member = path.join(QLatin1Char('.'));
    const QString m = member.toUpper();
    if (upper == QLatin1String("ENGINE"))
        return EngineMember(m, args, out);
    if (upper == QLatin1String("PDFEXPORT")) {
        const TfrxPdfInfo& info = m_out->PdfInfo();
        const QString* field = m == QLatin1String("AUTHOR") ? &info.author : m == QLatin1String("SUBJECT") ? &info.subject
                             : m == QLatin1String("TITLE") ? &info.title : m == QLatin1String("KEYWORDS") ? &info.keywords
                             : m == QLatin1String("CREATOR") ? &info.creator : m == QLatin1String("PRODUCER") ? &info.producer
                                                             : nullptr;
        // An unlisted export property reads as an empty value and still counts as handled.
        out = field ? TfrxValue::FromText(*field) : TfrxValue();
        return true;
    }
    // A member the dataset does not know is not an error yet: the same name may belong to a
    // component, whose attributes are tried next.
    if (TfrxDataSet* ds = m_datasets.Find(object))
        if (DataSetMember(ds, object, path, args, out))
            return true;
    TfrxComponent* c = Find(object);
    if (!c)
        return false;
    if (auto* conn = dynamic_cast<TfrxLazNativeSQLConnection*>(c)) {
        out = AttrValue(conn->Property(member));
        return true;
    }
    if (auto* memo = dynamic_cast<TfrxMemoView*>(c);
        memo && (m == QLatin1String("TEXT") || m == QLatin1String("MEMO") || m == QLatin1String("MEMO.TEXT"))) {
        out = TfrxValue::FromText(memo->MemoText());
        return true;
    }
    if (m == QLatin1String("NAME")) {
        out = TfrxValue::FromText(c->Name());
        return true;
    }
    if (m == QLatin1String("VISIBLE")) {
        out = TfrxValue::FromBool(c->Visible());
        return true;
    }
    if (m == QLatin1String("FONT.SIZE")) {
        // Pixels to points at 96 dpi, rounded: 16 px reads as 12, and 13 px (9.75) as 10.
        out = TfrxValue::FromInt(std::lround(FontOf(*c).pixelSize() * 72.0 / 96.0));
        return true;
    }
    // Any other member is taken as an attribute name, so for a component that was found the answer
    // is true whatever the member.
    out = AttrValue(c->Attr(member));
    return true;
}

// Expects m already in upper case, as GetMember passes it.
bool TfrxEngine::Impl::EngineMember(const QString& m, const QList<TfrxValue>* args, TfrxValue& out)
{
    if (m == QLatin1String("ADDANCHOR")) {
        if (args && !args->isEmpty())
            m_anchors.insert(args->at(0).ToText().toUpper(), m_out->PageCount());
        out = TfrxValue();
        return true;
    }
    if (m == QLatin1String("GETANCHORPAGE")) {
        const QString key = args && !args->isEmpty() ? args->at(0).ToText().toUpper() : QString();
        // m_prevAnchors has priority, which lets a table of contents name pages of anchors not yet
        // reached in this run. An anchor found in neither map gives 0.
        out = TfrxValue::FromInt(m_prevAnchors.contains(key) ? m_prevAnchors.value(key) : m_anchors.value(key));
        return true;
    }
    if (m == QLatin1String("FINALPASS")) {
        out = TfrxValue::FromBool(m_finalPass);
        return true;
    }
    if (m == QLatin1String("PAGENO")) {
        out = TfrxValue::FromInt(PageNumber());
        return true;
    }
    if (m == QLatin1String("TOTALPAGES")) {
        out = TfrxValue::FromInt(TotalPagesNow());
        return true;
    }
    if (m == QLatin1String("CURY")) {
        // Measured from the top margin, not the paper's edge: m_y 138 with m_top 38 gives 100.
        out = TfrxValue::FromFloat(m_y - m_top);
        return true;
    }
    if (m == QLatin1String("NEWPAGE")) {
        // Ignored inside page and column bands: FinishPage and StartPage print those themselves,
        // and a page break from their handlers would enter the two again halfway through. With no
        // page open there is nothing to finish.
        if (!m_inPageBand && m_pageOpen) {
            FinishPage(false);
            StartPage();
        }
        return true;
    }
    return false;
}

// Returning false lets GetMember go on to a component of the same name. An unknown field in Value
// is different: it throws, which stops that search.
bool TfrxEngine::Impl::DataSetMember(TfrxDataSet* ds, const QString& object, const QStringList& path,
                                     const QList<TfrxValue>* args, TfrxValue& out)
{
    const QString m = path.join(QLatin1Char('.')).toUpper();
    if (m == QLatin1String("VALUE") && args && !args->isEmpty()) {
        const QString field = args->at(0).ToText();
        bool known = false;
        const QVariant v = FieldValue(ds, field, &known);
        if (!known)
            throw EfrxScriptError(QStringLiteral("Неизвестное поле: %1.\"%2\"").arg(object, field));
        out = TfrxValue::FromVariant(v);
        return true;
    }
    if (m == QLatin1String("EOF")) {
        out = TfrxValue::FromBool(ds->Eof());
        return true;
    }
    if (m == QLatin1String("RECORDCOUNT")) {
        out = TfrxValue::FromInt(ds->RecordCount());
        return true;
    }
    // Matched by pointer, so just datasets that are report queries get here. They are asked before
    // the general OPEN below and can handle it their own way.
    for (const auto& q : m_queries)
        if (q.get() == ds && path.size() == 1 && q->CallMember(path[0], out))
            return true;
    if (path.size() == 1 && m == QLatin1String("OPEN")) {
        ds->Open();
        return true;
    }
    return false;
}

// The writing counterpart of GetMember, but datasets and Engine have no branch of their own: apart
// from PDFExport, the target must be a component that Find knows, or the result is false.
bool TfrxEngine::Impl::SetMember(const QString& object, const QStringList& path, const TfrxValue& value)
{
    const QString upper = object.toUpper();
    const QString member = path.join(QLatin1Char('.'));
    const QString m = member.toUpper();
    if (upper == QLatin1String("PDFEXPORT")) {
        TfrxPdfInfo& info = m_out->PdfInfo();
        QString* field = m == QLatin1String("AUTHOR") ? &info.author : m == QLatin1String("SUBJECT") ? &info.subject
                       : m == QLatin1String("TITLE") ? &info.title : m == QLatin1String("KEYWORDS") ? &info.keywords
                       : m == QLatin1String("CREATOR") ? &info.creator : m == QLatin1String("PRODUCER") ? &info.producer
                                                       : nullptr;
        if (field)
            *field = value.ToText();
        return true; // other export options are accepted and have no effect here
    }
    TfrxComponent* c = Find(object);
    if (!c)
        return false;
    if (auto* conn = dynamic_cast<TfrxLazNativeSQLConnection*>(c)) {
        // The callback forwards the connection's name and the flag to the host's beforeConnect, if
        // one is set. It captures this, so it must not outlive the engine.
        conn->SetProperty(member, ValueAttrText(value), [this](TfrxLazNativeSQLConnection& comp, bool connected) {
            if (m_opt.beforeConnect)
                m_opt.beforeConnect(comp.Name(), connected);
        });
        return true;
    }
    if (auto* memo = dynamic_cast<TfrxMemoView*>(c);
        memo && (m == QLatin1String("TEXT") || m == QLatin1String("MEMO") || m == QLatin1String("MEMO.TEXT"))) {
        memo->SetMemoText(value.ToText());
        return true;
    }
    if (auto* query = dynamic_cast<TfrxCustomQuery*>(c); query && (m == QLatin1String("SQL") || m == QLatin1String("SQL.TEXT"))) {
        query->SetSQLText(value.ToText());
        return true;
    }
    if (m == QLatin1String("FONT.SIZE")) {
        // Points become a negative pixel height: 12 gives -16, 10 gives -13, which reads back as
        // 10. Font.Size is then removed so that two attributes do not state different sizes.
        c->SetAttr(QStringLiteral("Font.Height"), QString::number(-std::lround(value.ToFloat() * 96.0 / 72.0)));
        c->RemoveAttr(QStringLiteral("Font.Size"));
        return true;
    }
    // Applies to components that already carry Fill.BackColor; for others Color is stored under
    // its own name below.
    if (m == QLatin1String("COLOR") && c->HasAttr(QStringLiteral("Fill.BackColor"))) {
        c->SetAttr(QStringLiteral("Fill.BackColor"), ValueAttrText(value));
        return true;
    }
    c->SetAttr(member, ValueAttrText(value));
    return true;
}

} // namespace kv::report
