/*
 * Carries the behaviour shared by cards that edit one record: the save and close actions, tab
 * pages that hide one another, the check for blank required fields and the decision whether the
 * card may close. The derived card says what has changed and does the writing, so the save action
 * and the Yes answer on closing both end in its SaveChanges. A running site request blocks closing
 * before anything else is asked.
 */
#include "documents/card/feditorframe.h"

#include "app/sitecall.h"
#include "controls/sitecallbar.h"

#include "app/data/guardedupdate.h"
#include "controls/attabs.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/utabbedpanel.h"
#include "documents/data/documentfieldlist.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QLineEdit>

#include <exception>

namespace kv {

TfEditorFrame::TfEditorFrame(TChildDoc* doc, TNativeConnection* connection, bool escCloses)
    : TfBaseChildForm(doc, connection)
{
    // Lowered here because the derived card still has to build its controls and load its record;
    // TfFormDocumetEdit raises it at the end of LoadDocument.
    SetControlsReady(false);
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    aOK = AddAction("aOK", QStringLiteral("Сохранить"), ToolbarIcon(23), &TfEditorFrame::aOKExecute);
    aCancel = AddAction("aCancel", QStringLiteral("Закрыть"), ToolbarIcon(13));
    connect(aCancel, &QAction::triggered, this, [this] { CloseChild(); });
    if (escCloses) {
        // The docked panel is what the user sees: Esc there closes the card.
        aCancel->setShortcut(Qt::Key_Escape);
        // This context fires only while focus is in a widget the action was added to, or in a
        // child of it, hence the addAction on PCONTAINER below.
        aCancel->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        PCONTAINER->addAction(aCancel);
    }
}

QAction* TfEditorFrame::AddAction(const char* name, const QString& text, const QIcon& icon)
{
    auto* action = new QAction(icon, text, this);
    action->setObjectName(QLatin1String(name));
    return action;
}

QWidget* TfEditorFrame::AddToolbarPanel(const char* name, TAlign align, TBorderSpacing spacing)
{
    auto* bar = new QWidget(PCONTAINER);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(28);
    AlignChild(bar, align, spacing);
    return bar;
}

void TfEditorFrame::aOKExecute()
{
    // The enabled state is the only test before saving, so it is brought up to date first; the
    // second call shows the state after the save.
    UpdateActions();
    if (aOK->isEnabled())
        SaveChanges();
    UpdateActions();
}

void TfEditorFrame::AddPage(TTabbedPanel* tabs, const QString& caption, QWidget* page)
{
    tabs->AddTab(caption, page);
    AlignChild(page, TAlign::alClient);
    page->hide();
    // Each added page sets the same handler again. It captures nothing and walks the strip it is
    // given, so the last one set serves pages added earlier as well.
    tabs->OnTabPanelChanged = [](TATTabs* strip, QWidget* chosen) {
        for (int i = 0; i < strip->TabCount(); ++i)
            if (auto* other = qobject_cast<QWidget*>(strip->GetTabData(i)->TabObject); other && other != chosen)
                other->hide();
    };
}

bool TfEditorFrame::RefuseEmpty(std::initializer_list<std::pair<TEditButtonEx*, QString>> fields)
{
    // Stops at the first blank field: with the second and third of three blank, only the second is
    // named and focused.
    for (const auto& [field, caption] : fields) {
        if (!field->Text().trimmed().isEmpty())
            continue;
        field->Edit()->setFocus();
        HtmlMsgError(EmptyFieldValueText(caption).toHtmlEscaped());
        return true;
    }
    return false;
}

bool TfEditorFrame::SaveGuarded(const std::function<void()>& write)
{
    // The kv:: prefix picks the free function; without it the call would resolve to this member
    // and recurse without end.
    return kv::SaveGuarded(write);
}

void TfEditorFrame::BroadcastSaved(const QString& eventName, int id, const QString& text1, const QString& text2)
{
    // The receivers read the record's id from the event object; the broadcast frees it.
    auto* payload = new TBroadcastEventObject();
    payload->ID = id;
    payload->Text1 = text1;
    payload->Text2 = text2;
    BroadcastToLinkedChildren(this, eventName, payload);
}

TSiteCall* TfEditorFrame::SiteCallWaitedFor() const
{
    return RunningSiteCall(PCONTAINER);
}

bool TfEditorFrame::CloseQuery()
{
    // A card waiting for a shop site closes once the site has answered or the request is cancelled.
    if (TSiteCall* call = SiteCallWaitedFor()) {
        HtmlMsgInformation(QStringLiteral("Карточка ждёт ответа сайта %1. Дождитесь ответа или нажмите «Отмена» "
                                          "внизу карточки, затем закройте её.")
                               .arg(PlainInMessage(call->Address())));
        return false;
    }
    // Runs before HasChanges because a part written back here can itself be a change that must be
    // asked about.
    BeforeCloseQuestion();
    if (!HasChanges()) {
        ClosingUnchanged();
        return true;
    }
    switch (HtmlMsgQuestionCancel(QStringLiteral("Сохранить изменения?"))) {
    case TfDialogHtml::ResultYes: return SaveChanges();
    case TfDialogHtml::ResultNo: return true;
    default: return false;
    }
}

} // namespace kv
