#include "catalog/options/optionsui.h"

#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>

#include <exception>

namespace kv {

TOnVTGridCreateNativeQuery GridQueryOn(TNativeConnection* connection)
{
    return [connection](TNativeQuery*& query) {
        auto* own = new TNativeQueryFirebird();
        own->Params() = connection->Params();
        query = own;
    };
}

TEditButtonEx* AddCaptionedField(QWidget* parent, const char* name, const QString& caption, int captionWidth)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(26);
    AlignChild(row, TAlign::alTop, {4, 4, 4, 0});
    auto* label = new QLabel(caption, row);
    label->setFixedWidth(captionWidth);
    AlignChild(label, TAlign::alLeft);
    auto* field = new TEditButtonEx(row);
    field->setObjectName(QLatin1String(name));
    field->Button()->hide();
    AlignChild(field, TAlign::alClient);
    return field;
}

void ShowPickButton(TEditButtonEx* field)
{
    field->SetDirectInput(false);
    field->SetGlyph(EditButtonGlyph(QStringLiteral("EDITBUTTONEXDROPDOWN")));
    field->SetButtonWidth(20);
    field->Button()->show();
}

QAction* MakeAction(QObject* owner, const char* name, const QString& caption, const QIcon& icon)
{
    auto* action = new QAction(icon, caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

QIcon CellIcon(int index)
{
    return ImageListIcon(GridImages().Icons16, index);
}

TSpeedButtonEx* AddBarButton(QWidget* bar, QAction* action, bool showCaption)
{
    auto* button = new TSpeedButtonEx(bar);
    button->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
    button->SetFlat(true);
    button->SetAutoSize(true);
    button->SetAction(action);
    button->SetShowCaption(showCaption);
    if (!action->icon().isNull())
        button->SetGlyph(action->icon().pixmap(16, 16).toImage());
    AlignChild(button, TAlign::alLeft, {0, 0, 2, 0});
    return button;
}

TfKeyedChildForm::TfKeyedChildForm(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
}

void WriteNameOnClose(TfKeyedChildForm* form, const QString& sql, const QString& eventName, const QString& name,
                      QString& loadedName)
{
    if (name == loadedName || name.isEmpty())
        return;
    auto q = CreateNativeQuery(form->Connection());
    q->SetSQL(sql);
    q->SetParamStringByName(QStringLiteral("fname"), name);
    q->SetParamIntegerByName(QStringLiteral("fid"), form->Key());
    q->ExecSQL();
    loadedName = name;
    auto* payload = new TBroadcastEventObject();
    payload->ID = form->Key();
    payload->Text1 = name;
    form->BroadcastToLinkedChildren(form, eventName, payload);
}

void ShowNamePicker(TNativeConnection* connection, const QString& name, const QString& caption, const QString& sql,
                    int documentId, TSelectEvent onSelect)
{
    const bool open = FindChildForm<TfVocab>(documentId, false, false) != nullptr;
    TfVocab* voc = OpenVocab(connection, name, caption, sql, QString(), QString(), QString(), QString(), QString(),
                             nullptr, documentId);
    // A list found open answers the window that asked last, not the one that opened it.
    voc->SetOnSelect(std::move(onSelect));
    if (!open) {
        voc->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("fname"), Qt::AlignLeft, 300, QString());
        voc->SetResultTitleField(QStringLiteral("fname"));
    }
    voc->ShowVocab(true);
}

} // namespace kv
