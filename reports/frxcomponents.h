#pragma once

// The template model: one object per XML element of a report template, named after the
// element. Every element keeps its attributes in file order with their text as read, its
// character text and its children, known or not, so a template saves back as it was read;
// the typed accessors of the known classes read and write those attributes. Units are the
// template's own: positions and sizes in screen pixels (96 per inch), paper and margins in mm.

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace kv::report {

struct TfrxAttribute {
    QString name;
    QString value;
};

class TfrxComponent {
public:
    explicit TfrxComponent(const QString& tag);
    virtual ~TfrxComponent();
    TfrxComponent(const TfrxComponent&) = delete;
    TfrxComponent& operator=(const TfrxComponent&) = delete;

    const QString& Tag() const { return m_tag; }
    QString Name() const { return Attr(QStringLiteral("Name")); }
    // Whether the engine knows what to do with this element.
    virtual bool Known() const { return false; }

    // Attributes in file order.
    const std::vector<TfrxAttribute>& Attributes() const { return m_attrs; }
    bool HasAttr(const QString& name) const;
    QString Attr(const QString& name, const QString& def = QString()) const;
    double Number(const QString& name, double def = 0) const;
    int Integer(const QString& name, int def = 0) const;
    bool Flag(const QString& name, bool def = false) const;
    // Changes the value in place, or appends a new attribute.
    void SetAttr(const QString& name, const QString& value);
    void SetNumber(const QString& name, double value);
    void RemoveAttr(const QString& name);

    const QString& Text() const { return m_text; }
    void SetText(const QString& text) { m_text = text; }

    const std::vector<std::unique_ptr<TfrxComponent>>& Children() const { return m_children; }
    TfrxComponent* Parent() const { return m_parent; }
    TfrxComponent* AddChild(std::unique_ptr<TfrxComponent> child);
    // Puts the child at `index` (clamped to the list).
    TfrxComponent* InsertChild(int index, std::unique_ptr<TfrxComponent> child);
    // Removes the child from this element and hands it over; null when it is no child.
    std::unique_ptr<TfrxComponent> TakeChild(const TfrxComponent* child);
    // The first child with this tag, or nullptr.
    TfrxComponent* ChildByTag(const QString& tag) const;
    // Depth-first search by Name (letter case ignored), this element included.
    TfrxComponent* FindByName(const QString& name);
    void ForEach(const std::function<void(TfrxComponent&)>& visit);

    // A deep copy of the element tree.
    std::unique_ptr<TfrxComponent> Clone() const;
    // Takes the attributes, text and a copy of the children of another element of the same tag.
    void Assign(const TfrxComponent& other);

    // Geometry of visual elements.
    double Left() const { return Number(QStringLiteral("Left")); }
    double Top() const { return Number(QStringLiteral("Top")); }
    double Width() const { return Number(QStringLiteral("Width")); }
    double Height() const { return Number(QStringLiteral("Height")); }
    bool Visible() const { return Flag(QStringLiteral("Visible"), true); }

private:
    QString m_tag;
    std::vector<TfrxAttribute> m_attrs;
    QString m_text;
    std::vector<std::unique_ptr<TfrxComponent>> m_children;
    TfrxComponent* m_parent = nullptr;
};

// Makes the class for an element name (an unknown name gives a plain TfrxComponent).
std::unique_ptr<TfrxComponent> CreateComponent(const QString& tag);

// Converts the template's colour numbers (red in the lowest byte; 536870911 = none) and font
// descriptions.
bool ColorIsNone(const QString& text);
QColor ColorFromText(const QString& text, const QColor& def = QColor());
QString ColorToText(const QColor& color);
// Font.Name, Font.Height (negative pixels) or Font.Size (points), Font.Style (bits bold,
// italic, underline, strike-out), Font.Color, under the prefix ("Font." or "Highlight.Font.").
QFont FontOf(const TfrxComponent& c, const QString& prefix = QStringLiteral("Font."));
// The element whose font an object prints in: the object itself when it describes a font of
// its own, else the nearest band or page above it that does (ParentFont="True" always asks
// the parent); the object when none does.
const TfrxComponent& FontOwner(const TfrxComponent& c);
// Millimetres to template pixels.
constexpr double kPixelsPerMm = 96.0 / 25.4;

class TfrxView : public TfrxComponent {
public:
    using TfrxComponent::TfrxComponent;
    bool Known() const override { return true; }
    QString OnBeforePrint() const { return Attr(QStringLiteral("OnBeforePrint")); }
    // The dataset and field the object shows (DataSet / DataSetName and DataField).
    QString DataSetName() const;
    QString DataField() const { return Attr(QStringLiteral("DataField")); }
    QString TagStr() const { return Attr(QStringLiteral("TagStr")); }
};

class TfrxMemoView : public TfrxView {
public:
    TfrxMemoView() : TfrxView(QStringLiteral("TfrxMemoView")) {}
    explicit TfrxMemoView(const QString& tag) : TfrxView(tag) {}
    // The memo's text with "\r\n" line breaks: Text, else Memo.UTF8W, Memo.UTF8, Memo.Text.
    QString MemoText() const;
    // Writes the text into the attribute it came from (Text when there was none).
    void SetMemoText(const QString& text);
};

class TfrxPictureView : public TfrxView {
public:
    TfrxPictureView() : TfrxView(QStringLiteral("TfrxPictureView")) {}
    QString FileLink() const { return Attr(QStringLiteral("FileLink")); }
    // The embedded picture (Picture.PropData, hexadecimal): the image bytes, without the
    // class-name prefix a stored graphic may carry.
    QByteArray EmbeddedData() const;
};

// The texts of each property streamed in the element's binary PropData (older templates keep
// lists there, cross-tabs their cell and header objects as XML text), by property name.
QHash<QString, QStringList> PropDataTexts(const TfrxComponent& component);
// An element tree from XML text, every element with its attributes and children; null when
// the text is no XML. Elements written `<item 1/>` (a list of numbers: a cross-tab's cell
// functions and sort orders) read as an element "item" holding the number as its text.
std::unique_ptr<TfrxComponent> ReadComponentXml(const QString& text);
// Stored bytes of a text whose encoding is not written beside it (HexData of bar codes, XML kept
// as a binary property): UTF-16LE as the wide strings of their writers, else UTF-8, else the
// Windows code page of their author.
QString DecodeStoredText(const QByteArray& bytes);

// Whether picture bytes are a Windows metafile (WMF or EMF): nothing here draws those.
bool IsMetafile(const QByteArray& data);

class TfrxShapeView : public TfrxView {
public:
    TfrxShapeView() : TfrxView(QStringLiteral("TfrxShapeView")) {}
};

class TfrxLineView : public TfrxView {
public:
    TfrxLineView() : TfrxView(QStringLiteral("TfrxLineView")) {}
};

class TfrxSubreport : public TfrxView {
public:
    TfrxSubreport() : TfrxView(QStringLiteral("TfrxSubreport")) {}
    QString PageName() const { return Attr(QStringLiteral("Page")); }
};

enum class TfrxBandKind {
    ReportTitle, ReportSummary, PageHeader, PageFooter, Header, Footer, MasterData, DetailData,
    GroupHeader, GroupFooter, Child, SubdetailData, DataBand4, DataBand5, DataBand6, ColumnHeader, ColumnFooter
};

class TfrxBand : public TfrxComponent {
public:
    TfrxBand(const QString& tag, TfrxBandKind kind) : TfrxComponent(tag), m_kind(kind) {}
    bool Known() const override { return true; }
    TfrxBandKind Kind() const { return m_kind; }
    bool IsData() const { return DataLevel() > 0; }
    // 1 for the master data band, 2 for its detail, 3 for a sub-detail, up to 6; 0 for other bands.
    int DataLevel() const;
    QString DataSetName() const;
    QString ChildName() const { return Attr(QStringLiteral("Child")); }
    QString Condition() const { return Attr(QStringLiteral("Condition")); }
    QString OnBeforePrint() const { return Attr(QStringLiteral("OnBeforePrint")); }
    QString OnAfterData() const { return Attr(QStringLiteral("OnAfterData")); }
    bool Stretched() const { return Flag(QStringLiteral("Stretched")); }
    bool StartNewPage() const { return Flag(QStringLiteral("StartNewPage")); }

private:
    TfrxBandKind m_kind;
};

#define KV_FRX_BAND(Name, Kind)                                                        \
    class Name : public TfrxBand {                                                     \
    public:                                                                            \
        Name() : TfrxBand(QStringLiteral(#Name), TfrxBandKind::Kind) {}                \
    };
KV_FRX_BAND(TfrxReportTitle, ReportTitle)
KV_FRX_BAND(TfrxReportSummary, ReportSummary)
KV_FRX_BAND(TfrxPageHeader, PageHeader)
KV_FRX_BAND(TfrxPageFooter, PageFooter)
KV_FRX_BAND(TfrxHeader, Header)
KV_FRX_BAND(TfrxFooter, Footer)
KV_FRX_BAND(TfrxMasterData, MasterData)
KV_FRX_BAND(TfrxDetailData, DetailData)
KV_FRX_BAND(TfrxGroupHeader, GroupHeader)
KV_FRX_BAND(TfrxGroupFooter, GroupFooter)
KV_FRX_BAND(TfrxChild, Child)
KV_FRX_BAND(TfrxSubdetailData, SubdetailData)
KV_FRX_BAND(TfrxDataBand4, DataBand4)
KV_FRX_BAND(TfrxDataBand5, DataBand5)
KV_FRX_BAND(TfrxDataBand6, DataBand6)
KV_FRX_BAND(TfrxColumnHeader, ColumnHeader)
KV_FRX_BAND(TfrxColumnFooter, ColumnFooter)
#undef KV_FRX_BAND

class TfrxReportPage : public TfrxComponent {
public:
    TfrxReportPage() : TfrxComponent(QStringLiteral("TfrxReportPage")) {}
    bool Known() const override { return true; }
    // Paper in mm, turned for orientation poLandscape when the stored size is portrait.
    double PaperWidth() const;
    double PaperHeight() const;
    bool Landscape() const { return Attr(QStringLiteral("Orientation")) == QLatin1String("poLandscape"); }
    double LeftMargin() const { return Number(QStringLiteral("LeftMargin"), 10); }
    double RightMargin() const { return Number(QStringLiteral("RightMargin"), 10); }
    double TopMargin() const { return Number(QStringLiteral("TopMargin"), 10); }
    double BottomMargin() const { return Number(QStringLiteral("BottomMargin"), 10); }
    int Columns() const { return std::max(1, Integer(QStringLiteral("Columns"), 1)); }
    // mm; 0 = the printable width divided by the columns.
    double ColumnWidth() const { return Number(QStringLiteral("ColumnWidth")); }
    // BackPicture.PropData as image bytes.
    QByteArray BackPictureData() const;
};

class TfrxDataPage : public TfrxComponent {
public:
    TfrxDataPage() : TfrxComponent(QStringLiteral("TfrxDataPage")) {}
    bool Known() const override { return true; }
};

// The template root.
class TfrxReport : public TfrxComponent {
public:
    TfrxReport() : TfrxComponent(QStringLiteral("TfrxReport")) {}
    bool Known() const override { return true; }

    // Reads a template; false with `error` for an empty file, text that is no XML or a
    // root other than TfrxReport.
    static std::unique_ptr<TfrxReport> LoadFromData(const QByteArray& data, QString* error = nullptr);
    static std::unique_ptr<TfrxReport> LoadFromFile(const QString& fileName, QString* error = nullptr);
    QByteArray SaveToData() const;
    // Writes through QSaveFile: the old file stays whole when writing fails.
    bool SaveToFile(const QString& fileName, QString* error = nullptr) const;

    QString ReportName() const { return Attr(QStringLiteral("ReportOptions.Name")); }
    // ReportOptions.Description.Text as lines.
    QStringList DescriptionLines() const;
    QString ScriptText() const { return Attr(QStringLiteral("ScriptText.Text")); }
    void SetScriptText(const QString& text) { SetAttr(QStringLiteral("ScriptText.Text"), text); }
    bool DoublePass() const { return Flag(QStringLiteral("EngineOptions.DoublePass")); }
    // The dataset names the template lists under Datasets.
    QStringList DataSetNames() const;
    // Variables: name → expression text (category entries, whose names begin with a blank, left out).
    std::vector<std::pair<QString, QString>> Variables() const;
    std::vector<TfrxReportPage*> Pages() const;
    TfrxDataPage* DataPage() const;
};

} // namespace kv::report
