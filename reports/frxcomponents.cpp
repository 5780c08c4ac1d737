#include "reports/frxcomponents.h"

#include "reports/frxnativesql.h"

#include <algorithm>
#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cmath>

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

int TfrxComponent::Integer(const QString& name, int def) const
{
    const double v = Number(name, def);
    return std::fabs(v) < 2.0e9 ? int(v) : def;
}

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

void TfrxComponent::SetNumber(const QString& name, double value)
{
    SetAttr(name, QString::number(value, 'g', 10));
}

void TfrxComponent::RemoveAttr(const QString& name)
{
    std::erase_if(m_attrs, [&](const TfrxAttribute& a) { return a.name == name; });
}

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

void TfrxComponent::ForEach(const std::function<void(TfrxComponent&)>& visit)
{
    visit(*this);
    for (const auto& c : m_children)
        c->ForEach(visit);
}

std::unique_ptr<TfrxComponent> TfrxComponent::Clone() const
{
    auto copy = CreateComponent(m_tag);
    copy->m_attrs = m_attrs;
    copy->m_text = m_text;
    for (const auto& c : m_children)
        copy->AddChild(c->Clone());
    return copy;
}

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
        {"TfrxMemoView", [] { return std::unique_ptr<TfrxComponent>(new TfrxMemoView); }},
        {"TfrxSysMemoView", [] { return std::unique_ptr<TfrxComponent>(new TfrxMemoView(QStringLiteral("TfrxSysMemoView"))); }},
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

QColor ColorFromText(const QString& text, const QColor& def)
{
    if (ColorIsNone(text))
        return def;
    static const std::vector<std::pair<const char*, quint32>> kNamed = {
        {"clBlack", 0x000000}, {"clMaroon", 0x000080}, {"clGreen", 0x008000}, {"clOlive", 0x008080},
        {"clNavy", 0x800000},  {"clPurple", 0x800080}, {"clTeal", 0x808000},  {"clGray", 0x808080},
        {"clSilver", 0xC0C0C0}, {"clRed", 0x0000FF},   {"clLime", 0x00FF00},  {"clYellow", 0x00FFFF},
        {"clBlue", 0xFF0000},  {"clFuchsia", 0xFF00FF}, {"clAqua", 0xFFFF00}, {"clWhite", 0xFFFFFF},
    };
    const QString t = text.trimmed();
    quint32 bgr = 0;
    bool found = false;
    for (const auto& [name, value] : kNamed)
        if (t.compare(QLatin1String(name), Qt::CaseInsensitive) == 0) {
            bgr = value;
            found = true;
        }
    if (!found) {
        bool ok = false;
        const qint64 v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toLongLong(&ok, 16) : t.toLongLong(&ok);
        if (!ok || v < 0)
            return def;
        bgr = quint32(v) & 0xFFFFFF;
    }
    return QColor(int(bgr & 0xFF), int((bgr >> 8) & 0xFF), int((bgr >> 16) & 0xFF));
}

QString ColorToText(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("536870911");
    return QString::number(color.red() | (color.green() << 8) | (color.blue() << 16));
}

QFont FontOf(const TfrxComponent& c, const QString& prefix)
{
    QFont font(c.Attr(prefix + QStringLiteral("Name"), QStringLiteral("Arial")));
    double px = 13;
    if (c.HasAttr(prefix + QStringLiteral("Height")))
        px = std::fabs(c.Number(prefix + QStringLiteral("Height"), -13));
    else if (c.HasAttr(prefix + QStringLiteral("Size")))
        px = c.Number(prefix + QStringLiteral("Size"), 10) * 96.0 / 72.0;
    font.setPixelSize(std::clamp(int(std::lround(px)), 1, 2000));
    const int style = c.Integer(prefix + QStringLiteral("Style"), 0);
    font.setBold(style & 1);
    font.setItalic(style & 2);
    font.setUnderline(style & 4);
    font.setStrikeOut(style & 8);
    return font;
}

QString TfrxView::DataSetName() const
{
    const QString name = Attr(QStringLiteral("DataSetName"));
    return name.isEmpty() ? Attr(QStringLiteral("DataSet")) : name;
}

QString TfrxBand::DataSetName() const
{
    const QString name = Attr(QStringLiteral("DataSetName"));
    return name.isEmpty() ? Attr(QStringLiteral("DataSet")) : name;
}

// Memo text -----------------------------------------------------------------------------

namespace {
const char* const kMemoAttrs[] = {"Text", "Memo.UTF8W", "Memo.UTF8", "Memo.Text"};

QByteArray HexToBytes(const QString& hex)
{
    QByteArray bytes = QByteArray::fromHex(hex.toLatin1());
    return bytes;
}

// A stored graphic may begin with its class name (length byte and name, e.g. "TJPEGImage")
// and, for some classes, a 32-bit size; the image itself follows.
QByteArray StripGraphicPrefix(const QByteArray& data)
{
    if (data.size() > 2) {
        const int len = quint8(data[0]);
        if (len >= 5 && len < 40 && data.size() > 1 + len && data.mid(1, 1) == "T") {
            QByteArray rest = data.mid(1 + len);
            static const QByteArray kMagics[] = {QByteArray("\xFF\xD8", 2), QByteArray("\x89PNG"), QByteArray("BM"),
                                                 QByteArray("GIF8")};
            for (const QByteArray& m : kMagics)
                if (rest.startsWith(m))
                    return rest;
            if (rest.size() > 4)
                return rest.mid(4);
            return rest;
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

void TfrxMemoView::SetMemoText(const QString& text)
{
    for (const char* a : kMemoAttrs)
        if (HasAttr(QLatin1String(a))) {
            SetAttr(QLatin1String(a), text);
            return;
        }
    SetAttr(QStringLiteral("Text"), text);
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

double TfrxReportPage::PaperWidth() const
{
    const double w = std::clamp(Number(QStringLiteral("PaperWidth"), 210), 10.0, 5000.0);
    const double h = std::clamp(Number(QStringLiteral("PaperHeight"), 297), 10.0, 5000.0);
    return Landscape() ? std::max(w, h) : w;
}

double TfrxReportPage::PaperHeight() const
{
    const double w = std::clamp(Number(QStringLiteral("PaperWidth"), 210), 10.0, 5000.0);
    const double h = std::clamp(Number(QStringLiteral("PaperHeight"), 297), 10.0, 5000.0);
    return Landscape() ? std::min(w, h) : h;
}

// Report --------------------------------------------------------------------------------

namespace {

std::unique_ptr<TfrxComponent> ReadElement(QXmlStreamReader& xml, int depth)
{
    auto element = CreateComponent(xml.name().toString());
    for (const QXmlStreamAttribute& a : xml.attributes())
        element->SetAttr(a.qualifiedName().toString(), a.value().toString());
    QString text;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (depth > 200) {
                xml.raiseError(QStringLiteral("слишком глубокая вложенность"));
                break;
            }
            element->AddChild(ReadElement(xml, depth + 1));
        } else if (token == QXmlStreamReader::Characters && !xml.isWhitespace()) {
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

QStringList TfrxReport::DescriptionLines() const
{
    QString text = Attr(QStringLiteral("ReportOptions.Description.Text"));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text.split(QLatin1Char('\n'));
}

QStringList TfrxReport::DataSetNames() const
{
    QStringList names;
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

std::vector<std::pair<QString, QString>> TfrxReport::Variables() const
{
    std::vector<std::pair<QString, QString>> vars;
    if (TfrxComponent* list = ChildByTag(QStringLiteral("Variables")))
        for (const auto& item : list->Children()) {
            const QString name = item->Attr(QStringLiteral("Name"));
            if (!name.isEmpty() && !name.startsWith(QLatin1Char(' ')))
                vars.emplace_back(name, item->Attr(QStringLiteral("Value")));
        }
    return vars;
}

std::vector<TfrxReportPage*> TfrxReport::Pages() const
{
    std::vector<TfrxReportPage*> pages;
    for (const auto& c : Children())
        if (c->Tag() == QLatin1String("TfrxReportPage"))
            pages.push_back(static_cast<TfrxReportPage*>(c.get()));
    return pages;
}

TfrxDataPage* TfrxReport::DataPage() const
{
    return static_cast<TfrxDataPage*>(ChildByTag(QStringLiteral("TfrxDataPage")));
}

} // namespace kv::report
