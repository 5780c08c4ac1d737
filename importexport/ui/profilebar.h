#pragma once

// What the export window and the import wizard share around their profile lists: the picker row
// with its add and delete buttons, and the rules for naming, adding and removing a profile.

#include <QString>

#include <functional>

class QAction;
namespace kv {
class TfBaseChildForm;
class TThreadCommand;
}
class QBoxLayout;
class QComboBox;
class QObject;
class QToolButton;
class QWidget;

namespace kv {

class TProfileXML;

namespace importexport {

inline constexpr const char16_t* sDuplicateProfileName = u"Запрещено создавать профили с одинаковыми наименованиями!";

// An action with an object name, which the windows' tests find it by.
QAction* MakeAction(QObject* owner, const char* name, const QString& caption);
// A button for the action: with its text, or as a flat picture only.
QToolButton* ActionButton(QWidget* parent, QAction* action, bool withText = true);

// The picker row: the caption, the picker and the two buttons at its right, added to the row.
struct TProfileBar {
    QAction* Add = nullptr;
    QAction* Delete = nullptr;
    QComboBox* Picker = nullptr;
};
// The actions are owned by owner; the widgets by parent.
TProfileBar BuildProfileBar(QObject* owner, QWidget* parent, QBoxLayout* row, const QString& caption);

QString ProposedProfileName(int profileCount);
// Asks for a new profile's name, proposing title; false when the user cancels.
bool AskProfileName(QString& title);
// True, after the error message, when the title is blank or the picker has it (letter case
// ignored, Cyrillic included).
bool RefuseProfileName(const QComboBox* picker, const QString& title);
// Asks whether the picker's current profile is to go with its settings.
bool AskDeleteProfile(const QComboBox* picker);
// Closing a window while its run goes on: asks `question`; "Да" stops the run as `cancel`
// ("Прервать") does and waits for it, saying `stopping` meanwhile, its last reports (the cancel's
// log line) delivered, and answers true; a run that has not ended within the window's bounded
// wait keeps the window open (false), as "Нет" does. `worker` gives the window's run, if any.
bool StopRunOnClose(TfBaseChildForm* form, const QString& question, const QString& stopping, QAction* cancel,
                    const std::function<TThreadCommand*()>& worker);
// Takes the profile out of the list and the picker without change signals and leaves none
// current; answers the index to show next, -1 when none is left.
int RemoveProfile(TProfileXML& profiles, QComboBox* picker, int index);

} // namespace importexport
} // namespace kv
