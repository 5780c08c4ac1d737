#pragma once

// The editor of one catalog window view (a TMAINVIDLIST row): which areas and frames the
// catalog window shows, in which order, with which caption, alignment, size and flags.
// Saving writes the row through the guarded save, which announces it (the settings window's
// list and a catalog window showing the view hear it); it needs the settings right for changes.

#include "catalog/window/windowframelist.h"
#include "controls/fbasechildform.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QSpinBox;

namespace kv {

class TfMainWindowSetup : public TfBaseChildForm {
    Q_OBJECT
public:
    TfMainWindowSetup(TChildDoc* doc, TNativeConnection* connection);
    ~TfMainWindowSetup() override;

    void LoadView(int viewId);
    int ViewID() const { return m_viewId; }
    TWindowFrameList& FrameList() { return m_list; }
    TFrameDataItem* Current() const { return m_current; }

    QLineEdit* eTitle = nullptr;
    QListWidget* lbFrames = nullptr;
    QListWidget* lbFramesActive = nullptr;
    QLineEdit* FRAME_TITLE = nullptr;
    QComboBox* FRAME_ALIGN = nullptr;
    QSpinBox* FRAME_WIDTH = nullptr;
    QSpinBox* FRAME_HEIGHT = nullptr;
    QCheckBox* FRAME_VISIBLE = nullptr;
    QCheckBox* FRAME_RESIZE = nullptr;
    QCheckBox* FRAME_HIDE_EMPTY = nullptr;
    QMenu* pmCatalogWindow = nullptr;
    QAction *aSelectTpl = nullptr, *aAdd = nullptr, *aDelete = nullptr, *aSave = nullptr, *aClose = nullptr;
    QAction *N1 = nullptr, *N2 = nullptr;

    void UpdateActions();
    // Makes the entry of the line current and fills the settings panel.
    void SelectEntry(QListWidget* list, int row);
    void aAddExecute();
    void aDeleteExecute();
    // 0 "Прайс лист", 1 "Каталог товаров".
    void LoadTemplate(int which);
    void aSaveExecute();

private:
    void BuildEntries();
    void FillLists();
    void ApplySizeRules(bool fillZero);
    void AlignChanged(int index);
    TFrameDataItem* EntryOf(QListWidget* list, int row) const;

    int m_viewId = 0;
    // What the window read of the view: the baseline of its save.
    QString m_readTitle;
    QString m_readLayout;
    QString m_readLayoutSaved; // the layout read, as the list writes it
    TWindowFrameList m_list;
    TFrameDataItem* m_current = nullptr;
    bool m_filling = false;
    bool m_canModify = false;
    QWidget* m_panel = nullptr;
};

// Brings the editor of the view forward or opens one; `launcher`: the document it was opened
// from (the settings window's).
TfMainWindowSetup* ShowMainWindowSetup(TNativeConnection* connection, int viewId, TChildDoc* launcher = nullptr);
bool IsMainWindowSetupOpen(int viewId);

// The alignment words in the order of the alignment choices; -1 for an unknown word.
int FrameAlignIndex(const QString& alignText);

} // namespace kv
