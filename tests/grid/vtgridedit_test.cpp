// Inline editing: editors by field type, writing back into the row, the modified flags and
// the owner's event.

#include "tests/grid/behavefixture.h"

#include "controls/ueditbtnex.h"
#include "grid/vtgrideditlink.h"
#include "tests/controls/widgetinput.h"
#include "tests/support/dialoganswer.h"

#include <gtest/gtest.h>

#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>

namespace {

using namespace kvtest;

// Adds inline editing to the shared behaviour grid and records each OnAfterModifyData event: how
// many came, and the row and column of the last. Tests open a cell with EditCell, change the
// editor that GetEditControl returns, and send the deciding key through Press. Enter accepts the
// edit, writes the row and raises the event, while Escape drops it.
struct EditFixture : BehaveFixture {
    EditFixture()
    {
        grid->SetInlineEdit(true);
        grid->OnAfterModifyData.Connect(grid.get(), [this](TVTGrid*, TVTGridDataClass* row, int column) {
            ++events;
            lastRow = row;
            lastColumn = column;
        });
    }
    void Press(Qt::Key key)
    {
        // The focus may sit on a widget inside the editor, and keys have to go where a user's
        // would. The editor itself is the fallback when nothing has the focus.
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : grid->GetEditControl();
        QTest::keyClick(target, key);
        // Lets work queued by the key, such as events posted while the editor closes, finish
        // before the test looks at the result.
        QCoreApplication::processEvents();
    }
    int events = 0;
    TVTGridDataClass* lastRow = nullptr;
    int lastColumn = -1;
};

// One row of the editing table: type puts a new value into the open editor, and check looks at the
// row once Enter has accepted it.
struct EditCase {
    const char* name;
    int column;
    std::function<void(QWidget*)> type;
    std::function<void(const TVTGridDataClass*)> check;
};

TEST(GridInlineEdit, EditsReachTheRowAndTheOwner)
{
    const std::vector<EditCase> cases = {
        {"integer", colQty, [](QWidget* e) { qobject_cast<QSpinBox*>(e)->setValue(42); },
         [](const TVTGridDataClass* r) { EXPECT_EQ(r->GetAsInteger(colQty), 42); }},
        {"float", colPrice,
         [](QWidget* e) {
             auto* spin = qobject_cast<QDoubleSpinBox*>(e);
             EXPECT_DOUBLE_EQ(spin->value(), 10.5); // from the shown "10.50"
             EXPECT_EQ(spin->decimals(), 2);
             spin->setValue(2.75);
         },
         [](const TVTGridDataClass* r) { EXPECT_DOUBLE_EQ(r->GetAsFloat(colPrice), 2.75); }},
        {"date", colDate,
         [](QWidget* e) { qobject_cast<kv::TEditButtonEx*>(e)->SetText(kvgrid::DateTimeText(46010, vdkDate)); },
         [](const TVTGridDataClass* r) {
             // Writing a date through its text form must not turn the stored value into text.
             EXPECT_EQ(r->ValueKind(colDate), ftDateTime);
             EXPECT_DOUBLE_EQ(r->GetAsFloat(colDate), 46010);
         }},
        {"text", colName,
         [](QWidget* e) {
             auto* edit = qobject_cast<kv::TEditButtonEx*>(e);
             EXPECT_EQ(edit->Text(), QStringLiteral("Красный <b>шар</b>"));
             // An ordinary text column uses the same control as a date, but with its button
             // hidden. isVisibleTo asks about the button's own state, whether or not the window is
             // on screen.
             EXPECT_FALSE(edit->Button()->isVisibleTo(edit));
             edit->SetText(QStringLiteral("Синий; \"куб\""));
         },
         [](const TVTGridDataClass* r) { EXPECT_EQ(r->GetAsString(colName), QStringLiteral("Синий; \"куб\"")); }},
    };
    for (const EditCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh grid per case, so the event count starts at 0 and no Modified flag is left over.
        EditFixture f;
        ASSERT_TRUE(f.LoadBehave());
        TVTGridDataClass* row = f.grid->FindRowByID(1);
        ASSERT_TRUE(f.grid->EditCell(row, c.column));
        QWidget* editor = f.grid->GetEditControl();
        ASSERT_NE(editor, nullptr);
        c.type(editor);
        EXPECT_FALSE(row->Modified); // nothing is taken before the edit is accepted
        f.Press(Qt::Key_Return);
        c.check(row);
        EXPECT_TRUE(row->Modified);
        EXPECT_TRUE(f.grid->Modified());
        EXPECT_EQ(f.events, 1);
        EXPECT_EQ(f.lastRow, row);
        EXPECT_EQ(f.lastColumn, c.column);
        EXPECT_EQ(f.grid->GetEditControl(), nullptr);
        EXPECT_EQ(f.FocusedID(), 2); // Enter moves on to the next row
    }
}

TEST(GridInlineEdit, RejectedEditsLeaveRowAndGridUnmarked)
{
    EditFixture f;
    // Added after the fixture's own columns, this one becomes index 6, which the last part of the
    // test edits.
    f.grid->AddColumn("Нет", "FNOTHERE", Qt::AlignLeft, 80, false);
    ASSERT_TRUE(f.LoadBehave());
    TVTGridDataClass* row = f.grid->FindRowByID(3);

    ASSERT_TRUE(f.grid->EditCell(row, colName)); // Escape
    qobject_cast<kv::TEditButtonEx*>(f.grid->GetEditControl())->SetText("x");
    f.Press(Qt::Key_Escape);
    EXPECT_EQ(row->GetAsString(colName), "red boot");

    {
        // Not a date: said, and the cell opens again with what was typed; Escape leaves it.
        ASSERT_TRUE(f.grid->EditCell(row, colDate));
        qobject_cast<kv::TEditButtonEx*>(f.grid->GetEditControl())->SetText("не дата");
        // Must exist before Enter is pressed, because the message box appears during that key
        // press and has to be answered there.
        kvtest::DialogAnswer answer("aOK");
        f.Press(Qt::Key_Return);
        EXPECT_TRUE(answer.shown);
        EXPECT_EQ(answer.text, "«не дата» не является датой (дд.мм.гггг)");
        // The refused text leaves the stored day number as it was.
        EXPECT_DOUBLE_EQ(row->GetAsFloat(colDate), 45999);
        auto* reopened = qobject_cast<kv::TEditButtonEx*>(f.grid->GetEditControl());
        // The cell reopens later, from the event loop. The pointer is fetched anew on each turn,
        // since the editor that comes back need not be the one typed into.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            reopened = qobject_cast<kv::TEditButtonEx*>(f.grid->GetEditControl());
            return reopened != nullptr;
        })) << "the cell opens again";
        EXPECT_EQ(reopened->Text(), "не дата");
        f.Press(Qt::Key_Escape);
        EXPECT_EQ(f.grid->GetEditControl(), nullptr);
    }

    ASSERT_TRUE(f.grid->EditCell(row, 6)); // a column bound to no field
    qobject_cast<kv::TEditButtonEx*>(f.grid->GetEditControl())->SetText("y");
    // Enter accepts this edit, but with no field to receive the value it must not mark anything or
    // raise the event.
    f.Press(Qt::Key_Return);

    EXPECT_FALSE(row->Modified);
    EXPECT_FALSE(f.grid->Modified());
    EXPECT_EQ(f.events, 0);
}

TEST(GridInlineEdit, WhoMayEditAndWhichEditorOpens)
{
    EditFixture f;
    // The editor type goes back through the reference. Columns other than colKeys keep the type
    // the grid chose.
    f.grid->OnBeforeCreateEdit.Connect(f.grid.get(), [](TVTGrid*, int column, int& type) {
        if (column == colKeys)
            type = TVTGridEditLink::etSelect;
    });
    QObject* created = nullptr;
    f.grid->OnAfterCreateEdit.Connect(f.grid.get(), [&](QObject* sender) { created = sender; });
    ASSERT_TRUE(f.LoadBehave());
    TVTGridDataClass* row = f.grid->FindRowByID(2);

    ASSERT_TRUE(f.grid->EditCell(row, colKeys));
    auto* edit = qobject_cast<kv::TEditButtonEx*>(f.grid->GetEditControl());
    ASSERT_NE(edit, nullptr);
    // The select editor shows the button that a plain text editor hides.
    EXPECT_TRUE(edit->Button()->isVisibleTo(edit));
    EXPECT_EQ(created, f.grid->EditLink());
    // The owner sets KeepOnExit: leaving for another control keeps the editor open.
    f.grid->EditLink()->KeepOnExit = true;
    // A child of the grid that lives on the stack. It is declared after f, so it is destroyed
    // first and removes itself from its parent, which then does not delete it again.
    QLineEdit other(f.grid.get());
    other.show();
    other.setFocus();
    QCoreApplication::processEvents();
    EXPECT_NE(f.grid->GetEditControl(), nullptr);
    f.grid->EditLink()->KeepOnExit = false;
    // The focus has to return to the editor first, otherwise the next setFocus would not be a
    // change and nothing would be left.
    edit->Edit()->setFocus();
    edit->SetText("9");
    other.setFocus(); // leaving now accepts the edit
    QCoreApplication::processEvents();
    EXPECT_EQ(f.grid->GetEditControl(), nullptr);
    EXPECT_EQ(row->GetAsString(colKeys), "9");
    // The focus left twice, but only the second time was the edit accepted, so there is one event.
    EXPECT_EQ(f.events, 1);

    // Two separate refusals follow: a read-only column while inline editing is on, then a writable
    // column once it is off for the whole grid.
    f.grid->Columns()[colName]->SetReadOnly(true);
    EXPECT_FALSE(f.grid->EditCell(row, colName));
    f.grid->SetInlineEdit(false);
    EXPECT_FALSE(f.grid->EditCell(row, colQty));
}

TEST(GridInlineEdit, WhatIsTypedIntoAnOpenedCellReplacesItsValue)
{
    // In this table a null QString and an empty one mean different things: {} skips a step or
    // selects the number check, while "" is a real empty text to set or expect.
    struct Case {
        const char* name;
        int column;
        bool integerEditor;   // the owner asks for an integer editor on a text column
        QString before;       // set into a text cell first (null: as loaded)
        const char* typed;
        QString shown;        // the text cell afterwards (null: a number cell)
        double number = 0;    // the number cell afterwards
    } cases[] = {
        {"a price", colPrice, false, {}, "100", {}, 100},
        {"a quantity", colQty, false, {}, "7", {}, 7},
        {"a text", colName, false, {}, "куб", "куб"},
        {"an empty whole-number text", colKeys, true, "", "12", "12"},
        {"an empty whole-number text left empty", colKeys, true, "", "", ""},
        {"a whole-number text", colKeys, true, "5", "40", "40"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditFixture f;
        // The handler holds c by reference, which works because the grid lives only within the
        // same pass of the loop.
        f.grid->OnBeforeCreateEdit.Connect(f.grid.get(), [&c](TVTGrid*, int, int& type) {
            if (c.integerEditor)
                type = TVTGridEditLink::etInteger;
        });
        ASSERT_TRUE(f.LoadBehave());
        TVTGridDataClass* row = f.grid->FindRowByID(1);
        if (!c.before.isNull())
            row->SetAsString(c.column, c.before);
        ASSERT_TRUE(f.grid->EditCell(row, c.column)) << "the cell opens";
        QWidget* typing = QApplication::focusWidget();
        ASSERT_NE(typing, nullptr);
        // Goes through the focused widget like real typing, so it shows whether the old content is
        // replaced: "100" typed into the price cell must give 100, not digits mixed into the
        // "10.50" already there.
        kvtest::TypeText(typing, QString::fromUtf8(c.typed));
        f.Press(Qt::Key_Return);
        // The case left empty has a non-null shown text, so it is compared as text and must stay
        // empty rather than turn into "0".
        if (c.shown.isNull()) {
            EXPECT_DOUBLE_EQ(row->GetAsFloat(c.column), c.number);
        } else {
            EXPECT_EQ(row->GetAsString(c.column), c.shown);
        }
    }
}

} // namespace
