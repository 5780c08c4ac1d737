#pragma once

// The common window of the option set and set group editors: a name, the list of what is
// available on the left, the group's ordered list on the right and the buttons between them
// that add, remove and move items. Once the group is in use, only its name may change.

#include "catalog/options/optionsui.h"

#include <vector>

class QAction;
class TVTGrid;

namespace kv {

class TEditButtonEx;
class TKVBorderPanel;
class TSpeedButtonEx;

class TfGroupListEditor : public TfKeyedChildForm {
    Q_OBJECT
public:
    // The statements and texts of one kind of group.
    struct TGroupTexts {
        QString table;          // the groups' table, whose FNAME the name field is limited to
        QString availableList;  // + key + availableTail
        QString availableTail;
        QString groupList;      // + key + groupTail
        QString groupTail;
        QString insertItem;     // group and item as its first two parameters, then :forder
        QString deleteItem;     // group and item as its two parameters
        QString orderStatement; // :a position, :b item, :c group
        QString inUseSql;       // + key
        QString lockMessage;
        QString availableGrid, groupGrid, availableCaption, groupCaption;
    };

    TfGroupListEditor(TChildDoc* doc, TNativeConnection* connection, TGroupTexts texts);

    // Reads the name and loads both lists.
    void LoadGroup(int key);
    bool IsInUse();
    // Writes the positions of the group's items 1…n in the order shown; the rows of each block.
    std::vector<int> RewriteOrder();

    TVTGrid* AvailableGrid() const { return m_available; }
    TVTGrid* GroupGrid() const { return m_group; }
    QString LoadedName() const { return ReadText(0); }
    // The keys of the group's items in the order shown.
    std::vector<int> GroupKeys() const;
    void UpdateActions();

    QWidget* PCONTAINER = nullptr;
    TEditButtonEx* EditTitle = nullptr;
    TKVBorderPanel* PALLATTR = nullptr;
    TKVBorderPanel* PATTRTOGROUP = nullptr;
    QWidget* PBUTTONS = nullptr;
    QAction* aAddToGroup = nullptr;
    QAction* aDelFromGroup = nullptr;
    QAction* aOptionTypeUp = nullptr;
    QAction* aOptionTypeDown = nullptr;

    void aAddToGroupExecute();
    void aDelFromGroupExecute();
    void aOptionTypeUpExecute();
    void aOptionTypeDownExecute();

protected:
    // The columns of the group's list; the default shows the names.
    virtual void AddGroupColumns(TVTGrid* grid);
    // Sets the extra fields of an item just added to the group's list.
    virtual void FillAddedRow(TVTGrid* grid, TVTGridDataClass* row) {}
    // Binds the insert statement's parameters beyond group, item and position.
    virtual void BindInsert(TNativeQuery& query) {}

private:
    TVTGrid* BuildList(const QString& name, TKVBorderPanel* panel, bool groupList);
    bool Refused();
    void MoveFocused(int step);
    // The row appended at the end of `grid` with the key and name.
    TVTGridDataClass* AppendAtEnd(TVTGrid* grid, int key, const QString& name);

    TGroupTexts m_texts;
    TVTGrid* m_available = nullptr;
    TVTGrid* m_group = nullptr;
};

} // namespace kv
