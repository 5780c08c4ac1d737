// The editor frame every record card is made from: the close question and what each answer
// does to the card's changes, the required fields in their order, and "Сохранить" saving only
// while there is something to save.

#include "controls/ueditbtnex.h"
#include "documents/card/feditorframe.h"
#include "tests/support/dialoganswer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>

namespace {

using kvtest::DialogAnswer;

// A card with one field; it logs the frame's calls in their order.
class TTestCard : public kv::TfEditorFrame {
public:
    TTestCard() : TfEditorFrame(nullptr, nullptr, true)
    {
        // Both fields are children of the card's container, which deletes them.
        Name = new kv::TEditButtonEx(PCONTAINER);
        Code = new kv::TEditButtonEx(PCONTAINER);
        DockInTab(PCONTAINER);
        // Called here because a base constructor can't reach this class's override. With Changed
        // still false it leaves aOK disabled.
        UpdateActions();
    }
    void UpdateActions() override { aOK->setEnabled(Changed); }
    // The order of the list decides which field is named when several are empty.
    bool Refuse() { return RefuseEmpty({{Name, QStringLiteral("Наименование")}, {Code, QStringLiteral("Код")}}); }

    bool Changed = false;
    bool SaveSucceeds = true;
    // Holds "before", "unchanged" and "save" as the frame makes the calls, so a test can compare
    // the order as well as the presence.
    QStringList Log;
    kv::TEditButtonEx* Name = nullptr;
    kv::TEditButtonEx* Code = nullptr;

protected:
    bool HasChanges() const override { return Changed; }
    // A successful save clears Changed, a refused one keeps it. The card then still has its
    // changes, and closing must not go on.
    bool SaveChanges() override
    {
        Log << "save";
        if (SaveSucceeds)
            Changed = false;
        return SaveSucceeds;
    }
    void BeforeCloseQuestion() override { Log << "before"; }
    void ClosingUnchanged() override { Log << "unchanged"; }
};

// BeforeCloseQuestion runs in each case, even with nothing changed, so pending input can still
// count as a change. "No" closes without saving, while "Cancel" and a refused save both keep the
// card open.
TEST(EditorFrame, TheCloseQuestionKeepsOrSavesTheChangesByTheAnswer)
{
    const struct {
        const char* name;
        bool changed;
        const char* answer;   // nullptr: no question
        bool saveSucceeds;
        bool closes;
        QStringList log;
    } cases[] = {
        {"nothing changed", false, nullptr, true, true, {"before", "unchanged"}},
        {"yes", true, "aYes", true, true, {"before", "save"}},
        {"yes, the save refused", true, "aYes", false, false, {"before", "save"}},
        {"no", true, "aNo", true, true, {"before"}},
        {"cancel", true, "aCancel", true, false, {"before"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestCard card;
        card.Changed = c.changed;
        card.SaveSucceeds = c.saveSucceeds;
        if (c.answer) {
            // The answer is put in place before CloseQuery, which returns only after the question
            // has been answered.
            DialogAnswer answer(c.answer);
            EXPECT_EQ(card.CloseQuery(), c.closes);
            EXPECT_EQ(answer.text, "Сохранить изменения?");
        } else {
            // No answer is prepared here, because an unchanged card must close without asking.
            EXPECT_EQ(card.CloseQuery(), c.closes);
        }
        EXPECT_EQ(card.Log, c.log);
    }
}

// Blanks count as empty, so "  " is refused like "". With both fields empty only the first is
// named, one message at a time.
TEST(EditorFrame, TheFirstEmptyRequiredFieldIsNamedAndGetsTheFocus)
{
    const struct {
        const char* name;
        const char* nameText;
        const char* codeText;
        const char* message;   // nullptr: nothing refused
    } cases[] = {
        {"both empty", "", "", "Значение поля «Наименование» не может быть пустым!"},
        {"the name blank", "  ", "A-1", "Значение поля «Наименование» не может быть пустым!"},
        {"the code empty", "Стул", "", "Значение поля «Код» не может быть пустым!"},
        {"both filled", "Стул", "A-1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TTestCard card;
        card.resize(400, 200);
        // The card is shown so that its fields can take the focus.
        card.show();
        card.Name->SetText(QString::fromUtf8(c.nameText));
        card.Code->SetText(QString::fromUtf8(c.codeText));
        if (!c.message) {
            // Filled fields bring up no message, hence no prepared answer for this case.
            EXPECT_FALSE(card.Refuse());
            continue;
        }
        DialogAnswer answer("aOK");
        EXPECT_TRUE(card.Refuse());
        EXPECT_EQ(answer.text, QString::fromUtf8(c.message));
        // Follows the same order as the card: an empty name wins, and the code is expected only
        // when the name is filled.
        kv::TEditButtonEx* empty = QString::fromUtf8(c.nameText).trimmed().isEmpty() ? card.Name : card.Code;
        // The field the window gives the focus back to.
        EXPECT_EQ(card.focusWidget(), empty->Edit());
    }
}

// The handler is called directly, without the action's enabled state in between. The first call
// must leave the log empty, and the second must save exactly once.
TEST(EditorFrame, SaveRunsOnlyWhileThereIsSomethingToSave)
{
    TTestCard card;
    card.aOKExecute();
    EXPECT_TRUE(card.Log.isEmpty());
    card.Changed = true;
    card.aOKExecute();
    EXPECT_EQ(card.Log, QStringList{"save"});
    EXPECT_FALSE(card.aOK->isEnabled());
}

} // namespace
