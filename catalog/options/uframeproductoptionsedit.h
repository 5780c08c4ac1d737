#pragma once

// The page "Опции" of the product editor: the product's options with price and stock, its
// option set, and adding (one combination or a whole option string) and deleting. Every change
// is written at once through the options model; the frame takes no part in the editor's saving.

#include "controls/uframebase.h"

#include <memory>

class QAction;
class QMenu;
class TVTGrid;

namespace kv {

class TEditButtonEx;
class TNativeConnection;
class TOptionsEdit;
class TShownRecords;

class TfFrameProductOptionsEdit : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameProductOptionsEdit(QWidget* parent, TNativeConnection* connection);
    ~TfFrameProductOptionsEdit() override;

    // -1 shows nothing.
    void LoadProduct(int productId);
    void SetReadOnly(bool value);
    bool ReadOnly() const { return m_readOnly; }
    void SetupToolbar(QWidget* panel) override;

    TVTGrid* Grid() const { return m_grid; }
    TOptionsEdit* Model() const { return m_model.get(); }
    void Reload();

    QWidget* TOOLBARPANEL = nullptr;
    TEditButtonEx* EditRelatedOptions = nullptr;
    QMenu* OptionPopupMenu = nullptr;
    QAction* aAddOption = nullptr;
    QAction* aDeleteOption = nullptr;
    QAction* aAddFromString = nullptr;

    void EditRelatedOptionsButtonClick();
    // A set picked in the reference list of option sets.
    void RelatedOptionsSelected(int setId, const QString& setName);
    void aAddOptionExecute();
    void aAddFromStringExecute();
    void aDeleteOptionExecute();
    void UpdateActions();

private:
    void AfterModify();
    // The set the product has as stored now (the field is written at once: nothing of the user's
    // waits in it). A product deleted shows no set and offers no option to add.
    void ShowStoredSet(bool productGone);

    TNativeConnection* m_connection;
    std::unique_ptr<TOptionsEdit> m_model;
    TShownRecords* m_shown = nullptr;
    TVTGrid* m_grid = nullptr;
    int m_productId = -1;
    bool m_readOnly = false;
    bool m_toolbarBuilt = false;
};

TfFrameProductOptionsEdit* CreateProductOptionsFrame(QWidget* parent, TNativeConnection* connection);

} // namespace kv
