#pragma once

// In-place editing of grid cells: the link picks an editor by the type of the column's field
// (an integer spin field, a floating spin field, or an edit field with or without a select
// button), shows it over the cell and hands the accepted text back to the grid.

#include "grid/uvtgrid.h"

#include "controls/ueditbtnex.h"

#include <QObject>
#include <QPointer>

class TVTGridEditLink;

class TVTEditButtonEx : public kv::TEditButtonEx {
    Q_OBJECT
public:
    TVTEditButtonEx(TVTGridEditLink* link, QWidget* parent);
    TVTGridEditLink* Link;

protected:
    // The cell's editor tells of a cut text when the edit ends, not while it is open.
    void TextCut() override {}
};

class TVTSpinEdit : public kv::TKVSpinEdit {
    Q_OBJECT
public:
    TVTSpinEdit(TVTGridEditLink* link, QWidget* parent);
    TVTGridEditLink* Link;

protected:
    // An empty cell may be left empty: its editor is not framed as holding a wrong number.
    void paintEvent(QPaintEvent* event) override;
};

class TVTFloatSpinEdit : public kv::TKVFloatSpinEdit {
    Q_OBJECT
public:
    TVTFloatSpinEdit(TVTGridEditLink* link, QWidget* parent);
    TVTGridEditLink* Link;
};

// A row a command has just added, focused with this cell open for the keys typed next (the
// column of the value the user names, where the program fills the first one itself).
bool EditNewRowCell(TVTGrid* grid, TVTGridDataClass* row, int column);

// The cell opened again with the text the user typed, once the edit that refused it has ended (the
// row known by itself, and only while the list still holds it).
void ReopenCellLater(TVTGrid* grid, TVTGridDataClass* row, int column, const QString& typed);

class TVTGridEditLink : public QObject {
    Q_OBJECT

public:
    // Editor types.
    enum : int { etText = 0, etInteger = 1, etFloat = 2, etSelect = 3 };

    explicit TVTGridEditLink(TVTGrid* grid);
    ~TVTGridEditLink() override;

    // While true, leaving the button editor does not end the edit and ending it does not
    // give the focus back to the grid.
    bool KeepOnExit = false;
    QWidget* Edit() const { return FEdit.data(); }
    TOnVTGridCreateEditLink OnBeforeCreateEdit;
    TNotifyEvent OnAfterCreateEdit;
    TVTGrid* Tree() const { return FTree; }
    TVTGridDataClass* Row() const { return FRow; }
    int Column() const { return FColumn; }
    int EditType() const { return FEditType; }
    bool Stopping() const { return FStopping; }

    bool PrepareEdit(TVTGrid* tree, TVTGridDataClass* row, int column);
    bool BeginEdit();
    // The editor's text replaced by one the user typed before (after BeginEdit).
    void SetTypedText(const QString& typed);
    bool EndEdit();
    bool CancelEdit();
    QRect GetBounds() const;
    void SetBounds(const QRect& rect);
    bool ProcessMessage(QEvent* event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Watch(QWidget* widget);
    QString EditorText() const;
    // The editor's text as typed (a number field's too, when it is no number).
    QString TypedEditorText() const;
    // Why the editor's text cannot be taken (a number out of range or none, a date cell's text that
    // is no date); empty when it can.
    QString TypedTextError() const;

    QPointer<QWidget> FEdit;
    TVTGrid* FTree;
    TVTGridDataClass* FRow = nullptr;
    int FColumn = -1;
    int FEditType = etText;
    bool FStopping = false;
};
