/*
 * Keeps a report template as a tree of components, each a tag, attributes held as text and owned
 * children, and moves it between XML and memory. Loading builds the tree element by element;
 * CreateComponent picks the class by tag, and later casts to report and page types rely on that
 * choice. The typed getters parse the attribute text at each call and fall back to a default, so
 * text they cannot read is still saved unchanged. Older templates keep dataset and variable lists
 * in a binary hex property, decoded only when the XML has no element for them.
 */
#include "reports/frxcomponents.h"

#include "reports/frxnativesql.h"

#include <algorithm>
#include <QFile>
#include <QtEndian>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStringDecoder>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

#include <iconv.h>

namespace kv::report {

TfrxComponent::TfrxComponent(const QString& tag) : m_tag(tag) {}
TfrxComponent::~TfrxComponent() = default;

bool TfrxComponent::HasAttr(const QString& name) const
{
    for (const auto& a : m_attrs)
        if (a.name == name)
            return true;
    return false;
}

QString TfrxComponent::Attr(const QString& name, const QString& def) const
{
    for (const auto& a : m_attrs)
        if (a.name == name)
            return a.value;
    return def;
}

double TfrxComponent::Number(const QString& name, double def) const
{
    const QString text = Attr(name);
    if (text.isEmpty())
        return def;
    bool ok = false;
    const double v = QString(text).replace(QLatin1Char(','), QLatin1Char('.')).toDouble(&ok);
    return ok && std::isfinite(v) ? v : def;
}

// Goes through Number and drops the decimals, 12.9 giving 12 and -12.9 giving -12. The bound of
// 2.0e9 lies inside the range of int, so the cast cannot overflow.
int TfrxComponent::Integer(const QString& name, int def) const
{
    const double v = Number(name, def);
    return std::fabs(v) < 2.0e9 ? int(v) : def;
}

// Empty or absent text gives the default, but other text that is neither "True" nor "1" is false
// even where the default is true.
bool TfrxComponent::Flag(const QString& name, bool def) const
{
    const QString text = Attr(name);
    if (text.isEmpty())
        return def;
    return text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1");
}

void TfrxComponent::SetAttr(const QString& name, const QString& value)
{
    for (auto& a : m_attrs)
        if (a.name == name) {
            a.value = value;
            return;
        }
    m_attrs.push_back({name, value});
}

// Ten significant digits hide the noise of binary fractions: 0.1 + 0.2 is stored as 0.3.
// QString::number writes a point whatever the locale, and Number reads it back, exponent included.
void TfrxComponent::SetNumber(const QString& name, double value)
{
    SetAttr(name, QString::number(value, 'g', 10));
}

void TfrxComponent::RemoveAttr(const QString& name)
{
    std::erase_if(m_attrs, [&](const TfrxAttribute& a) { return a.name == name; });
}

// Takes ownership and sets the back link that FontOwner climbs. The returned pointer stays valid
// when the list grows, since the vector moves only the owning pointers.
TfrxComponent* TfrxComponent::AddChild(std::unique_ptr<TfrxComponent> child)
{
    child->m_parent = this;
    m_children.push_back(std::move(child));
    return m_children.back().get();
}

TfrxComponent* TfrxComponent::InsertChild(int index, std::unique_ptr<TfrxComponent> child)
{
    child->m_parent = this;
    const auto at = m_children.begin() + std::clamp<qsizetype>(index, 0, qsizetype(m_children.size()));
    return m_children.insert(at, std::move(child))->get();
}

std::unique_ptr<TfrxComponent> TfrxComponent::TakeChild(const TfrxComponent* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it)
        if (it->get() == child) {
            std::unique_ptr<TfrxComponent> taken = std::move(*it);
            m_children.erase(it);
            taken->m_parent = nullptr;
            return taken;
        }
    return nullptr;
}

TfrxComponent* TfrxComponent::ChildByTag(const QString& tag) const
{
    for (const auto& c : m_children)
        if (c->Tag() == tag)
            return c.get();
    return nullptr;
}

// Searches depth first, this component before its children, so with duplicate names the one
// earliest in document order wins. The empty name is refused because a component without a name
// would match it.
TfrxComponent* TfrxComponent::FindByName(const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    if (Name().compare(name, Qt::CaseInsensitive) == 0)
        return this;
    for (const auto& c : m_children)
        if (TfrxComponent* found = c->FindByName(name))
            return found;
    return nullptr;
}

// Visits a parent before its children. The callback may change the children of the component it is
// given, but not the child list of one further up, which is being iterated at that moment.
void TfrxComponent::ForEach(const std::function<void(TfrxComponent&)>& visit)
{
    visit(*this);
    for (const auto& c : m_children)
        c->ForEach(visit);
}

// Goes through CreateComponent so that the copy gets the class its tag stands for, and copies the
// whole subtree.
std::unique_ptr<TfrxComponent> TfrxComponent::Clone() const
{
    auto copy = CreateComponent(m_tag);
    copy->m_attrs = m_attrs;
    copy->m_text = m_text;
    for (const auto& c : m_children)
        copy->AddChild(c->Clone());
    return copy;
}

// Takes over attributes, text and cloned children but keeps its own tag and its place under its
// parent. Self-assignment leaves early, since clearing the children would empty the source as
// well.
void TfrxComponent::Assign(const TfrxComponent& other)
{
    if (&other == this)
        return;
    m_attrs = other.m_attrs;
    m_text = other.m_text;
    m_children.clear();
    for (const auto& c : other.m_children)
        AddChild(c->Clone());
}

// Chooses the class by exact tag. An unknown tag becomes a plain TfrxComponent with its attributes
// and children, so such elements survive loading and saving. The static_casts in LoadFromData,
// Pages and DataPage rest on the entries of this table.
std::unique_ptr<TfrxComponent> CreateComponent(const QString& tag)
{
    using Maker = std::unique_ptr<TfrxComponent> (*)();
    static const std::vector<std::pair<const char*, Maker>> kMakers = {
        {"TfrxReport", [] { return std::unique_ptr<TfrxComponent>(new TfrxReport); }},
        {"TfrxDataPage", [] { return std::unique_ptr<TfrxComponent>(new TfrxDataPage); }},
        {"TfrxReportPage", [] { return std::unique_ptr<TfrxComponent>(new TfrxReportPage); }},
        {"TfrxReportTitle", [] { return std::unique_ptr<TfrxComponent>(new TfrxReportTitle); }},
        {"TfrxReportSummary", [] { return std::unique_ptr<TfrxComponent>(new TfrxReportSummary); }},
        {"TfrxPageHeader", [] { return std::unique_ptr<TfrxComponent>(new TfrxPageHeader); }},
        {"TfrxPageFooter", [] { return std::unique_ptr<TfrxComponent>(new TfrxPageFooter); }},
        {"TfrxHeader", [] { return std::unique_ptr<TfrxComponent>(new TfrxHeader); }},
        {"TfrxFooter", [] { return std::unique_ptr<TfrxComponent>(new TfrxFooter); }},
        {"TfrxMasterData", [] { return std::unique_ptr<TfrxComponent>(new TfrxMasterData); }},
        {"TfrxDetailData", [] { return std::unique_ptr<TfrxComponent>(new TfrxDetailData); }},
        {"TfrxGroupHeader", [] { return std::unique_ptr<TfrxComponent>(new TfrxGroupHeader); }},
        {"TfrxGroupFooter", [] { return std::unique_ptr<TfrxComponent>(new TfrxGroupFooter); }},
        {"TfrxChild", [] { return std::unique_ptr<TfrxComponent>(new TfrxChild); }},
        {"TfrxSubdetailData", [] { return std::unique_ptr<TfrxComponent>(new TfrxSubdetailData); }},
        {"TfrxDataBand4", [] { return std::unique_ptr<TfrxComponent>(new TfrxDataBand4); }},
        {"TfrxDataBand5", [] { return std::unique_ptr<TfrxComponent>(new TfrxDataBand5); }},
        {"TfrxDataBand6", [] { return std::unique_ptr<TfrxComponent>(new TfrxDataBand6); }},
        {"TfrxColumnHeader", [] { return std::unique_ptr<TfrxComponent>(new TfrxColumnHeader); }},
        {"TfrxColumnFooter", [] { return std::unique_ptr<TfrxComponent>(new TfrxColumnFooter); }},
        {"TfrxMemoView", [] { return std::unique_ptr<TfrxComponent>(new TfrxMemoView); }},
        {"TfrxSysMemoView", [] { return std::unique_ptr<TfrxComponent>(new TfrxMemoView(QStringLiteral("TfrxSysMemoView"))); }},
        // a table's cell is a memo placed by its row and column
        {"TfrxTableCell", [] { return std::unique_ptr<TfrxComponent>(new TfrxMemoView(QStringLiteral("TfrxTableCell"))); }},
        {"TfrxPictureView", [] { return std::unique_ptr<TfrxComponent>(new TfrxPictureView); }},
        {"TfrxShapeView", [] { return std::unique_ptr<TfrxComponent>(new TfrxShapeView); }},
        {"TfrxLineView", [] { return std::unique_ptr<TfrxComponent>(new TfrxLineView); }},
        {"TfrxSubreport", [] { return std::unique_ptr<TfrxComponent>(new TfrxSubreport); }},
        {"TfrxLazNativeSQLConnection", [] { return std::unique_ptr<TfrxComponent>(new TfrxLazNativeSQLConnection); }},
        {"TfrxNativeSQL", [] { return std::unique_ptr<TfrxComponent>(new TfrxNativeSQL); }},
        {"TfrxFIBQuery", [] { return std::unique_ptr<TfrxComponent>(new TfrxFIBQuery); }},
    };
    for (const auto& [name, make] : kMakers)
        if (tag == QLatin1String(name))
            return make();
    return std::make_unique<TfrxComponent>(tag);
}

// Colours and fonts ---------------------------------------------------------------------

bool ColorIsNone(const QString& text)
{
    const QString t = text.trimmed();
    return t.isEmpty() || t == QLatin1String("536870911") || t.compare(QLatin1String("clNone"), Qt::CaseInsensitive) == 0;
}

// Looks for a plain colour name, then a system colour name, then a number, decimal or hex after $.
// Numbers keep red in the lowest byte, so 255 and $0000FF are both red, as is the 0x0000FF of
// clRed.
QColor ColorFromText(const QString& text, const QColor& def)
{
    if (ColorIsNone(text))
        return def;
    static const std::vector<std::pair<const char*, quint32>> kNamed = {
        {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
        {"clNavy", 0x800000},  {"clPurple", 0x800080}, {"clTeal", 0x808000},  {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},   {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},  {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
        {"clMoneyGreen", 0xC0DCC0}, {"clSkyBlue", 0xF0CAA6}, {"clCream", 0xF0FBFF}, {"clMedGray", 0xA4A0A0},
    };
    // The desktop's system colours (clBtnFace = -16777201 = $FF00000F): templates made on
    // another desktop print them in the common default scheme, as RGB by colour index.
    static const quint32 kSystem[] = {0xC8C8C8, 0x000000, 0x99B4D1, 0xBFCDDB, 0xF0F0F0, 0xFFFFFF, 0x646464, 0x000000,
                                      0x000000, 0x000000, 0xB4B4B4, 0xF4F7FC, 0xABABAB, 0x3399FF, 0xFFFFFF, 0xF0F0F0,
                                      0xA0A0A0, 0x6D6D6D, 0x000000, 0x434E54, 0xFFFFFF, 0x696969, 0xE3E3E3, 0x000000,
                                      0xFFFFE1, 0xB5B5B5, 0x0066CC, 0xB9D1EA, 0xD7E4F2, 0x3399FF, 0xF0F0F0};
    // The position in this list is the index into kSystem, so both must keep the same length and
    // order. The empty name holds the place of an index without a name and is skipped in the
    // search.
    static const char* const kSystemNames[] = {
        "clScrollBar", "clBackground", "clActiveCaption", "clInactiveCaption", "clMenu", "clWindow", "clWindowFrame",
        "clMenuText", "clWindowText", "clCaptionText", "clActiveBorder", "clInactiveBorder", "clAppWorkSpace",
        "clHighlight", "clHighlightText", "clBtnFace", "clBtnShadow", "clGrayText", "clBtnText", "clInactiveCaptionText",
        "clBtnHighlight", "cl3DDkShadow", "cl3DLight", "clInfoText", "clInfoBk", "", "clHotLight",
        "clGradientActiveCaption", "clGradientInactiveCaption", "clMenuHighlight", "clMenuBar"};
    // Unlike the named colours, these entries have red in the highest byte, hence the other order
    // of shifts.
    auto system = [](qint64 index) {
        const quint32 rgb = kSystem[index];
        return QColor(int(rgb >> 16), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
    };
    const QString t = text.trimmed();
    quint32 bgr = 0;
    bool found = false;
    for (const auto& [name, value] : kNamed)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            bgr = value;
            found = true;
        }
    for (size_t i = 0; !found && i < std::size(kSystemNames); ++i)
        if (*kSystemNames[i] && t.compare(QLatin1String(kSystemNames[i]), Qt::CaseInsensitive) == 0)
            return system(qint64(i));
    if (!found) {
        bool ok = false;
        const qint64 v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok);
        // Brings both signs to one index: -16777201 plus 0x100000000 is 0xFF00000F, and less
        // 0xFF000000 that is 15, the place of clBtnFace. The form $FF00000F is already positive
        // and gives the same 15. Failed parsing leaves v at 0, whose index is negative.
        const qint64 index = (v < 0 ? v + 0x100000000ll : v) - 0xFF000000ll;
        if (ok && index >= 0 && index < qint64(std::size(kSystem)))
            return system(index);
        if (!ok || v < 0)
            return def;
        bgr = quint32(v) & 0xFFFFFF;
    }
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

// The reverse of the numeric form: pure green is 0x00FF00, written as 65280. Alpha is not stored,
// and an invalid colour is written as the number ColorIsNone knows.
QString ColorToText(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("536870911");
    return QString::number(color.red() | (color.green() << 8) | (color.blue() << 16));
}

// Height wins over Size when both are given. Height is a pixel count whose sign is ignored; Size
// is in points and is converted at 96 dpi, so 10 points are 13.33 and round to 13 pixels. With
// neither, 13 pixels are used.
QFont FontOf(const TfrxComponent& c, const QString& prefix)
{
    QFont font(c.Attr(prefix + QStringLiteral("Name"), QStringLiteral("Arial")));
    double px = 13;
    if (c.HasAttr(prefix + QStringLiteral("Height")))
        px = std::fabs(c.Number(prefix + QStringLiteral("Height"), -13));
    else if (c.HasAttr(prefix + QStringLiteral("Size")))
        px = c.Number(prefix + QStringLiteral("Size"), 10) * 96.0 / 72.0;
    font.setPixelSize(std::clamp(int(std::lround(px)), 1, 2000));
    // The style is a set of bits: 1 bold, 2 italic, 4 underline, 8 strikeout, so 5 is bold and
    // underlined.
    const int style = c.Integer(prefix + QStringLiteral("Style"), 0);
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
    return font;
}

// Gives the component whose font attributes hold for c: c itself unless ParentFont is set or it
// has none, else the nearest ancestor with some. The climb stops short of the report, and with
// nothing found it falls back to c.
const TfrxComponent& FontOwner(const TfrxComponent& c)
{
    auto hasFont = [](const TfrxComponent& e) {
        for (const TfrxAttribute& a : e.Attributes())
            if (a.name.startsWith(QLatin1String("Font.")))
                return true;
        return false;
    };
    if (!c.Flag(QStringLiteral("ParentFont")) && hasFont(c))
        return c;
    for (const TfrxComponent* p = c.Parent(); p && p->Tag() != QLatin1String("TfrxReport"); p = p->Parent())
        if (hasFont(*p))
            return *p;
    return c;
}

QString TfrxView::DataSetName() const
{
    const QString name = Attr(QStringLiteral("DataSetName"));
    return name.isEmpty() ? Attr(QStringLiteral("DataSet")) : name;
}

int TfrxBand::DataLevel() const
{
    switch (m_kind) {
    case TfrxBandKind::MasterData:
        return 1;
    case TfrxBandKind::DetailData:
        return 2;
    case TfrxBandKind::SubdetailData:
        return 3;
    case TfrxBandKind::DataBand4:
        return 4;
    case TfrxBandKind::DataBand5:
        return 5;
    case TfrxBandKind::DataBand6:
        return 6;
    default:
        return 0;
    }
}

QString TfrxBand::DataSetName() const
{
    const QString name = Attr(QStringLiteral("DataSetName"));
    return name.isEmpty() ? Attr(QStringLiteral("DataSet")) : name;
}

// Memo text -----------------------------------------------------------------------------

namespace {
// In order of preference: the first attribute present is the memo's text, even if it is empty, for
// reading and writing alike.
const char* const kMemoAttrs[] = {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"};

QByteArray HexToBytes(const QString& hex)
{
    QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return bytes;
}

// A stored graphic begins with its class name after a length byte ("TPngImage", "TJPEGImage",
// or only a short kind such as "PNG" in some writers); a type byte, a size word or both may
// follow the name. The picture is where its signature stands.
QByteArray StripGraphicPrefix(const QByteArray& data)
{
    if (data.size() > 2) {
        const int len = quint8(data[0]);
        // The first byte counts as the length of a name only within 3..63 and with that many
        // letters, digits or underscores behind it. A raw JPEG starts with 0xFF and a raw PNG with
        // 0x89, both above 63, so such data is returned as it came.
        bool name = len >= 3 && len < 64 && data.size() > 1 + len;
        for (int i = 1; name && i <= len; ++i) {
            const char ch = data[i];
            name = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
        }
        if (name) {
            // For "TPngImage" the length byte is 9, so the remainder starts at offset 10 and the
            // signature is looked for from there.
            const QByteArray rest = data.mid(1 + len);
            static const QByteArray kMagics[] = {QByteArray("\xFF\xD8\xFF", 3), QByteArray("\x89PNG\r\n"), QByteArray("GIF8"),
                                                 QByteArray("\xD7\xCD\xC6\x9A", 4), QByteArray("<svg"), QByteArray("<?xml")};
            for (int skip = 0; skip <= 16 && skip < rest.size(); ++skip) {
                const QByteArrayView at = QByteArrayView(rest).sliced(skip);
                for (const QByteArray& m : kMagics)
                    if (at.startsWith(m))
                        return rest.mid(skip);
                // a bitmap file: "BM" and its own size; an enhanced metafile: its header record
                // with the " EMF" signature at offset 40
                if (at.size() > 14 && at.startsWith("BM")) {
                    // Two letters are weak evidence, so BM counts only when the file size behind
                    // it fits the bytes at hand, or when it stands right after the name or four
                    // bytes later, where a size word would end.
                    const quint32 size = qFromLittleEndian<quint32>(at.data() + 2);
                    if ((size > 14 && size <= quint32(at.size())) || skip == 0 || skip == 4)
                        return rest.mid(skip);
                }
                if (at.size() > 44 && qFromLittleEndian<quint32>(at.data()) == 1 && at.sliced(40, 4) == " EMF")
                    return rest.mid(skip);
            }
            // No known signature was found: after a name with a leading T the next four bytes are
            // taken for a size word and dropped, while with other names the data goes back whole,
            // prefix included.
            if (data[1] == 'T')
                return rest.size() > 4 ? rest.mid(4) : rest;
        }
    }
    return data;
}
} // namespace

QString TfrxMemoView::MemoText() const
{
    for (const char* a : kMemoAttrs)
        if (HasAttr(QLatin1String(a)))
            return Attr(QLatin1String(a));
    return {};
}

// Writes into the attribute MemoText reads. Adding Text beside an existing Memo.UTF8W would leave
// the old text in the file next to the new one.
void TfrxMemoView::SetMemoText(const QString& text)
{
    for (const char* a : kMemoAttrs)
        if (HasAttr(QLatin1String(a))) {
            SetAttr(QLatin1String(a), text);
            return;
        }
    SetAttr(QStringLiteral("Text"), text);
}

bool IsMetafile(const QByteArray& data)
{
    return data.startsWith(QByteArrayView("\xD7\xCD\xC6\x9A", 4))
           || (data.size() > 44 && qFromLittleEndian<quint32>(data.constData()) == 1 && data.mid(40, 4) == " EMF");
}

QByteArray TfrxPictureView::EmbeddedData() const
{
    const QString hex = Attr(QStringLiteral("Picture.PropData"));
    return hex.isEmpty() ? QByteArray() : StripGraphicPrefix(HexToBytes(hex));
}

QByteArray TfrxReportPage::BackPictureData() const
{
    const QString hex = Attr(QStringLiteral("BackPicture.PropData"));
    return hex.isEmpty() ? QByteArray() : StripGraphicPrefix(HexToBytes(hex));
}

// The defaults are A4 in millimetres, and a damaged size is held within 10..5000. Landscape takes
// the longer side as the width whichever way the two are stored: 210 x 297 and 297 x 210 both give
// 297.
double TfrxReportPage::PaperWidth() const
{
    const double w = std::clamp(Number(QStringLiteral("PaperWidth"), 210), 10.0, 5000.0);
    const double h = std::clamp(Number(QStringLiteral("PaperHeight"), 297), 10.0, 5000.0);
    return Landscape() ? std::max(w, h) : w;
}

// Has to keep the same defaults and bounds as PaperWidth, so that the two sides of a landscape
// page are the same pair, here with the shorter one taken.
double TfrxReportPage::PaperHeight() const
{
    const double w = std::clamp(Number(QStringLiteral("PaperWidth"), 210), 10.0, 5000.0);
    const double h = std::clamp(Number(QStringLiteral("PaperHeight"), 297), 10.0, 5000.0);
    return Landscape() ? std::min(w, h) : h;
}

// Report --------------------------------------------------------------------------------

namespace {

// Expects the reader on a start element and leaves it on the matching end element; each nested
// call uses up its own end, so the one seen here belongs to this element. After an error it
// returns what it has, so callers must check hasError.
std::unique_ptr<TfrxComponent> ReadElement(QXmlStreamReader& xml, int depth)
{
    auto element = CreateComponent(xml.name().toString());
    for (const QXmlStreamAttribute& a : xml.attributes())
        element->SetAttr(a.qualifiedName().toString(), a.value().toString());
    QString text;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The recursion uses the call stack, so nesting is bounded. The raised error also ends
            // the loops of the outer calls through atEnd.
            if (depth > 200) {
                xml.raiseError(QStringLiteral("слишком глубокая вложенность"));
                break;
            }
            element->AddChild(ReadElement(xml, depth + 1));
        } else if (token == QXmlStreamReader::Characters && !xml.isWhitespace()) {
            // Pieces of text around child elements are joined into one, which WriteElement puts
            // before the children. White space alone is dropped, or the indentation of a saved
            // file would come back as text.
            text += xml.text();
        } else if (token == QXmlStreamReader::EndElement) {
            break;
        }
    }
    element->SetText(text);
    return element;
}

void WriteElement(QXmlStreamWriter& xml, const TfrxComponent& c)
{
    xml.writeStartElement(c.Tag());
    for (const auto& a : c.Attributes())
        xml.writeAttribute(a.name, a.value);
    if (!c.Text().isEmpty())
        xml.writeCharacters(c.Text());
    for (const auto& child : c.Children())
        WriteElement(xml, *child);
    xml.writeEndElement();
}

} // namespace

// Gives a report, or null with the reason in error if the caller passed one. The root tag is
// checked before the tree is built, which also makes the static_cast at the end valid.
std::unique_ptr<TfrxReport> TfrxReport::LoadFromData(const QByteArray& data, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return std::unique_ptr<TfrxReport>();
    };
    if (data.trimmed().isEmpty())
        return fail(QStringLiteral("Пустой файл шаблона"));
    QXmlStreamReader xml(data);
    std::unique_ptr<TfrxComponent> root;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() != QLatin1String("TfrxReport"))
                return fail(QStringLiteral("Файл не является шаблоном отчета (корневой элемент %1)").arg(xml.name()));
            root = ReadElement(xml, 0);
            break;
        }
    }
    if (!xml.hasError()) {
        // Reads on past the root so that an error behind it, such as a second root element, also
        // fails the load.
        while (!xml.atEnd())
            xml.readNext();
    }
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return fail(QStringLiteral("Ошибка XML в строке %1: %2").arg(xml.lineNumber()).arg(xml.errorString()));
    if (xml.hasError() || !root)
        return fail(QStringLiteral("Файл не является шаблоном отчета"));
    return std::unique_ptr<TfrxReport>(static_cast<TfrxReport*>(root.release()));
}

std::unique_ptr<TfrxReport> TfrxReport::LoadFromFile(const QString& fileName, QString* error)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("Не удалось открыть %1: %2").arg(fileName, file.errorString());
        return nullptr;
    }
    return LoadFromData(file.readAll(), error);
}

QByteArray TfrxReport::SaveToData() const
{
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    WriteElement(xml, *this);
    xml.writeEndDocument();
    return out;
}

bool TfrxReport::SaveToFile(const QString& fileName, QString* error) const
{
    QSaveFile file(fileName);
    const QByteArray data = SaveToData();
    // A write cut short (disk full, file size limit) can still flush without an error: the
    // written size is checked before the temporary file replaces the old one.
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.flush() || file.size() != data.size()) {
        if (error)
            *error = file.errorString();
        // The error text is fetched before this call, because cancelWriting sets a message of its
        // own.
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

// Splits on line feeds after folding CRLF into them, so "a\r\nb" gives a and b. Without a
// description the list holds one empty line and is not empty.
QStringList TfrxReport::DescriptionLines() const
{
    QString text = Attr(QStringLiteral("ReportOptions.Description.Text"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.split(QLatin1Char('\n'));
}

namespace {

QString FromAnsi(const QByteArray& bytes)
{
    // the stored text of older templates is in the Windows code page of their author
    iconv_t cd = iconv_open("UTF-8", "WINDOWS-1251");
    if (cd == (iconv_t)-1)
        return QString::fromLatin1(bytes);
    // A letter of the code page takes at most three bytes in UTF-8, so the buffer holds the
    // longest result.
    QByteArray out(bytes.size() * 3 + 4, '\0');
    char* in = const_cast<char*>(bytes.constData());
    char* o = out.data();
    size_t inLeft = size_t(bytes.size()), outLeft = size_t(out.size());
    // iconv stops at a byte it cannot convert, with both pointers moved up to it. The loop writes
    // a question mark, steps over that byte and goes on, so each further pass has less input and
    // the loop ends.
    while (inLeft > 0 && iconv(cd, &in, &inLeft, &o, &outLeft) == size_t(-1)) {
        if (outLeft < 1)
            break;
        *o++ = '?'; // a byte the code page has no letter for
        --outLeft;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    return QString::fromUtf8(out.constData(), qsizetype(o - out.data()));
}

// Reads the streamed properties of the binary PropData that older templates keep their
// dataset and variable lists in: a property name (length byte, letters) and its value, the
// value types those of the streaming format (lists end with a zero byte). Gives the texts
// of each property in order; stops quietly at anything it cannot read.
QHash<QString, QStringList> StreamedTexts(const QByteArray& data)
{
    QHash<QString, QStringList> result;
    qsizetype pos = 0;
    auto byte = [&]() -> int { return pos < data.size() ? quint8(data[pos++]) : -1; };
    auto take = [&](qsizetype n, QByteArray& out) {
        // Compared with what is left rather than by adding n to pos, so a huge length cannot
        // overflow the sum. The -1 that byte gives at the end of the data is refused here too.
        if (n < 0 || n > data.size() - pos)
            return false;
        out = data.mid(pos, n);
        pos += n;
        return true;
    };
    auto int32 = [&](qint64& v) {
        QByteArray b;
        if (!take(4, b))
            return false;
        // Little-endian, with the top byte made unsigned so that shifting it by 24 stays defined.
        // The result can be negative, and take then refuses it as a length.
        v = qint32(quint8(b[0]) | quint8(b[1]) << 8 | quint8(b[2]) << 16 | quint32(quint8(b[3])) << 24);
        return true;
    };
    // A std::function because lists and collections call it for what they contain. It answers
    // false at data it cannot read, and the texts appended before that stay in place.
    std::function<bool(QStringList&, int)> value = [&](QStringList& texts, int depth) -> bool {
        if (depth > 16)
            return false;
        const int type = byte();
        QByteArray b;
        qint64 n = 0;
        switch (type) {
        case 0: // null
        case 8: // false
        case 9: // true
        case 13: // nil
            return true;
        case 1: // list
            while (pos < data.size() && data[pos] != 0)
                if (!value(texts, depth + 1))
                    return false;
            return byte() == 0;
        // Values of fixed size carry no text, but their bytes must be taken so that the position
        // stands at the next value.
        case 2: return take(1, b);
        case 3: return take(2, b);
        case 4: return take(4, b);
        case 5: return take(10, b);
        case 15: return take(4, b);
        case 16:
        case 17:
        case 19:
        case 21: return take(8, b);
        case 6: // short text
        case 7: // identifier
            if (!take(byte(), b))
                return false;
            texts << FromAnsi(b);
            return true;
        case 12: // long text
            if (!int32(n) || !take(n, b))
                return false;
            texts << FromAnsi(b);
            return true;
        case 18: // wide text
            // The count is in 16-bit units, so it is held against half the remaining bytes before
            // it is doubled.
            if (!int32(n) || n > (data.size() - pos) / 2 || !take(n * 2, b))
                return false;
            texts << QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), qsizetype(n));
            return true;
        case 20: // UTF-8 text
            if (!int32(n) || !take(n, b))
                return false;
            texts << QString::fromUtf8(b);
            return true;
        case 10: // binary: a cross-tab keeps the XML of its cell objects so
            if (!int32(n) || !take(n, b))
                return false;
            texts << DecodeStoredText(b);
            return true;
        case 11: // set
            // Names with a length byte each, ended by an empty one; they are stepped over and not
            // reported.
            while (true) {
                const int len = byte();
                if (len <= 0)
                    return len == 0;
                if (!take(len, b))
                    return false;
            }
        case 14: // collection: items of properties, each ended by a zero byte
            if (pos < data.size() && quint8(data[pos]) >= 2 && quint8(data[pos]) <= 4)
                value(texts, depth + 1); // an item's order number
            // Each item starts with the byte 1 and holds pairs of a name and a value. The names
            // are dropped, and the texts of all the items run into one list.
            while (pos < data.size() && data[pos] != 0) {
                if (byte() != 1)
                    return false;
                while (pos < data.size() && data[pos] != 0) {
                    if (!take(byte(), b) || !value(texts, depth + 1))
                        return false;
                }
                byte();
            }
            return byte() == 0;
        default:
            return false;
        }
    };
    // A worked entry: 08 Datasets 01 06 05 qData 00 is the name with its length, a list, a short
    // text of five bytes and the end of the list, and it gives qData under Datasets.
    while (pos < data.size()) {
        const int len = byte();
        QByteArray name;
        if (len <= 0 || !take(len, name))
            break;
        QStringList texts;
        const bool ok = value(texts, 0);
        // Kept even when the value broke off, so the entries read up to that point are still
        // listed. Reading then stops, as the place of the next name is unknown.
        result[QString::fromLatin1(name)] << texts;
        if (!ok)
            break;
    }
    return result;
}


// Some versions store each entry as one text of XML attributes: ` Name="FIRM" Value="'ООО'"`,
// ` DataSet="frxDBDataset1" DataSetName="qData"`. Empty when the text is no such list.
QHash<QString, QString> EntryAttributes(const QString& text)
{
    QHash<QString, QString> attrs;
    // The text becomes the attributes of a made-up element, so the XML reader handles quotes and
    // entities. A bare name such as qData gives an empty result, which tells the callers to use
    // the text as it stands.
    QXmlStreamReader xml(QStringLiteral("<e ") + text + QStringLiteral("/>"));
    if (!text.contains(QLatin1String("=\"")) || !xml.readNextStartElement() || xml.hasError())
        return attrs;
    for (const QXmlStreamAttribute& a : xml.attributes())
        attrs.insert(a.name().toString(), a.value().toString());
    return attrs;
}

} // namespace

// Tries three readings in turn: UTF-16 by the look of its units, strict UTF-8, then the code page,
// which takes nearly anything and so must come last.
QString DecodeStoredText(const QByteArray& bytes)
{
    // UTF-16LE of the texts bar codes and forms hold (Latin, Cyrillic and the like: every high
    // byte below 8, no zero unit); the bytes of UTF-8 or of a code page pair into units far above
    if (!bytes.isEmpty() && bytes.size() % 2 == 0) {
        bool wide = true;
        for (qsizetype i = 0; i < bytes.size() && wide; i += 2) {
            // The bytes 10 04 11 04 pair into 0x0410 and 0x0411, two Cyrillic letters, and pass.
            // The ASCII bytes 41 42 pair into 0x4241 and end the test.
            const int unit = quint8(bytes[i]) | quint8(bytes[i + 1]) << 8;
            wide = unit != 0 && unit < 0x800;
        }
        if (wide)
            return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    }
    // Stateless makes a sequence cut off at the end an error instead of a rest kept for a next
    // call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode converts only when its result becomes a QString, so hasError has to be asked after
    // this line. The bytes C4 E0, for instance, are no UTF-8 and go on to FromAnsi.
    const QString text = utf8.decode(bytes);
    return utf8.hasError() ? FromAnsi(bytes) : text;
}

QHash<QString, QStringList> PropDataTexts(const TfrxComponent& component)
{
    const QString hex = component.Attr(QStringLiteral("PropData"));
    return hex.isEmpty() ? QHash<QString, QStringList>() : StreamedTexts(HexToBytes(hex));
}

// Accepts any root tag, unlike LoadFromData, and reads only to the end of that element. Null when
// there is no element or an error turns up inside it.
std::unique_ptr<TfrxComponent> ReadComponentXml(const QString& text)
{
    // `<item 1/>` is no XML: its writer's short form of an item holding a number
    static const QRegularExpression kNumberItem(QStringLiteral("<item\\s+(-?\\d+)\\s*/>"));
    QXmlStreamReader xml(text.contains(QLatin1String("<item ")) ? QString(text).replace(kNumberItem, QStringLiteral("<item>\\1</item>"))
                                                                 : text);
    if (!xml.readNextStartElement())
        return nullptr;
    auto root = ReadElement(xml, 0);
    return xml.hasError() ? nullptr : std::move(root);
}

// A Datasets element settles the matter even when it is empty; the binary list is read only
// without it.
QStringList TfrxReport::DataSetNames() const
{
    QStringList names;
    if (!ChildByTag(QStringLiteral("Datasets"))) {
        // older templates: the names in the binary properties (a dataset and its name by pairs
        // in some versions: each name once)
        for (const QString& text : PropDataTexts(*this).value(QStringLiteral("Datasets"))) {
            const QHash<QString, QString> attrs = EntryAttributes(text);
            const QString n = attrs.isEmpty() ? text : attrs.value(QStringLiteral("DataSetName"), attrs.value(QStringLiteral("DataSet")));
            if (!n.isEmpty() && !names.contains(n, Qt::CaseInsensitive))
                names << n;
        }
        return names;
    }
    if (TfrxComponent* sets = ChildByTag(QStringLiteral("Datasets")))
        for (const auto& item : sets->Children()) {
            QString n = item->Attr(QStringLiteral("DataSetName"));
            if (n.isEmpty())
                n = item->Attr(QStringLiteral("DataSet"));
            if (!n.isEmpty())
                names << n;
        }
    return names;
}

// Chooses its source as DataSetNames does. Names starting with a blank are left out, and the
// expressions are passed on as written, unevaluated.
std::vector<std::pair<QString, QString>> TfrxReport::Variables() const
{
    std::vector<std::pair<QString, QString>> vars;
    if (!ChildByTag(QStringLiteral("Variables"))) {
        // older templates: name and expression by pairs in the binary properties
        // (or each as one text of attributes; category names begin with a blank either way)
        const QStringList texts = PropDataTexts(*this).value(QStringLiteral("Variables"));
        // The step depends on the form of the entry: one for a text of attributes, two for a name
        // with its expression. FIRM followed by 'A' gives one pair and moves i from 0 to 2; a last
        // name without a partner is ignored.
        for (qsizetype i = 0; i < texts.size();) {
            const QHash<QString, QString> attrs = EntryAttributes(texts[i]);
            if (attrs.contains(QStringLiteral("Name"))) {
                const QString name = attrs.value(QStringLiteral("Name"));
                if (!name.isEmpty() && !name.startsWith(QLatin1Char(' ')))
                    vars.emplace_back(name, attrs.value(QStringLiteral("Value")));
                ++i;
                continue;
            }
            if (i + 1 < texts.size() && !texts[i].isEmpty() && !texts[i].startsWith(QLatin1Char(' ')))
                vars.emplace_back(texts[i], texts[i + 1]);
            i += 2;
        }
        return vars;
    }
    if (TfrxComponent* list = ChildByTag(QStringLiteral("Variables")))
        for (const auto& item : list->Children()) {
            const QString name = item->Attr(QStringLiteral("Name"));
            if (!name.isEmpty() && !name.startsWith(QLatin1Char(' ')))
                vars.emplace_back(name, item->Attr(QStringLiteral("Value")));
        }
    return vars;
}

// Looks at direct children only and keeps template order. The pointers still belong to the report
// and end with it.
std::vector<TfrxReportPage*> TfrxReport::Pages() const
{
    std::vector<TfrxReportPage*> pages;
    for (const auto& c : Children())
        if (c->Tag() == QLatin1String("TfrxReportPage"))
            pages.push_back(static_cast<TfrxReportPage*>(c.get()));
    return pages;
}

// Null when the template has no data page; of several, the first counts.
TfrxDataPage* TfrxReport::DataPage() const
{
    return static_cast<TfrxDataPage*>(ChildByTag(QStringLiteral("TfrxDataPage")));
}

} // namespace kv::report
