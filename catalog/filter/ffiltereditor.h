#pragma once

// The condition builder's window: one panel per row of a TFilterRows (connector and bracket
// rows, condition rows with field, operator and value), the add bar below the last row, the
// shared connector and operator menus and the field picker. Everything the rows mean and the
// texts they make live in TFilterRows; this frame only shows and edits them.

#include "catalog/filter/ufiltereditor.h"

#include <QFrame>
#include <QPointer>

#include <functional>
#include <vector>

class QAction;
class QMenu;
class QScrollArea;
class QTimer;

namespace kv {

class TEditButtonEx;
class TNativeConnection;
class TSpeedButtonEx;

class TfFilterEditor : public QFrame {
    Q_OBJECT
public:
    explicit TfFilterEditor(QWidget* parent = nullptr);
    ~TfFilterEditor() override;

    TIDList& Connectors() { return m_rows.Connectors; }
    // Filled by the owner before a text is loaded.
    TIDList& Fields() { return m_rows.Fields; }
    TIDList& Operators() { return m_rows.Operators; }
    const TFilterRows& Rows() const { return m_rows; }

    bool Modified() const { return m_rows.Modified; }
    void SetModified(bool value) { m_rows.Modified = value; }
    bool ReadOnly() const { return m_readOnly; }
    // A read-only builder changes nothing: no menus, no picker, no deleting, values locked.
    void SetReadOnly(bool value);
    bool TwoLineLayout() const { return m_twoLine; }
    // Set before rows are added.
    void SetTwoLineLayout(bool value);
    void SetDefaultField(const QString& sqlText) { m_rows.DefaultField = sqlText; }
    // Enter in a value field.
    void SetOnValueEnter(std::function<void(QObject*)> handler) { m_onValueEnter = std::move(handler); }
    // The connection the field picker is opened on (the program's by default).
    void SetConnection(TNativeConnection* connection) { m_connection = connection; }

    void AddRow(const QString& connector, const QString& field = QString(), const QString& op = QString(),
                const QString& value = QString());
    void Clear();
    // Shows the rows of a stored text. False, with `error` saying why, when the text is not of
    // the builder's shape: the rows then show what could be read and Modified stays false, so
    // that an owner never stores in its place what it failed to read.
    bool SetWhereText(const QString& text, QString* error = nullptr);
    QString GetWhereText() const { return m_rows.GetWhereText(); }
    QString GetCaptionText() const { return m_rows.GetCaptionText(); }

    int RowCount() const { return int(m_panels.size()); }
    QWidget* RowPanel(int index) const { return m_panels.at(size_t(index)); }
    // A control of a row by its suffix: "DEL", "ELSE", "FIELD", "CONDITION", "VALUE".
    QWidget* RowControl(int index, const char* suffix) const;
    QMenu* ConnectorMenu() const { return m_connectorMenu; }
    QMenu* OperatorMenu() const { return m_operatorMenu; }

    QAction* aAddCondition = nullptr;
    QAction* aAddOpenBracket = nullptr;
    QAction* aAddCloseBracket = nullptr;
    QAction* aAddAnd = nullptr;
    QAction* aAddOr = nullptr;
    void UpdateActions();

signals:
    // After every change of the rows, by the user or by loading a text.
    void Changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MakePanels();
    QWidget* MakePanel(const TFilterRow& row);
    // A condition row takes two lines (field and operator, then the value) in the two-line layout
    // or where one line leaves its value too little room.
    bool TwoLineRow(QWidget* panel, int width) const;
    int ValueHeight(QWidget* panel) const;
    void LayoutPanel(QWidget* panel) const;
    void Restack();
    void UserChange();
    int IndexOf(const QWidget* panel) const;
    TFilterRow* RowOf(const QWidget* panel);
    void ShowCaption(TSpeedButtonEx* button, const QString& caption) const;
    void ApplyReadOnly(QWidget* panel) const;
    void OpenMenu(QMenu* menu, TSpeedButtonEx* button);
    void MenuChosen(QMenu* menu, int index);
    void PickField(QWidget* panel);
    void SetRowField(QWidget* panel, const QString& sqlText);
    void DeleteClicked(QWidget* panel);
    void DeleteTimer();

    TFilterRows m_rows;
    std::vector<QWidget*> m_panels;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    QWidget* m_addBar = nullptr;
    QMenu* m_connectorMenu = nullptr;
    QMenu* m_operatorMenu = nullptr;
    QPointer<QWidget> m_menuPanel;
    QTimer* m_timer = nullptr;
    int m_timerTag = 0;
    QPointer<QWidget> m_deletePanel;
    int m_counter = 0;
    bool m_readOnly = false;
    bool m_twoLine = false;
    std::function<void(QObject*)> m_onValueEnter;
    TNativeConnection* m_connection = nullptr;
};

// Makes the builder owned by `parent` when `editor` is empty; in every case gives it that parent.
void CreateFilterEditor(TfFilterEditor*& editor, QWidget* parent);

} // namespace kv
