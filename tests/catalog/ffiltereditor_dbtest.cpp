// The condition builder's window on the offscreen platform: rows as panels, the add bar, the
// connector and operator menus, the field picker, deleting, and a read-only builder.

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/filter/ffiltereditor.h"
#include "controls/fbasechildform.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "grid/uvocab.h"
#include "grid/vtgriddataclass.h"
#include "grid/vtgriddatathread.h"
#include "tests/support/programhelpers.h"
#include "tests/support/iconsetimages.h"
#include "tests/support/tempdatafolder.h"
#include "tests/support/upgradeddb.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>

namespace {

using kv::TfFilterEditor;

// The form in which a field is registered with the editor. In the sentence the same field appears
// expanded, as (SELECT ARESULT FROM GETATTRASSTRING(...)), so the tests cover the translation in
// both directions.
const QString kColor = QStringLiteral("TATTRASSTRING(P.FATTRLISTXML,'FCOLOR')");
// An attribute condition, a bracket pair, OR and NOT CONTAINING.
const QString kSentence = QStringLiteral(
    " (SELECT ARESULT FROM GETATTRASSTRING(P.FATTRLISTXML,'FCOLOR')) CONTAINING 'крас' AND ( P.FNAME LIKE '%стол%' "
    "OR P.FNAME NOT CONTAINING 'ель' )");

// Each test gets a shown editor with three fields and its own upgraded database. The editor is a
// raw pointer created in SetUp and deleted in TearDown, because it needs the helpers started first
// and must be gone before they are freed.
class FilterEditorTest : public ::testing::Test {
protected:
    kvtest::IconSetImages icons; // the rows and the bar draw with the program's own pictures
    void SetUp() override
    {
        kvtest::StartProgramHelpers(folder, db.path(), false);
        mdi.resize(800, 500);
        mdi.show();
        kv::MultiDocContainer = &mdi; // the picker opens in a child document
        editor = new TfFilterEditor;
        editor->Fields().AddItem(QStringLiteral("Наименование"), QStringLiteral("P.FNAME"), 2);
        editor->Fields().AddItem(QStringLiteral("Новинка"), QStringLiteral("P.FNEW"), 5);
        editor->Fields().AddItem(QStringLiteral("Цвет"), kColor, 17);
        // Comes after the fields are added: the add-condition action is enabled only when there is
        // a field to choose.
        editor->UpdateActions();
        editor->resize(560, 320);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    }
    void TearDown() override
    {
        // Loader threads must finish before the windows they feed are deleted, so this wait comes
        // first. After 20 seconds it counts as a failure.
        EXPECT_TRUE(TVTGridDataThread::WaitForAll(20000));
        delete editor;
        // subWindowList() returns a list of its own, so deleting a document does not disturb the
        // loop even though it leaves the area.
        for (QMdiSubWindow* doc : mdi.subWindowList())
            delete doc;
        // Objects released with deleteLater() are destroyed here, while the helpers still exist.
        // The null receiver means the deferred deletes of all objects.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // mdi is a member of the fixture and dies with it; the global pointer must not outlast it.
        kv::MultiDocContainer = nullptr;
        kv::FreeAppHelpers();
    }
    // Null when the row has no such control. Captions relies on this to tell a condition row from
    // a connector or bracket row.
    kv::TSpeedButtonEx* Button(int row, const char* suffix)
    {
        return qobject_cast<kv::TSpeedButtonEx*>(editor->RowControl(row, suffix));
    }
    // Call it for condition rows only: the result of the cast is used without a null check, and
    // other rows have no VALUE control.
    QLineEdit* Value(int row) { return qobject_cast<kv::TEditButtonEx*>(editor->RowControl(row, "VALUE"))->Edit(); }
    // Opens a row's menu by clicking its button and chooses the entry with that caption.
    void Choose(int row, const char* suffix, QMenu* menu, const QString& caption)
    {
        QTest::mouseClick(Button(row, suffix), Qt::LeftButton);
        // The menu may open after the click has been handled, hence the wait. A timeout leaves
        // this helper but not the test.
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000));
        // An unknown caption triggers nothing, and the mistake then shows in the caller's check of
        // the sentence.
        for (QAction* a : menu->actions())
            if (a->text() == caption)
                a->trigger();
        // trigger() runs the action without going through the popup, so the menu would stay open
        // and catch the next click.
        menu->hide();
    }
    // A condition row becomes "field|operator|value"; a connector or bracket row is just its
    // caption. One list comparison thus checks the count, order and content of the rows.
    QStringList Captions()
    {
        QStringList out;
        for (int i = 0; i < editor->RowCount(); ++i) {
            if (Button(i, "FIELD"))
                out << Button(i, "FIELD")->Caption() + "|" + Button(i, "CONDITION")->Caption() + "|" + Value(i)->text();
            else
                out << Button(i, "ELSE")->Caption();
        }
        return out;
    }

    QMdiArea mdi;
    kvtest::TempDataFolder folder{false};
    kvtest::UpgradedDatabase db;
    TfFilterEditor* editor = nullptr;
};

TEST_F(FilterEditorTest, ShowsTheRowsOfATextAndWritesItBack)
{
    editor->SetWhereText(kSentence);
    // Loading a text is not an edit; the flag is left for changes made by the user.
    EXPECT_FALSE(editor->Modified());
    // The percent signs of LIKE '%стол%' belong to the operator, not to the value: the row shows
    // стол, and writing back puts them around it again.
    EXPECT_EQ(Captions(), (QStringList{"Цвет|Содержит без уч. рег.|крас", "И", "(", "Наименование|Содержит с уч. рег.|стол",
                                       "ИЛИ", "Наименование|Не содержит без уч. рег.|ель", ")"}));
    EXPECT_EQ(editor->GetWhereText(), kSentence);
    for (int i = 0; i < editor->RowCount(); ++i) {
        SCOPED_TRACE(i);
        const QWidget* panel = editor->RowPanel(i);
        EXPECT_TRUE(panel->objectName().startsWith("PWHERE"));
        EXPECT_TRUE(editor->RowControl(i, "DEL")->isVisible());
        // The ELSE control exists in every row but is visible exactly where there is no FIELD
        // control.
        EXPECT_EQ(editor->RowControl(i, "ELSE")->isVisible(), editor->RowControl(i, "FIELD") == nullptr);
        // Stacked from the top without gaps.
        EXPECT_EQ(panel->y(), i == 0 ? 0 : editor->RowPanel(i - 1)->geometry().bottom() + 1);
        EXPECT_EQ(panel->height(), 26);
    }
    // A second text replaces the rows; the panel counter keeps growing.
    editor->SetWhereText(QStringLiteral(" P.FNEW = '1'"));
    ASSERT_EQ(editor->RowCount(), 1);
    // The first text made seven rows, so the single row of the second one is the eighth panel.
    EXPECT_EQ(editor->RowPanel(0)->objectName(), "PWHERE8");
    EXPECT_EQ(editor->GetCaptionText(), " Новинка Равно '1'");
}

TEST_F(FilterEditorTest, AddBarAddsRowsWithConnectorsWhereNeeded)
{
    QSignalSpy changed(editor, &TfFilterEditor::Changed);
    editor->aAddCondition->trigger();
    editor->aAddCondition->trigger();
    // The second condition brings its own "И", since two conditions may not stand side by side.
    EXPECT_EQ(Captions(), (QStringList{"Наименование|Содержит с уч. рег.|", "И", "Наименование|Содержит с уч. рег.|"}));
    // An empty value is written as '' and gets no percent signs, unlike a filled one.
    EXPECT_EQ(editor->GetWhereText(), " P.FNAME LIKE '' AND P.FNAME LIKE ''");
    EXPECT_TRUE(editor->Modified());
    // Two triggers must give at least two signals; the connector row added in between may send one
    // more, so the exact number is left open.
    EXPECT_GE(changed.count(), 2);

    editor->Clear();
    // Given in lower case although the field is registered as P.FNEW: the lookup ignores case.
    editor->SetDefaultField(QStringLiteral("p.fnew"));
    // No connector is added after an opening bracket, nor where the explicit OR already separates
    // the two conditions.
    for (QAction* a : {editor->aAddOpenBracket, editor->aAddCondition, editor->aAddOr, editor->aAddCondition,
                       editor->aAddCloseBracket})
        a->trigger();
    EXPECT_EQ(editor->GetWhereText(), " ( P.FNEW LIKE '' OR P.FNEW LIKE '' )");

    // Without fields nothing can be chosen for a condition.
    TfFilterEditor bare;
    // A connector needs no field, so an editor without fields still offers it.
    EXPECT_FALSE(bare.aAddCondition->isEnabled());
    EXPECT_TRUE(bare.aAddAnd->isEnabled());
    bare.aAddCondition->trigger();
    EXPECT_EQ(bare.RowCount(), 0);
}

TEST_F(FilterEditorTest, MenusAndPickerChangeTheRow)
{
    editor->SetWhereText(QStringLiteral(" P.FNAME LIKE '%a%' AND P.FNEW = '1'"));
    // Row 0 is the first condition, row 1 the connector and row 2 the second condition.
    Choose(1, "ELSE", editor->ConnectorMenu(), "ИЛИ");
    Choose(2, "CONDITION", editor->OperatorMenu(), "Не равно");
    EXPECT_TRUE(editor->Modified());
    EXPECT_EQ(editor->GetWhereText(), " P.FNAME LIKE '%a%' OR P.FNEW <> '1'");
    kv::TSpeedButtonEx* op = Button(2, "CONDITION");
    // The button is fitted to its new caption: the text width plus 30 pixels.
    EXPECT_EQ(op->width(), op->fontMetrics().horizontalAdvance("Не равно") + 30);

    // The field picker lists the builder's fields with their icons and hands the choice back.
    QTest::mouseClick(Button(0, "FIELD"), Qt::LeftButton);
    TfVocab* pick = kv::FindChildForm<TfVocab>(0, false, true);
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->windowTitle(), "Выбрать атрибут");
    // The grid is filled by a thread. Both conditions are needed: the thread must be gone and its
    // rows must have arrived before they can be counted.
    ASSERT_TRUE(QTest::qWaitFor([pick] { return pick->Grid->DataThread() == nullptr && pick->Grid->DataLoaded(); },
                                20000));
    ASSERT_EQ(pick->Grid->RowCount(), 3);
    // The rows stand in the order in which the fields were added, so index 2 is the third field,
    // with icon 17.
    TVTGridDataClass* color = pick->Grid->RowAt(2);
    // GetValueAsString takes no row and reads the focused one, and Select() hands that row back,
    // so the focus has to be set first.
    pick->Grid->FocusRow(color, false);
    EXPECT_EQ(pick->Grid->GetValueAsString(QStringLiteral("title")), "Цвет");
    EXPECT_EQ(pick->Grid->GetValueAsString(QStringLiteral("imageindex")), "17");
    pick->Select();
    QTRY_COMPARE(Button(0, "FIELD")->Caption(), QString("Цвет"));
    // Choosing another field replaces the field expression alone; the operator and the value '%a%'
    // stay.
    EXPECT_EQ(editor->GetWhereText(), " (SELECT ARESULT FROM GETATTRASSTRING(P.FATTRLISTXML,'FCOLOR')) LIKE '%a%' OR "
                                      "P.FNEW <> '1'");

    // Typing marks the builder modified; Enter reaches the owner.
    editor->SetModified(false);
    QObject* entered = nullptr;
    editor->SetOnValueEnter([&entered](QObject* sender) { entered = sender; });
    Value(2)->setFocus();
    // The cursor stands behind the loaded "1", so typing "0" gives '10' in the sentence below.
    QTest::keyClicks(Value(2), "0");
    EXPECT_TRUE(editor->Modified());
    QTest::keyClick(Value(2), Qt::Key_Return);
    // The sender is the whole value control, not the line edit inside it that received the key.
    EXPECT_EQ(entered, editor->RowControl(2, "VALUE"));
    EXPECT_EQ(editor->GetWhereText(), " (SELECT ARESULT FROM GETATTRASSTRING(P.FATTRLISTXML,'FCOLOR')) LIKE '%a%' OR "
                                      "P.FNEW <> '10'");
}

TEST_F(FilterEditorTest, DeleteLeavesNoGapAndKeepsTheConnector)
{
    editor->SetWhereText(QStringLiteral(" P.FNAME LIKE '%a%' AND P.FNEW = '1' OR P.FNAME = 'b'"));
    // Five rows: condition, И, condition, ИЛИ, condition. Removing the middle one leaves four and
    // lets the two connectors meet.
    QTest::mouseClick(Button(2, "DEL"), Qt::LeftButton);
    // The row may go after the click has returned, because its own button is the sender, so the
    // count is polled.
    QTRY_COMPARE(editor->RowCount(), 4);
    EXPECT_TRUE(editor->Modified());
    EXPECT_EQ(Captions(), (QStringList{"Наименование|Содержит с уч. рег.|a", "И", "ИЛИ", "Наименование|Равно|b"}));
    for (int i = 1; i < editor->RowCount(); ++i)
        EXPECT_EQ(editor->RowPanel(i)->y(), editor->RowPanel(i - 1)->geometry().bottom() + 1);
    // The sentence is now broken: the owner is told why.
    QString reason;
    EXPECT_FALSE(editor->Rows().CheckSentence(&reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST_F(FilterEditorTest, ReadOnlyBuilderChangesNothing)
{
    editor->SetWhereText(kSentence);
    editor->SetReadOnly(true);
    editor->UpdateActions();
    for (QAction* a : {editor->aAddCondition, editor->aAddOpenBracket, editor->aAddCloseBracket, editor->aAddAnd,
                       editor->aAddOr}) {
        EXPECT_FALSE(a->isEnabled());
        // QAction ignores trigger() while it is disabled, so this must add no row.
        a->trigger();
    }
    QTest::mouseClick(Button(1, "ELSE"), Qt::LeftButton);
    QTest::mouseClick(Button(0, "CONDITION"), Qt::LeftButton);
    QTest::mouseClick(Button(0, "FIELD"), Qt::LeftButton);
    QTest::mouseClick(Button(0, "DEL"), Qt::LeftButton);
    // Qt drops clicks on a disabled button before any handler runs. Enabling it lets the click
    // through, so the handler itself has to respect the read-only state.
    editor->RowControl(0, "DEL")->setEnabled(true); // even a stray click on an enabled button
    QTest::mouseClick(Button(0, "DEL"), Qt::LeftButton);
    QTest::keyClicks(Value(0), "x");
    // Lets queued work run first; otherwise a deletion or a picker that comes late would slip past
    // the checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->ConnectorMenu()->isVisible());
    EXPECT_FALSE(editor->OperatorMenu()->isVisible());
    EXPECT_EQ(kv::FindChildForm<TfVocab>(0, false, true), nullptr);
    EXPECT_TRUE(Value(0)->isReadOnly());
    EXPECT_EQ(editor->RowCount(), 7);
    EXPECT_FALSE(editor->Modified());
    EXPECT_EQ(editor->GetWhereText(), kSentence);
}

TEST_F(FilterEditorTest, Screenshot)
{
    // Set before the text is loaded, so the rows are laid out on two lines from the start.
    editor->SetTwoLineLayout(true);
    editor->SetWhereText(kSentence);
    editor->resize(360, 340);
    // The value on the second line, whole inside its row.
    EXPECT_GT(Value(0)->parentWidget()->y(), Button(0, "FIELD")->geometry().bottom());
    // The last pixel row of a panel is height - 1; a value control reaching beyond it would be cut
    // off. The parent is measured because the inner line edit's own position is relative to that
    // parent.
    EXPECT_LE(Value(0)->parentWidget()->geometry().bottom(), editor->RowPanel(0)->height() - 1);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(editor->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/filtereditor.png")));
    editor->SetTwoLineLayout(false);
    editor->resize(560, 240);
    // The rows move to their new places when the resize events are handled, so positions are read
    // after this.
    QCoreApplication::processEvents();
    EXPECT_EQ(Value(0)->parentWidget()->y(), Button(0, "FIELD")->y()) << "one line where it has room";
    EXPECT_TRUE(editor->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/filtereditor_oneline.png")));
    // Too narrow for field, operator and a usable value on one line: the value takes a second
    // line of the row's full width rather than a thin strip.
    editor->resize(300, 340);
    QCoreApplication::processEvents();
    EXPECT_GT(Value(0)->parentWidget()->y(), Button(0, "FIELD")->geometry().bottom());
    // Taking the full width of the row must leave the value at least 120 pixels in an editor 300
    // wide.
    EXPECT_GE(Value(0)->parentWidget()->width(), 120);
    EXPECT_LE(Value(0)->parentWidget()->geometry().bottom(), editor->RowPanel(0)->height() - 1);
    EXPECT_TRUE(editor->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/filtereditor_narrow.png")));
}

} // namespace
