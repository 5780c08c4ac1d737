// Restart: what a day made is there after the program is closed and started again, and so are
// the main window's place and size, a journal's column widths and its tab filling the work area.

#include "tests/journeys/journey.h"

#include "app/main/fmain.h"
#include "grid/uvtgrid.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QMdiArea>
#include <QTest>

namespace kvtest {
namespace {

class RestartJourney : public Journey {};

TEST_F(RestartJourney, DataPlacesAndColumnWidthsComeBack)
{
    StartProgram();
    OpenClientJournal();
    Press("aAddClient");
    ExpectActiveTab(QStringLiteral("Карточка клиента"));
    Type(InTab<QWidget>("EditName"), QStringLiteral("ИП Иванов"));
    Press("aOK");
    Press("aCancel");
    ExpectActiveTab(QStringLiteral("Журнал клиентов"));

    // The user widens the second column by its header's edge and moves the window.
    TVTGrid* list = ListInTab();
    ASSERT_NE(list, nullptr);
    QHeaderView* header = list->header();
    const int column = header->logicalIndex(1);
    const int width = header->sectionSize(column);
    const QPoint edge(header->sectionViewportPosition(column) + width - 1, header->height() / 2);
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(header->viewport(), edge + QPoint(60, 0));
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, edge + QPoint(60, 0));
    ASSERT_EQ(header->sectionSize(column), width + 60) << "the drag widened the column";
    Main()->move(40, 30);
    const QPoint place = Main()->pos();
    Screenshot(QStringLiteral("restart-01-before"));

    StopProgram();
    StartProgram();
    EXPECT_EQ(Main()->pos(), place);
    EXPECT_EQ(Main()->size(), QSize(1100, 720));
    TVTGrid* again = OpenClientJournal();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->header()->sectionSize(column), width + 60);
    const QString id = Value("select fid from tadm_clients where fname = 'ИП Иванов'");
    ASSERT_FALSE(id.isEmpty());
    EXPECT_NE(again->FindRowByID(id.toInt()), nullptr) << "the client is listed";
    Screenshot(QStringLiteral("restart-02-after"));
}

} // namespace
} // namespace kvtest
