#pragma once

// The client card: one client on four pages (contacts, requisites, prices with its lists, and
// description with attached files), its site accounts with the pushes to the shop sites, and
// the save. One card per client. Without the right to change clients the card is read-only
// throughout and never asks to save.

#include "app/data/shownrecords.h"
#include "documents/card/feditorframe.h"

#include <QHash>
#include <QPointer>
#include <QString>

#include <memory>
#include <vector>

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class TVTGrid;
class TVTGridDataClass;

namespace kv {

class TClientDataClass;
class TEditButtonDate;
class TEditButtonEx;
class TEditButtonPickList;
class TKVBorderPanel;
class TKVFloatSpinEdit;
class TKvFlowPanel;
class TTabbedPanel;
class TfFormClientPricing;
class TfFrameFilesLink;
class TShownRecordBar;
class TsHtmlLabel;

class TfFormClientEdit : public TfEditorFrame {
    Q_OBJECT
public:
    TfFormClientEdit(TChildDoc* doc, TNativeConnection* connection);
    ~TfFormClientEdit() override;

    void InitCard(int clientId, TVTGrid* openerGrid);
    // False when the client has no row (the card is then read-only).
    bool LoadClient(int clientId);
    // False when nothing could be saved (the client's row is gone; the user was told).
    bool SaveClient();
    // The record as the card holds it, in every field.
    void ShowClientFields();
    TShownRecordBar* ShownRecordBar() const { return m_shownBar; }
    bool IsModified() const;
    void FillStockList();
    void AddExtraFieldEditor(int fieldIndex);
    void ShowPricingState(bool present);
    void ReceiveEvent(QObject* sender, const QString& eventName, QObject* payload) override;
    void SetToolbar(QWidget* toolbar);

    int ClientId() const { return m_clientId; }
    TClientDataClass* Client() const { return m_client.get(); }
    bool Editable() const { return m_editable; }
    bool GroupsChanged() const { return m_groupsChanged; }
    TVTGrid* AddressGrid() const { return m_addrGrid; }
    TVTGrid* ContractGrid() const { return m_contractGrid; }
    TVTGrid* GroupGrid() const { return m_groupGrid; }
    TVTGrid* WorkPlaceGrid() const { return m_workGrid; }
    TfFrameFilesLink* FilesFrame() const { return m_files; }
    TfFormClientPricing* PricingWindow() const;
    // Where the text field of a column is typed into, for the tests and the pages.
    QLineEdit* TextEdit(const QString& name) const;

    // Top panel, toolbar and pages.
    TEditButtonEx* EditName = nullptr;
    TEditButtonEx* EditNumber = nullptr;
    QWidget* TOOLBARPANEL = nullptr;
    TTabbedPanel* Pages = nullptr;
    TTabbedPanel* PriceTabs = nullptr;
    TEditButtonPickList* EditSTATUS = nullptr;
    TEditButtonPickList* EditORGSTATE = nullptr;
    QCheckBox* EditSUBSCRIBE = nullptr;
    TKvFlowPanel* PCLIENTFIELDS = nullptr;
    TEditButtonDate* EditOGRN_DATE = nullptr;
    QWidget* PANEL_PRICE_TOP = nullptr;
    TEditButtonPickList* EditCatalogVariant = nullptr;
    TEditButtonPickList* EditPRICEATTR = nullptr;
    TKVBorderPanel* KVBorderPanel1 = nullptr;
    TKVFloatSpinEdit* EditDiscountValue = nullptr;
    TsHtmlLabel* CustomerPricingState = nullptr;
    QListWidget* EditStateList = nullptr;
    QWidget* PANEl_FILELINK = nullptr;
    QPlainTextEdit* EditDescription = nullptr;
    // Site accounts.
    QWidget* PANEL_PRICE_TABS_WORKPLACE_ITEM = nullptr;
    TEditButtonPickList* EditUpdateServer = nullptr;
    TEditButtonEx* EditAccountEmail = nullptr;
    TEditButtonEx* EditAccountPhone = nullptr;

    QAction* aPrint = nullptr;
    QAction* aEditPricing = nullptr;
    QAction* aNewAdd = nullptr;
    QAction* aDelAddr = nullptr;
    QAction* aNewContract = nullptr;
    QAction* aDelContract = nullptr;
    QAction* aAddCatalogVariant = nullptr;
    QAction* aEditCatalogVariant = nullptr;
    QAction* aSendMessage = nullptr;
    QAction* aWorkplaceAdd = nullptr;
    QAction* aWorkplaceDelete = nullptr;
    QAction* aWorkplaceBlock = nullptr;
    QAction* aWorkplaceUnblock = nullptr;
    QAction* aWorkplaceUpdate = nullptr;
    QAction* aWorkplaceChangePass = nullptr;

    void UpdateActions() override;
    void aPrintExecute();
    void aEditPricingExecute();
    void aNewAddExecute();
    void aDelAddrExecute();
    void aNewContractExecute();
    void aDelContractExecute();
    void aAddCatalogVariantExecute();
    void aEditCatalogVariantExecute();
    void EditNumberButtonClick();
    void EditDiscountValueChange();
    void EditStateListClickCheck();

    // Site accounts.
    void ShowWorkPlaceItem(TVTGridDataClass* row);
    // Pushes the focused account to its site off the card's thread (the card saved first, or
    // nothing sent); false when nothing was started. The answer is said when it comes.
    bool UpdateWorkPlaceOnServer(bool lock, const QString& password);
    void aWorkplaceAddExecute();
    void aWorkplaceDeleteExecute();
    void aWorkplaceBlockExecute();
    void aWorkplaceUnblockExecute();
    void aWorkplaceUpdateExecute();
    void aWorkplaceChangePassExecute();
    void aSendMessageExecute();
    void EditUpdateServerSelectItem();
    void EditAccountEmailButtonClick();
    void EditAccountPhoneButtonClick();

protected:
    bool HasChanges() const override { return IsModified(); }
    bool SaveChanges() override { return SaveClient(); }
    // The price-policy window writes its rules back first, so the question covers them.
    void BeforeCloseQuestion() override;
    // The price-policy window goes with the card.
    void FormClosing() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The ids of the groups ticked in the list now.
    std::vector<int> TickedGroups() const;
    void BuildMainPage(QWidget* page);
    void BuildDetailsPage(QWidget* page);
    void BuildPricePage(QWidget* page);
    void BuildWorkPlacePage(QWidget* page);
    void BuildDescriptionPage(QWidget* page);
    TEditButtonEx* AddTextEdit(QWidget* parent, const char* name, int field);
    // The fields made outside AddTextEdit hold no more than their columns either: typing stops
    // there, a longer paste or a longer text from a dialog is cut and said.
    void LimitTextFields();
    TVTGrid* MakeListGrid(const QString& name, QWidget* parent, std::function<QString()> sql, bool checks,
                          bool inlineEdit, const QString& table);
    void FillPickLists();
    void ApplyEditable();
    bool SaveIfModified(bool withCancel, bool& cancelled);
    bool FocusedRowReady(TVTGrid* grid) const;
    QString WorkPlaceText(const char* field) const;
    bool WorkPlaceComplete() const;
    int WorkPlaceLocked() const;
    void WriteWorkPlaceRow();
    void EditAccountField(TEditButtonEx* edit, const QString& field);
    void PushLock(bool lock);
    // An announcement of the client: the fields the user left alone show what is stored, those
    // the user changed keep the user's values, marked where another program stored other ones.
    void RereadStored(const std::vector<TRecordNews>& news);
    // The same for the group ticks; answers the groups kept over another program's.
    QList<QPair<QString, QString>> RereadGroups();
    QWidget* MergedFieldWidget(int index) const;

    int m_clientId = -1;
    std::unique_ptr<TClientDataClass> m_client;
    QPointer<TVTGrid> m_openerGrid;
    QString m_reportTypesList;
    QString m_reportTypesDoc;
    bool m_pricingPresent = false;
    bool m_loaded = false;
    bool m_editable = true;
    bool m_groupsChanged = false;
    // The groups ticked as the list was read or last saved: a save writes only the difference.
    std::vector<int> m_groupsRead;
    QString m_savedNumber;
    QPointer<TVTGrid> m_addrGrid;
    QPointer<TVTGrid> m_contractGrid;
    QPointer<TVTGrid> m_groupGrid;
    QPointer<TVTGrid> m_workGrid;
    TfFrameFilesLink* m_files = nullptr;
    QPointer<TfFormClientPricing> m_pricing;
    QHash<QString, TEditButtonEx*> m_textEdits;
    std::vector<QWidget*> m_extraEditors;
    // The contact fields' label column, which the extra fields' labels and editors line up with.
    int m_labelColumn = 90;
    TShownRecordBar* m_shownBar = nullptr;
};

// Opens the card of the client (or brings its open card to the front); the journal passes its
// grid, whose row the card refreshes on save. Nothing opens without the view right, nor for a
// client whose row is gone (the user is told and the journal drops its row).
TfFormClientEdit* ShowClientEdit(TNativeConnection* connection, TVTGrid* grid, int clientId);
// Whether a card of the client is open (bringing it to the front when it is).
bool IsClientEditOpen(int clientId);

} // namespace kv
