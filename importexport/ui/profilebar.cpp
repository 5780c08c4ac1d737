/*
 * Builds the row of controls that picks, adds and deletes a profile, and holds the rules for
 * naming, deleting and leaving it. BuildProfileBar makes the actions, the picker and the flat
 * buttons and hands them back in a TProfileBar, whose signals the calling window connects itself.
 * The Ask functions put a question, while RefuseProfileName and RemoveProfile work on the picker's
 * own items, so the picker and the profile list must stay in the same order.
 */
#include "importexport/ui/profilebar.h"

#include "plugins/api/uprofilexml.h"
#include "app/threadcommand.h"
#include "controls/fbasechildform.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"

#include <QAction>
#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace kv::importexport {

QAction* MakeAction(QObject* owner, const char* name, const QString& caption)
{
    auto* action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    return action;
}

QToolButton* ActionButton(QWidget* parent, QAction* action, bool withText)
{
    auto* button = new QToolButton(parent);
    button->setDefaultAction(action);
    button->setToolButtonStyle(withText ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    button->setAutoRaise(!withText);
    return button;
}

TProfileBar BuildProfileBar(QObject* owner, QWidget* parent, QBoxLayout* row, const QString& caption)
{
    const TGridImages images = GridImages();
    TProfileBar bar;
    bar.Add = MakeAction(owner, "aAddProfile", QStringLiteral("Новый профиль"));
    bar.Add->setIcon(ImageListIcon(images.Icons16, 6));
    bar.Delete = MakeAction(owner, "aDelProfile", QStringLiteral("Удалить"));
    bar.Delete->setIcon(ImageListIcon(images.Icons16, 8));
    row->addWidget(new QLabel(caption, parent));
    bar.Picker = new QComboBox(parent);
    bar.Picker->setObjectName(QStringLiteral("EditProfileSelect"));
    row->addWidget(bar.Picker, 1);
    auto* add = ActionButton(parent, bar.Add, false);
    add->setToolTip(QStringLiteral("Новый профиль"));
    auto* del = ActionButton(parent, bar.Delete, false);
    del->setToolTip(QStringLiteral("Удалить"));
    row->addWidget(add);
    row->addWidget(del);
    return bar;
}

QString ProposedProfileName(int profileCount)
{
    // The number is the count plus one: two profiles give "Новый профиль 3". Whether that name is
    // already in use is checked later, by RefuseProfileName.
    return QStringLiteral("Новый профиль %1").arg(profileCount + 1);
}

bool AskProfileName(QString& title)
{
    return ShowInputDialog(QStringLiteral("Название профиля"), QStringLiteral("Создание нового профиля"), title, true);
}

bool RefuseProfileName(const QComboBox* picker, const QString& title)
{
    // A blank title counts as taken from the start, so the loop is skipped and the same message is
    // shown.
    bool taken = title.trimmed().isEmpty();
    for (int i = 0; i < picker->count() && !taken; ++i)
        taken = picker->itemText(i).compare(title, Qt::CaseInsensitive) == 0;
    if (taken)
        HtmlMsgError(QString::fromUtf16(sDuplicateProfileName));
    return taken;
}

bool AskDeleteProfile(const QComboBox* picker)
{
    // With nothing selected there is nothing to ask about, so the answer is no without a question.
    if (picker->currentIndex() < 0)
        return false;
    return HtmlMsgQuestion(QStringLiteral("Вы действительно хотите удалить профиль \"%1\" и все его настройки?")
                               .arg(picker->currentText()))
           == TfDialogHtml::ResultYes;
}

int RemoveProfile(TProfileXML& profiles, QComboBox* picker, int index)
{
    profiles.DeleteProfile(index);
    profiles.CurrentIndex = -1;
    // removeItem can move the picker to another item, and a window listening to it would then load
    // a profile halfway through the removal. The caller selects the returned index once both lists
    // agree again: deleting index 2 of four gives 1, deleting index 0 of three gives 0.
    const QSignalBlocker block(picker);
    picker->removeItem(index);
    picker->setCurrentIndex(-1);
    // The profile before the deleted one, or the first when it was the first.
    return picker->count() > 0 ? std::min(std::max(index - 1, 0), picker->count() - 1) : -1;
}

bool StopRunOnClose(TfBaseChildForm* form, const QString& question, const QString& stopping, QAction* cancel,
                    const std::function<TThreadCommand*()>& worker)
{
    // No run, or one that has already ended, lets the window close without a question.
    const TThreadCommand* run = worker();
    if (!run || !run->isRunning())
        return true;
    if (HtmlMsgQuestion(question) != TfDialogHtml::ResultYes)
        return false;
    // The worker is asked for again after this, because the run may have ended while the question
    // was open and the first pointer may no longer hold.
    cancel->trigger();
    // The run ends its step; what it reports meanwhile reaches the window and the log.
    return form->WaitForWorker(worker(), stopping);
}

} // namespace kv::importexport
