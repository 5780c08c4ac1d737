#pragma once

// The attribute values of one product in three sections (prices and stock, common, group),
// edited in place or picked from reference lists, and written back on Save. The product editor
// collects changes until it saves; the catalog's characteristics panel (immediate mode) shows
// only the attributes marked for it and writes each change at once.

#include "catalog/editor/productattrlist.h"
#include "app/data/shownrecords.h"
#include "controls/uframebase.h"

#include <QPointer>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TNativeConnection;
class TShownRecordBar;

class TfFrameProductAttrEdit : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameProductAttrEdit(QWidget* owner, TNativeConnection* connection);
    ~TfFrameProductAttrEdit() override;

    // Same id: nothing; -1: empty; else the rows are read again.
    void LoadProduct(int productId, TVTGrid* sourceGrid);
    // Writes the values changed since they were read (WriteChanges, then TakeSaved). In the
    // catalog's panel a refused write is said and kept (false); the editor's save raises it.
    bool Save();
    // Before another product is shown: a refused edit kept in the panel is asked about, as a
    // window's close asks (save, drop, or stay); false: the panel stays on its product.
    bool LeaveProduct();
    // The write of Save in the caller's transaction: only values that differ from those read,
    // none that another program changed meanwhile (EEditConflict). TakeSaved with the answer
    // once the transaction has committed.
    TAttrSavePlan WriteChanges();
    void TakeSaved(const TAttrSavePlan& plan);
    int ProductID() const { return m_productId; }

    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool value);
    bool ImmediateMode() const { return m_immediate; }
    void SetImmediateMode(bool value) { m_immediate = value; }
    bool PricingMode() const { return m_pricing; }
    bool Modified() const { return m_modified; }
    void SetModified(bool value);
    void SetOnModified(std::function<void(QObject*)> handler) { m_onModified = std::move(handler); }
    bool RewriteAttrList = false;

    void SetupToolbar(QWidget* panel) override;
    TVTGrid* Grid() const { return m_grid; }
    // The definitions the frame works with (replaced, never changed in place).
    std::shared_ptr<const TAttrSetupList> Attributes() const { return m_attrs; }

    // Adds a group row for each id of the text (one per line); in immediate mode it then saves.
    void AddGroupAttributes(const QString& idsText);
    // The select button of the in-place editor: opens the picker of the focused row.
    void ButtonClick();
    // A value picked for the row of attribute `attrId` (what a picker hands back).
    void TakePick(int attrId, const QString& idValue, const QString& value);

    QWidget* TOOLBARPANEL = nullptr;
    QAction* aAttrAdd = nullptr;
    QAction* aAttrDel = nullptr;
    QAction* aClipbrdCopy = nullptr;
    QMenu* GridPopupMenu = nullptr;

    // What the panel says of its product after another window's or program's change.
    TShownRecordBar* ShownRecordBar() const { return m_shownBar; }

    // The catalog's list filters the attribute's column (its row is marked green).
    bool FilteredInSource(int attrId) const;

    // Where a picker hands its value: to the row of the attribute it was opened for, while
    // this frame still shows the same load of the same product; otherwise nowhere.
    std::function<void(int attrId, const QString& idValue, const QString& value)> PickTarget();

private:
    std::vector<TAttrSaveRow> Rows(bool all) const;
    bool AddGroupRow(int id);
    const TAttrSetupItem* Attribute(int id) const;
    const TAttrSetupItem* RowAttribute(const TVTGridDataClass* row) const;
    int Field(const char* name) const;
    TVTGridDataClass* FindAttrRow(int attrId) const;
    void UpdateActions();
    // Takes a copy of the published definitions unless the one held was taken from them.
    void TakeAttributes();
    void aAttrAddExecute();
    void aAttrDelExecute();
    // An announcement of the product: the rows the user left alone show what is stored, those
    // the user changed keep the user's values, marked where another program stored other ones.
    void RereadStored(const std::vector<TRecordNews>& news);

    TNativeConnection* m_connection;
    TVTGrid* m_grid = nullptr;
    std::shared_ptr<const TAttrSetupList> m_attrs;
    // The published definitions the copy was taken from; another one published means a change.
    TAttrSetupListPtr m_attrsSource;
    int m_productId = 0;
    bool m_leaving = false;   // LeaveProduct's question is open
    bool m_returning = false; // after «Отмена» the list is being focused back on the product
    QPointer<TVTGrid> m_source;
    bool m_modified = false;
    bool m_immediate = false;
    bool m_readOnly = false;
    bool m_pricing = false;
    std::function<void(QObject*)> m_onModified;
    quint64 m_loadGeneration = 0;
    std::shared_ptr<QString> m_loadingAttrList;   // filled by the running load
    QString m_loadedAttrList;
    QList<int> m_loadedGroupIds;
    TAttrSaveRead m_read; // the values as read or last written
    // Each row's value as read or last written, and the stored values shown beside the user's.
    QHash<int, QString> m_rowsRead;
    QHash<int, QString> m_beside;
    TShownRecords* m_shown = nullptr;
    TShownRecordBar* m_shownBar = nullptr;
};

TfFrameProductAttrEdit* CreateProductAttrFrame(QWidget* parent, TNativeConnection* connection);

} // namespace kv
