#include "reports/objects/frxaddins.h"

#include "reports/objects/frxcrosstab.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <zint.h>

#include <cmath>
#include <memory>

namespace kv::report {

namespace {

const QString kBarCode = QStringLiteral("TfrxBarCodeView");
const QString kBarCode2D = QStringLiteral("TfrxBarcode2DView");
const QString kGradient = QStringLiteral("TfrxGradientView");
const QString kCheckBox = QStringLiteral("TfrxCheckBoxView");
const QString kCross = QStringLiteral("TfrxDBCrossView");

// Drawn add-ins are stored at this many pixels per template pixel, sharp when zoomed or printed.
constexpr int kDrawScale = 4;

int PictureOf(TfrxPreparedReport& out, const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out.Pictures().AddData(bytes);
}

// The object's value: its expression, else its data field, else `fallback`.
bool ValueOf(const TfrxComponent& object, TfrxAddinContext& context, TfrxValue& value)
{
    const QString expression = object.Attr(QStringLiteral("Expression")).trimmed();
    if (!expression.isEmpty()) {
        value = context.evaluate(expression);
        return true;
    }
    const QString field = object.Attr(QStringLiteral("DataField"));
    if (!field.isEmpty()) {
        const QString dataSet = object.Attr(QStringLiteral("DataSetName"), object.Attr(QStringLiteral("DataSet")));
        if (context.dataValue(dataSet, field, value))
            return true;
        context.fault(QStringLiteral("нет поля %1.\"%2\"").arg(dataSet, field));
    }
    return false;
}

QImage BlankImage(const QSizeF& size)
{
    const QSize px(std::max(1, int(std::lround(size.width() * kDrawScale))),
                   std::max(1, int(std::lround(size.height() * kDrawScale))));
    QImage image(px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

QImage Gradient(const TfrxComponent& object, const QSizeF& size)
{
    QImage image = BlankImage(size);
    const QColor begin = ColorFromText(object.Attr(QStringLiteral("BeginColor"), QStringLiteral("16777215")), Qt::white);
    const QColor end = ColorFromText(object.Attr(QStringLiteral("EndColor"), QStringLiteral("8421504")), Qt::gray);
    const QString style = object.Attr(QStringLiteral("Style"), QStringLiteral("gsHorizontal"));
    const QRectF r(QPointF(0, 0), QSizeF(image.size()));
    QPainter p(&image);
    if (style == QLatin1String("gsElliptic") || style == QLatin1String("gsRectangle")) {
        // from the edge (begin) to the centre (end)
        QRadialGradient g(r.center(), std::hypot(r.width(), r.height()) / 2);
        g.setColorAt(0, end);
        g.setColorAt(1, begin);
        p.fillRect(r, g);
    } else {
        const bool vertical = style == QLatin1String("gsVertical") || style == QLatin1String("gsHorizCenter");
        QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
        if (style == QLatin1String("gsVertCenter") || style == QLatin1String("gsHorizCenter")) {
            g.setColorAt(0, begin);
            g.setColorAt(0.5, end);
            g.setColorAt(1, begin);
        } else {
            g.setColorAt(0, begin);
            g.setColorAt(1, end);
        }
        p.fillRect(r, g);
    }
    return image;
}

QImage CheckBox(const QString& style, const QColor& color, const QSizeF& size)
{
    QImage image = BlankImage(size);
    const double side = std::min(image.width(), image.height());
    const QRectF box((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    const QRectF mark = box.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, std::max(1.0, side * 0.12), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    if (style == QLatin1String("csCheck")) {
        p.drawPolyline(QPolygonF({QPointF(mark.left(), mark.center().y()),
                                  QPointF(mark.left() + mark.width() * 0.4, mark.bottom()), mark.topRight()}));
    } else if (style == QLatin1String("csPlus")) {
        p.drawLine(QPointF(mark.center().x(), mark.top()), QPointF(mark.center().x(), mark.bottom()));
        p.drawLine(QPointF(mark.left(), mark.center().y()), QPointF(mark.right(), mark.center().y()));
    } else if (style == QLatin1String("usMinus")) {
        p.drawLine(QPointF(mark.left(), mark.center().y()), QPointF(mark.right(), mark.center().y()));
    } else if (style == QLatin1String("csLineCross") || style == QLatin1String("usLineCross")) {
        pen.setWidthF(std::max(1.0, side * 0.05));
        p.setPen(pen);
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.bottomLeft(), box.topRight());
    } else if (style != QLatin1String("usEmpty")) { // csCross, usCross and unknown styles
        p.drawLine(mark.topLeft(), mark.bottomRight());
        p.drawLine(mark.bottomLeft(), mark.topRight());
    }
    return image;
}

} // namespace

bool IsAddinObject(const QString& tag)
{
    return tag == kBarCode || tag == kBarCode2D || tag == kGradient || tag == kCheckBox || tag == kCross;
}

int BarcodeSymbology(const QString& barType)
{
    static const std::pair<const char*, int> kTypes[] = {
        {"bcCode_2_5_interleaved", BARCODE_C25INTER}, {"bcCode_2_5_industrial", BARCODE_C25IND},
        {"bcCode_2_5_matrix", BARCODE_C25STANDARD},   {"bcCode39", BARCODE_CODE39},
        {"bcCode39Extended", BARCODE_EXCODE39},       {"bcCode128", BARCODE_CODE128},
        {"bcCode128A", BARCODE_CODE128},              {"bcCode128B", BARCODE_CODE128},
        {"bcCode128C", BARCODE_CODE128},              {"bcCode93", BARCODE_CODE93},
        {"bcCode93Extended", BARCODE_CODE93},         {"bcCodeMSI", BARCODE_MSI_PLESSEY},
        {"bcCodePostNet", BARCODE_POSTNET},           {"bcCodeCodabar", BARCODE_CODABAR},
        {"bcCodeEAN8", BARCODE_EANX},                 {"bcCodeEAN13", BARCODE_EANX},
        {"bcCodeUPC_A", BARCODE_UPCA},                {"bcCodeUPC_E0", BARCODE_UPCE},
        {"bcCodeUPC_E1", BARCODE_UPCE},               {"bcCodeUPC_Supp2", BARCODE_EANX},
        {"bcCodeUPC_Supp5", BARCODE_EANX},            {"bcCodeEAN128", BARCODE_GS1_128},
        {"bcCodeEAN128A", BARCODE_GS1_128},           {"bcCodeEAN128B", BARCODE_GS1_128},
        {"bcCodeEAN128C", BARCODE_GS1_128},           {"bcCodeQR", BARCODE_QRCODE},
        {"bcCodeDataMatrix", BARCODE_DATAMATRIX},     {"bcCodePDF417", BARCODE_PDF417},
        {"bcCodeAztec", BARCODE_AZTEC},               {"bcCodeMaxiCode", BARCODE_MAXICODE},
    };
    for (const auto& [name, symbology] : kTypes)
        if (barType.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return symbology;
    return 0;
}

QImage RenderBarcode(int symbology, const QString& data, bool showText, int rotation, QString* error)
{
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) {
        if (error)
            *error = QStringLiteral("нет памяти");
        return {};
    }
    symbol->symbology = symbology;
    symbol->show_hrt = showText ? 1 : 0;
    symbol->input_mode = UNICODE_MODE;
    const QByteArray bytes = data.toUtf8();
    const int rotate = ((rotation % 360) + 360) % 360 / 90 * 90;
    const int rc = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                              int(bytes.size()), rotate);
    if (rc >= ZINT_ERROR || !symbol->bitmap) {
        if (error)
            *error = QString::fromUtf8(symbol->errtxt);
        return {};
    }
    QImage image(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
    const unsigned char* px = symbol->bitmap;
    for (int y = 0; y < symbol->bitmap_height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < symbol->bitmap_width; ++x, px += 3)
            line[x] = qRgb(px[0], px[1], px[2]);
    }
    return image;
}

namespace {

QStringList ListAttr(const TfrxComponent& c, const QString& name)
{
    QString text = c.Attr(name + QStringLiteral(".Text"), c.Attr(name));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList out;
    for (const QString& part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

double BuildCross(const TfrxComponent& object, TfrxAddinContext& context, const TfrxPreparedItem& base,
                  std::vector<TfrxPreparedItem>& items)
{
    const QString name = object.Attr(QStringLiteral("DataSetName"), object.Attr(QStringLiteral("DataSet")));
    TfrxDataSet* ds = context.dataSet(name);
    if (!ds) {
        context.fault(QStringLiteral("набор данных \"%1\" не найден").arg(name));
        return base.rect.bottom();
    }
    TfrxCrossSpec spec;
    spec.rowFields = ListAttr(object, QStringLiteral("RowFields"));
    spec.columnFields = ListAttr(object, QStringLiteral("ColumnFields"));
    spec.cellFields = ListAttr(object, QStringLiteral("CellFields"));
    for (const QString& f : ListAttr(object, QStringLiteral("CellFunctions")))
        spec.functions.push_back(CrossFunctionFromText(f));
    spec.rowTotal = object.Flag(QStringLiteral("ShowRowTotal"), true);
    spec.columnTotal = object.Flag(QStringLiteral("ShowColumnTotal"), true);
    std::vector<QStringList> table;
    try {
        table = BuildCrossTab(*ds, spec);
    } catch (const std::exception& e) {
        context.fault(QStringLiteral("ошибка набора данных \"%1\": %2").arg(name, QString::fromUtf8(e.what())));
        return base.rect.bottom();
    }
    if (table.empty())
        return base.rect.bottom();
    // the table's own cell and header objects (captions, formats, shapes) are not read yet
    for (const auto& part : object.Children())
        if (!part->Children().empty()) {
            context.fault(QStringLiteral("оформление ячеек и заголовков кросс-таблицы не поддерживается"));
            break;
        }
    const QFont font = FontOf(object);
    const QFontMetricsF fm(font);
    const int headerRows = std::max<int>(1, int(spec.columnFields.size())) + (spec.cellFields.size() > 1 ? 1 : 0);
    const int rowHeaders = std::max<int>(1, int(spec.rowFields.size()));
    std::vector<double> widths(size_t(table.front().size()), 40);
    for (const QStringList& line : table)
        for (int c = 0; c < line.size() && size_t(c) < widths.size(); ++c)
            widths[size_t(c)] = std::max(widths[size_t(c)], std::ceil(fm.horizontalAdvance(line[c])) + 8);
    const double height = std::ceil(fm.height()) + 6;
    const std::int16_t fontIndex = context.out->FontIndex(font);
    double y = base.rect.top();
    for (size_t r = 0; r < table.size(); ++r) {
        double x = base.rect.left();
        const bool header = int(r) < headerRows;
        const bool totalRow = spec.rowTotal && r + 1 == table.size();
        for (int c = 0; c < table[r].size(); ++c) {
            TfrxPreparedItem cell;
            cell.kind = TfrxPreparedItem::Text;
            cell.rect = QRectF(x, y, widths[size_t(c)], height);
            cell.frameTyp = 15;
            cell.frameWidth = 1;
            cell.frameColor = QColor(Qt::black);
            cell.color = QColor(Qt::black);
            cell.font = fontIndex;
            cell.wordWrap = false;
            const bool numbers = !header && c >= rowHeaders;
            cell.align = int((numbers ? Qt::AlignRight : (header ? Qt::AlignHCenter : Qt::AlignLeft)) | Qt::AlignVCenter);
            if (header || c < rowHeaders || totalRow)
                cell.fill = QColor(0xF0, 0xF0, 0xF0);
            cell.text = table[r][c];
            items.push_back(std::move(cell));
            x += widths[size_t(c)];
        }
        y += height;
    }
    return y;
}

} // namespace

double BuildAddinObject(const TfrxComponent& object, TfrxAddinContext& context, const TfrxPreparedItem& base,
                        std::vector<TfrxPreparedItem>& items)
{
    const QString& tag = object.Tag();
    if (tag == kCross)
        return BuildCross(object, context, base, items);
    TfrxPreparedItem item = base;
    item.kind = TfrxPreparedItem::Picture;
    item.stretch = true;
    item.keepAspect = false;
    const double bottom = item.rect.bottom();
    if (tag == kGradient) {
        item.picture = PictureOf(*context.out, Gradient(object, item.rect.size()));
        items.push_back(std::move(item));
        return bottom;
    }
    if (tag == kCheckBox) {
        bool checked = object.Flag(QStringLiteral("Checked"), true);
        TfrxValue value;
        if (ValueOf(object, context, value))
            checked = value.IsText() ? (value.ToText().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
                                        || value.ToText() == QLatin1String("1"))
                                     : value.ToBool();
        const QColor color = ColorFromText(object.Attr(QStringLiteral("CheckColor"), QStringLiteral("0")), Qt::black);
        const QString style = checked ? object.Attr(QStringLiteral("CheckStyle"), QStringLiteral("csCross"))
                                      : object.Attr(QStringLiteral("UncheckStyle"), QStringLiteral("usEmpty"));
        item.picture = PictureOf(*context.out, CheckBox(style, color, item.rect.size()));
        items.push_back(std::move(item));
        return bottom;
    }
    // bar codes; a fault leaves the frame and fill only
    const QString barType = object.Attr(QStringLiteral("BarType"), tag == kBarCode2D ? QStringLiteral("bcCodeQR")
                                                                                      : QStringLiteral("bcCode39"));
    const int symbology = BarcodeSymbology(barType);
    QString data = object.Attr(QStringLiteral("Text"));
    if (data.isEmpty() && object.HasAttr(QStringLiteral("HexData")))
        data = QString::fromUtf8(QByteArray::fromHex(object.Attr(QStringLiteral("HexData")).toLatin1()));
    TfrxValue value;
    if (symbology && ValueOf(object, context, value))
        data = value.ToText();
    if (symbology && data.isEmpty())
        context.fault(QStringLiteral("у штрихкода нет текста, напечатана только рамка"));
    if (!symbology) {
        context.fault(QStringLiteral("тип штрихкода %1 не поддерживается").arg(barType));
    } else if (!data.isEmpty()) {
        QString error;
        const QImage image = RenderBarcode(symbology, data, object.Flag(QStringLiteral("ShowText"), true),
                                           object.Integer(QStringLiteral("Rotation")), &error);
        if (image.isNull()) {
            context.fault(QStringLiteral("штрихкод \"%1\" не построен: %2").arg(data, error));
        } else {
            // bars must stay crisp: the picture keeps its own pixels, scaled evenly into the box
            item.keepAspect = true;
            item.picture = PictureOf(*context.out, image);
        }
    }
    items.push_back(std::move(item));
    return bottom;
}

} // namespace kv::report
