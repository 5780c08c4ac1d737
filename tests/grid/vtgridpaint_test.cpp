// What the grid paints, read back from its pixels: the sort glyph inside the header, drawn
// cells in their column's alignment, and the quick-search match cell in the selection's text
// colour.

#include "tests/grid/behavefixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QImage>

namespace {

using kvtest::BehaveFixture;
using namespace kvtest;

// A pixel counts only when all three channels agree, so mid-tones such as blended glyph edges are
// neither dark nor light. Pure yellow (255, 255, 0) is neither too: its red is too high for Dark
// and its blue too low for Light.
bool Dark(const QColor& c) { return c.red() < 80 && c.green() < 80 && c.blue() < 80; }
bool Light(const QColor& c) { return c.red() > 220 && c.green() > 220 && c.blue() > 220; }

// The columns of `rect` that hold a pixel passing `test`, as [first, last]; first -1 when none.
template <class Test>
std::pair<int, int> Columns(const QImage& image, const QRect& rect, Test test)
{
    // Both stay -1 when nothing matches or the rectangle is empty, so callers check `first` before
    // trusting `last`.
    int first = -1, last = -1;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            if (test(image.pixelColor(x, y))) {
                if (first < 0)
                    first = x;
                last = x;
                // Leaves only the walk down this column; the scan goes on to the right so that
                // `last` can still grow.
                break;
            }
    return {first, last};
}

TEST(GridPaint, SortGlyphStaysInsideTheHeader)
{
    BehaveFixture f;
    f.grid->SetSortSupport(true);
    ASSERT_TRUE(f.LoadBehave());
    // Both passes share one grid, because the second click must find the column already sorted to
    // turn the direction round.
    for (int direction = 0; direction < 2; ++direction) {
        SCOPED_TRACE(direction == 0 ? "ascending" : "descending");
        f.grid->HeaderClick(colPrice, Qt::NoModifier);
        QHeaderView* header = f.grid->header();
        const QImage image = header->grab().toImage();
        const QColor glyph = header->palette().color(QPalette::Dark);
        const int left = header->sectionViewportPosition(colPrice);
        const QRect section(left, 0, header->sectionSize(colPrice), image.height());
        int top = -1;
        // The `top < 0` condition ends the outer loop, since the break leaves only the inner one.
        // Four pixels at each side of the section are skipped.
        for (int y = 0; y < image.height() && top < 0; ++y)
            for (int x = section.left() + 4; x < section.right() - 4; ++x)
                if (image.pixelColor(x, y).rgb() == glyph.rgb()) {
                    top = y;
                    break;
                }
        // Stops here when no glyph was found; otherwise -1 would also fail the next check, with a
        // misleading message.
        ASSERT_GE(top, 0) << "no sort glyph drawn";
        EXPECT_GE(top, 1) << "the glyph is cut at the header's top edge";
    }
}

TEST(GridPaint, TemplateCellFollowsItsColumnsAlignment)
{
    struct Case {
        const char* name;
        Qt::Alignment alignment;
        bool rightHalf;
    };
    for (const Case& c : {Case{"right", Qt::AlignRight, true}, Case{"left", Qt::AlignLeft, false}}) {
        SCOPED_TRACE(c.name);
        BehaveFixture f;
        TVTGridColumn* column = f.grid->Columns()[colName];
        column->SetAlignment(c.alignment);
        column->SetUseTemplate(true);
        column->SetTemplate(QStringLiteral("<b>[@value]</b>"));
        ASSERT_TRUE(f.LoadBehave());
        // Focus goes to another row than the one measured, as selected text is drawn light and
        // Dark would miss it.
        f.grid->FocusRow(f.grid->FindRowByID(1), false);
        const QModelIndex cell = f.grid->model()->index(f.grid->NodeIndexOf(f.grid->FindRowByID(3)), colName);
        ASSERT_TRUE(f.grid->DrawsCellItself(f.grid->FindRowByID(3), colName));
        // Trimmed so that lines along the cell's edge are not taken for text.
        const QRect rect = f.grid->visualRect(cell).adjusted(1, 1, -2, -2);
        const QImage image = f.grid->viewport()->grab().toImage();
        const auto [first, last] = Columns(image, rect, Dark);
        ASSERT_GE(first, 0) << "no text drawn";
        // The whole text must lie in one half, so the value has to be narrower than half the
        // column.
        if (c.rightHalf)
            EXPECT_GT(first, rect.center().x());
        else
            EXPECT_LT(last, rect.center().x());
    }
}

TEST(GridPaint, SearchMatchCellTakesTheSelectionsTextColour)
{
    BehaveFixture f;
    ASSERT_TRUE(f.LoadBehave());
    f.grid->activateWindow();
    f.grid->setFocus();
    QTRY_VERIFY_WITH_TIMEOUT(f.grid->hasFocus(), 10000);
    f.FocusCell(1, colName);
    for (const QString& key : {QStringLiteral("C"), QStringLiteral("a"), QStringLiteral("b")})
        f.grid->SearchKeyPress(key);
    ASSERT_EQ(f.FocusedID(), 5); // "Cable"
    ASSERT_TRUE(f.grid->DrawsCellItself(f.grid->FocusedRow(), colName));
    const QRect rect = f.grid->visualRect(f.grid->currentIndex()).adjusted(1, 1, -2, -2);
    const QImage image = f.grid->viewport()->grab().toImage();
    const auto [yellowFirst, yellowLast] = Columns(image, rect, [](const QColor& c) { return c == QColor(Qt::yellow); });
    // The highlight must exist, as its last column sets where the remaining text starts.
    ASSERT_GE(yellowFirst, 0) << "no highlight drawn";
    // Right of the highlighted "Cab", the rest of the word is drawn as the other selected cells.
    const QRect rest(yellowLast + 1, rect.top(), rect.right() - yellowLast, rect.height());
    // With yellowLast 30 and a right edge of 99, `rest` spans columns 31 to 99. Finding no dark
    // pixel would also pass on a blank cell, hence the light check after it.
    EXPECT_EQ(Columns(image, rest, Dark).first, -1) << "dark text on the selection colour";
    EXPECT_GE(Columns(image, rest, Light).first, 0) << "the rest of the text is not drawn in white";
}

} // namespace
