/*
 * Edits a report's component tree for the designer. Bands are stacked into strips by Layout, and
 * object rectangles, hit tests and grips are worked out from those strips, so drawing and mouse
 * handling share one coordinate system. Property rows merge a table of known properties with
 * whatever attributes the component stores. Edits write attributes or move owned children in the
 * tree, skip writes that change nothing in many cases, and report through Changed(); a successful
 * save clears the modified flag. Texts are stored with CR LF and handed out with LF. A separate
 * function builds the tree of insertable fields and functions.
 */
#include "reports/designer/reportdesignmodel.h"

#include "app/data/unativesqlfirebird.h"
#include "reports/frxdataset.h"
#include "reports/frxnativesql.h"
#include "reports/objects/frxaddins.h"
#include "reports/reportfunctions.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace kv::report {

namespace {

const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

// Existing pairs are reduced to LF first; otherwise "a\r\nb" would turn into "a\r\r\nb". Mixed
// input comes out with CR LF throughout, and calling it twice changes nothing more.
QString Crlf(QString text)
{
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return text;
}

// The form the editors work with. Setters compare in this form before they store, so line endings
// alone do not count as an edit.
QString Lf(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// Decides what can be placed, moved, resized and hit as an object. The tag test lets in add-in
// kinds whose class is not a TfrxView.
bool IsObject(const TfrxComponent& c)
{
    return dynamic_cast<const TfrxView*>(&c) || IsAddinObject(c.Tag());
}

// An empty string stands for "no colour", both when the attribute is missing and when it holds the
// none value. Otherwise the result has the form #rrggbb, which SetProperty can parse back through
// QColor.
QString ColorText(const TfrxComponent& c, const QString& name)
{
    if (!c.HasAttr(name) || ColorIsNone(c.Attr(name)))
        return QString();
    return ColorFromText(c.Attr(name)).name();
}

// "Arial, 10, bold, italic": the font as the property table shows it.
QString FontText(const TfrxComponent& c)
{
    const QFont f = FontOf(c);
    // Pixels become whole points at 96 pixels to the inch: 13 px is 9.75, shown as 10. ParseFont
    // turns 10 back into 13, so showing and storing such a font does not shift its size.
    QStringList parts = {f.family(), QString::number(std::lround(f.pixelSize() * 72.0 / 96.0))};
    if (f.bold())
        parts << QStringLiteral("bold");
    if (f.italic())
        parts << QStringLiteral("italic");
    if (f.underline())
        parts << QStringLiteral("underline");
    if (f.strikeOut())
        parts << QStringLiteral("strikeout");
    return parts.join(QStringLiteral(", "));
}

// Reads the text FontText writes. A missing family or an unreadable size keeps that of base, but
// the styles are taken from the text alone: "Arial, 10" switches bold off even if base is bold.
QFont ParseFont(const QString& text, const QFont& base)
{
    QFont font = base;
    const QStringList parts = text.split(QLatin1Char(','));
    if (!parts.value(0).trimmed().isEmpty())
        font.setFamily(parts.value(0).trimmed());
    bool ok = false;
    const double points = parts.value(1).trimmed().toDouble(&ok);
    // 10 points give 13.33, rounded to 13 px. The lower bound of 1 is needed because QFont does
    // not take a pixel size of 0, which a size such as 0.3 points would round to.
    if (ok && points > 0)
        font.setPixelSize(std::max(1, int(std::lround(points * 96.0 / 72.0))));
    // Everything after the second comma is a style word, in whatever order and case; unknown words
    // have no effect.
    const QStringList flags = parts.mid(2);
    auto has = [&](const char* flag) {
        return std::any_of(flags.begin(), flags.end(),
                           [&](const QString& f) { return f.trimmed().compare(QLatin1String(flag), Qt::CaseInsensitive) == 0; });
    };
    font.setBold(has("bold"));
    font.setItalic(has("italic"));
    font.setUnderline(has("underline"));
    font.setStrikeOut(has("strikeout"));
    return font;
}

// The known properties of each kind of element, with their kind and shown default.
struct TKnown {
    const char* name;
    TPropertyKind kind;
    // Shown while the attribute is absent. Listing the properties does not write it into the
    // component.
    const char* def;
    // The values offered for a Choice property; empty for the other kinds.
    QStringList choices = {};
};

// Picks the rows by class, from the tree's containers down to single objects, and returns as soon
// as a container kind matches. The order of the list is the order in the property table. An
// attribute left out here still shows up, since Properties appends what is stored but not known.
std::vector<TKnown> KnownProperties(const TfrxComponent& c)
{
    using K = TPropertyKind;
    std::vector<TKnown> list = {{"Name", K::Text, ""}};
    // The report replaces the list instead of extending it, so it has no Name row of its own among
    // the known ones.
    if (dynamic_cast<const TfrxReport*>(&c))
        return {{"ReportOptions.Name", K::Text, ""}, {"EngineOptions.DoublePass", K::Bool, "False"}};
    if (dynamic_cast<const TfrxReportPage*>(&c)) {
        list.insert(list.end(), {{"PaperWidth", K::Number, "210"},
                                 {"PaperHeight", K::Number, "297"},
                                 {"Orientation", K::Choice, "poPortrait", {"poPortrait", "poLandscape"}},
                                 {"LeftMargin", K::Number, "10"},
                                 {"TopMargin", K::Number, "10"},
                                 {"RightMargin", K::Number, "10"},
                                 {"BottomMargin", K::Number, "10"},
                                 {"Columns", K::Number, "1"}});
        return list;
    }
    if (dynamic_cast<const TfrxCustomQuery*>(&c)) {
        list.insert(list.end(), {{"UserName", K::Text, ""}, {"SQL.Text", K::Lines, ""}});
        return list;
    }
    if (auto* band = dynamic_cast<const TfrxBand*>(&c)) {
        list.insert(list.end(), {{"Height", K::Number, "0"}, {"Visible", K::Bool, "True"}});
        // A data set and a row count are offered for data bands alone, and a condition for group
        // headers alone.
        if (band->IsData())
            list.insert(list.end(), {{"DataSet", K::Text, ""}, {"RowCount", K::Number, "0"}});
        if (band->Kind() == TfrxBandKind::GroupHeader)
            list.push_back({"Condition", K::Text, ""});
        list.insert(list.end(), {{"Stretched", K::Bool, "False"}, {"StartNewPage", K::Bool, "False"},
                                 {"Child", K::Text, ""}, {"OnBeforePrint", K::Text, ""}});
        return list;
    }
    // A component that is neither a container handled above nor an object keeps just its Name row.
    if (!IsObject(c))
        return list;
    list.insert(list.end(), {{"Left", K::Number, "0"},
                             {"Top", K::Number, "0"},
                             {"Width", K::Number, "0"},
                             {"Height", K::Number, "0"},
                             {"Visible", K::Bool, "True"}});
    if (dynamic_cast<const TfrxMemoView*>(&c)) {
        list.insert(list.end(), {{"Text", K::Lines, ""},
                                 {"Font", K::Font, ""},
                                 {"Font.Color", K::Color, "#000000"},
                                 {"HAlign", K::Choice, "haLeft", {"haLeft", "haRight", "haCenter", "haBlock"}},
                                 {"VAlign", K::Choice, "vaTop", {"vaTop", "vaBottom", "vaCenter"}},
                                 {"WordWrap", K::Bool, "True"},
                                 {"AllowExpressions", K::Bool, "True"},
                                 {"StretchMode", K::Choice, "smDontStretch", {"smDontStretch", "smActualHeight", "smMaxHeight"}},
                                 {"DataSet", K::Text, ""},
                                 {"DataField", K::Text, ""},
                                 {"DisplayFormat.FormatStr", K::Text, ""}});
    } else if (dynamic_cast<const TfrxPictureView*>(&c)) {
        list.insert(list.end(), {{"FileLink", K::Text, ""},
                                 {"DataSet", K::Text, ""},
                                 {"DataField", K::Text, ""},
                                 {"KeepAspectRatio", K::Bool, "True"},
                                 {"Stretched", K::Bool, "True"},
                                 {"Center", K::Bool, "False"}});
    } else if (dynamic_cast<const TfrxShapeView*>(&c)) {
        list.push_back({"Shape", K::Choice, "skRectangle",
                        {"skRectangle", "skRoundRectangle", "skEllipse", "skTriangle", "skDiagonal1", "skDiagonal2"}});
    } else if (dynamic_cast<const TfrxSubreport*>(&c)) {
        list.push_back({"Page", K::Text, ""});
    }
    // A sub-report gets neither fill nor frame; a line gets a frame, which is how it is drawn, but
    // no fill.
    if (!dynamic_cast<const TfrxSubreport*>(&c)) {
        if (!dynamic_cast<const TfrxLineView*>(&c))
            list.push_back({"Fill.BackColor", K::Color, ""});
        list.insert(list.end(), {{"Frame.Typ", K::Text, "0"}, {"Frame.Color", K::Color, "#000000"},
                                 {"Frame.Width", K::Number, "1"}});
    }
    list.push_back({"OnBeforePrint", K::Text, ""});
    return list;
}

} // namespace

// The static list is built on the first call and returned by reference, so pointers and iterators
// from separate calls belong to the same vector. DesignKindCaption and AddObject depend on that
// for the two lists.
const std::vector<TDesignKind>& DesignBandKinds()
{
    static const std::vector<TDesignKind> kinds = {
        {QStringLiteral("TfrxReportTitle"), QStringLiteral("Заголовок отчета")},
        {QStringLiteral("TfrxReportSummary"), QStringLiteral("Подвал отчета")},
        {QStringLiteral("TfrxPageHeader"), QStringLiteral("Заголовок страницы")},
        {QStringLiteral("TfrxPageFooter"), QStringLiteral("Подвал страницы")},
        {QStringLiteral("TfrxHeader"), QStringLiteral("Заголовок данных")},
        {QStringLiteral("TfrxFooter"), QStringLiteral("Подвал данных")},
        {QStringLiteral("TfrxMasterData"), QStringLiteral("Данные 1 уровня")},
        {QStringLiteral("TfrxDetailData"), QStringLiteral("Данные 2 уровня")},
        {QStringLiteral("TfrxGroupHeader"), QStringLiteral("Заголовок группы")},
        {QStringLiteral("TfrxGroupFooter"), QStringLiteral("Подвал группы")},
        {QStringLiteral("TfrxChild"), QStringLiteral("Дочерний бэнд")},
    };
    return kinds;
}

// Besides naming the kinds, this list is the filter of AddObject: a tag that is not in it cannot
// be added, even if CreateComponent knows it.
const std::vector<TDesignKind>& DesignObjectKinds()
{
    static const std::vector<TDesignKind> kinds = {
        {QStringLiteral("TfrxMemoView"), QStringLiteral("Текст")},
        {QStringLiteral("TfrxSysMemoView"), QStringLiteral("Системный текст")},
        {QStringLiteral("TfrxPictureView"), QStringLiteral("Рисунок")},
        {QStringLiteral("TfrxShapeView"), QStringLiteral("Фигура")},
        {QStringLiteral("TfrxLineView"), QStringLiteral("Линия")},
        {QStringLiteral("TfrxSubreport"), QStringLiteral("Вложенный отчет")},
        {QStringLiteral("TfrxBarCodeView"), QStringLiteral("Штрихкод")},
        {QStringLiteral("TfrxBarcode2DView"), QStringLiteral("Двумерный штрихкод")},
        {QStringLiteral("TfrxGradientView"), QStringLiteral("Градиент")},
        {QStringLiteral("TfrxCheckBoxView"), QStringLiteral("Флажок")},
        {QStringLiteral("TfrxDBCrossView"), QStringLiteral("Кросс-таблица")},
    };
    return kinds;
}

// Searches the bands, then the objects, then the few kinds that are in neither list. An unknown
// tag is returned as it is, so there is a caption for it too.
QString DesignKindCaption(const QString& tag)
{
    for (const auto* kinds : {&DesignBandKinds(), &DesignObjectKinds()})
        for (const TDesignKind& k : *kinds)
            if (k.tag == tag)
                return k.caption;
    if (tag == QLatin1String("TfrxReportPage"))
        return QStringLiteral("Страница");
    if (tag == QLatin1String("TfrxNativeSQL") || tag == QLatin1String("TfrxFIBQuery"))
        return QStringLiteral("Запрос");
    return tag;
}

// The model works on the caller's report directly and does not copy it, so the report must outlive
// the model.
TReportDesignModel::TReportDesignModel(TfrxReport& report) : m_report(report) {}

// The pointers belong to the data page and become invalid when their query is deleted. Without a
// data page the list is empty.
std::vector<TfrxCustomQuery*> TReportDesignModel::Queries() const
{
    std::vector<TfrxCustomQuery*> list;
    if (TfrxDataPage* data = m_report.DataPage())
        for (const auto& c : data->Children())
            if (auto* q = dynamic_cast<TfrxCustomQuery*>(c.get()))
                list.push_back(q);
    return list;
}

// The design page grows past the paper when the bands need more room: the caption strips and gaps
// take space that the printed page does not have. Layout returns the strips from top to bottom, so
// the last one has the lowest edge. The width stays that of the paper.
QSizeF TReportDesignModel::PageSize(const TfrxReportPage& page) const
{
    double height = page.PaperHeight() * kPixelsPerMm;
    const std::vector<TBandStrip> strips = Layout(page);
    if (!strips.empty())
        height = std::max(height, strips.back().body.bottom() + page.BottomMargin() * kPixelsPerMm);
    return {page.PaperWidth() * kPixelsPerMm, height};
}

// A band's Top decides its order but not its place. Two bands with Top 0 and 100 and a Height of
// 20 are drawn directly below one another: the second caption starts kBandGap under the first
// body, not at 100. The result holds pointers into the page and is worked out afresh on each call,
// so there is nothing to refresh after an edit.
std::vector<TBandStrip> TReportDesignModel::Layout(const TfrxReportPage& page) const
{
    std::vector<TfrxBand*> bands;
    for (const auto& c : page.Children())
        if (auto* band = dynamic_cast<TfrxBand*>(c.get()))
            bands.push_back(band);
    // The sort is stable so that bands with an equal Top keep their order in the page and do not
    // swap places between calls.
    std::stable_sort(bands.begin(), bands.end(), [](TfrxBand* a, TfrxBand* b) { return a->Top() < b->Top(); });
    const double left = page.LeftMargin() * kPixelsPerMm;
    // Margins wider than the paper would give a negative width; at least one pixel remains.
    const double width = std::max(1.0, (page.PaperWidth() - page.LeftMargin() - page.RightMargin()) * kPixelsPerMm);
    double y = page.TopMargin() * kPixelsPerMm;
    std::vector<TBandStrip> strips;
    for (TfrxBand* band : bands) {
        TBandStrip strip;
        strip.band = band;
        strip.caption = QRectF(left, y, width, kCaptionHeight);
        // A negative height counts as 0, since otherwise the next strip would start above this
        // one's body.
        strip.body = QRectF(left, y + kCaptionHeight, width, std::max(0.0, band->Height()));
        y = strip.body.bottom() + kBandGap;
        strips.push_back(strip);
    }
    return strips;
}

// Turns the stored position, which is relative to the parent, into page coordinates. The rectangle
// is normalized because a line may have a negative size: in a body starting at x = 38, Left 50
// with Width -20 covers 68 to 88. A band yields its body without the caption. A component whose
// parent is neither the page nor one of its bands gives a null rectangle.
QRectF TReportDesignModel::ObjectRect(const TfrxReportPage& page, const TfrxComponent& object) const
{
    if (object.Parent() == &page) // on the page itself: its place within the margins
        return QRectF(page.LeftMargin() * kPixelsPerMm + object.Left(), page.TopMargin() * kPixelsPerMm + object.Top(),
                      object.Width(), object.Height())
            .normalized();
    for (const TBandStrip& s : Layout(page)) {
        if (s.band == &object)
            return s.body;
        if (object.Parent() == s.band)
            return QRectF(s.body.left() + object.Left(), s.body.top() + object.Top(), object.Width(), object.Height())
                .normalized();
    }
    return {};
}

// Children are tried from last to first, so of two overlapping objects the one added later wins.
// The result may be an object, a band or the page, and is null outside the page.
TfrxComponent* TReportDesignModel::HitTest(const TfrxReportPage& page, QPointF at) const
{
    // objects on the page itself lie over the bands
    const auto& own = page.Children();
    for (auto it = own.rbegin(); it != own.rend(); ++it)
        if (IsObject(**it) && ObjectRect(page, **it).adjusted(-2, -2, 2, 2).contains(at))
            return it->get();
    for (const TBandStrip& s : Layout(page)) {
        const auto& children = s.band->Children();
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            if (!IsObject(**it))
                continue;
            // Two pixels of slack on each side make thin objects reachable; a horizontal line with
            // height 0 could hardly be hit otherwise.
            const QRectF r = ObjectRect(page, **it).adjusted(-2, -2, 2, 2);
            if (r.contains(at))
                return it->get();
        }
        // The band is tested after its own objects, and the caption counts as part of it. An
        // object that hangs over the next band is therefore found before that band.
        if (s.caption.united(s.body).contains(at))
            return s.band;
    }
    // the page itself, where new objects then go
    if (QRectF(QPointF(0, 0), PageSize(page)).contains(at))
        return const_cast<TfrxReportPage*>(&page);
    return nullptr;
}

// Tells which part of the selected component lies under the point; components that are not
// selected have no grips, nor does a selection on another page.
TDesignGrip TReportDesignModel::GripAt(const TfrxReportPage& page, QPointF at) const
{
    if (!m_selected || PageOf(m_selected) != &page)
        return TDesignGrip::None;
    const QRectF r = ObjectRect(page, *m_selected);
    // ObjectRect gives a null rectangle for what has no place among the bands, such as the page
    // itself. Bands are let through.
    if (r.isNull() && r.width() == 0 && r.height() == 0 && !dynamic_cast<TfrxBand*>(m_selected))
        return TDesignGrip::None;
    // These two measure the distance to an edge's endless line, so a point far above the object
    // can still be nearRight. That is why the side grips are combined with inY or inX below.
    const bool nearRight = std::abs(at.x() - r.right()) <= kGripSize;
    const bool nearBottom = std::abs(at.y() - r.bottom()) <= kGripSize;
    const bool inX = at.x() >= r.left() - kGripSize && at.x() <= r.right() + kGripSize;
    const bool inY = at.y() >= r.top() - kGripSize && at.y() <= r.bottom() + kGripSize;
    // A band is resized in height alone and its order comes from Top, so it offers the bottom edge
    // and no Move.
    if (dynamic_cast<TfrxBand*>(m_selected))
        return nearBottom && inX ? TDesignGrip::Bottom : TDesignGrip::None;
    // The corner must be tested first: at that spot the conditions for the right and bottom grips
    // hold as well.
    if (nearRight && nearBottom)
        return TDesignGrip::Corner;
    if (nearRight && inY)
        return TDesignGrip::Right;
    if (nearBottom && inX)
        return TDesignGrip::Bottom;
    return r.adjusted(-2, -2, 2, 2).contains(at) ? TDesignGrip::Move : TDesignGrip::None;
}

// Starts with the component itself, so a page yields itself. The result is null for null, and for
// components outside a report page, such as queries.
TfrxReportPage* TReportDesignModel::PageOf(const TfrxComponent* component) const
{
    for (const TfrxComponent* c = component; c; c = c->Parent())
        if (auto* page = dynamic_cast<const TfrxReportPage*>(c))
            return const_cast<TfrxReportPage*>(page);
    return nullptr;
}

// Moves objects; bands, pages and queries are left alone. Positions are kept to two decimals, so
// 12.34 moved by 0.333 becomes 12.67. A drag made of many tiny steps thus rounds at each step.
void TReportDesignModel::MoveBy(TfrxComponent& component, double dx, double dy)
{
    if (!IsObject(component) || (dx == 0 && dy == 0))
        return;
    component.SetNumber(QStringLiteral("Left"), std::round((component.Left() + dx) * 100) / 100);
    component.SetNumber(QStringLiteral("Top"), std::round((component.Top() + dy) * 100) / 100);
    Changed();
}

// For a band dw is not used and the height stops at 0. For objects the sizes are rounded to two
// decimals like the positions in MoveBy.
void TReportDesignModel::ResizeBy(TfrxComponent& component, double dw, double dh)
{
    if (dw == 0 && dh == 0)
        return;
    if (dynamic_cast<TfrxBand*>(&component)) {
        component.SetNumber(QStringLiteral("Height"), std::max(0.0, std::round((component.Height() + dh) * 100) / 100));
        Changed();
        return;
    }
    if (!IsObject(component))
        return;
    // a line's width or height may be negative: it gives the direction
    const bool line = dynamic_cast<TfrxLineView*>(&component) != nullptr;
    // With Width 5 and dw = -10 a line becomes -5 wide, while another object stops at 1.
    auto size = [&](double v) { return line ? std::round(v * 100) / 100 : std::max(1.0, std::round(v * 100) / 100); };
    // A side that was not dragged is not written. Passing it through size() would raise a stored 0
    // to 1.
    if (dw != 0)
        component.SetNumber(QStringLiteral("Width"), size(component.Width() + dw));
    if (dh != 0)
        component.SetNumber(QStringLiteral("Height"), size(component.Height() + dh));
    Changed();
}

// Lists the known properties first, with defaults for absent attributes, then the stored
// attributes that are left. The names in covered keep an attribute from appearing twice, once
// inside a combined row and once raw.
std::vector<TDesignProperty> TReportDesignModel::Properties(const TfrxComponent& component) const
{
    std::vector<TDesignProperty> list;
    QStringList covered;
    for (const TKnown& k : KnownProperties(component)) {
        TDesignProperty p;
        p.name = QString::fromLatin1(k.name);
        p.kind = k.kind;
        p.choices = k.choices;
        switch (k.kind) {
        // One row stands for four attributes, so those are marked as covered. Font.Color has its
        // own row, and Font.Charset, which is not covered, appears among the raw ones.
        case TPropertyKind::Font:
            p.value = FontText(component);
            covered << QStringLiteral("Font.Name") << QStringLiteral("Font.Height") << QStringLiteral("Font.Size")
                    << QStringLiteral("Font.Style");
            break;
        case TPropertyKind::Color:
            // An absent colour shows the default, but a stored "none" shows as empty, so the two
            // can be told apart.
            p.value = component.HasAttr(p.name) ? ColorText(component, p.name) : QString::fromLatin1(k.def);
            break;
        case TPropertyKind::Lines:
            // A memo's text can be held under several attribute names. MemoText() reads it, and
            // the other names are hidden so that the text is edited in one place.
            if (auto* memo = dynamic_cast<const TfrxMemoView*>(&component); memo && p.name == QLatin1String("Text")) {
                p.value = Lf(memo->MemoText());
                covered << QStringLiteral("Memo.UTF8W") << QStringLiteral("Memo.UTF8") << QStringLiteral("Memo.Text");
            } else {
                p.value = Lf(component.Attr(p.name));
            }
            break;
        default:
            p.value = component.Attr(p.name, QString::fromLatin1(k.def));
            break;
        }
        covered << p.name;
        list.push_back(p);
    }
    for (const TfrxAttribute& a : component.Attributes()) {
        if (covered.contains(a.name))
            continue;
        TDesignProperty p;
        p.name = a.name;
        p.value = a.value;
        // Marks a raw attribute. SetProperty uses this to tell a stored value from a default that
        // is merely shown.
        p.known = false;
        list.push_back(p);
    }
    return list;
}

// Finds the kind through Properties, so the value is expected in the form the table shows. A name
// that is not listed yet is stored as plain text, which creates the attribute.
void TReportDesignModel::SetProperty(TfrxComponent& component, const QString& name, const QString& value)
{
    TDesignProperty current;
    bool found = false;
    for (const TDesignProperty& p : Properties(component))
        if (p.name == name) {
            current = p;
            found = true;
            break;
        }
    // An equal value is skipped if it is really stored. A known property that just shows its
    // default goes on and is written: setting Visible to True on a component without that
    // attribute stores True.
    if (found && current.value == value && (component.HasAttr(name) || !current.known))
        return;
    switch (found ? current.kind : TPropertyKind::Text) {
    case TPropertyKind::Font:
        // Returns without Changed() here, because SetFont reports the change itself, and then only
        // if the font differs.
        SetFont(component, ParseFont(value, FontOf(component)));
        return;
    case TPropertyKind::Color:
        // Empty text becomes an invalid QColor, the form ColorToText is given for "no colour".
        component.SetAttr(name, value.trimmed().isEmpty() ? ColorToText(QColor()) : ColorToText(QColor(value.trimmed())));
        break;
    case TPropertyKind::Lines:
        if (auto* memo = dynamic_cast<TfrxMemoView*>(&component); memo && name == QLatin1String("Text"))
            memo->SetMemoText(Crlf(value));
        else
            component.SetAttr(name, Crlf(value));
        break;
    default:
        component.SetAttr(name, value);
        break;
    }
    Changed();
}

// Writes the font as separate attributes. Colour and charset are not part of a QFont and stay as
// they are.
void TReportDesignModel::SetFont(TfrxComponent& component, const QFont& font)
{
    const QFont before = FontOf(component);
    component.SetAttr(QStringLiteral("Font.Name"), font.family());
    // pixelSize() is -1 for a font set in points, so the size is converted then: 10 points are
    // 13.33 px, stored as Font.Height -13, or as Font.Size 10 where the template uses that.
    const double px = font.pixelSize() > 0 ? font.pixelSize() : font.pointSizeF() * 96.0 / 72.0;
    // keep the unit the template uses for the size
    if (component.HasAttr(QStringLiteral("Font.Size")) && !component.HasAttr(QStringLiteral("Font.Height")))
        component.SetAttr(QStringLiteral("Font.Size"), QString::number(std::lround(px * 72.0 / 96.0)));
    else
        component.SetAttr(QStringLiteral("Font.Height"), QString::number(-std::lround(px)));
    // A sum of bits: bold 1, italic 2, underline 4, strikeout 8. Bold with underline is stored as
    // 5.
    component.SetAttr(QStringLiteral("Font.Style"),
                      QString::number((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0) | (font.underline() ? 4 : 0)
                                      | (font.strikeOut() ? 8 : 0)));
    // Compares the fonts as read back from the attributes, so rewriting the same font in another
    // spelling is not reported as a change.
    if (FontOf(component) != before)
        Changed();
}

// Takes the lowest free number from 1 up: with Memo1 and Memo3 in the report the result is Memo2.
// A component counts once it is in the report, so add it before asking for another name with the
// same base.
QString TReportDesignModel::FreeName(const QString& base) const
{
    for (int n = 1;; ++n) {
        const QString name = base + QString::number(n);
        if (!m_report.FindByName(name))
            return name;
    }
}

// Returns null when the tag does not make a band; the page is then unchanged.
TfrxBand* TReportDesignModel::AddBand(TfrxReportPage& page, const QString& tag)
{
    auto made = CreateComponent(tag);
    if (!dynamic_cast<TfrxBand*>(made.get()))
        return nullptr;
    // The new Top lies below the lowest band, and since Layout sorts by Top, the band appears
    // last. If the lowest one has Top 100 and Height 20, the new one gets 121.
    double top = 0;
    for (const TBandStrip& s : Layout(page))
        top = std::max(top, s.band->Top() + s.band->Height() + 1);
    // Cuts the "Tfrx" prefix, so TfrxMasterData gives MasterData1.
    made->SetAttr(QStringLiteral("Name"), FreeName(tag.mid(4)));
    made->SetNumber(QStringLiteral("Height"), 22.68);
    made->SetNumber(QStringLiteral("Left"), 0);
    made->SetNumber(QStringLiteral("Top"), std::round(top * 100) / 100);
    made->SetNumber(QStringLiteral("Width"),
                    std::round((page.PaperWidth() - page.LeftMargin() - page.RightMargin()) * kPixelsPerMm * 100) / 100);
    // The page takes ownership, and the returned pointer stays valid while the band is in the
    // tree. The cast is covered by the check above.
    auto* band = static_cast<TfrxBand*>(page.AddChild(std::move(made)));
    Changed();
    return band;
}

// The point is relative to the container: to the band's body, or to the corner inside the margins
// for a page. Both checks come before anything is created, so a refused call leaves the report as
// it was.
TfrxComponent* TReportDesignModel::AddObject(TfrxComponent& container, const QString& tag, QPointF at)
{
    if (!dynamic_cast<TfrxBand*>(&container) && !dynamic_cast<TfrxReportPage*>(&container))
        return nullptr;
    const bool known = std::any_of(DesignObjectKinds().begin(), DesignObjectKinds().end(),
                                   [&](const TDesignKind& k) { return k.tag == tag; });
    if (!known)
        return nullptr;
    auto made = CreateComponent(tag);
    // TfrxMemoView becomes Memo and then Memo1; TfrxSubreport has no View ending and becomes
    // Subreport1.
    QString base = tag.mid(4);
    if (base.endsWith(QLatin1String("View")))
        base.chop(4);
    made->SetAttr(QStringLiteral("Name"), FreeName(base));
    made->SetNumber(QStringLiteral("Left"), std::round(at.x() * 100) / 100);
    made->SetNumber(QStringLiteral("Top"), std::round(at.y() * 100) / 100);
    const bool line = tag == QLatin1String("TfrxLineView");
    made->SetNumber(QStringLiteral("Width"), tag.contains(QLatin1String("Memo")) ? 94.49 : 75.59);
    // A line starts with height 0, that is, horizontal.
    made->SetNumber(QStringLiteral("Height"), line ? 0 : (tag.contains(QLatin1String("Memo")) ? 18.9 : 37.8));
    // Matches the plain and the system memo alike if both are of this class. The height follows
    // the form SetFont writes, minus the pixel size, and shows as 10 points in the property table.
    if (auto* memo = dynamic_cast<TfrxMemoView*>(made.get())) {
        memo->SetAttr(QStringLiteral("Font.Charset"), QStringLiteral("1"));
        memo->SetAttr(QStringLiteral("Font.Color"), QStringLiteral("0"));
        memo->SetAttr(QStringLiteral("Font.Height"), QStringLiteral("-13"));
        memo->SetAttr(QStringLiteral("Font.Name"), QStringLiteral("Arial"));
        memo->SetAttr(QStringLiteral("Font.Style"), QStringLiteral("0"));
        memo->SetAttr(QStringLiteral("Text"), QString());
    } else if (tag == QLatin1String("TfrxShapeView")) {
        made->SetAttr(QStringLiteral("Shape"), QStringLiteral("skRectangle"));
    } else if (line) {
        made->SetAttr(QStringLiteral("Frame.Typ"), QStringLiteral("4"));
    } else if (tag == QLatin1String("TfrxBarCodeView")) {
        made->SetAttr(QStringLiteral("BarType"), QStringLiteral("bcCode128"));
        made->SetAttr(QStringLiteral("Text"), QStringLiteral("12345678"));
    } else if (tag == QLatin1String("TfrxCheckBoxView")) {
        made->SetAttr(QStringLiteral("Checked"), kTrue);
    } else if (tag == QLatin1String("TfrxGradientView")) {
        made->SetAttr(QStringLiteral("BeginColor"), QStringLiteral("16777215"));
        made->SetAttr(QStringLiteral("EndColor"), QStringLiteral("8421504"));
    }
    if (tag == QLatin1String("TfrxSubreport")) {
        // a sub-report prints a page of its own, made with it
        made->SetAttr(QStringLiteral("Page"), AddPage()->Name());
    }
    TfrxComponent* object = container.AddChild(std::move(made));
    Changed();
    return object;
}

// Creates the data page on demand, so a report without one can take its first query.
TfrxCustomQuery* TReportDesignModel::AddQuery()
{
    TfrxDataPage* data = m_report.DataPage();
    if (!data) {
        // the data page goes before the first report page, where templates keep it
        int index = 0;
        // Stops at the first report page. If there is none, index ends up as the number of
        // children and the data page goes last.
        const auto& children = m_report.Children();
        while (index < int(children.size()) && !dynamic_cast<TfrxReportPage*>(children[size_t(index)].get()))
            ++index;
        auto page = CreateComponent(QStringLiteral("TfrxDataPage"));
        page->SetAttr(QStringLiteral("Name"), FreeName(QStringLiteral("Data")));
        page->SetAttr(QStringLiteral("Height"), QStringLiteral("1000"));
        page->SetAttr(QStringLiteral("Width"), QStringLiteral("1000"));
        data = static_cast<TfrxDataPage*>(m_report.InsertChild(index, std::move(page)));
    }
    auto made = CreateComponent(QStringLiteral("TfrxNativeSQL"));
    // Name and UserName start out equal. The data tree and the inserted fields use UserName, as in
    // [qQuery1."ID"].
    const QString name = FreeName(QStringLiteral("qQuery"));
    made->SetAttr(QStringLiteral("Name"), name);
    made->SetAttr(QStringLiteral("UserName"), name);
    made->SetAttr(QStringLiteral("CloseDataSource"), kTrue);
    made->SetAttr(QStringLiteral("SQL.Text"), QString());
    auto* query = static_cast<TfrxCustomQuery*>(data->AddChild(std::move(made)));
    Changed();
    return query;
}

// Appends an upright page with margins of 10 mm. It is also called by AddObject, which needs the
// name of the new page for its sub-report.
TfrxReportPage* TReportDesignModel::AddPage()
{
    auto made = CreateComponent(QStringLiteral("TfrxReportPage"));
    made->SetAttr(QStringLiteral("Name"), FreeName(QStringLiteral("Page")));
    made->SetAttr(QStringLiteral("PaperWidth"), QStringLiteral("210"));
    made->SetAttr(QStringLiteral("PaperHeight"), QStringLiteral("297"));
    made->SetAttr(QStringLiteral("PaperSize"), QStringLiteral("9"));
    for (const char* margin : {"LeftMargin", "RightMargin", "TopMargin", "BottomMargin"})
        made->SetAttr(QString::fromLatin1(margin), QStringLiteral("10"));
    auto* page = static_cast<TfrxReportPage*>(m_report.AddChild(std::move(made)));
    Changed();
    return page;
}

// Deletes bands, queries, objects lying on a band or page, and report pages as long as another one
// remains. For the rest it returns false and changes nothing. After a return of true the reference
// passed in is dead.
bool TReportDesignModel::Delete(TfrxComponent& component)
{
    TfrxComponent* parent = component.Parent();
    const bool page = dynamic_cast<TfrxReportPage*>(&component) != nullptr;
    const bool allowed = dynamic_cast<TfrxBand*>(&component) || dynamic_cast<TfrxCustomQuery*>(&component)
                         || (IsObject(component) && (dynamic_cast<TfrxBand*>(parent) || dynamic_cast<TfrxReportPage*>(parent)))
                         || (page && Pages().size() > 1);
    if (!parent || !allowed)
        return false;
    // Walks up from the selection, so deleting a band or page also clears a selection on something
    // inside it.
    for (const TfrxComponent* c = m_selected; c; c = c->Parent())
        if (c == &component) {
            m_selected = nullptr;
            break;
        }
    // the pages the deleted sub-reports printed go with them
    QStringList subPages;
    // The names are collected before the component is taken out, since its sub-reports are
    // destroyed with it. ForEach also reaches the sub-reports inside a deleted band or page.
    component.ForEach([&](TfrxComponent& c) {
        if (auto* sub = dynamic_cast<TfrxSubreport*>(&c); sub && !sub->PageName().isEmpty())
            subPages << sub->PageName();
    });
    // TakeChild hands over ownership; the result is not kept, so the component is destroyed here.
    parent->TakeChild(&component);
    for (const QString& name : subPages)
        if (auto* subPage = dynamic_cast<TfrxReportPage*>(m_report.FindByName(name));
            subPage && subPage->Parent() == &m_report && Pages().size() > 1)
            m_report.TakeChild(subPage);
    Changed();
    return true;
}

TReportDesignModel::TPageSetup TReportDesignModel::PageSetup(const TfrxReportPage& page) const
{
    TPageSetup s;
    s.paperWidth = page.PaperWidth();
    s.paperHeight = page.PaperHeight();
    s.landscape = page.Landscape();
    s.left = page.LeftMargin();
    s.top = page.TopMargin();
    s.right = page.RightMargin();
    s.bottom = page.BottomMargin();
    s.columns = page.Columns();
    return s;
}

// An unchanged set-up, as PageSetup reads it, writes nothing and does not mark the report.
void TReportDesignModel::SetPageSetup(TfrxReportPage& page, const TPageSetup& setup)
{
    const TPageSetup before = PageSetup(page);
    if (before.paperWidth == setup.paperWidth && before.paperHeight == setup.paperHeight
        && before.landscape == setup.landscape && before.left == setup.left && before.top == setup.top
        && before.right == setup.right && before.bottom == setup.bottom && before.columns == setup.columns)
        return;
    // the template stores the paper upright and turns it by its orientation
    page.SetNumber(QStringLiteral("PaperWidth"), std::min(setup.paperWidth, setup.paperHeight));
    page.SetNumber(QStringLiteral("PaperHeight"), std::max(setup.paperWidth, setup.paperHeight));
    page.SetAttr(QStringLiteral("Orientation"), setup.landscape ? QStringLiteral("poLandscape") : QStringLiteral("poPortrait"));
    page.SetNumber(QStringLiteral("LeftMargin"), setup.left);
    page.SetNumber(QStringLiteral("TopMargin"), setup.top);
    page.SetNumber(QStringLiteral("RightMargin"), setup.right);
    page.SetNumber(QStringLiteral("BottomMargin"), setup.bottom);
    // A page with one column does not gain the attribute, but an existing one is updated, so going
    // back from 2 columns to 1 is stored.
    if (setup.columns > 1 || page.HasAttr(QStringLiteral("Columns")))
        page.SetNumber(QStringLiteral("Columns"), setup.columns);
    Changed();
}

QString TReportDesignModel::DescriptionText() const
{
    return Lf(m_report.Attr(QStringLiteral("ReportOptions.Description.Text")));
}

// Expects the text with LF, as DescriptionText() returns it, so closing the editor without an edit
// leaves the report unmarked.
void TReportDesignModel::SetDescriptionText(const QString& text)
{
    if (text == DescriptionText())
        return;
    m_report.SetAttr(QStringLiteral("ReportOptions.Description.Text"), Crlf(text));
    Changed();
}

QString TReportDesignModel::ScriptText() const
{
    return Lf(m_report.ScriptText());
}

// Works like SetDescriptionText, but goes through the report's own script accessors.
void TReportDesignModel::SetScriptText(const QString& text)
{
    if (text == ScriptText())
        return;
    m_report.SetScriptText(Crlf(text));
    Changed();
}

// Takes the values as the query dialog returns them, with LF in the SQL. The parameter list
// replaces the old one completely, in the given order.
void TReportDesignModel::SetQuery(TfrxCustomQuery& query, const QString& name, const QString& sql,
                                  const std::vector<std::pair<QString, QString>>& parameters)
{
    if (query.Name() == name && Lf(query.SQLText()) == sql && query.Parameters() == parameters)
        return;
    // UserName is overwritten only on a rename, so a query whose UserName differs from its Name
    // keeps it while just the SQL is edited.
    if (query.Name() != name) {
        query.SetAttr(QStringLiteral("Name"), name);
        query.SetAttr(QStringLiteral("UserName"), name);
    }
    query.SetSQLText(Crlf(sql));
    TfrxComponent* list = query.ChildByTag(QStringLiteral("Parameters"));
    if (!list)
        list = query.AddChild(CreateComponent(QStringLiteral("Parameters")));
    // items of parameters that stay keep their other attributes (the data type)
    std::vector<std::unique_ptr<TfrxComponent>> kept;
    // Empties the list into kept, which now owns the items. Items that are not claimed below are
    // destroyed with it, and that is how removed parameters disappear.
    while (!list->Children().empty())
        kept.push_back(list->TakeChild(list->Children().front().get()));
    for (const auto& [param, expression] : parameters) {
        std::unique_ptr<TfrxComponent> item;
        // A claimed item leaves a null pointer behind, hence the test of k. If the same name comes
        // twice, the second one gets a new item.
        for (auto& k : kept)
            if (k && k->Attr(QStringLiteral("Name")) == param) {
                item = std::move(k);
                break;
            }
        if (!item) {
            item = CreateComponent(QStringLiteral("item"));
            item->SetAttr(QStringLiteral("Name"), param);
        }
        // The parameter is defined by its expression from now on, so an old fixed value must not
        // stay beside it.
        item->RemoveAttr(QStringLiteral("Value"));
        item->SetAttr(QStringLiteral("Expression"), expression);
        list->AddChild(std::move(item));
    }
    // No empty Parameters element is left in the query, whether it was there before or was just
    // created.
    if (list->Children().empty())
        query.TakeChild(list);
    Changed();
}

// The modified flag is cleared on success alone; after a failed save the changes still count as
// unsaved.
bool TReportDesignModel::Save(const QString& path, QString* error)
{
    if (!m_report.SaveToFile(path, error))
        return false;
    m_modified = false;
    return true;
}

// For qData and ID this gives [qData."ID"]. Both arguments go into a single arg() call, so a "%2"
// inside the data set's name is not replaced by the field.
QString FieldInsertText(const QString& dataSet, const QString& field)
{
    return QStringLiteral("[%1.\"%2\"]").arg(dataSet, field);
}

// Returns two top nodes, data and functions. Group nodes have an empty insert text, which the memo
// editor ignores. Without a connection the queries are still listed, but have no fields.
std::vector<TDesignDataNode> DesignDataTree(const TfrxReport& report, const TfrxDataSetList& dataSets,
                                            TNativeConnection* connection)
{
    TDesignDataNode data{QStringLiteral("Данные"), QString(), {}};
    auto addDataSet = [&](const QString& name, const QStringList& fields) {
        TDesignDataNode node{name, QString(), {}};
        for (const QString& f : fields)
            node.children.push_back({f, FieldInsertText(name, f), {}});
        data.children.push_back(std::move(node));
    };
    for (TfrxDataSet* ds : dataSets.Items())
        addDataSet(ds->UserName(), ds->FieldNames());
    if (TfrxDataPage* page = report.DataPage())
        for (const auto& c : page->Children()) {
            auto* query = dynamic_cast<TfrxCustomQuery*>(c.get());
            if (!query)
                continue;
            QStringList fields;
            // only a select is run for its fields: a query meant for ExecSQL changes data
            static const QRegularExpression select(QStringLiteral("^\\s*select\\b"),
                                                   QRegularExpression::CaseInsensitiveOption);
            // Opening the query really runs it in the database. The pattern looks at the first
            // word alone: "SELECT ..." passes in either case, while a text beginning with "with"
            // or a comment does not and is listed without fields.
            if (connection && select.match(query->SQLText()).hasMatch()) {
                try {
                    TfrxQueryDataSet ds(*query, connection, {});
                    ds.Open();
                    fields = ds.FieldNames();
                } catch (const std::exception&) {
                    // a query that does not run yet is listed without its fields
                }
            }
            // Reached after a failed or skipped run as well, so the query stays visible in the
            // tree under its UserName.
            addDataSet(query->UserName(), fields);
        }
    TDesignDataNode functions{QStringLiteral("Функции"), QString(), {}};
    TDesignDataNode category{QString::fromUtf8(kReportFunctionCategory), QString(), {}};
    // Picks the name out of a declaration: "function Foo(X: Integer): String" gives Foo, inserted
    // as [Foo()]. The whole declaration serves as the caption, so the arguments to fill in can be
    // read there.
    static const QRegularExpression nameOf(QStringLiteral("^\\s*(?:function|procedure)\\s+(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    for (const TReportFunctionDeclaration& d : ReportFunctionDeclarations()) {
        const QString declaration = QString::fromUtf8(d.declaration);
        const QString name = nameOf.match(declaration).captured(1);
        category.children.push_back({declaration, QStringLiteral("[%1()]").arg(name), {}});
    }
    functions.children.push_back(std::move(category));
    return {std::move(data), std::move(functions)};
}

} // namespace kv::report
