#pragma once

// The upper part of a document card: number and date, client, agreement, annotation, an
// order's payment and shipping data, and an editor per extra field of the document type.
// Edits go straight into the document's values; the card saves them.

#include "controls/uframebase.h"

#include <functional>

class QAction;
class QLabel;
class QPlainTextEdit;

namespace kv {

class TDocumentDataClass;
class TEditButtonDate;
class TEditButtonEx;
class TKVBorderPanel;
class TKvFlowPanel;
class TNativeConnection;

class TfFrameDocumentHeader : public TfFrameBase {
    Q_OBJECT
public:
    TfFrameDocumentHeader(QWidget* parent, TNativeConnection* connection);

    void ShowDocument(TDocumentDataClass* document);
    // The shown document's values again, in every field but the extra fields' (after it re-read).
    void ShowValues();
    // The field that shows the document's value `name`; null when none does.
    QWidget* ValueField(const QString& name) const;
    // Without the right to change the document every editor is read-only.
    void SetEditable(bool editable);
    void DoConfigPrefixChanged() override;

    void EditNumberButtonClick();
    void EditCustomerButtonClick();
    void aClientCardExecute();
    void aClientClearExecute();
    void EditAGREEMENTButtonClick();
    void aAgreementDocExecute();
    void aAgreementClearExecute();
    void UpdateActions();
    // The extra-field editors in list order.
    QList<TEditButtonEx*> ExtraFieldEditors() const { return m_extraEditors; }
    // Called after an edit changed the document.
    std::function<void()> OnChanged;

    TKvFlowPanel* PHEADER = nullptr;
    QWidget* POrderNum = nullptr;
    QWidget* POrderCustomer = nullptr;
    QWidget* PAGREEMENT = nullptr;
    QWidget* POrderPayment = nullptr;
    QWidget* POrderShipping = nullptr;
    QWidget* POrderShippingAddress = nullptr;
    QWidget* POrderShippingContract = nullptr;
    QWidget* POrderShippingDate = nullptr;
    QWidget* POrderAnnotation = nullptr;
    TEditButtonEx* EditNumber = nullptr;
    TEditButtonDate* EditDate = nullptr;
    TEditButtonEx* EditCustomer = nullptr;
    TEditButtonEx* EditAGREEMENT = nullptr;
    TEditButtonEx* OrderPayment = nullptr;
    TEditButtonEx* OrderShipping = nullptr;
    TEditButtonEx* OrderShippingAddress = nullptr;
    TEditButtonEx* OrderShippingContract = nullptr;
    TEditButtonDate* OrderShippingDate = nullptr;
    TKVBorderPanel* PanelOrderAnnotation = nullptr; // the memo's frame, with a size grip
    QPlainTextEdit* OrderAnnotation = nullptr;
    QAction* aClientCard = nullptr;
    QAction* aClientClear = nullptr;
    QAction* aAgreementDoc = nullptr;
    QAction* aAgreementClear = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // width 0: the standard panel width.
    QWidget* AddPanel(const char* name, const QString& caption, QWidget* editor, int width = 0);
    void AddExtraFieldEditor(int fieldIndex);
    void ShowAgreement();
    // What the client and agreement pickers hand back.
    void ClientSelected(int code, const QString& name);
    void AgreementSelected(int code, const QString& text);
    void SetValue(const QString& name, const QString& text);
    void FitHeight();
    void FitAnnotation();

    TNativeConnection* m_connection;
    int m_captionWidth = 83; // the widest caption, so that none wraps and the editors line up
    TDocumentDataClass* m_document = nullptr;
    int m_typeId = 0;
    bool m_editable = true;
    QList<TEditButtonEx*> m_extraEditors;
};

} // namespace kv
