#pragma once

// The child window from which group attributes are picked for a product: attribute groups on
// the left (first an entry for every group attribute), the chosen group's attributes on the
// right. It hands back the focused attribute or every attribute of the chosen group, and makes
// new groups and group attributes.

#include "controls/fbasechildform.h"

#include <QAction>

class TVTGrid;
class TVTGridTopFilter;

namespace kv {

class TfFormAddAttrToProduct : public TfBaseChildForm {
    Q_OBJECT
public:
    TfFormAddAttrToProduct(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormAddAttrToProduct() override;

    void LoadGroups();
    int CurrentGroup() const { return m_group; }
    TVTGrid* GroupsGrid() const { return m_groups; }
    TVTGrid* AttrGrid() const { return m_attrs; }
    // The grid the user worked in last (the groups grid until then).
    TVTGrid* ActiveGrid() const { return m_active; }
    void SetActiveGrid(TVTGrid* grid) { m_active = grid; UpdateActions(); }
    void UpdateActions();

    int Mode = 0;
    QWidget* PCONTAINER = nullptr;
    QWidget* PALLATTR = nullptr;
    QWidget* PATTRTOGROUP = nullptr;
    QWidget* TOOLBARPANEL = nullptr;
    QAction* aSelect = nullptr;
    QAction* aClose = nullptr;
    QAction* aNewAttr = nullptr;
    QAction* aNewAttrGroup = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString AttrSQL() const;
    void GroupChanged();
    void aSelectExecute();
    void aNewAttrExecute();
    void aNewAttrGroupExecute();

    TVTGrid* m_groups = nullptr;
    TVTGrid* m_attrs = nullptr;
    TVTGrid* m_active = nullptr;
    TVTGridTopFilter* m_filter = nullptr;
    int m_group = 0;
};

// The open picker brought to the front, or a new one in the child-window container. The caller
// sets its select handler: it receives the chosen attribute ids, one per line (CR LF).
TfFormAddAttrToProduct* OpenAttrPicker(TNativeConnection* connection, int mode);

} // namespace kv
