/*
 * Turns report add-in objects (gradients, check boxes, bar codes and cross-tabs) into prepared
 * items. BuildAddinObject branches on the object's tag: a cross-tab goes to BuildCross, which
 * emits a grid of text items with their shapes, while the others are painted to an image, stored
 * as PNG among the prepared report's pictures and referred to by index. Data values, expression
 * results and number formats come through TfrxAddinContext, which also receives the faults. A
 * problem with data or settings is reported there and building goes on with what is left. Both
 * builders return the bottom edge of what they placed.
 */
#include "reports/objects/frxaddins.h"

#include "reports/frxengine.h"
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

// Encodes the image as PNG in memory, which is lossless and keeps the transparency of BlankImage,
// and returns the index by which a prepared item refers to the stored picture.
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
    // A non-empty expression wins outright: the data field is not consulted, even when the
    // expression yields an empty value.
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
        // The fault names the missing field, and the false below lets the caller keep its own
        // default, such as the stored Text of a bar code. An object with neither expression nor
        // field gets the same false without a fault.
        context.fault(QStringLiteral("нет поля %1.\"%2\"").arg(dataSet, field));
    }
    return false;
}

QImage BlankImage(const QSizeF& size)
{
    // Each side is rounded and then held at one pixel or more, because a QImage with a zero side
    // is null and cannot be painted on. A size of 20.2 by 0.1 gives 80.8 and 0.4, so 81 by 1
    // pixels.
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
    // Painting is done in image pixels, not template units, so the rectangle comes from the image
    // that BlankImage has already scaled.
    const QRectF r(QPointF(0, 0), QSizeF(image.size()));
    QPainter p(&image);
    if (style == QLatin1String("gsElliptic") || style == QLatin1String("gsRectangle")) {
        // from the edge (begin) to the centre (end)
        QRadialGradient g(r.center(), std::hypot(r.width(), r.height()) / 2);
        // Position 0 of a radial gradient is its centre, hence the end colour comes first. The
        // radius is half the diagonal, so the begin colour is reached just at the corners: 300 by
        // 400 pixels give a radius of 250. Both styles are drawn with the same round gradient.
        g.setColorAt(0, end);
        g.setColorAt(1, begin);
        p.fillRect(r, g);
    } else {
        // Here the axis is the direction in which the colour changes. gsHorizCenter changes from
        // top to bottom and gsVertCenter from left to right, the reverse of what gsVertical and
        // gsHorizontal suggest. An unknown style ends up as a plain left-to-right blend.
        const bool vertical = style == QLatin1String("gsVertical") || style == QLatin1String("gsHorizCenter");
        QLinearGradient g(r.topLeft(), vertical ? r.bottomLeft() : r.topRight());
        if (style == QLatin1String("gsVertCenter") || style == QLatin1String("gsHorizCenter")) {
            // The centred styles reach the end colour halfway and return to the begin colour at
            // the far edge, so both edges match.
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
    // The mark is laid out in a centred square, so it is not distorted in an oblong object. An 80
    // by 40 pixel image gives side 40, a box starting at (20, 0) and, after the 20% inset, a mark
    // of 24 by 24 starting at (28, 8).
    const double side = std::min(image.width(), image.height());
    const QRectF box((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    const QRectF mark = box.adjusted(side * 0.2, side * 0.2, -side * 0.2, -side * 0.2);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen grows with the square but stays at least one pixel wide; for a side of 40 it is 4.8
    // pixels. Rounded caps reach past the line ends, which the inset of the mark leaves room for.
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
        // The line crosses use a thinner pen and run through the corners of the full square, not
        // of the inset mark. The pen must be set again, since the painter holds its own copy.
        pen.setWidthF(std::max(1.0, side * 0.05));
        p.setPen(pen);
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.bottomLeft(), box.topRight());
    } else if (style != QLatin1String("usEmpty")) { // csCross, usCross and unknown styles
        // Only usEmpty leaves the image transparent; a style name not known here still shows a
        // cross, so a checked box does not look unchecked.
        p.drawLine(mark.topLeft(), mark.bottomRight());
        p.drawLine(mark.bottomLeft(), mark.topRight());
    }
    return image;
}

} // namespace

// Tags are compared exactly, case included. A tag added here also needs a branch in
// BuildAddinObject, where whatever is not a cross-tab, gradient or check box is handled as a bar
// code.
bool IsAddinObject(const QString& tag)
{
    return tag == kBarCode || tag == kBarCode2D || tag == kGradient || tag == kCheckBox || tag == kCross;
}

// Maps a stored type name to a zint symbology, ignoring case, and returns 0 for an unknown name,
// which BuildAddinObject takes as unsupported. Several names share one symbology: the A, B and C
// forms of Code 128 all give BARCODE_CODE128, so the subset named in the template is not passed
// on. The EAN names and the UPC supplements share BARCODE_EANX, where the number of digits selects
// the form.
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

// Encodes the text with zint and copies its bitmap into a QImage. A null image means failure, with
// the reason in error; error and modules may each be null, and modules is written only on success.
QImage RenderBarcode(int symbology, const QString& data, bool showText, int rotation, QString* error, QSize* modules)
{
    // The symbol owns the bitmap and the error text, so both are copied out before this pointer
    // releases it on return.
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) {
        if (error)
            *error = QStringLiteral("нет памяти");
        return {};
    }
    symbol->symbology = symbology;
    symbol->show_hrt = showText ? 1 : 0;
    symbol->input_mode = UNICODE_MODE;
    // UNICODE_MODE tells zint that the input is UTF-8, so this conversion and that mode have to
    // change together.
    const QByteArray bytes = data.toUtf8();
    // Brings any angle into 0 to 359 and then down to a quarter turn, the only rotations zint
    // accepts: -90 becomes 270, 450 becomes 90 and 100 becomes 90. The inner + 360 is needed
    // because % keeps the sign of a negative angle.
    const int rotate = ((rotation % 360) + 360) % 360 / 90 * 90;
    const int rc = ZBarcode_Encode_and_Buffer(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                              int(bytes.size()), rotate);
    // Codes below ZINT_ERROR are at most warnings, with which zint still draws the symbol, so they
    // do not count as failure.
    if (rc >= ZINT_ERROR || !symbol->bitmap) {
        if (error)
            *error = QString::fromUtf8(symbol->errtxt);
        return {};
    }
    // These are counts of modules, not pixels, and they describe the unrotated symbol even when
    // the bitmap is turned.
    if (modules)
        *modules = QSize(symbol->width, symbol->rows);
    QImage image(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
    // The bitmap is packed as three bytes per pixel with no padding between rows, so px simply
    // runs on from row to row, while each QImage row has to be fetched by scanLine.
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
    // The list is read from "name.Text" and, where that is absent, from the plain attribute. Line
    // ends are unified, entries trimmed and blank ones dropped: "a\r\n \r\n b" gives "a" and "b".
    QString text = c.Attr(name + QStringLiteral(".Text"), c.Attr(name));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QStringList out;
    for (const QString& part : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (!part.trimmed().isEmpty())
            out << part.trimmed();
    return out;
}

// The cross-tab's own cell, header and corner objects, by section: kept as XML in its binary
// properties (as text or as a binary value; some writers put the same XML as child elements),
// with the cell functions and sort orders as lists of numbered items.
struct TCrossMemos {
    // Owns the tree when it was parsed from a property. The lists below hold plain pointers either
    // into this tree or into the cross-tab object itself, so that object must outlive this struct.
    std::unique_ptr<TfrxComponent> root;
    std::vector<const TfrxComponent*> cells, cellTotals, columns, columnTotals, rows, rowTotals, corners;
    // Positions matter here: BuildCross turns the functions into spec entries in this same order.
    std::vector<int> functions, columnSort, rowSort;

    explicit TCrossMemos(const TfrxComponent& object)
    {
        // Finds where the sections hang, in order of preference: the first property text with
        // "<cross" that parses, then a child element named cross, then the object itself. A text
        // that fails to parse leaves root empty, so the next one is tried.
        const TfrxComponent* from = nullptr;
        for (const QStringList& texts : PropDataTexts(object))
            for (const QString& text : texts)
                if (!root && text.contains(QLatin1String("<cross"), Qt::CaseInsensitive))
                    root = ReadComponentXml(text);
        if (root)
            from = root.get();
        else if (TfrxComponent* child = object.ChildByTag(QStringLiteral("cross")))
            from = child;
        else
            from = &object;
        const std::pair<const char*, std::vector<const TfrxComponent*>*> sections[] = {
            {"cellmemos", &cells},         {"celltotalmemos", &cellTotals}, {"columnmemos", &columns},
            {"columntotalmemos", &columnTotals}, {"rowmemos", &rows}, {"rowtotalmemos", &rowTotals},
            {"cornermemos", &corners}};
        // Section names are matched without case and unknown sections are passed over. The order
        // of the children is kept, because a cell's index later selects its object by position.
        for (const auto& section : from->Children())
            for (const auto& [name, list] : sections)
                if (section->Tag().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    for (const auto& memo : section->Children())
                        list->push_back(memo.get());
        const std::pair<const char*, std::vector<int>*> numbers[] = {
            {"cellfunctions", &functions}, {"columnsort", &columnSort}, {"rowsort", &rowSort}};
        for (const auto& section : from->Children())
            for (const auto& [name, list] : numbers)
                if (section->Tag().compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
                    for (const auto& item : section->Children()) {
                        bool ok = false;
                        const int n = item->Text().trimmed().toInt(&ok);
                        // An unreadable number is stored as -1 rather than skipped, so later items
                        // keep their positions and BuildCross can report it as an unknown value.
                        list->push_back(ok ? n : -1);
                    }
    }
    // The object stored for a cell's own place: a total without one takes the look of its
    // cell (format, font, colours) but not the shapes drawn in that cell.
    const TfrxComponent* Own(const TfrxCrossCell& cell) const
    {
        // Unlike For, this does not fall back to the cell's object when a total has none.
        // BuildCross takes the look from For and the inner shapes from Own; with one stored total
        // object, a total of index 1 gets the look of cells[1] and no shapes.
        if (cell.role == TfrxCrossCell::Total)
            return cell.index >= 0 && size_t(cell.index) < cellTotals.size() ? cellTotals[size_t(cell.index)] : nullptr;
        // A corner place without a caption may still take its look through For, but its object's
        // shapes are not repeated there.
        return cell.role == TfrxCrossCell::Corner && !cell.caption ? nullptr : For(cell);
    }
    // Picks the object that styles a cell by role and index. Null means that the table's own look
    // applies; it results from an index outside the list, and for CellHeader in every case, as no
    // section is read for it. A total falls back to the cell object of the same index.
    const TfrxComponent* For(const TfrxCrossCell& cell) const
    {
        auto at = [&](const std::vector<const TfrxComponent*>& list) {
            return cell.index >= 0 && size_t(cell.index) < list.size() ? list[size_t(cell.index)] : nullptr;
        };
        switch (cell.role) {
        case TfrxCrossCell::Corner: return at(corners);
        case TfrxCrossCell::ColumnHeader: return at(columns);
        case TfrxCrossCell::ColumnTotalHeader: return at(columnTotals);
        case TfrxCrossCell::RowHeader: return at(rows);
        case TfrxCrossCell::RowTotalHeader: return at(rowTotals);
        case TfrxCrossCell::Cell: return at(cells);
        case TfrxCrossCell::Total: return at(cellTotals) ? at(cellTotals) : at(cells);
        case TfrxCrossCell::CellHeader: return nullptr;
        }
        return nullptr;
    }
    // What of them is not applied, by the objects' names. The corner has one place for each row
    // field (the field's caption under the column headers); a corner object stored beyond them
    // has none, and a text it holds is named.
    void NameLeftOut(const TfrxComponent& object, TfrxAddinContext& context, int cornerPlaces) const
    {
        // Starts at the first corner object without a place. With one place and three corner
        // objects, indexes 1 and 2 are checked and named as 2 and 3 of 3; empty or invisible ones
        // lose nothing in print and are not reported.
        for (size_t i = size_t(std::max(0, cornerPlaces)); i < corners.size(); ++i) {
            const TfrxComponent* memo = corners[i];
            const QString text = memo->Attr(QStringLiteral("Text"), memo->Attr(QStringLiteral("Memo.UTF8W"),
                                                                                memo->Attr(QStringLiteral("Memo.Text"))));
            if (!text.trimmed().isEmpty() && memo->Visible())
                context.fault(QStringLiteral("надпись \"%1\" угла кросс-таблицы (%2, объект угла %3 из %4) не напечатана: "
                                             "в углу %5 мест(а), по одному на поле строк")
                                  .arg(text, memo->Name().isEmpty() ? memo->Tag() : memo->Name())
                                  .arg(i + 1)
                                  .arg(corners.size())
                                  .arg(cornerPlaces));
        }
        for (const char* handler : {"OnCalcHeight", "OnCalcWidth", "OnPrintCell", "OnPrintColumnHeader", "OnPrintRowHeader"})
            if (!object.Attr(QLatin1String(handler)).isEmpty())
                context.fault(QStringLiteral("обработчик %1 кросс-таблицы не выполняется").arg(QLatin1String(handler)));
        // Goes through every stored object whether or not the table uses it, so a fault can name
        // an object for which no cell was made.
        for (const auto* list : {&cells, &cellTotals, &columns, &columnTotals, &rows, &rowTotals, &corners})
            for (const TfrxComponent* memo : *list) {
                const QString name = memo->Name().isEmpty() ? memo->Tag() : memo->Name();
                for (const TfrxAttribute& a : memo->Attributes())
                    if (a.name.startsWith(QLatin1String("On")) && !a.value.isEmpty())
                        context.fault(QStringLiteral("обработчик %1 ячейки %2 кросс-таблицы не выполняется").arg(a.name, name));
                if (!memo->Attr(QStringLiteral("Highlight.Condition")).trimmed().isEmpty() || memo->ChildByTag(QStringLiteral("Highlights")))
                    context.fault(QStringLiteral("выделение ячейки %1 кросс-таблицы не применяется").arg(name));
                // Shapes and lines pass because BuildCross can draw them, and Highlights because
                // the check just above has already reported it.
                for (const auto& inner : memo->Children())
                    if (inner->Tag() != QLatin1String("TfrxShapeView") && inner->Tag() != QLatin1String("TfrxLineView")
                        && inner->Tag() != QLatin1String("Highlights"))
                        context.fault(QStringLiteral("объект %1 в ячейке %2 кросс-таблицы не напечатан")
                                          .arg(inner->Name().isEmpty() ? inner->Tag() : inner->Name(), name));
            }
    }
};

// Builds the table from the data set, then works in two passes: the first styles and measures each
// cell, the second gives it its place and appends it. Of base only the rectangle is used, for the
// top left corner and as the result when nothing can be built. In that case items is left
// untouched.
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
    const TCrossMemos memos(object);
    // Functions given as text take precedence; the stored numbers count only when there are none.
    // Number 3 gives Max, while -1 or 6 raises a fault and gives Sum.
    if (spec.functions.empty()) {
        // numbered as the writer's list: none, sum, minimum, maximum, average, count
        static const TfrxCrossFunction kByNumber[] = {TfrxCrossFunction::None, TfrxCrossFunction::Sum,
                                                      TfrxCrossFunction::Min,  TfrxCrossFunction::Max,
                                                      TfrxCrossFunction::Avg,  TfrxCrossFunction::Count};
        for (int n : memos.functions) {
            if (n < 0 || n > 5)
                context.fault(QStringLiteral("функция ячейки кросс-таблицы %1 неизвестна, посчитана сумма").arg(n));
            spec.functions.push_back(n >= 0 && n <= 5 ? kByNumber[n] : TfrxCrossFunction::Sum);
        }
    }
    // Only 0 passes without a fault. 1 is reported as descending and any other number as unsorted,
    // one fault per entry, and the table is built regardless.
    for (const auto* sort : {&memos.columnSort, &memos.rowSort})
        for (int n : *sort)
            if (n != 0)
                context.fault(QStringLiteral("порядок %1 %2 кросс-таблицы не применяется, они идут по возрастанию")
                                  .arg(n == 1 ? QStringLiteral("по убыванию") : QStringLiteral("без сортировки"),
                                       sort == &memos.columnSort ? QStringLiteral("столбцов") : QStringLiteral("строк")));
    spec.rowTotal = object.Flag(QStringLiteral("ShowRowTotal"), true);
    spec.columnTotal = object.Flag(QStringLiteral("ShowColumnTotal"), true);
    std::vector<std::vector<TfrxCrossCell>> table;
    // An error while the data set is being read becomes a fault on this object, so the exception
    // does not leave the builder and end the whole report.
    try {
        table = BuildCrossTab(*ds, spec);
    } catch (const std::exception& e) {
        context.fault(QStringLiteral("ошибка набора данных \"%1\": %2").arg(name, QString::fromUtf8(e.what())));
        return base.rect.bottom();
    }
    // This must come before the widths are set up below, which read table.front().
    if (table.empty())
        return base.rect.bottom();
    memos.NameLeftOut(object, context, std::max<int>(1, int(spec.rowFields.size())));

    // every cell as the template's object for it sets it out: its text and format, font, colours,
    // frame, alignment and size; the table's own look where it has none
    const QFont tableFont = FontOf(object);
    // One header row per column field, at least one, and another for the captions of the cell
    // fields when there are several: two column fields and three cell fields give 3. These counts
    // only steer default alignment and fill; the cell's role decides which object styles it.
    const int headerRows = std::max<int>(1, int(spec.columnFields.size())) + (spec.cellFields.size() > 1 ? 1 : 0);
    const int rowHeaders = std::max<int>(1, int(spec.rowFields.size()));
    const bool autoSize = object.Flag(QStringLiteral("AutoSize"), true);
    // Additions are held between 0 and 1000, so a negative value cannot shrink a cell below its
    // text.
    const double addWidth = std::clamp(object.Number(QStringLiteral("AddWidth")), 0.0, 1000.0);
    const double addHeight = std::clamp(object.Number(QStringLiteral("AddHeight")), 0.0, 1000.0);
    std::vector<std::vector<TfrxPreparedItem>> cells(table.size());
    // Columns start at a width of 40, which is therefore their minimum, and rows at 0. The column
    // count comes from the first row, so no other row may be longer.
    std::vector<double> widths(table.front().size(), 40), heights(table.size(), 0);
    for (size_t r = 0; r < table.size(); ++r) {
        for (size_t c = 0; c < table[r].size(); ++c) {
            const TfrxCrossCell& cell = table[r][c];
            const TfrxComponent* memo = memos.For(cell);
            TfrxPreparedItem item;
            item.kind = TfrxPreparedItem::Text;
            item.frameTyp = 15;
            item.frameColor = QColor(Qt::black);
            item.color = QColor(Qt::black);
            item.wordWrap = false;
            const bool header = int(r) < headerRows;
            const bool numbers = !header && int(c) >= rowHeaders;
            item.align = int((numbers ? Qt::AlignRight : (header ? Qt::AlignHCenter : Qt::AlignLeft)) | Qt::AlignVCenter);
            // The default look: grey behind headers, row captions and totals, with numbers to the
            // right, headers centred and row captions to the left. The cell's object may replace
            // each of these below.
            if (header || int(c) < rowHeaders || cell.role == TfrxCrossCell::Total)
                item.fill = QColor(0xF0, 0xF0, 0xF0);
            item.text = cell.text;
            QFont font = tableFont;
            if (memo) {
                // BoxItem fills in every field, defaults included, so a field is taken over only
                // if the object really stores the attribute. Copying them all would wipe out the
                // default frame and fill with values the template does not contain.
                const TfrxPreparedItem box = BoxItem(*memo);
                if (memo->HasAttr(QStringLiteral("Frame.Typ"))) {
                    item.frameTyp = box.frameTyp;
                    item.frameWidth = box.frameWidth;
                    item.frameColor = box.frameColor;
                }
                if (memo->HasAttr(QStringLiteral("Color")) || memo->HasAttr(QStringLiteral("Fill.BackColor")))
                    item.fill = box.fill;
                if (memo->HasAttr(QStringLiteral("Font.Name")) || memo->HasAttr(QStringLiteral("Font.Height"))
                    || memo->HasAttr(QStringLiteral("Font.Size")) || memo->HasAttr(QStringLiteral("Font.Style")))
                    font = FontOf(*memo);
                item.color = ColorFromText(memo->Attr(QStringLiteral("Font.Color"), QStringLiteral("0")), Qt::black);
                if (memo->HasAttr(QStringLiteral("HAlign")) || memo->HasAttr(QStringLiteral("VAlign")))
                    item.align = AlignmentOf(*memo);
                item.wordWrap = memo->Flag(QStringLiteral("WordWrap"), false);
                // Only captions take their text from the template. Other cells show data, so a
                // text stored in their object is ignored; a caption whose object has no text keeps
                // the one from the table.
                const bool caption = (cell.role == TfrxCrossCell::Corner && cell.caption)
                                     || cell.role == TfrxCrossCell::ColumnTotalHeader || cell.role == TfrxCrossCell::RowTotalHeader;
                const QString own = memo->Attr(QStringLiteral("Text"), memo->Attr(QStringLiteral("Memo.UTF8W"),
                                                                                   memo->Attr(QStringLiteral("Memo.Text"))));
                if (caption && !own.isEmpty())
                    item.text = own;
                else if (cell.role == TfrxCrossCell::Corner && !cell.caption)
                    item.text.clear();
                else if (!caption && !cell.value.IsNull() && !memo->Attr(QStringLiteral("DisplayFormat.FormatStr")).isEmpty())
                    item.text = context.format(*memo, cell.value);
                // An invisible object loses its text only. The cell stays with its frame and fill,
                // since leaving it out would shift the rest of the row.
                if (!memo->Visible())
                    item.text.clear();
            }
            item.font = context.out->FontIndex(font);
            const QFontMetricsF fm(font);
            const double memoWidth = memo ? memo->Width() : 0, memoHeight = memo ? memo->Height() : 0;
            const double needWidth = std::ceil(fm.horizontalAdvance(item.text)) + 8;
            // The height allows for one line of the font plus a margin, whatever wordWrap says.
            const double needHeight = std::ceil(fm.height()) + 6;
            // The widest cell sets the column. With AutoSize, a text needing 59 in an object 80
            // wide with AddWidth 5 gives 85. Without it a stored width counts even if the text
            // needs more: 30 plus 5 gives 35, and the column stays at its minimum of 40. An object
            // without a width is measured in either case.
            widths[c] = std::max(widths[c], (!autoSize && memoWidth > 0 ? memoWidth : std::max(needWidth, memoWidth)) + addWidth);
            heights[r] = std::max(heights[r], (!autoSize && memoHeight > 0 ? memoHeight : std::max(needHeight, memoHeight)) + addHeight);
            cells[r].push_back(std::move(item));
        }
    }
    // Positions need a second pass, because a column's width and a row's height are final only
    // after every cell has been measured.
    double y = base.rect.top();
    for (size_t r = 0; r < table.size(); ++r) {
        double x = base.rect.left();
        for (size_t c = 0; c < cells[r].size(); ++c) {
            TfrxPreparedItem& item = cells[r][c];
            item.rect = QRectF(x, y, widths[c], heights[r]);
            // Taken before the item is moved into the list, as the shapes below are placed
            // relative to this corner.
            const QPointF origin = item.rect.topLeft();
            items.push_back(std::move(item));
            // shapes of the cell's object, at their place in the cell
            if (const TfrxComponent* memo = memos.Own(table[r][c]))
                for (const auto& inner : memo->Children()) {
                    const bool line = inner->Tag() == QLatin1String("TfrxLineView");
                    if (!line && inner->Tag() != QLatin1String("TfrxShapeView"))
                        continue;
                    // Inner objects store positions relative to the cell, so translating by origin
                    // puts them on the page. A line takes its rectangle straight from the stored
                    // numbers, and a shape whose name is not in ShapeNames becomes shape 0,
                    // because indexOf returns -1 and is raised to 0.
                    TfrxPreparedItem shape = BoxItem(*inner);
                    shape.kind = line ? TfrxPreparedItem::Line : TfrxPreparedItem::Shape;
                    if (line)
                        shape.rect = QRectF(inner->Left(), inner->Top(), inner->Width(), inner->Height());
                    else
                        shape.shape = std::uint8_t(std::max<qsizetype>(0, ShapeNames().indexOf(inner->Attr(QStringLiteral("Shape")))));
                    shape.color = shape.frameColor;
                    shape.rect.translate(origin);
                    items.push_back(std::move(shape));
                }
            x += widths[c];
        }
        y += heights[r];
    }
    // The bottom of the table as built, which may lie above or below the bottom of the designed
    // rectangle.
    return y;
}

} // namespace

// Appends the items for one add-in object and returns their bottom edge, so the caller can tell
// when the result has outgrown the rectangle in base. That can happen with a cross-tab and with a
// 2D code that keeps its module size.
double BuildAddinObject(const TfrxComponent& object, TfrxAddinContext& context, const TfrxPreparedItem& base,
                        std::vector<TfrxPreparedItem>& items)
{
    const QString& tag = object.Tag();
    if (tag == kCross)
        return BuildCross(object, context, base, items);
    // Starting from a copy of base keeps the object's rectangle, frame and fill; only the picture
    // fields are changed.
    TfrxPreparedItem item = base;
    item.kind = TfrxPreparedItem::Picture;
    item.stretch = true;
    item.keepAspect = false;
    // Read now because item is moved into the list before the returns below.
    const double bottom = item.rect.bottom();
    if (tag == kGradient) {
        item.picture = PictureOf(*context.out, Gradient(object, item.rect.size()));
        items.push_back(std::move(item));
        return bottom;
    }
    if (tag == kCheckBox) {
        bool checked = object.Flag(QStringLiteral("Checked"), true);
        TfrxValue value;
        // A bound value overrides the stored flag. Text counts as checked only for "true" in any
        // case or for "1", so "yes" gives an unchecked box; other values go through ToBool.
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
    // HexData is used only when Text is empty: the hex digits are turned into bytes, and
    // DecodeStoredText makes text of them.
    if (data.isEmpty() && object.HasAttr(QStringLiteral("HexData")))
        data = DecodeStoredText(QByteArray::fromHex(object.Attr(QStringLiteral("HexData")).toLatin1()));
    TfrxValue value;
    // The expression or field is evaluated only for a known type. Its result replaces the stored
    // text even when empty, which then leads to the fault below.
    if (symbology && ValueOf(object, context, value))
        data = value.ToText();
    if (symbology && data.isEmpty())
        context.fault(QStringLiteral("у штрихкода нет текста, напечатана только рамка"));
    if (!symbology) {
        context.fault(QStringLiteral("тип штрихкода %1 не поддерживается").arg(barType));
    } else if (!data.isEmpty()) {
        QString error;
        QSize modules;
        const int rotation = object.Integer(QStringLiteral("Rotation"));
        const QImage image = RenderBarcode(symbology, data, object.Flag(QStringLiteral("ShowText"), true),
                                           rotation, &error, &modules);
        // Linear codes get 0 here and so take the last branch, where the picture is fitted into
        // the designed box.
        const double moduleSize = tag == kBarCode2D ? object.Number(QStringLiteral("BarProperties.PixelSize")) : 0;
        if (image.isNull()) {
            context.fault(QStringLiteral("штрихкод \"%1\" не построен: %2").arg(data, error));
        } else if (moduleSize > 0 && modules.width() > 0) {
            // A 2D code keeps its stored module size: its box grows to the code (never squeezed
            // into the box of the designer, where it would not read); the code sits at the top left.
            const bool across = ((rotation % 180) + 180) % 180 == 90;
            // The module count belongs to the unrotated code, so after a quarter turn its width
            // lies along the image's height. An image 50 pixels wide with 25 modules has 2 pixels
            // per module; at a module size of 4 the code is 100 wide. Module sizes above 100 count
            // as 100.
            const double pixelsPerModule = double(across ? image.height() : image.width()) / modules.width();
            const QSizeF code(image.width() / pixelsPerModule * std::min(moduleSize, 100.0),
                              image.height() / pixelsPerModule * std::min(moduleSize, 100.0));
            // Each side grows on its own and neither shrinks: a box of 60 by 120 around a code of
            // 100 by 100 becomes 100 by 120.
            item.rect.setSize(item.rect.size().expandedTo(code));
            TfrxPreparedItem picture;
            picture.kind = TfrxPreparedItem::Picture;
            picture.rect = QRectF(item.rect.topLeft(), code);
            picture.stretch = true;
            picture.keepAspect = true;
            picture.picture = PictureOf(*context.out, image);
            item.picture = -1; // the box: frame and fill only
            items.push_back(std::move(item));
            items.push_back(std::move(picture));
            // The box was appended just before the picture, so it is second from the end. Its edge
            // is read from there because item has been moved from and bottom still holds the
            // height before growing.
            return items[items.size() - 2].rect.bottom();
        } else {
            // bars must stay crisp: the picture keeps its own pixels, scaled evenly into the box
            item.keepAspect = true;
            item.picture = PictureOf(*context.out, image);
        }
    }
    // Reached after a fault as well as after success. The rectangle has not changed on these
    // paths, so the bottom read at the start still holds.
    items.push_back(std::move(item));
    return bottom;
}

} // namespace kv::report
