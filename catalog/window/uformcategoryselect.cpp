/*
 * Hosts a category tree in a tab and hands the id and name of the focused node to whoever opened
 * the form. OpenCategorySelect builds the form, sets its modes, runs Setup and shows it, in that
 * order. When the tree's focus reaches another record, the frame calls CategoryChosen, which keeps
 * the record, and CanSelect then decides whether aSelect is enabled. ChosenCategory points at a
 * record the tree holds: it is borrowed, and the next callback replaces it.
 */
#include "catalog/window/uformcategoryselect.h"

#include "app/config/applicationuser.h"
#include "controls/alignlayout.h"
#include "grid/gridroutines.h"

namespace kv {

TfFormCategorySelect::TfFormCategorySelect(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormCategorySelect"));
    setWindowTitle(QStringLiteral("Редактирование варианта каталога"));
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    auto* toolbar = new QWidget(PCONTAINER);
    toolbar->setObjectName(QStringLiteral("TOOLBARPANEL"));
    toolbar->setFixedHeight(28);
    toolbar->setAutoFillBackground(true);
    QPalette pal = toolbar->palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    toolbar->setPalette(pal);
    AlignChild(toolbar, TAlign::alTop, {2, 2, 2, 0});
    aSelect = new QAction(ToolbarIcon(28), QStringLiteral("Выбрать"), this);
    aSelect->setObjectName(QStringLiteral("aSelect"));
    connect(aSelect, &QAction::triggered, this, [this] { aSelectExecute(); });
    aClose = new QAction(QStringLiteral("Закрыть"), this);
    aClose->setObjectName(QStringLiteral("aClose"));
    aClose->setShortcut(QKeySequence(Qt::Key_Escape));
    aClose->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The shortcut's context covers a widget and its children, so Escape closes the form only
    // while the focus is inside PCONTAINER.
    PCONTAINER->addAction(aClose);
    connect(aClose, &QAction::triggered, this, [this] { CloseChild(); });
    SetToolbar(toolbar);
    AddToolbarButton(aSelect, 100, true);
    AddToolbarButton(aClose, 100, true);
    DockInTab(PCONTAINER);
    aSelect->setEnabled(false);
}

void TfFormCategorySelect::Setup(int ownCategoryId, int selectId)
{
    OwnCategoryID = ownCategoryId;
    m_frame = CreateCategoryPickFrame(PCONTAINER, Connection(), selectId,
                                      [this](TfFrameCategory* sender) { CategoryChosen(sender); }, false);
    m_frame->SetShowToolbar(false);
    AlignChild(m_frame, TAlign::alClient);
    // Reload focuses a node and so calls CategoryChosen before it returns; OwnCategoryID and
    // m_frame must be set by then, as CanSelect reads both.
    m_frame->Reload();
    SetControlsReady(true);
    UpdateActions();
}

void TfFormCategorySelect::CategoryChosen(TfFrameCategory* sender)
{
    ChosenCategory = sender->GetSelectedCategory();
    UpdateActions();
}

// An OwnCategoryID of -1 means nothing is being moved, and any focused node will do. Otherwise the
// moved category must itself be in the tree and the focused node must be outside its subtree.
bool TfFormCategorySelect::CanSelect() const
{
    if (!m_frame)
        return false;
    if (OwnCategoryID == -1)
        return m_frame->GetSelectedCategory() != nullptr;
    return ChosenCategory && m_frame->FindNodeByID(OwnCategoryID).isValid() && m_frame->CanMoveUnder(OwnCategoryID);
}

void TfFormCategorySelect::UpdateActions()
{
    aSelect->setEnabled(CanSelect());
}

void TfFormCategorySelect::aSelectExecute()
{
    // Checked again at the moment of choosing, since the tree also changes when categories are
    // edited or deleted elsewhere.
    UpdateActions();
    if (!CanSelect() || !ChosenCategory)
        return;
    SelectAndClose(ChosenCategory->ID, ChosenCategory->Name);
}

TfFormCategorySelect* OpenCategorySelect(TNativeConnection* connection, int ownCategoryId, int selectId)
{
    TChildDoc* doc = NewChildDoc(ownCategoryId);
    auto* form = new TfFormCategorySelect(doc, connection);
    form->SetModalMode(true);
    form->SetSelectMode(true);
    form->Setup(ownCategoryId, selectId);
    // The chooser is a tab of its own, and the one the user sees.
    form->ShowInTab();
    return form;
}

} // namespace kv
