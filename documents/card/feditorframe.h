#pragma once

// The frame of every card that edits one record (a category, a product, a document, a client):
// the panel shown in the window's tab, the "Сохранить" and "Закрыть" actions, pages on a tab
// strip, the check of required fields, the broadcast after a save, and the close question.
// A card builds its own parts on PCONTAINER, says what is changed and how it is saved, and
// docks PCONTAINER (DockInTab) at the end of its constructor. It never asks on closing itself;
// its own close work goes into FormClosing, as any window's does.

#include "controls/alignlayout.h"
#include "controls/fbasechildform.h"

#include <QIcon>

#include <functional>
#include <initializer_list>
#include <utility>

class QAction;

namespace kv {

class TEditButtonEx;
class TTabbedPanel;

class TSiteCall;

class TfEditorFrame : public TfBaseChildForm {
    Q_OBJECT
public:
    // `escCloses`: Esc anywhere on the card runs "Закрыть".
    TfEditorFrame(TChildDoc* doc, TNativeConnection* connection, bool escCloses);

    // Saves when there is something to save (the state of "Сохранить").
    void aOKExecute();
    // Enables the card's actions by its state; "Сохранить" while something can be saved.
    virtual void UpdateActions() = 0;

    // With changes, "Сохранить изменения?" with Yes, No and Cancel: Yes closes when the save
    // succeeds, No closes without saving, Cancel keeps the card open (and every window it opened).
    bool CloseQuery() final;
    bool HasUnsavedChanges() const override { return HasChanges(); }

    // A page of `tabs`: it fills the panel below the strip and shows only while chosen.
    static void AddPage(TTabbedPanel* tabs, const QString& caption, QWidget* page);

    QWidget* PCONTAINER = nullptr;
    QAction* aOK = nullptr;
    QAction* aCancel = nullptr;

protected:
    // What a card fills in: whether there is something the user may save, and the save (false:
    // nothing was saved and the card stays open; the user has been told why).
    virtual bool HasChanges() const = 0;
    virtual bool SaveChanges() = 0;
    // Before the close question: a window the card opened writes its part back (it closes with
    // the card, in the card's FormClosing, once the question has let the card close).
    virtual void BeforeCloseQuestion() {}
    // Closing with nothing to save.
    virtual void ClosingUnchanged() {}
    // The request to a shop site the card waits for, made by the card or by a dialog of it; null
    // when none runs.
    virtual TSiteCall* SiteCallWaitedFor() const;

    // An action of the card; `run` (a member of the card) is called when it is triggered.
    QAction* AddAction(const char* name, const QString& text, const QIcon& icon);
    template <class Card>
    QAction* AddAction(const char* name, const QString& text, const QIcon& icon, void (Card::*run)())
    {
        QAction* action = AddAction(name, text, icon);
        connect(action, &QAction::triggered, static_cast<Card*>(this), run);
        return action;
    }
    // A toolbar panel on PCONTAINER, 28 pixels high.
    QWidget* AddToolbarPanel(const char* name, TAlign align, TBorderSpacing spacing);

    // A required field left empty (or blank) is refused, in the order given: the message names
    // its caption, the field gets the focus, and true tells the caller to save nothing.
    static bool RefuseEmpty(std::initializer_list<std::pair<TEditButtonEx*, QString>> fields);
    // Runs a save's writing. When it fails (another program changed or deleted the record, the
    // connection is lost, the database refuses a value), the user is told in the failure's own
    // words, the edits stay in the card and false is answered: nothing of the save is kept, and
    // a close waiting on it is refused.
    static bool SaveGuarded(const std::function<void()>& write);
    // Tells the windows opened from the same document that the record was saved.
    void BroadcastSaved(const QString& eventName, int id, const QString& text1 = QString(),
                        const QString& text2 = QString());
};

} // namespace kv
