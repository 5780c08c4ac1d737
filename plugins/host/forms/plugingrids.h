#pragma once

// The data grids a plug-in may put in its windows: a grid over any SELECT, the product list,
// the attribute check list and the section list of a settings window. Each loads through the
// grid's own thread on an attachment of its own, never on the user-interface one.

#include "app/data/unativesql.h"
#include "controls/ukvborderpanel.h"
#include "grid/uvtgrid.h"
#include "plugins/host/forms/plugincontrols.h"

#include <QFrame>
#include <QMutex>
#include <QSet>

#include <memory>
#include <vector>

class TVTGridTopFilter;

namespace kv {

// The section list's own records (the settings window has a page list of its own).
namespace plugins {

// One section of a section list.
struct TSettingItem {
    int ID = 0;
    int Kind = 0;
    QString Title;
};

// An in-memory record source over sections: fields "_id", "title", "type", in the order added.
class TNativeQuerySettingsList : public TNativeQuery {
public:
    TNativeQuerySettingsList() = default;
    explicit TNativeQuerySettingsList(std::vector<TSettingItem> items) : m_items(std::move(items)) {}

    // Kind 1 is a sub-section: its title is indented by three spaces.
    void Add(int id, int kind, const QString& title);
    const std::vector<TSettingItem>& Items() const { return m_items; }

    bool GetEof() override { return m_position >= int(m_items.size()); }
    void SetSQL(const QString&) override {}
    int GetFieldCount() override { return 3; }
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override { return index == 1 ? fkText : fkInteger; }
    void Next() override { ++m_position; }
    int GetRecordCount() override { return int(m_items.size()); }
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override { return GetFieldInteger(index); }
    void Open() override {}
    void Close() override;

private:
    std::vector<TSettingItem> m_items;
    int m_position = 0;
};

} // namespace plugins

// What both plug-in data grids share; not a class a plug-in names.
class TkvpDataGrid : public TVTGrid, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(int IDViewPort READ IDViewPort WRITE SetIDViewPort)
    Q_PROPERTY(QString SelectSQL READ SelectSQL WRITE SetSelectSQL)
    Q_PROPERTY(bool FilterMode MEMBER m_filterMode)
public:
    explicit TkvpDataGrid(QWidget* owner);
    ~TkvpDataGrid() override;

    QString SelectSQL() const;
    void SetSelectSQL(const QString& sql);
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }

    Q_INVOKABLE void ExecuteLoad();
    Q_INVOKABLE void CloseData() { ClearData(); }
    Q_INVOKABLE void DeleteData() { DeleteFocusedRow(); }
    Q_INVOKABLE void InsertData(int id) { AppendRow(id); }
    Q_INVOKABLE QString GetFieldValueAsString(const QString& fieldName);
    Q_INVOKABLE int GetFieldValueAsInteger(const QString& fieldName);
    Q_INVOKABLE void SetFieldValueAsString(const QString& fieldName, const QString& value);
    Q_INVOKABLE void SetViewPortByName(const QString& name);

private:
    // The loading thread reads the text while the plug-in may write it.
    mutable QMutex m_sqlLock;
    QString m_selectSQL;
    bool m_filterMode = false;
    bool m_columnsFromFields = false;
    std::unique_ptr<TVTGridTopFilter> m_filter;
};

class TkvpGrid : public TkvpDataGrid {
    Q_OBJECT
public:
    explicit TkvpGrid(QWidget* owner) : TkvpDataGrid(owner) {}
};

// The product list; Enter and double click open the product editor.
class TkvpGridProducts : public TkvpDataGrid {
    Q_OBJECT
public:
    explicit TkvpGridProducts(QWidget* owner);
    Q_INVOKABLE void EditProduct();
};

// The product attribute definitions with check boxes.
class TkvpAttrListPanel : public TKVBorderPanel, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(QString CheckedList READ CheckedList WRITE SetCheckedList)
public:
    explicit TkvpAttrListPanel(QWidget* owner);
    ~TkvpAttrListPanel() override;

    QString CheckedList() const;
    void SetCheckedList(const QString& text);
    TVTGrid* Grid() const { return m_grid; }
    TVTGridTopFilter* FilterBar() const { return m_filter.get(); }

    Q_INVOKABLE void Execute();

private:
    void ApplyChecks();

    TVTGrid* m_grid;
    std::unique_ptr<TVTGridTopFilter> m_filter;
    std::unique_ptr<QSet<QString>> m_checked;
};

// A one-column list of sections the plug-in fills; choosing one reports "SectionChange".
class TkvpSectionList : public QFrame, public TPluginControl {
    Q_OBJECT
    Q_PROPERTY(int ActiveSection MEMBER m_activeSection)
public:
    explicit TkvpSectionList(QWidget* owner);

    TVTGrid* Grid() const { return m_grid; }

    Q_INVOKABLE void AddSection(const QString& title, int id, int kind);
    Q_INVOKABLE void Execute();

private:
    void FocusChanged(TVTGridDataClass* row);

    TVTGrid* m_grid;
    int m_activeSection = -1;
    // The sections added so far; each load gets a copy, so sections added later reload too.
    plugins::TNativeQuerySettingsList m_sections;
    QMutex m_pendingLock;
    std::vector<plugins::TSettingItem> m_pending;
};

} // namespace kv
