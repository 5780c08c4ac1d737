#pragma once

// Parts the product and category editors are both built from: a captioned field row, the
// picture panel with its strip, buttons and remembered size, and the tab pages that show one
// at a time.

#include <QString>

#include <functional>
#include <initializer_list>

class QAction;
class QWidget;

namespace kv {

class TEditButtonEx;
class TKVBorderPanel;
class TTabbedPanel;
class TfBaseChildForm;
class TsImageSlider;

// A row of a caption and an edit field at the top of parent. Typing calls onText while the
// form's controls are ready, then changed.
TEditButtonEx* AddCaptionedField(TfBaseChildForm* form, QWidget* parent, const char* name, const char* labelName,
                                 const QString& caption, int labelWidth, std::function<void(const QString&)> onText,
                                 std::function<void()> changed);

struct TPicturePanel {
    QWidget* Left = nullptr;          // the column holding the panel, 17 pixels wider than it
    TKVBorderPanel* Panel = nullptr;  // the panel the user sizes by its corner
    TsImageSlider* Slider = nullptr;
};
// The picture panel at the top of a new left column of parent: a header, the strip (with a
// context menu of the two actions) and the actions as buttons below. Its size is written
// under "windows/<settings>/ImagePanel/..." whenever the user has dragged it.
TPicturePanel BuildPicturePanel(TfBaseChildForm* form, QWidget* parent, QAction* select, const char* selectName,
                                QAction* remove, const char* removeName, const QString& settingsName, int height);
// The remembered size of the panel (the current one when none).
void RestorePicturePanel(const TPicturePanel& panel, const QString& settingsName);

// A bar at the bottom of parent with one button per action, placed from the right in the
// order given; a button follows its action's enabled state and triggers it.
QWidget* AddButtonBar(QWidget* parent, std::initializer_list<QAction*> fromRight, QAction* defaultAction);

// Every page fills the panel under the tabs and only the chosen one shows.
void SetupTabPages(TTabbedPanel* tabs);
// Shows the page (a control added with AddTab).
void ShowTabPage(TTabbedPanel* tabs, QWidget* page);

} // namespace kv
