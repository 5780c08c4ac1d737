// The add-ons of a list grid on real widgets: the filter and sum bar, the checked value
// window, the column set-up dialog, the sort dialog and the input dialog.

#include "app/config/inifile.h"
#include "controls/alignlayout.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "grid/uinputdialog.h"
#include "grid/usortvtgrid.h"
#include "grid/uvtgridcolumnfilterwindow.h"
#include "grid/uvtgridcolumnssetup.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgriddatathread.h"
#include "tests/grid/behavefixture.h"
#include "tests/support/typekeys.h"
#include "tests/grid/gridimages.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QFile>
#include <QTimer>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using namespace kvtest;

namespace {

// A window holding a grid over the behaviour table, with a bar attached.
struct BarFixture {
    // The member initialisers have run before this body, so the store, the window and the shared
    // table map already exist when the grid is wired to them. Columns are added in the order that
    // colName, colPrice, colKeys, colDate and colQty index, so a new column belongs at the end, as
    // SortFixture does it.
    BarFixture()
    {
        window.resize(700, 400);
        grid = new TVTGrid(&window);
        // The object name becomes part of the settings path: the tests read keys such as
        // tables/testgrid/column/fname/visible, so renaming the grid breaks those lookups.
        grid->setObjectName(QStringLiteral("testgrid"));
        grid->setContextMenuPolicy(Qt::ActionsContextMenu);
        grid->SetSortSupport(true);
        grid->SetDelayOpen(false);
        grid->SetConfigStore(&ini);
        kv::AlignChild(grid, kv::TAlign::alClient);
        // The handler reads nextSql at the moment the grid asks for its SQL, which lets Load
        // choose a different result set for each call without reconnecting anything.
        grid->OnGetSQL.Connect(grid, [this](TVTGrid*, QString& sql) { sql = nextSql; });
        // Queries run against the in-memory map, where the SQL text is simply the name of an
        // entry. A test adds its own result set by storing a table under a new name, "VALUES" for
        // example, and passing that name to Load.
        grid->OnCreateNativeQuery.Connect(grid, [this](kv::TNativeQuery*& query) { query = new MemoryQuery(tables, log); });
        grid->AddColumn(QStringLiteral("Код"), QStringLiteral("FID"), Qt::AlignRight, 50, false);
        grid->AddColumn(QStringLiteral("Наименование"), QStringLiteral("FNAME"), Qt::AlignLeft, 150, false);
        grid->AddColumn(QStringLiteral("Цена"), QStringLiteral("FPRICE"), Qt::AlignRight, 70, false)->SetFooterSum(true);
        grid->AddColumn(QStringLiteral("Цвета"), QStringLiteral("FKEYS"), Qt::AlignLeft, 70, false);
        grid->AddColumn(QStringLiteral("Дата"), QStringLiteral("FDATE"), Qt::AlignLeft, 80, false);
        grid->AddColumn(QStringLiteral("Кол-во"), QStringLiteral("FQTY"), Qt::AlignRight, 50, false);
        (*tables)["SELECT"] = BehaveTable();
        bar = std::make_unique<TVTGridTopFilter>(grid, nullptr);
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
    }
    // Teardown order matters. The bar works on the grid, so it goes first. The grid is a child of
    // the window, and deleting it here also removes it from the window's children, so the window
    // does not delete it again. Data threads then get up to ten seconds to end, and events still
    // queued are delivered while the tables, the log and the settings store exist.
    ~BarFixture()
    {
        bar.reset();
        delete grid;
        TVTGridDataThread::WaitForAll(10000);
        QCoreApplication::sendPostedEvents();
    }
    // Loading is asynchronous, so this runs the event loop until the grid has no data thread and
    // also reports its data loaded. It returns false after ten seconds without that, hence the
    // ASSERT_TRUE around it in the tests. The column controls are placed in either case.
    bool Load(const QString& sql = QStringLiteral("SELECT"))
    {
        nextSql = sql;
        grid->LoadData(-1);
        const bool ok =
            QTest::qWaitFor([this] { return grid->DataThread() == nullptr && grid->DataLoaded(); }, 10000);
        grid->PlaceColumnControls();
        return ok;
    }
    // The IDs come in the grid's current row order, not sorted, so an expected list has to follow
    // the order in which the rows stand.
    std::vector<int> VisibleIDs() const
    {
        std::vector<int> ids;
        for (int i = 0; i < grid->RowCount(); ++i)
            if (grid->IsRowVisible(grid->RowAt(i)))
                ids.push_back(grid->RowAt(i)->ID);
        return ids;
    }
    // Setting the text is followed by a Return key press, which is what applies the filter. A
    // failed ASSERT_NE leaves this helper but not the calling test, because the macro just returns
    // from the enclosing function.
    void Enter(int column, const QString& text)
    {
        kv::TEditButtonEx* field = bar->FilterField(column);
        ASSERT_NE(field, nullptr);
        field->SetText(text);
        QTest::keyClick(field->Edit(), Qt::Key_Return);
    }
    // The colour is read from a dynamic property of the line edit. Without a colour stored there
    // the conversion gives an invalid QColor, which is how the tests recognise a field with no
    // filter result.
    QColor FieldColor(int column) const
    {
        return bar->FilterField(column)->Edit()->property("filterColor").value<QColor>();
    }
    // Rows are addressed by ID and translated into a model row, so the tests do not depend on
    // where a sort has put the row.
    void FocusCell(int id, int column)
    {
        TVTGridDataClass* row = grid->FindRowByID(id);
        grid->setCurrentIndex(grid->model()->index(grid->NodeIndexOf(row), column));
    }

    // Must stay declared before ini, whose initialiser asks it for a path. Members are destroyed
    // in reverse order, so the store is gone before the temporary directory is removed.
    QTemporaryDir dir;
    kv::TIniFile ini{dir.filePath(QStringLiteral("kovrel.ini"))};
    QWidget window;
    TVTGrid* grid = nullptr;
    std::unique_ptr<TVTGridTopFilter> bar;
    std::shared_ptr<std::map<QString, MemoryTable>> tables = std::make_shared<std::map<QString, MemoryTable>>();
    std::shared_ptr<MemoryQueryLog> log = std::make_shared<MemoryQueryLog>();
    // The SQL for the next load, which is also the key into tables. Load sets it before calling
    // LoadData.
    QString nextSql;
};

// One filter to type and the rows it should leave. Mode 0 is what a column starts with, so
// ChooseMode is skipped for it. An empty ids list also means that the field should take the colour
// for nothing found.
struct FilterCase {
    int column;
    int mode;
    QString text;
    std::vector<int> ids;
};

TEST(FilterBar, FilterTextsPerModeLeaveTheirRowsAndReportThem)
{
    const std::vector<FilterCase> cases = {
        {colName, 0, QStringLiteral("red"), {2, 3}},
        {colName, 0, QStringLiteral("крас шар"), {1}},
        {colPrice, 2, QStringLiteral("10"), {1, 2}},       // Больше
        {colQty, 5, QStringLiteral("2"), {2, 4, 5}},       // Меньше или равно
        {colQty, 1, QStringLiteral("0"), {1, 3, 4, 5, 6, 7}}, // Не равно
        {colPrice, 0, QStringLiteral("abc"), {}},          // not a number: nothing stays
    };
    // Each case builds a fresh fixture, so neither a mode nor a filter text carries over. For
    // "red" the expected IDs are 2 and 3, so the footer has to read "Отфильтровано: 2 из 7
    // строк."; for "abc" in the price column the count is 0 and the panel still shows.
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        BarFixture f;
        ASSERT_TRUE(f.Load());
        if (c.mode != 0)
            f.bar->ChooseMode(c.column, c.mode);
        f.Enter(c.column, c.text);
        EXPECT_EQ(f.VisibleIDs(), c.ids);
        EXPECT_EQ(f.FieldColor(c.column), c.ids.empty() ? kFilterEmptyColor : kFilterFoundColor);
        EXPECT_TRUE(f.bar->FooterFilterPanel->isVisibleTo(&f.window));
        EXPECT_TRUE(f.bar->FooterFilterResult->Caption().contains(
            QStringLiteral("Отфильтровано: %1 из 7 строк.").arg(c.ids.size())));
        EXPECT_TRUE(f.bar->HasActiveFilter());
    }
}

TEST(FilterBar, EmptyFieldAndClearingBringRowsBack)
{
    BarFixture f;
    ASSERT_TRUE(f.Load());
    f.Enter(colName, QStringLiteral("red"));
    // Row 3 is focused while the filter is on. It passes the second pair of filters too, so the
    // last check can ask for the same focus after everything has been cleared.
    f.FocusCell(3, colName);
    f.Enter(colName, QString());
    EXPECT_EQ(f.VisibleIDs().size(), 7u);
    EXPECT_FALSE(f.FieldColor(colName).isValid());
    EXPECT_FALSE(f.bar->FooterFilterPanel->isVisibleTo(&f.window));
    EXPECT_FALSE(f.bar->HasActiveFilter());

    f.grid->CalcColumnTotals();
    // Taken while no filter is active, as the reference for the total that the grid has to return
    // to after ClearFilter.
    const double everyRow = f.grid->Columns()[colPrice]->FooterTotal;
    f.Enter(colName, QStringLiteral("red"));
    // Filters in two columns combine: rows 2 and 3 match "red", and of these only row 3 also has
    // quantity 7. The total is then compared without calling CalcColumnTotals again, so filtering
    // itself has to refresh it.
    f.Enter(colQty, QStringLiteral("7"));
    EXPECT_EQ(f.VisibleIDs(), std::vector<int>({3}));
    EXPECT_NE(f.grid->Columns()[colPrice]->FooterTotal, everyRow);
    f.bar->ClearFilter();
    EXPECT_EQ(f.VisibleIDs().size(), 7u);
    EXPECT_TRUE(f.bar->FilterField(colName)->Text().isEmpty());
    EXPECT_FALSE(f.bar->FooterFilterPanel->isVisibleTo(&f.window));
    EXPECT_FALSE(f.bar->HasActiveFilter());
    // The sum under the price column is every row's again, not the filtered one's.
    EXPECT_DOUBLE_EQ(f.grid->Columns()[colPrice]->FooterTotal, everyRow);
    EXPECT_EQ(f.grid->FocusedRow()->ID, 3);
}

TEST(FilterBar, ModeWithEmptyFieldAndSpecialCharOptionChangeNoRows)
{
    BarFixture f;
    ASSERT_TRUE(f.Load());
    // The mode is remembered by the column although its field is empty, but there is nothing to
    // compare with, so all seven rows stay.
    f.bar->ChooseMode(colPrice, 2);
    EXPECT_EQ(f.VisibleIDs().size(), 7u);
    EXPECT_EQ(f.grid->Columns()[colPrice]->FilterMode(), 2);
    f.Enter(colName, QStringLiteral("ab12"));
    EXPECT_TRUE(f.VisibleIDs().empty());
    // The menu item's check mark is set first, as a click would do it, and ToggleSpecChar then
    // stores the option for the column. The setting is kept under the lower-case field name.
    f.bar->SpecCharItem->setChecked(true);
    f.bar->ToggleSpecChar(colName);
    EXPECT_TRUE(f.VisibleIDs().empty()); // takes effect at the next Enter
    EXPECT_EQ(f.ini.ReadString("config", "tables/testgrid/column/fname/sp_ch_ignore", ""), "1");
    // The text is still "ab12"; pressing Return again evaluates it under the new option, and now
    // row 4 matches where no row did before.
    QTest::keyClick(f.bar->FilterField(colName)->Edit(), Qt::Key_Return);
    EXPECT_EQ(f.VisibleIDs(), std::vector<int>({4}));
}

TEST(FilterBar, SumStripHasBoldLabelsForSumsAndTheNameColumn)
{
    BarFixture f;
    ASSERT_TRUE(f.Load());
    f.Enter(colPrice, QStringLiteral("10"));
    // The footer control of a summed column is a label holding the total of the filtered rows. The
    // name column gets an empty bold label, while the quantity column, which has no footer sum,
    // has no control at all.
    auto* sum = qobject_cast<QLabel*>(f.grid->Columns()[colPrice]->FooterControl());
    auto* name = qobject_cast<QLabel*>(f.grid->Columns()[colName]->FooterControl());
    ASSERT_NE(sum, nullptr);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(sum->text(), DesktopNumber("10.00"));
    EXPECT_TRUE(name->text().isEmpty());
    EXPECT_TRUE(name->font().bold());
    EXPECT_EQ(f.grid->Columns()[colQty]->FooterControl(), nullptr);
}

TEST(FilterBar, ScreenshotOfAFilledGrid)
{
    // Declared before the fixture on purpose. The grid is handed raw pointers to these images, so
    // they have to outlive it, and locals are destroyed in reverse order.
    const kvtest::GridTestImages module;
    BarFixture f;
    f.grid->SetCheckSupport(true);
    f.grid->SetCustomCheckImages(module.CheckImages.get());
    f.grid->SetImages(module.Icons16.get());
    f.window.resize(720, 330);
    ASSERT_TRUE(f.Load());
    for (int id : {2, 5})
        f.grid->SetCheckState(f.grid->FindRowByID(id), Qt::Checked);
    f.grid->HeaderClick(colPrice, Qt::NoModifier);
    f.grid->activateWindow();
    f.grid->setFocus();
    // The search starts from row 1 in the name column. The three keys add up to "cab", which moves
    // the focus to row 5, whose name is "Cable".
    f.FocusCell(1, colName);
    for (const QString& key : {QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("b")})
        f.grid->SearchKeyPress(key);
    ASSERT_EQ(f.grid->FocusedRow()->ID, 5);
    // The totals are worked out before the footer controls are requested, and the controls are
    // positioned last, so the picture shows finished sums in their places.
    f.grid->CalcColumnTotals();
    for (TVTGridColumn* column : f.grid->Columns())
        column->GetFooterControl();
    f.grid->PlaceColumnControls();
    QApplication::processEvents();

    // What the picture shows: dates and numbers in the program's forms, the sums in the strip.
    const int row = f.grid->NodeIndexOf(f.grid->FindRowByID(1));
    EXPECT_EQ(f.grid->GetCellText(f.grid->FindRowByID(1), colDate), "09.12.2025");
    EXPECT_EQ(f.grid->GetCellText(f.grid->FindRowByID(1), colPrice), DesktopNumber("10.50"));
    EXPECT_GE(row, 0);
    auto* sum = qobject_cast<QLabel*>(f.grid->Columns()[colPrice]->FooterControl());
    ASSERT_NE(sum, nullptr);
    EXPECT_EQ(sum->text(), DesktopNumber("39.75"));
    EXPECT_EQ(f.grid->GetCheckState(f.grid->FindRowByID(2)), Qt::Checked);
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    EXPECT_TRUE(f.window.grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/grid.png")));
}

TEST(FilterBar, ValueFilterOnAValueListColumnSelectsTheKeysCaption)
{
    BarFixture f;
    TVTGridColumn* keys = f.grid->Columns()[colKeys];
    // Filter kind and value list are set before loading, so the data arrives with the column
    // already knowing its captions. The cell holds keys such as 2, and the list turns them into
    // "Green".
    keys->SetValueFilterKind(2);
    keys->ValueList = QStringList{"1=Red", "2=Green", "3=Blue"};
    ASSERT_TRUE(f.Load());
    f.FocusCell(2, colKeys);
    f.bar->FilterByValue();
    // A cell can hold several keys. Row 1 stays here for "Green" and also stays for "Red" in the
    // test that calls SelectOnly, so a row passes when the chosen key is among its keys.
    EXPECT_EQ(f.VisibleIDs(), std::vector<int>({1, 2, 7}));
    EXPECT_EQ(f.bar->FilterField(colKeys)->Text(), "Green");
    EXPECT_EQ(f.FieldColor(colKeys), kFilterFoundColor);
}

TEST(FilterBar, ValueFilterByTypedValueAndNothingWithoutFocus)
{
    BarFixture f;
    ASSERT_TRUE(f.Load());
    // With no current cell there is no value to take, and FilterByValue has to leave the rows as
    // they are. Focusing row 5 afterwards shows the same call working.
    f.grid->selectionModel()->clearCurrentIndex();
    f.bar->FilterByValue();
    EXPECT_EQ(f.VisibleIDs().size(), 7u);
    f.FocusCell(5, colName);
    f.bar->FilterByValue();
    EXPECT_EQ(f.VisibleIDs(), std::vector<int>({5}));
    EXPECT_EQ(f.bar->FilterField(colName)->Text(), "Cable");
}

TEST(CheckedFilterWindow, ListsSortedDistinctValuesWithEmptyEntry)
{
    BarFixture f;
    // Six rows chosen for the grouping rules: "a" occurs twice, one name is empty, and "Abc" and
    // "abc" differ in case alone.
    MemoryTable t;
    t.columns = {{"FID", kv::fkInteger}, {"FNAME", kv::fkText}};
    t.rows = {{1, "b"}, {2, "a"}, {3, ""}, {4, "a"}, {5, "Abc"}, {6, "abc"}};
    (*f.tables)["VALUES"] = t;
    ASSERT_TRUE(f.Load(QStringLiteral("VALUES")));
    const auto entries = BuildFilterEntries(f.grid, 1);
    QStringList captions;
    std::vector<size_t> counts;
    for (const auto& e : entries) {
        captions << e->Caption;
        counts.push_back(e->Rows.size());
    }
    // The empty value comes first under its own caption, then the rest by character code, with
    // capitals before small letters: "Abc", "a", "abc", "b". Values differing in case remain
    // separate entries. Rows 2 and 4 share "a", so its count is 2 and the others are 1.
    EXPECT_EQ(captions, QStringList({"(Пустые)", "Abc", "a", "abc", "b"}));
    EXPECT_EQ(counts, std::vector<size_t>({1, 1, 2, 1, 1}));
}

TEST(CheckedFilterWindow, TickingValuesFiltersTheColumnAndFillsTheField)
{
    BarFixture f;
    ASSERT_TRUE(f.Load());
    // ColumnWindow returns a base pointer, so the cast is needed to reach the list's own methods.
    // The test does not own this window and must not delete it, unlike those made by
    // CreateCheckedFilterWindow.
    auto* window = static_cast<TCheckedFilterWindow*>(f.bar->ColumnWindow(colQty));
    window->show();
    EXPECT_EQ(window->SelectAllState(), Qt::Checked);
    // Everything starts checked, so the marks are taken off before two values are ticked. Nothing
    // reaches the grid until OK, which filters the rows, joins the ticked captions with "; " in
    // the field and closes the window.
    window->CheckAll(false);
    window->SetEntryChecked("3", true);
    EXPECT_EQ(window->SelectAllState(), Qt::PartiallyChecked);
    window->SetEntryChecked("7", true);
    window->OK();
    EXPECT_EQ(f.VisibleIDs(), std::vector<int>({1, 3}));
    EXPECT_EQ(f.bar->FilterField(colQty)->Text(), "3; 7");
    EXPECT_TRUE(f.bar->HasActiveFilter());
    EXPECT_FALSE(window->isVisible());
}

TEST(CheckedFilterWindow, EntriesHiddenByAnotherFilterReturnWhenItIsCleared)
{
    BarFixture f;
    TVTGridColumn* keys = f.grid->Columns()[colKeys];
    keys->SetValueFilterKind(2);
    keys->ValueList = QStringList{"1=Red", "2=Green", "3=Blue"};
    ASSERT_TRUE(f.Load());
    f.Enter(colName, QStringLiteral("red"));      // rows 2 and 3 stay
    auto* window = static_cast<TCheckedFilterWindow*>(f.bar->ColumnWindow(colKeys));
    window->show();
    EXPECT_FALSE(window->EntryShown("Red"));      // no visible row has key 1 now
    EXPECT_TRUE(window->EntryShown("Green"));
    // The window is hidden and shown again because the set of entries offered is brought up to
    // date on opening. With the name filter gone, row 1 is back and "Red" with it. SelectOnly then
    // filters at once, without OK.
    window->hide();
    f.bar->ClearColumn(colName);
    window->show();
    EXPECT_TRUE(window->EntryShown("Red"));
    window->SelectOnly("Red");
    EXPECT_EQ(f.VisibleIDs(), std::vector<int>({1, 6}));
}

TEST(CheckedFilterWindow, TextBoxNarrowsByWordsInOrderWithMarkupMasked)
{
    // The words are given in upper case and compared without regard to the caption's case. Each is
    // sought after the end of the one before, so "B", "A" fails on "a b". Text inside a tag does
    // not count: in "<ab>c" only the "c" can match.
    EXPECT_TRUE(CaptionMatchesWords("<b>x</b> y", {"X", "Y"}));
    EXPECT_FALSE(CaptionMatchesWords("a b", {"B", "A"}));
    EXPECT_TRUE(CaptionMatchesWords("Zabc", {"AB"}));
    EXPECT_FALSE(CaptionMatchesWords("<ab>c", {"AB"}));
}

// A grid whose second column holds the given texts, one row each.
static bool LoadNames(BarFixture& f, const std::vector<QString>& names)
{
    MemoryTable t;
    t.columns = {{"FID", kv::fkInteger}, {"FNAME", kv::fkText}};
    // The counter is raised before use, so the first name gets ID 1. The table supplies FID and
    // FNAME alone, and the grid's other columns have no field behind them, which one test uses to
    // obtain a window without entries.
    int id = 0;
    for (const QString& name : names)
        t.rows.push_back({++id, name});
    (*f.tables)["VALUES"] = t;
    return f.Load(QStringLiteral("VALUES"));
}

// Finds a popup action by its object name. An unknown name gives null, and the callers use the
// result directly, so the names here have to match those in the window.
static QAction* MenuAction(TCheckedFilterWindow& w, const char* name)
{
    return w.FilterPopupMenu()->findChild<QAction*>(QString::fromLatin1(name));
}

TEST(CheckedFilterWindow, TypingInTheListJumpsToMatchesAndForgetsMisses)
{
    BarFixture f;
    ASSERT_TRUE(LoadNames(f, {"сказать", "заказ", "загар"}));
    // The window has no parent, so the pointer owns it. It is declared after the fixture and is
    // therefore destroyed while the grid still exists.
    std::unique_ptr<TCheckedFilterWindow> w(CreateCheckedFilterWindow(f.grid, 1, nullptr));
    auto caption = [&] { return w->CurrentMatch() ? w->CurrentMatch()->text() : QString(); };
    auto type = [&](const QString& text) {
        for (QChar c : text) {
            // Cyrillic letters have no key code to send here, so the event carries the character
            // as its text. sendEvent delivers synchronously, which is why an event on the stack is
            // enough.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(w->List(), &press);
        }
    };
    // From the line start: "ЗА" finds the first caption beginning so, not "сказать".
    type(QStringLiteral("ЗА"));
    EXPECT_EQ(w->SearchText(), QStringLiteral("ЗА"));
    EXPECT_EQ(caption(), QStringLiteral("загар"));
    // The entries are sorted as "загар", "заказ", "сказать". Down moves to the next caption that
    // also begins with the typed text rather than merely to the next row.
    QTest::keyClick(w->List(), Qt::Key_Down);
    EXPECT_EQ(caption(), QStringLiteral("заказ"));
    // "ЗАq" matches no caption, so the whole search text is dropped and not just the last letter;
    // the next typing starts afresh.
    QTest::keyClick(w->List(), 'q');
    EXPECT_TRUE(w->SearchText().isEmpty());
    EXPECT_EQ(w->CurrentMatch(), nullptr);
    // Anywhere by words: "каз" matches inside a caption.
    MenuAction(*w, "miSearchMode")->trigger();
    type(QStringLiteral("каз"));
    EXPECT_EQ(caption(), QStringLiteral("заказ"));
}

TEST(CheckedFilterWindow, PopupMenuMarksAllAndStoresTheSearchMode)
{
    BarFixture f;
    ASSERT_TRUE(LoadNames(f, {"a", "b", "c"}));
    const QString key = f.grid->GetConfigPrefix() + QStringLiteral("column/fname/filter_seachmode");
    std::unique_ptr<TCheckedFilterWindow> w(CreateCheckedFilterWindow(f.grid, 1, nullptr));
    EXPECT_TRUE(w->SearchFromStart());   // the default
    // Emitting aboutToShow by hand makes the menu refresh its check marks and enabled states
    // without opening a popup, which would wait for input.
    QMetaObject::invokeMethod(w->FilterPopupMenu(), "aboutToShow");
    QAction* mode = MenuAction(*w, "miSearchMode");
    EXPECT_TRUE(mode->isChecked());
    EXPECT_TRUE(MenuAction(*w, "aCheckAll")->isEnabled());

    MenuAction(*w, "aUncheckAll")->trigger();
    EXPECT_EQ(w->SelectAllState(), Qt::Unchecked);
    EXPECT_FALSE(w->EntryChecked("b"));
    MenuAction(*w, "aCheckAll")->trigger();
    EXPECT_EQ(w->SelectAllState(), Qt::Checked);
    EXPECT_TRUE(w->EntryChecked("b"));

    mode->trigger();
    EXPECT_FALSE(w->SearchFromStart());
    // The default of -1 tells a stored 0 apart from a key that was never written.
    EXPECT_EQ(f.ini.ReadInteger("config", key, -1), 0);
    // A window made later for the column starts with the stored option.
    std::unique_ptr<TCheckedFilterWindow> again(CreateCheckedFilterWindow(f.grid, 1, nullptr));
    EXPECT_FALSE(again->SearchFromStart());
    mode->trigger();
    EXPECT_EQ(f.ini.ReadInteger("config", key, -1), 1);

    // Without entries the marking actions are disabled.
    std::unique_ptr<TCheckedFilterWindow> empty(CreateCheckedFilterWindow(f.grid, 2, nullptr));
    // Column 2 has no field in the table loaded here, so its window has no entries to mark.
    QMetaObject::invokeMethod(empty->FilterPopupMenu(), "aboutToShow");
    EXPECT_FALSE(MenuAction(*empty, "aCheckAll")->isEnabled());
    EXPECT_FALSE(MenuAction(*empty, "aUncheckAll")->isEnabled());
}

TEST(CheckedFilterWindow, SearchWordsAreMarkedInOrderInTheVisibleText)
{
    const QString on = "<FONT color=\"clBlack\" bgcolor=\"clYellow\"><E>", off = "</E></FONT>";
    // A mark puts 44 characters before the word and 11 after it. Text behind a mark therefore
    // shifts by 55, which matters when further words are sought in the same caption.
    EXPECT_EQ((on + off).size(), 55);
    struct Case {
        QString caption;
        QStringList words;
        QString expected;
    };
    // Words are expected in upper case and the marked text keeps its own case, as in "За". When a
    // later word is not found, earlier marks stay: for "B", "A" on "a b" the "b" is marked, and no
    // "a" follows it.
    const std::vector<Case> cases = {
        {"Zabc", {"AB"}, "Z" + on + "ab" + off + "c"},
        {"<b>x</b> y", {"X", "Y"}, "<b>" + on + "x" + off + "</b> " + on + "y" + off},
        // The second word is sought after the first one's mark: "a" twice marks both.
        {"a a", {"A", "A"}, on + "a" + off + " " + on + "a" + off},
        {"a b", {"B", "A"}, "a " + on + "b" + off},
        {"<ab>c", {"AB"}, "<ab>c"},
        {"Заказ", {"ЗА"}, on + "За" + off + "каз"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HighlightCaptionWords(c.caption, c.words), c.expected) << c.caption.toStdString();
}

TEST(CheckedFilterWindow, NarrowingHighlightsEveryShownEntryTypingOnlyTheMatch)
{
    BarFixture f;
    ASSERT_TRUE(LoadNames(f, {"cab", "abc", "xyz"}));
    std::unique_ptr<TCheckedFilterWindow> w(CreateCheckedFilterWindow(f.grid, 1, nullptr));
    // Item 0 is the entry for selecting all, so the sorted captions begin at index 1. A null
    // highlighted caption means that the item is drawn plain.
    const int abc = 1, cab = 2, xyz = 3;   // after "(Выделить все)", sorted
    EXPECT_TRUE(w->HighlightedCaption(abc).isNull());
    kvtest::TypeText(w->FilterEdit()->Edit(), "ab");
    EXPECT_TRUE(w->EntryShown("abc") && w->EntryShown("cab"));
    EXPECT_FALSE(w->EntryShown("xyz"));
    EXPECT_TRUE(w->HighlightedCaption(abc).contains("<E>ab</E>"));
    EXPECT_TRUE(w->HighlightedCaption(cab).contains("<E>ab</E>"));
    // Typing in the list goes on from that text and marks the match alone.
    kvtest::TypeText(w->List(), "c");
    ASSERT_NE(w->CurrentMatch(), nullptr);
    EXPECT_EQ(w->CurrentMatch()->text(), "abc");
    EXPECT_TRUE(w->HighlightedCaption(abc).contains("<E>abc</E>"));
    EXPECT_TRUE(w->HighlightedCaption(cab).isNull());
    // The marked words are drawn on yellow.
    w->resize(220, 250);
    w->show();
    (void)QTest::qWaitForWindowExposed(w.get());
    EXPECT_FALSE(w->EntryShown("xyz"));   // the box's text still narrows the opened list
    const QImage image = w->List()->viewport()->grab().toImage();
    // visualItemRect gives viewport coordinates, so the picture has to be of the viewport and not
    // of the whole list. One pixel of pure yellow within the item's rectangle is enough.
    auto yellowIn = [&](int index) {
        const QRect r = w->List()->visualItemRect(w->List()->item(index));
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                if (image.pixelColor(x, y) == QColor(255, 255, 0))
                    return true;
        return false;
    };
    EXPECT_TRUE(yellowIn(abc));
    EXPECT_FALSE(yellowIn(cab));
    QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
    w->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/checkedfilter.png"));
    // Emptying the box shows and checks everything again, unmarked.
    w->FilterEdit()->SetText(QString());
    EXPECT_TRUE(w->EntryShown("xyz"));
    EXPECT_TRUE(w->HighlightedCaption(xyz).isNull());
}

TEST(CheckedFilterWindow, CountsArePaintedInBlueAfterTheCaption)
{
    BarFixture f;
    ASSERT_TRUE(LoadNames(f, {"a", "a", "b"}));
    auto* w = static_cast<TCheckedFilterWindow*>(f.bar->ColumnWindow(1));
    w->resize(220, 250);
    w->show();
    (void)QTest::qWaitForWindowExposed(w);
    QListWidget* list = w->List();
    EXPECT_EQ(list->item(1)->text(), "a");   // the count is not part of the caption
    // The number of rows with the value is kept as item data, apart from the text, so searching
    // and the filter field work on the bare caption.
    EXPECT_EQ(list->item(1)->data(Qt::UserRole).toInt(), 2);
    const QImage image = list->viewport()->grab().toImage();
    // Scans column by column from the left and returns the x of the first pure blue pixel, or -1
    // if there is none. The inner break leaves just the y loop; the condition on first then ends
    // the outer one.
    auto blueIn = [&](int row) {
        const QRect r = list->visualItemRect(list->item(row));
        int first = -1;
        for (int x = r.left(); x <= r.right() && first < 0; ++x)
            for (int y = r.top(); y <= r.bottom(); ++y)
                if (image.pixelColor(x, y) == QColor(0, 0, 255)) {
                    first = x;
                    break;
                }
        return first;
    };
    const QRect row = list->visualItemRect(list->item(1));
    EXPECT_GT(blueIn(1), row.left() + 20);   // after the check box and the caption
    EXPECT_GT(blueIn(2), 0);
    EXPECT_EQ(blueIn(0), -1);        // "(Выделить все)" has no count

    // On the selected row the count takes the selection's text colour, readable on its blue.
    list->setCurrentRow(1);
    list->setFocus();
    const QImage selected = list->viewport()->grab().toImage();
    // The selected row has no blue to measure from, so the count's left edge is taken from row 2.
    // blueIn still reads the earlier picture, made before the selection, and both rows have a
    // one-letter caption and a one-digit count.
    const QRect countArea(blueIn(2), row.top(), row.right() - blueIn(2), row.height());
    const QColor highlighted = list->palette().color(QPalette::HighlightedText);
    int blue = 0, light = 0;
    for (int y = countArea.top(); y <= countArea.bottom(); ++y)
        for (int x = countArea.left(); x <= countArea.right(); ++x) {
            const QColor c = selected.pixelColor(x, y);
            // The comparisons yield 0 or 1, so both sums count pixels: none may stay blue, and
            // some must have the highlighted text colour.
            blue += c == QColor(0, 0, 255);
            light += c == highlighted;
        }
    EXPECT_EQ(blue, 0) << "blue count on the selection colour";
    EXPECT_GT(light, 0) << "no count drawn on the selected row";
}

TEST(CheckedFilterWindow, ClearButtonShowsTheProgramsClearGlyph)
{
    const kvtest::GridTestImages module;
    BarFixture f;
    ASSERT_TRUE(LoadNames(f, {"a", "b"}));
    std::unique_ptr<TCheckedFilterWindow> w(CreateCheckedFilterWindow(f.grid, 1, nullptr));
    const QIcon glyph = w->FilterEdit()->Button()->icon();
    ASSERT_FALSE(glyph.isNull());
    // Both pictures are brought to one format first, because images in different pixel formats can
    // compare unequal even when they look the same.
    EXPECT_EQ(glyph.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32),
              module.Toolbar16->Image(3).convertToFormat(QImage::Format_ARGB32));
}

TEST(CheckedFilterWindow, EnterInTheListChoosesTheFocusedEntry)
{
    BarFixture f;
    ASSERT_TRUE(LoadNames(f, {"a", "b", "c"}));
    auto* w = static_cast<TCheckedFilterWindow*>(f.bar->ColumnWindow(1));
    w->show();
    // Row 0 is the entry for selecting all. Return there toggles every mark and leaves the window
    // open, so the second press can turn them back on. On an ordinary entry, row 2 being "b",
    // Enter applies that single value and closes the window.
    w->List()->setCurrentRow(0);
    QTest::keyClick(w->List(), Qt::Key_Return);   // on "(Выделить все)", checked: all off
    EXPECT_EQ(w->SelectAllState(), Qt::Unchecked);
    EXPECT_FALSE(w->EntryChecked("a"));
    QTest::keyClick(w->List(), Qt::Key_Return);   // and on again
    EXPECT_TRUE(w->EntryChecked("c"));
    w->List()->setCurrentRow(2);
    QTest::keyClick(w->List(), Qt::Key_Enter);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(f.VisibleIDs(), std::vector<int>({2}));
    EXPECT_EQ(f.bar->FilterField(1)->Text(), "b");
}

TEST(CheckedFilterWindow, GripDragGrowsTheWindowAndStoresItsSize)
{
    BarFixture f;
    ASSERT_TRUE(LoadNames(f, {"a", "b"}));
    auto* w = static_cast<TCheckedFilterWindow*>(f.bar->ColumnWindow(1));
    w->PopupAt(100, 100, 0);
    (void)QTest::qWaitForWindowExposed(w);
    const QSize before = w->size();
    kv::TSizeDragPanel* grip = w->SizeGrip();
    ASSERT_TRUE(grip->isVisible());
    EXPECT_EQ(grip->height(), 7);
    // The grip's lower edge, converted to window coordinates, lies 4 pixels above the window's
    // bottom.
    EXPECT_EQ(grip->mapTo(w, QPoint(0, grip->height())).y(), w->height() - 4);   // along the bottom edge
    // The drag starts 3 pixels inside the grip's right end. The window has to grow by exactly the
    // mouse movement, 20 wide and 30 high, and the new size is stored under the column's own keys.
    kvtest::Drag(grip, QPoint(grip->width() - 3, 3), QPoint(20, 30), 4);
    EXPECT_EQ(w->size(), before + QSize(20, 30));
    const QString prefix = f.grid->GetConfigPrefix() + QStringLiteral("column/fname/filter_");
    EXPECT_EQ(f.ini.ReadInteger("config", prefix + "width", -1), before.width() + 20);
    EXPECT_EQ(f.ini.ReadInteger("config", prefix + "height", -1), before.height() + 30);
    // The next opening takes the stored size.
    w->hide();
    w->PopupAt(100, 100, 0);
    EXPECT_EQ(w->size(), before + QSize(20, 30));
}

TEST(ColumnsSetup, WidthAndVisibilityActOnTheGridAndTheKeys)
{
    BarFixture f;
    ASSERT_TRUE(f.Load());
    TfVTGridColumnsSetup dialog;
    dialog.SetGrid(f.grid);
    // The row count covers the six grid columns, one row each; the titles are a header and are not
    // counted. Cells 0, 1 and 2 hold caption, width and visibility.
    ASSERT_EQ(dialog.sgGrid->rowCount(), 6);
    EXPECT_EQ(dialog.sgGrid->item(1, 0)->text(), "Наименование");
    EXPECT_EQ(dialog.sgGrid->item(1, 1)->text(), "150");
    EXPECT_EQ(dialog.sgGrid->item(1, 2)->text(), "Да");

    // Edits act on the grid at once; the dialog has no separate step to apply them.
    dialog.sgGrid->item(1, 1)->setText("120");
    EXPECT_EQ(f.grid->Columns()[colName]->Width(), 120);
    dialog.sgGrid->item(2, 1)->setText("");
    // Width 0, which the column raises to its minimum.
    EXPECT_EQ(f.grid->Columns()[colPrice]->Width(), f.grid->Columns()[colPrice]->MinWidth());

    dialog.SelectCell(1, 2);
    // isHidden is used because the dialog itself is never shown, and isVisible would be false for
    // any child of an unshown window.
    EXPECT_FALSE(dialog.VisibleEditor()->isHidden());
    // A text other than "Да" is taken as not visible. The option changes on the column and is
    // written to the store in the same step, as 0 here and as 1 after "Да".
    dialog.VisibleEditor()->setCurrentText("что-то");
    EXPECT_FALSE(f.grid->Columns()[colName]->HasOption(coVisible));
    EXPECT_EQ(f.ini.ReadString("config", "tables/testgrid/column/fname/visible", ""), "0");
    dialog.VisibleEditor()->setCurrentText("Да");
    EXPECT_TRUE(f.grid->Columns()[colName]->HasOption(coVisible));
    EXPECT_EQ(f.ini.ReadString("config", "tables/testgrid/column/fname/visible", ""), "1");
    dialog.SelectCell(1, 1);
    EXPECT_TRUE(dialog.VisibleEditor()->isHidden());
}

TEST(ColumnsSetup, GridWithoutColumnsShowsOnlyTheTitleRow)
{
    TVTGrid grid;
    TfVTGridColumnsSetup dialog;
    dialog.SetGrid(&grid);
    EXPECT_EQ(dialog.sgGrid->rowCount(), 0);
    EXPECT_EQ(dialog.sgGrid->columnCount(), 3);
}

struct SortFixture : BarFixture {
    // Adds a seventh column, index 6, whose field is not in the data, to show that the dialog
    // leaves it out. SetGrid makes the dialog's list load its own data, so the constructor waits
    // for that as well before a test clicks. EXPECT is used because ASSERT cannot return from a
    // constructor.
    SortFixture()
    {
        grid->AddColumn(QStringLiteral("Без поля"), QStringLiteral("NOFIELD"), Qt::AlignLeft, 40, false);
        EXPECT_TRUE(Load());
        dialog.SetGrid(grid);
        EXPECT_TRUE(QTest::qWaitFor(
            [this] { return dialog.ListGrid()->DataThread() == nullptr && dialog.ListGrid()->DataLoaded(); }, 10000));
    }
    // SetLevel acts on the list's current cell, so the index has to be set first. Column 1 holds
    // the sort level and column 2 the direction.
    void Click(int row, int column)
    {
        TVTGrid* list = dialog.ListGrid();
        list->setCurrentIndex(list->model()->index(row, column));
        dialog.SetLevel();
    }
    int Level(int row)
    {
        TVTGrid* list = dialog.ListGrid();
        return list->RowAt(row)->GetAsInteger(list->FieldIndexByName("sortindex"));
    }
    int Direction(int row)
    {
        TVTGrid* list = dialog.ListGrid();
        return list->RowAt(row)->GetAsInteger(list->FieldIndexByName("sortdirection"));
    }
    // As a member of the derived fixture the dialog is destroyed before the base destructor
    // deletes the grid it refers to.
    TfFormSortVTGrid dialog;
};

TEST(SortDialog, LevelsStayConsecutiveAndOKWritesThem)
{
    SortFixture f;
    TVTGrid* list = f.dialog.ListGrid();
    ASSERT_EQ(list->RowCount(), 6); // the unbound column is not listed
    // List rows follow the grid's columns, so rows 1, 5 and 2 are name, quantity and price. The
    // levels are handed out in the order of the clicks: 1, 2 and 3.
    f.Click(1, 1);
    f.Click(5, 1);
    f.Click(2, 1);
    EXPECT_EQ(f.Level(1), 1);
    EXPECT_EQ(f.Level(5), 2);
    EXPECT_EQ(f.Level(2), 3);
    EXPECT_EQ(f.Direction(2), 0);
    f.Click(0, 2); // direction of an unsorted row: nothing
    EXPECT_EQ(f.Level(0), 0);
    EXPECT_EQ(f.Direction(0), 0);
    f.Click(2, 2);
    EXPECT_EQ(f.Direction(2), 1);
    f.Click(5, 1); // level 2 goes; level 3 becomes 2
    // A removed level is recorded as -1, whereas a row never touched has 0. OK carries this over:
    // the quantity column ends at -1 and the unlisted column keeps 0.
    EXPECT_EQ(f.Level(5), -1);
    EXPECT_EQ(f.Level(2), 2);

    f.dialog.OK();
    EXPECT_EQ(f.grid->Columns()[colName]->SortOrder(), 1);
    EXPECT_EQ(f.grid->Columns()[colPrice]->SortOrder(), 2);
    EXPECT_EQ(f.grid->Columns()[colPrice]->SortDirection(), 1);
    EXPECT_EQ(f.grid->Columns()[colQty]->SortOrder(), -1);
    EXPECT_EQ(f.grid->Columns()[6]->SortOrder(), 0);
    EXPECT_EQ(f.ini.ReadString("config", "tables/testgrid/column/fprice/sortdirection", ""), "1");
    // Name ascending first: the empty name leads.
    EXPECT_EQ(f.grid->RowAt(0)->ID, 7);
}

TEST(SortDialog, CancelChangesNothing)
{
    SortFixture f;
    f.Click(1, 1);
    f.Click(2, 1);
    f.dialog.Cancel();
    for (TVTGridColumn* column : f.grid->Columns())
        EXPECT_EQ(column->SortOrder(), 0);
    // The default "none" comes back only if the key was never written, so this shows that Cancel
    // stores nothing.
    EXPECT_EQ(f.ini.ReadString("config", "tables/testgrid/column/fname/sortorder", "none"), "none");
    EXPECT_EQ(f.grid->RowAt(0)->ID, 1);
}

// An initial text, whether it may be accepted as it stands, and whether OK should be enabled
// before any typing. An empty text keeps OK disabled even when unchanged values are accepted.
struct InputCase {
    QString initial;
    bool acceptUnchanged;
    bool okAtOnce;
};

TEST(InputDialog, OKEnablingRules)
{
    const std::vector<InputCase> cases = {
        {QStringLiteral("Новое поле"), false, false},
        {QStringLiteral("Новое поле"), true, true},
        {QString(), true, false},
    };
    for (const InputCase& c : cases) {
        TfInputDialog dialog;
        // The text is set before SetCanAccept, so that it counts as the initial value and not as
        // an edit.
        dialog.EditValue->SetText(c.initial);
        dialog.SetCanAccept(c.acceptUnchanged);
        EXPECT_EQ(dialog.ButtonOK->isEnabled(), c.okAtOnce) << c.initial.toStdString() << c.acceptUnchanged;
    }
    TfInputDialog dialog;
    dialog.EditValue->SetText(QStringLiteral("Новое поле"));
    dialog.SetCanAccept(false);
    // One letter is typed and erased again. OK is enabled although the text equals the initial
    // one, so what counts is that the user edited, not that the result differs.
    QTest::keyClick(dialog.EditValue->Edit(), Qt::Key_A);
    QTest::keyClick(dialog.EditValue->Edit(), Qt::Key_Backspace); // back to the initial text
    EXPECT_TRUE(dialog.ButtonOK->isEnabled());
    dialog.EditValue->SetText(QString());
    EXPECT_FALSE(dialog.ButtonOK->isEnabled());
    // Calling OK directly goes round the disabled button; with an empty text it still must not
    // confirm.
    dialog.OK();
    EXPECT_FALSE(dialog.Confirmed);
}

TEST(InputDialog, OKHandsBackTheTextAndCancelKeepsTheValue)
{
    // Has to be called before ShowInputDialog, which does not return until the dialog closes. The
    // timer fires inside the dialog's own event loop, and the flag is captured by value because
    // the timer outlives this call.
    auto answer = [](bool ok) {
        QTimer::singleShot(50, [ok] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = qobject_cast<TfInputDialog*>(w); d && d->isVisible()) {
                    // The text is replaced in both cases, so after Cancel the untouched value
                    // shows that the edit was really discarded.
                    d->EditValue->SetText(QStringLiteral("Цвет"));
                    (ok ? d->ButtonOK : d->ButtonCancel)->click();
                }
        });
    };
    QString value = QStringLiteral("Новое поле");
    answer(false);
    EXPECT_FALSE(ShowInputDialog("Создать дополнительное поле документа", "Имя поля:", value, false));
    EXPECT_EQ(value, "Новое поле");
    answer(true);
    EXPECT_TRUE(ShowInputDialog("Создать дополнительное поле документа", "Имя поля:", value, false));
    EXPECT_EQ(value, "Цвет");
}

// The dialog as the user meets it: the name typed where the focus is, then a key. Enter (either
// key) is OK, Escape is Cancel; the same with the value accepted unchanged (a new profile's name).
TEST(InputDialog, EnterMeansOKAndEscapeCancel)
{
    const struct {
        const char* name;
        Qt::Key key;
        bool acceptUnchanged;
        bool confirmed;
    } cases[] = {
        {"Return", Qt::Key_Return, false, true},
        {"Enter of the keypad", Qt::Key_Enter, false, true},
        {"Return, unchanged accepted", Qt::Key_Return, true, true},
        {"Escape", Qt::Key_Escape, false, false},
        {"Escape, unchanged accepted", Qt::Key_Escape, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bool typed = false;
        // Capturing by reference works because ShowInputDialog blocks further down in the same
        // pass of the loop, so the variables still exist when the timer fires.
        QTimer::singleShot(50, [&] {
            QWidget* dialog = nullptr;
            for (QWidget* w : QApplication::topLevelWidgets())
                if (qobject_cast<TfInputDialog*>(w) && w->isVisible())
                    dialog = w;
            ASSERT_NE(dialog, nullptr);
            dialog->activateWindow();
            // The focus widget is dependable only once the dialog is the active window, so the
            // typing waits for that.
            ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
            QWidget* focus = QApplication::focusWidget();
            ASSERT_NE(focus, nullptr);
            // Selects the initial text, so that the typed name replaces it and is not added to it.
            QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
            TypeKeys(focus, QStringLiteral("Поставщик"));
            typed = true;
            QTest::keyClick(QApplication::focusWidget(), c.key);
            // Without this a key that does nothing would leave ShowInputDialog waiting; the
            // failure is recorded and the dialog closed so that the test can go on.
            if (dialog->isVisible()) {
                ADD_FAILURE() << "the key left the dialog open";
                dialog->close();
            }
        });
        QString value = QStringLiteral("Новый профиль");
        EXPECT_EQ(ShowInputDialog("Название профиля", "Создание нового профиля", value, c.acceptUnchanged),
                  c.confirmed);
        // Shows that the timer got as far as typing. In the Escape cases the value stays the same,
        // so an unchanged value alone would not prove it.
        EXPECT_TRUE(typed);
        EXPECT_EQ(value, c.confirmed ? "Поставщик" : "Новый профиль");
    }
}

} // namespace

#include "grid/gridroutines.h"

namespace {

TEST(GridRoutines, ARowWriteSendsOnlyTheTablesChangedValuesWithThoseLoaded)
{
    kvtest::GridFixture f;
    MemoryTable t;
    t.columns = {{"FID", kv::fkInteger}, {"FNAME", kv::fkText}, {"FQTY", kv::fkInteger}, {"FPRICE", kv::fkFloat}};
    t.rows = {{12, "Чай", 5, 2.5}};
    f.Table("T", t);
    for (const char* name : {"FID", "FNAME", "FQTY", "FPRICE"})
        f.grid->AddColumn(QString::fromLatin1(name), QString::fromLatin1(name), Qt::AlignLeft, 50, false);
    // Gives the caption a text different from the field name, so the checks can tell Column from
    // Caption in the result.
    f.grid->Columns()[1]->SetText("Наименование");
    ASSERT_TRUE(f.Load("T"));
    TVTGridDataClass* row = f.grid->RowAt(0);
    // An empty set of table columns means no restriction by table; the result is empty here
    // because no value has changed.
    EXPECT_TRUE(ChangedRowColumns(f.grid.get(), row, "FID", {}).empty()) << "nothing changed, nothing sent";

    row->SetAsString(f.grid->FieldIndexByName("FNAME"), "Кофе");
    row->SetAsFloat(f.grid->FieldIndexByName("FPRICE"), 3.75);
    row->SetAsInteger(f.grid->FieldIndexByName("FID"), 13);
    // FPRICE is no column of the table given; the key is never sent.
    const std::vector<kv::TGuardedColumn> columns = ChangedRowColumns(f.grid.get(), row, "FID", {"FID", "FNAME", "FQTY"});
    // Three values were changed. FPRICE drops out because the given set lacks it and FID because
    // it is the key, which leaves FNAME with "Чай" as read and "Кофе" as the new value. With an
    // empty set FPRICE counts again, making two.
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(columns[0].Column, "FNAME");
    EXPECT_EQ(columns[0].Caption, "Наименование");
    EXPECT_EQ(columns[0].Read.toString(), "Чай");
    EXPECT_EQ(columns[0].Value.toString(), "Кофе");
    EXPECT_EQ(ChangedRowColumns(f.grid.get(), row, "FID", {}).size(), 2u);

    // Makes the current values the new basis for comparison. After that, setting "Кофе" once more
    // is no change, since the comparison is by value and not by whether a setter was called.
    row->AcceptValues();
    EXPECT_TRUE(ChangedRowColumns(f.grid.get(), row, "FID", {}).empty()) << "written: the values now are those stored";
    row->SetAsString(f.grid->FieldIndexByName("FNAME"), "Кофе");
    EXPECT_TRUE(ChangedRowColumns(f.grid.get(), row, "FID", {}).empty()) << "set to what it holds";
    // A value a cell's template calculated is no edit; an edit beside it still is.
    row->SetAsInteger(f.grid->FieldIndexByName("FQTY"), 9);
    row->SetAsString(f.grid->FieldIndexByName("FNAME"), "Какао");
    // Must follow the assignment: it takes the value the cell holds now as the stored one, for
    // this field alone. The quantity, changed from 5 to 9, is still reported.
    row->KeepAsStored(f.grid->FieldIndexByName("FNAME"));
    const std::vector<kv::TGuardedColumn> edited = ChangedRowColumns(f.grid.get(), row, "FID", {});
    ASSERT_EQ(edited.size(), 1u);
    EXPECT_EQ(edited[0].Column, "FQTY");
}

} // namespace
