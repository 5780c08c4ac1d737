// The fixed icon set: every picture a window names by number draws something, the user's icons
// start after the standard ones, and the whole set is drawn as a labelled sheet for review.

#include "app/main/dmdata.h"
#include "controls/htmldrawing.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QMap>
#include <QPainter>
#include <QRegularExpression>
#include <QTextStream>

namespace {

// Checks the icon set by holding three things against each other: the lines of iconset.map, the
// tables written below, and the image lists of a TdmData. ReadIconMap turns the text into MapLine
// records, and the tests look icon names up under a key of list name and index, such as "Toolbar16
// 10". Where pictures themselves are examined, ListByName leads from the list's name to the images
// and Ink decides whether one shows anything. The last test reads no map: it paints the lists into
// iconsheet.png for a person to look at. No test uses another's result.
struct MapLine {
    QString List;
    int Index = 0;
    QString Icon, Use;
};

// The lines of iconset.map: list, index, icon name and the use after "#".
QList<MapLine> ReadIconMap()
{
    QList<MapLine> lines;
    QFile file(QStringLiteral(KOVREL_SOURCE_DIR "/app/iconset/iconset.map"));
    // A file that cannot be opened gives an empty list, not an error, so callers must notice that
    // nothing was read.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream in(&file);
    // "Toolbar16 10 trash # remove" gives Toolbar16, 10, trash and remove. The icon name takes
    // everything up to a blank, so "trash#x" is a name and the "#" needs a space before it. Lines
    // of another form, such as those starting with "#", are skipped silently.
    static const QRegularExpression line(QStringLiteral("^([A-Za-z0-9]+)\\s+(\\d+)\\s+(\\S+)\\s*(?:#\\s*(.*))?$"));
    while (!in.atEnd()) {
        const auto m = line.match(in.readLine());
        if (m.hasMatch())
            lines.append({m.captured(1), m.captured(2).toInt(), m.captured(3), m.captured(4).trimmed()});
    }
    return lines;
}

kv::TImageList* ListByName(kv::TdmData& module, const QString& name)
{
    if (name == QLatin1String("Toolbar32"))
        return module.Toolbar32;
    if (name == QLatin1String("Toolbar16"))
        return module.Toolbar16;
    if (name == QLatin1String("Icons16"))
        return module.Icons16;
    if (name == QLatin1String("LoadingImages"))
        return module.LoadingImages;
    if (name == QLatin1String("CheckImages"))
        return module.CheckImages;
    return nullptr;
}

// The number of the picture's pixels that are not (nearly) transparent.
int Ink(const QImage& image)
{
    // Each comparison adds 0 or 1. Alpha runs to 255, so 64 and below count as transparent. A null
    // image has no width or height and therefore gives 0.
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ink += qAlpha(image.pixel(x, y)) > 64;
    return ink;
}
// The sheet greys its labels by the same limit, so a grey number there is a picture the map test
// would refuse.
constexpr int kVisibleInk = 8; // a thin arrow of 16 pixels has about twelve

// Every index the windows name, with the meaning they give it. The map may hold more; these
// must be there and draw.
struct Named {
    const char* List;
    int Index;
    const char* Use;
};
// A row here only demands a line in iconset.map; whether the picture draws is checked through the
// map's own lines. The use text appears only in the failure message.
const Named kNamed[] = {
    {"Toolbar32", 2, "logo button, splash and about-box label"},
    {"Toolbar32", 7, "logo button under the mouse"},
    {"Toolbar32", 21, "plug-in list rows"},
    {"Toolbar32", 77, "attached-files list items"},
    {"Toolbar32", 80, "about box, web site"},
    {"Toolbar32", 82, "about box, support e-mail"},
    {"Toolbar16", 0, "status line with text; hints in messages"},
    {"Toolbar16", 1, "attribute groups: folder"},
    {"Toolbar16", 3, "column filter window: clear"},
    {"Toolbar16", 6, "filter bar: filter by value"},
    {"Toolbar16", 7, "site exchange: Android profile"},
    {"Toolbar16", 8, "settings: Добавить"},
    {"Toolbar16", 9, "variant picker: Создать"},
    {"Toolbar16", 10, "settings: Удалить"},
    {"Toolbar16", 11, "filter bar: Сбросить фильтр; document header: clear"},
    {"Toolbar16", 12, "filter sign"},
    {"Toolbar16", 15, "comparison Равно"},
    {"Toolbar16", 16, "comparison Не равно"},
    {"Toolbar16", 17, "comparison Больше; headings; log rows"},
    {"Toolbar16", 18, "comparison Меньше"},
    {"Toolbar16", 19, "comparison Больше или равно"},
    {"Toolbar16", 20, "comparison Меньше или равно"},
    {"Toolbar16", 21, "log rows of messages"},
    {"Toolbar16", 22, "status line without text"},
    {"Toolbar16", 28, "category picker: Выбрать"},
    {"Toolbar16", 30, "settings: Изменить; plug-ins: Параметры модуля"},
    {"Toolbar16", 31, "variant picker: Изменить; document header: card"},
    {"Toolbar16", 34, "settings page list, level 0"},
    {"Toolbar16", 35, "settings page list, level 1; site exchange pages"},
    {"Toolbar16", 36, "Дизайнер отчета"},
    {"Toolbar16", 37, "report list rows"},
    {"Toolbar16", 38, "layout editor: slot"},
    {"Toolbar16", 39, "layout editor: frame"},
    {"Toolbar16", 55, "site exchange: shop-site profile"},
    {"Toolbar16", 63, "settings: catalog window views"},
    {"Toolbar16", 69, "filter bar: Способ фильтра"},
    {"Toolbar16", 71, "filter bar: Сортировка"},
    {"Icons16", 0, "category"},
    {"Icons16", 3, "Новинка attribute; report picker rows; История tab"},
    {"Icons16", 5, "field picker: Новинка"},
    {"Icons16", 7, "Комплект товара"},
    {"Icons16", 10, "new attribute; related products"},
    {"Icons16", 12, "order status rows"},
    {"Icons16", 14, "import mapping key rows"},
    {"Icons16", 17, "headings"},
    {"Icons16", 19, "Хит"},
    {"Icons16", 21, "pack error; no price policy"},
    {"Icons16", 27, "Ценовая политика"},
    {"Icons16", 28, "price policy present; product list header"},
    {"Icons16", 31, "Опции товара"},
    {"Icons16", 32, "product view pickers"},
    {"Icons16", 33, "pictures"},
    {"Icons16", 34, "Описание товара"},
    {"Icons16", 51, "layout chooser"},
    {"Icons16", 52, "designer: text object"},
    {"Icons16", 53, "designer: picture object"},
    {"Icons16", 54, "designer: shape object"},
    {"Icons16", 69, "search templates; options from text"},
    {"Icons16", 76, "document type list rows"},
    {"Icons16", 121, "Помеченные позиции; VAT attribute"},
    {"Icons16", 123, "unit-of-measure attribute"},
    {"LoadingImages", 9, "flag cell off"},
    {"LoadingImages", 13, "flag cell on"},
};

TEST(IconSet, EveryNamedPictureDraws)
{
    kv::TdmData module;
    const QList<MapLine> map = ReadIconMap();
    // With an empty map the drawing loop below would have nothing to check, so the test stops
    // here. Exactly 100 lines is already too few.
    ASSERT_GT(map.size(), 100) << "iconset.map read";
    QMap<QString, QString> icons;
    // If the map names the same list and index twice, the later line's icon wins.
    for (const MapLine& l : map)
        icons.insert(l.List + QLatin1Char(' ') + QString::number(l.Index), l.Icon);

    // Expectations, not assertions, so one run names every missing line.
    for (const Named& n : kNamed) {
        const QString key = QLatin1String(n.List) + QLatin1Char(' ') + QString::number(n.Index);
        EXPECT_TRUE(icons.contains(key)) << key.toStdString() << " (" << n.Use << ") has no line in iconset.map";
    }
    for (const MapLine& l : map) {
        kv::TImageList* list = ListByName(module, l.List);
        // The list and the range are asserted because the picture is fetched through them next.
        // The index cannot be negative: the map's pattern accepts digits only.
        ASSERT_NE(list, nullptr) << l.List.toStdString();
        ASSERT_LT(l.Index, list->Count()) << l.List.toStdString() << " " << l.Index;
        EXPECT_GE(Ink(list->Image(l.Index)), kVisibleInk)
            << l.List.toStdString() << " " << l.Index << " (" << l.Icon.toStdString() << ") draws nothing";
    }
}

TEST(IconSet, OneActionOnePicture)
{
    // The same action named under several indexes shows the same picture.
    struct Same {
        const char* What;
        QList<QPair<const char*, int>> Pictures;
    };
    // The first picture of a group is the one the others are compared with, so a group must not be
    // empty. What is compared is the icon's name in the map, not its pixels.
    const QList<Same> cases = {
        {"delete", {{"Toolbar16", 10}, {"Toolbar16", 26}, {"Icons16", 8}}},
        {"add", {{"Toolbar16", 8}, {"Toolbar16", 9}, {"Icons16", 6}}},
        {"edit", {{"Toolbar16", 29}, {"Toolbar16", 30}, {"Toolbar16", 31}, {"Icons16", 4}}},
        {"clear", {{"Toolbar16", 3}, {"Toolbar16", 11}, {"Toolbar16", 24}}},
        {"heading", {{"Toolbar16", 17}, {"Icons16", 17}}},
        {"filter", {{"Toolbar16", 6}, {"Toolbar16", 12}}},
        {"flag on", {{"LoadingImages", 13}, {"CheckImages", 1}}},
        {"new product", {{"Icons16", 3}, {"Icons16", 5}}},
    };
    QMap<QString, QString> icons;
    for (const MapLine& l : ReadIconMap())
        icons.insert(l.List + QLatin1Char(' ') + QString::number(l.Index), l.Icon);
    for (const Same& c : cases) {
        const QString first = icons.value(QLatin1String(c.Pictures[0].first) + QLatin1Char(' ') +
                                          QString::number(c.Pictures[0].second));
        // A key without a line yields an empty string. Without this check, a group missing from
        // the map altogether would count as equal.
        EXPECT_FALSE(first.isEmpty()) << c.What;
        for (const auto& [list, index] : c.Pictures)
            EXPECT_EQ(icons.value(QLatin1String(list) + QLatin1Char(' ') + QString::number(index)), first)
                << c.What << ": " << list << " " << index;
    }
    EXPECT_NE(icons.value("LoadingImages 9"), icons.value("LoadingImages 13")) << "a flag cell shows its toggle";
}

TEST(IconSet, UserIconsFollowTheHighestStandardIcon)
{
    kv::TdmData module;
    // Indexes start at 0, so -1 stands for no Icons16 line at all, and the highest plus one is the
    // count: 123 gives 124 pictures, with the first user icon at 124.
    int highest = -1;
    for (const MapLine& l : ReadIconMap())
        if (l.List == QLatin1String("Icons16"))
            highest = qMax(highest, l.Index);
    EXPECT_EQ(highest, 123) << "the unit-of-measure attribute's icon is the highest standard index";
    EXPECT_EQ(module.Icons16->Count(), highest + 1);
    EXPECT_EQ(module.FirstUserIcon(), highest + 1) << "known before any archive is read";
}

// Each list as a labelled sheet: index and icon, in rows of sixteen.
TEST(IconSet, SheetOfEveryList)
{
    kv::TdmData module;
    const QStringList lists = {"Toolbar32", "Toolbar16", "Icons16", "LoadingImages", "CheckImages"};
    constexpr int kPerRow = 16, kCell = 44, kTitle = 22;
    // Must add up the same steps as the drawing loop, or the last list is cut off. Rows round up:
    // 124 icons make (124 + 15) / 16 = 8 rows, so 22 + 8 * 44 + 8 = 382 pixels. An empty list
    // takes only its title and gap.
    int height = 8;
    for (const QString& name : lists)
        height += kTitle + ((ListByName(module, name)->Count() + kPerRow - 1) / kPerRow) * kCell + 8;
    QImage sheet(kPerRow * kCell + 16, height, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels until it is filled.
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    QFont font = p.font();
    font.setPixelSize(10);
    int y = 8;
    for (const QString& name : lists) {
        kv::TImageList* list = ListByName(module, name);
        QFont bold = font;
        bold.setBold(true);
        bold.setPixelSize(13);
        p.setFont(bold);
        p.setPen(Qt::black);
        p.drawText(QRect(8, y, sheet.width() - 16, kTitle), Qt::AlignVCenter,
                   QStringLiteral("%1 (%2)").arg(name).arg(list->Count()));
        y += kTitle;
        p.setFont(font);
        for (int i = 0; i < list->Count(); ++i) {
            // Index 18 falls in column 2 of row 1, so its cell starts at x = 8 + 88 = 96 and 44
            // below the list's first row.
            const QRect cell(8 + (i % kPerRow) * kCell, y + (i / kPerRow) * kCell, kCell, kCell);
            p.setPen(QColor(0xdd, 0xdd, 0xdd));
            // The pen draws an outline one pixel wider and higher than the rectangle; the shrink
            // keeps it inside the cell.
            p.drawRect(cell.adjusted(0, 0, -1, -1));
            const QImage image = list->Image(i);
            // Width and height are capped separately: 32 by 32 is scaled down to 24 by 24, while
            // 16 by 16 keeps its size and is centred with 14 pixels on either side.
            const QSize size = image.size().boundedTo(QSize(24, 24));
            p.drawImage(QRect(cell.left() + (kCell - size.width()) / 2, cell.top() + 4, size.width(), size.height()),
                        image);
            p.setPen(Ink(image) >= kVisibleInk ? Qt::black : QColor(0xbb, 0xbb, 0xbb));
            // The label starts 29 pixels below the cell's top, just clear of the tallest picture,
            // which ends before 28.
            p.drawText(QRect(cell.left(), cell.bottom() - 14, kCell, 13), Qt::AlignCenter, QString::number(i));
        }
        y += ((list->Count() + kPerRow - 1) / kPerRow) * kCell + 8;
    }
    p.end();
    // Saving does not create folders. A failure here is not checked by itself but shows in the
    // save below.
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(sheet.save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/iconsheet.png")));
}

} // namespace
