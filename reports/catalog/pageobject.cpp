/*
 * Finds the tagged text, picture and shape objects of a report page and carries their position,
 * font, alignment and colour between component attributes and catalog settings. StoreObjectKeys
 * writes one object's values under a prefix built from the page and object names, and
 * ApplyObjectSettings reads the same keys back, leaving a property alone when its key is empty.
 * Alignment exists in three forms: the attribute's name, the object code and the dialog index,
 * which is the one stored in settings. Colours are decimal integers in the attributes and HTML
 * text in the settings.
 */
#include "reports/catalog/pageobject.h"

#include "app/routines.h"
#include "reports/catalog/catalogreportsettings.h"
#include "reports/frxcomponents.h"

#include <cmath>
#include <functional>

namespace kv::report {

QString FontStyleToText(const QFont& font)
{
    QString text;
    if (font.bold())
        text += QStringLiteral(" fsBold ");
    if (font.italic())
        text += QStringLiteral(" fsItalic ");
    if (font.underline())
        text += QStringLiteral(" fsUnderline ");
    if (font.strikeOut())
        text += QStringLiteral(" fsStrikeOut ");
    return text;
}

void TextToFontStyle(const QString& text, QFont& font)
{
    // Each flag is set or cleared by whether its word occurs, so the order of words and the spaces
    // around them do not matter.
    font.setBold(text.contains(QLatin1String("fsBold")));
    font.setItalic(text.contains(QLatin1String("fsItalic")));
    font.setUnderline(text.contains(QLatin1String("fsUnderline")));
    font.setStrikeOut(text.contains(QLatin1String("fsStrikeOut")));
}

// Object codes: left 0, right 1, centre 2, justified 3; top 0, bottom 1, centre 2.
// Dialog order: left, centre, right, justified; top, centre, bottom.
int HAlignToIndex(int code)
{
    switch (code) {
    case 2: return 1;
    case 1: return 2;
    case 3: return 3;
    default: return 0;
    }
}

int VAlignToIndex(int code)
{
    switch (code) {
    case 2: return 1;
    case 1: return 2;
    default: return 0;
    }
}

int HAlignFromIndex(int index)
{
    // Undoes HAlignToIndex: centre and right trade the numbers 1 and 2, so index 1 becomes code 2.
    // Unknown values mean left. The vertical pair swaps centre and bottom in the same way.
    switch (index) {
    case 1: return 2;
    case 2: return 1;
    case 3: return 3;
    default: return 0;
    }
}

int VAlignFromIndex(int index)
{
    switch (index) {
    case 1: return 2;
    case 2: return 1;
    default: return 0;
    }
}

namespace {

// The position in each table is the object code, so reordering the names would change what stored
// attributes mean.
const char* const kHAlignNames[] = {"haLeft", "haRight", "haCenter", "haBlock"};
const char* const kVAlignNames[] = {"vaTop", "vaBottom", "vaCenter"};

template <size_t N>
int CodeOf(const QString& text, const char* const (&names)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (text == QLatin1String(names[i]))
            return int(i);
    // A missing or unknown name counts as code 0, that is left or top. The match is
    // case-sensitive.
    return 0;
}

std::int32_t ToColorInt(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

QColor FromColorInt(std::int32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

void ForEachTagged(TfrxComponent& root, const std::function<void(TfrxComponent&)>& visit)
{
    root.ForEach([&](TfrxComponent& c) {
        // Leaves out the root itself, components of other kinds and those with an empty TagStr.
        // Listing, applying settings and clearing frames all share this choice of objects.
        if (&c != &root && PageObjectKind(c) >= 0 && !c.Attr(QStringLiteral("TagStr")).isEmpty())
            visit(c);
    });
}

QColor StoredColor(const QString& text)
{
    return FromColorInt(StoredColorValue(text));
}

QString KeyPrefix(const QString& pageName, const TfrxComponent& c)
{
    // Page "Page1" and object "Memo1" give "objects.Page1.Memo1.", to which the property name is
    // added. Renaming either one detaches the stored values.
    return QStringLiteral("objects.") + pageName + QLatin1Char('.') + c.Name() + QLatin1Char('.');
}

} // namespace

std::int32_t StoredColorValue(const QString& text)
{
    try {
        return HtmlTextToColor(text);
    } catch (const std::exception&) {
        return 0xFFFFFF; // a damaged colour text reads as white, like any other non-colour text
    }
}

int PageObjectKind(const TfrxComponent& c)
{
    // The casts also accept derived classes, and the first match decides the kind.
    if (dynamic_cast<const TfrxMemoView*>(&c))
        return pokText;
    if (dynamic_cast<const TfrxPictureView*>(&c))
        return pokPicture;
    if (dynamic_cast<const TfrxShapeView*>(&c))
        return pokShape;
    return -1;
}

std::vector<TPageObject> ListPageObjects(TfrxComponent& page, const QString& pageName)
{
    std::vector<TPageObject> list;
    ForEachTagged(page, [&](TfrxComponent& c) {
        TPageObject o;
        // Kind has to be set before ReadPageObject, which reads the alignment only for text
        // objects.
        o.Kind = PageObjectKind(c);
        o.ObjectName = c.Name();
        o.Caption = c.Attr(QStringLiteral("TagStr"));
        o.PageName = pageName;
        ReadPageObject(c, o);
        list.push_back(o);
    });
    return list;
}

void ReadPageObject(const TfrxComponent& c, TPageObject& o)
{
    o.Left = c.Left();
    o.Top = c.Top();
    o.Width = c.Width();
    o.Height = c.Height();
    if (o.Kind == pokText) {
        o.HAlign = std::uint8_t(HAlignCodeOf(c));
        o.VAlign = std::uint8_t(VAlignCodeOf(c));
    }
}

int HAlignCodeOf(const TfrxComponent& c)
{
    return CodeOf(c.Attr(QStringLiteral("HAlign")), kHAlignNames);
}

int VAlignCodeOf(const TfrxComponent& c)
{
    return CodeOf(c.Attr(QStringLiteral("VAlign")), kVAlignNames);
}

void SetAlignCodes(TfrxComponent& c, int hCode, int vCode)
{
    // A code outside the table falls back to entry 0 instead of reading past the array.
    c.SetAttr(QStringLiteral("HAlign"), QLatin1String(kHAlignNames[hCode >= 0 && hCode < 4 ? hCode : 0]));
    c.SetAttr(QStringLiteral("VAlign"), QLatin1String(kVAlignNames[vCode >= 0 && vCode < 3 ? vCode : 0]));
}

QFont ObjectFont(const TfrxComponent& c)
{
    QFont font = FontOf(c);
    // the designer speaks in points
    font.setPointSize(std::max(1, int(std::lround(font.pixelSize() * 72.0 / 96.0))));
    return font;
}

QColor ObjectFontColor(const TfrxComponent& c)
{
    return ColorFromText(c.Attr(QStringLiteral("Font.Color"), QStringLiteral("0")), Qt::black);
}

void SetObjectFont(TfrxComponent& c, const QFont& font, const QColor& color)
{
    c.SetAttr(QStringLiteral("Font.Name"), font.family());
    // A QFont holds its size either in points or in pixels and answers -1 for the other, so pixels
    // are converted only when no point size is set.
    const int points = font.pointSize() > 0 ? font.pointSize() : int(std::lround(font.pixelSize() * 72.0 / 96.0));
    // Written as a negative pixel height: 12 points become -16.
    c.SetAttr(QStringLiteral("Font.Height"), QString::number(-std::lround(points * 96.0 / 72.0)));
    // Leaves Font.Height as the only size, so an old Font.Size cannot contradict it.
    c.RemoveAttr(QStringLiteral("Font.Size"));
    // One bit for each style: bold and italic together give 1 + 2 = 3.
    c.SetAttr(QStringLiteral("Font.Style"), QString::number((font.bold() ? 1 : 0) | (font.italic() ? 2 : 0)
                                                            | (font.underline() ? 4 : 0) | (font.strikeOut() ? 8 : 0)));
    c.SetAttr(QStringLiteral("Font.Color"), QString::number(ToColorInt(color)));
}

QColor ShapeColor(const TfrxComponent& c)
{
    // Fill.BackColor takes precedence when both attributes are present; SetShapeColor follows the
    // same rule.
    const QString text = c.HasAttr(QStringLiteral("Fill.BackColor")) ? c.Attr(QStringLiteral("Fill.BackColor"))
                                                                     : c.Attr(QStringLiteral("Color"));
    return ColorFromText(text, Qt::white);
}

void SetShapeColor(TfrxComponent& c, const QColor& color)
{
    // Writes to the attribute ShapeColor reads: Color only when it stands alone, otherwise
    // Fill.BackColor, also when neither exists yet.
    c.SetAttr(c.HasAttr(QStringLiteral("Color")) && !c.HasAttr(QStringLiteral("Fill.BackColor"))
                  ? QStringLiteral("Color")
                  : QStringLiteral("Fill.BackColor"),
              QString::number(ToColorInt(color)));
}

void StoreObjectKeys(const TfrxComponent& c, const QString& pageName, TCatalogReportSettings& settings)
{
    const QString prefix = KeyPrefix(pageName, c);
    const QFont font = ObjectFont(c);
    settings.SetValue(prefix + QStringLiteral("Left"), FloatToStrPoint(c.Left()));
    settings.SetValue(prefix + QStringLiteral("Top"), FloatToStrPoint(c.Top()));
    settings.SetValue(prefix + QStringLiteral("Width"), FloatToStrPoint(c.Width()));
    settings.SetValue(prefix + QStringLiteral("Height"), FloatToStrPoint(c.Height()));
    settings.SetValue(prefix + QStringLiteral("Font.Name"), font.family());
    settings.SetValue(prefix + QStringLiteral("Font.Size"), QString::number(font.pointSize()));
    settings.SetValue(prefix + QStringLiteral("Font.Color"), ColorToHtmlText(ToColorInt(ObjectFontColor(c))));
    settings.SetValue(prefix + QStringLiteral("Font.Style"), FontStyleToText(font));
    const int kind = PageObjectKind(c);
    if (kind == pokText) {
        // The dialog index is saved, not the object code: right alignment is code 1 but is stored
        // as "2". ApplyObjectSettings converts it back.
        settings.SetValue(prefix + QStringLiteral("VAlign"), QString::number(VAlignToIndex(VAlignCodeOf(c))));
        settings.SetValue(prefix + QStringLiteral("HAlign"), QString::number(HAlignToIndex(HAlignCodeOf(c))));
    } else if (kind == pokShape) {
        settings.SetValue(prefix + QStringLiteral("Color"), ColorToHtmlText(ToColorInt(ShapeColor(c))));
    }
}

void ApplyObjectSettings(TfrxComponent& page, const QString& pageName, const TCatalogReportSettings& settings,
                         bool withPosition)
{
    ForEachTagged(page, [&](TfrxComponent& c) {
        const QString prefix = KeyPrefix(pageName, c);
        auto value = [&](const char* key) { return settings.GetValue(prefix + QLatin1String(key)); };
        // Without withPosition the objects keep the place and size they have in the template, even
        // if the settings hold others.
        if (withPosition)
            for (const char* key : {"Left", "Top", "Width", "Height"})
                if (!value(key).isEmpty())
                    c.SetNumber(QLatin1String(key), StrToFloatAnySep(value(key)));
        // Starts from the object's own font and colour, so only the keys that have a value change
        // anything.
        QFont font = ObjectFont(c);
        QColor color = ObjectFontColor(c);
        if (!value("Font.Name").isEmpty())
            font.setFamily(value("Font.Name"));
        if (!value("Font.Size").isEmpty()) {
            bool ok = false;
            const int size = value("Font.Size").trimmed().toInt(&ok);
            // A size that is not a positive whole number becomes 12 points.
            font.setPointSize(ok && size > 0 ? size : 12);
        }
        if (!value("Font.Color").isEmpty())
            color = StoredColor(value("Font.Color"));
        if (!value("Font.Style").isEmpty())
            TextToFontStyle(value("Font.Style"), font);
        // Runs even when no font key was found, so every tagged object ends up with a Font.Height
        // taken from whole points and no Font.Size.
        SetObjectFont(c, font, color);
        const int kind = PageObjectKind(c);
        if (kind == pokText) {
            int h = HAlignCodeOf(c), v = VAlignCodeOf(c);
            if (!value("HAlign").isEmpty())
                h = HAlignFromIndex(value("HAlign").trimmed().toInt());
            if (!value("VAlign").isEmpty())
                v = VAlignFromIndex(value("VAlign").trimmed().toInt());
            SetAlignCodes(c, h, v);
        } else if (kind == pokShape && !value("Color").isEmpty()) {
            SetShapeColor(c, StoredColor(value("Color")));
        }
    });
}

void SetSelectionFrame(TfrxComponent& c)
{
    c.SetAttr(QStringLiteral("Frame.Typ"), QStringLiteral("15"));
    // Red, as the low byte holds the red channel.
    c.SetAttr(QStringLiteral("Frame.Color"), QStringLiteral("255"));
    c.SetAttr(QStringLiteral("Frame.Width"), QStringLiteral("2"));
}

void ClearSelectionFrames(TfrxReport& report)
{
    // SetSelectionFrame keeps no copy of the former frame, so this writes fixed values to the
    // tagged objects of all pages, selected or not.
    for (TfrxReportPage* page : report.Pages())
        ForEachTagged(*page, [](TfrxComponent& c) {
            c.SetAttr(QStringLiteral("Frame.Typ"), QStringLiteral("0"));
            c.SetAttr(QStringLiteral("Frame.Color"), QStringLiteral("536870911"));
            c.SetAttr(QStringLiteral("Frame.Width"), QStringLiteral("1"));
        });
}

} // namespace kv::report
