/*
 * Builds the control groups that the editors share and wires their behaviour, so that an editor
 * supplies actions, captions and callbacks. The picture panel is made by BuildPicturePanel, which
 * saves its size after a drag, and RestorePicturePanel reads it back under the same settings name.
 * Tab pages need SetupTabPages once the tabs are added and before ShowTabPage, because it installs
 * the handler that ShowTabPage calls.
 */
#include "catalog/editor/editorparts.h"

#include "app/config/appfolders.h"
#include "controls/alignlayout.h"
#include "controls/attabs.h"
#include "controls/fbasechildform.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QMenu>

namespace kv {

TEditButtonEx* AddCaptionedField(TfBaseChildForm* form, QWidget* parent, const char* name, const char* labelName,
                                 const QString& caption, int labelWidth, std::function<void(const QString&)> onText,
                                 std::function<void()> changed)
{
    auto* row = new QWidget(parent);
    row->setFixedHeight(27);
    AlignChild(row, TAlign::alTop, {4, 2, 4, 0});
    auto* label = new QLabel(caption, row);
    label->setObjectName(QLatin1String(labelName));
    label->setFixedWidth(labelWidth);
    AlignChild(label, TAlign::alLeft);
    auto* edit = new TEditButtonEx(row);
    edit->setObjectName(QLatin1String(name));
    // Width 0 leaves the field without its button; a caller that wants one sets a width
    // afterwards.
    edit->SetButtonWidth(0);
    // The caption names the field when a text too long for its column is cut.
    QString shortCaption = caption;
    // Strips trailing colons and spaces in any mix, so "Код: " becomes "Код".
    while (shortCaption.endsWith(QLatin1Char(':')) || shortCaption.endsWith(QLatin1Char(' ')))
        shortCaption.chop(1);
    edit->SetCaption(shortCaption);
    AlignChild(edit, TAlign::alClient, {0, 2, 0, 2});
    // onText is held back until the controls are ready, so texts set before that are not passed on
    // as edits; changed runs in both cases. The form is held as a plain pointer and must outlive
    // the field.
    edit->OnChange = [form, onText = std::move(onText), changed = std::move(changed), edit](QObject*) {
        if (form->ControlsReady() && onText)
            onText(edit->Text());
        if (changed)
            changed();
    };
    return edit;
}

TPicturePanel BuildPicturePanel(TfBaseChildForm* form, QWidget* parent, QAction* select, const char* selectName,
                                QAction* remove, const char* removeName, const QString& settingsName, int height)
{
    TPicturePanel out;
    out.Left = new QWidget(parent);
    out.Left->setObjectName(QStringLiteral("PANEL_MAIN_LEFT"));
    out.Left->resize(277, 300);
    AlignChild(out.Left, TAlign::alLeft);
    TKVBorderPanel* panel = out.Panel = new TKVBorderPanel(out.Left);
    panel->setObjectName(QStringLiteral("PANEL_IMAGE"));
    panel->SetSizeDrag(true);
    panel->resize(260, height);
    AlignChild(panel, TAlign::alTop, {4, 4, 4, 0});
    auto* buttons = new QWidget(panel);
    buttons->resize(260, 24);
    // Starts at 8 for the strip's 4-pixel margins left and right; each button adds its own width
    // and the 4 pixels after it.
    int buttonsWidth = 8;
    for (auto [action, name] : {std::pair{select, selectName}, std::pair{remove, removeName}}) {
        auto* b = new TSpeedButtonEx(buttons);
        b->setObjectName(QLatin1String(name));
        b->SetAction(action);
        b->SetFlat(true);
        b->SetShowCaption(true);
        b->SetAutoSize(true);
        AlignLayoutOf(buttons)->AddWidget(b, TAlign::alLeft, {0, 0, 4, 0});
        // Measured in the font the button is drawn with.
        b->ensurePolished();
        buttonsWidth += b->sizeHint().width() + 4;
    }
    // The designed width holds both captions whole in the font at hand.
    if (buttonsWidth > panel->width()) {
        // Buttons of 120 and 150 pixels need 8 + 124 + 154 = 286, so a panel of 260 grows to 286
        // and the column to 303.
        panel->resize(buttonsWidth, panel->height());
        buttons->resize(buttonsWidth, buttons->height());
        // The column's layout gives the panel the column's width: the column widens with it.
        out.Left->resize(buttonsWidth + 17, out.Left->height());
    }
    TsImageSlider* slider = out.Slider = new TsImageSlider(panel);
    slider->setObjectName(QStringLiteral("ImageSlider"));
    slider->SetDrawEmptiTile(true);
    auto* menu = new QMenu(form);
    menu->setObjectName(QStringLiteral("pmImage"));
    menu->addAction(select);
    menu->addAction(remove);
    slider->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(slider, &QWidget::customContextMenuRequested, form,
                     [slider, menu](const QPoint& at) { menu->popup(slider->mapToGlobal(at)); });
    // The header is a label of its own: a panel caption is drawn at mid-height, under the strip.
    auto* header = new TsHtmlLabel(panel);
    header->setObjectName(QStringLiteral("LABEL_IMAGE"));
    header->SetCaption(QStringLiteral("  <b>Изображение</b><hr color=\"clsilver\">"));
    header->setFixedHeight(24);
    panel->Layout()->AddWidget(header, TAlign::alTop, {4, 4, 4, 0});
    panel->Layout()->AddWidget(buttons, TAlign::alBottom, {4, 0, 4, 4});
    panel->Layout()->AddWidget(slider, TAlign::alClient, {4, 2, 4, 2});
    QWidget* left = out.Left;
    // Keeps the column 17 pixels wider than the panel, the difference between the first sizes, 277
    // and 260.
    auto placeLeft = [left, panel] { left->resize(panel->width() + 17, left->height()); };
    // The column follows during the drag, while the settings are written once it is over.
    panel->OnSizeDrag = [placeLeft](QObject*) { placeLeft(); };
    panel->OnAfterSizeDrag = [panel, placeLeft, settingsName](QObject*) {
        placeLeft();
        const QString key = QStringLiteral("windows/") + settingsName + QStringLiteral("/ImagePanel/");
        ConfigWriteInteger(key + QStringLiteral("Width"), panel->width());
        ConfigWriteInteger(key + QStringLiteral("Height"), panel->height());
    };
    return out;
}

void RestorePicturePanel(const TPicturePanel& panel, const QString& settingsName)
{
    // The key must match the one written in BuildPicturePanel, or the saved size is not found.
    const QString key = QStringLiteral("windows/") + settingsName + QStringLiteral("/ImagePanel/");
    panel.Panel->resize(ConfigReadInteger(key + QStringLiteral("Width"), panel.Panel->width()),
                        ConfigReadInteger(key + QStringLiteral("Height"), panel.Panel->height()));
    panel.Left->resize(panel.Panel->width() + 17, panel.Left->height());
}

QWidget* AddButtonBar(QWidget* parent, std::initializer_list<QAction*> fromRight, QAction* defaultAction)
{
    auto* bar = new QFrame(parent);
    bar->setObjectName(QStringLiteral("PBOTTOM"));
    bar->setFixedHeight(37);
    AlignChild(bar, TAlign::alBottom);
    for (QAction* action : fromRight) {
        auto* button = new QPushButton(action->text(), bar);
        // Drops the first letter of the action's name: "aOK" gives "ButtonOK".
        button->setObjectName(QStringLiteral("Button") + action->objectName().mid(1));
        // The text gets 8 spare pixels and 80 is the minimum: a hint of 90 gives 98, a hint of 60
        // gives 80.
        button->setFixedSize(qMax(80, button->sizeHint().width() + 8), 25);
        button->setEnabled(action->isEnabled());
        button->setDefault(action == defaultAction);
        QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
        // The button is the connection's context object, so the connection ends with it and the
        // lambda is not run on a deleted button.
        QObject::connect(action, &QAction::changed, button, [button, action] { button->setEnabled(action->isEnabled()); });
        AlignChild(button, TAlign::alRight, {0, 6, 6, 6});
    }
    return bar;
}

void SetupTabPages(TTabbedPanel* tabs)
{
    // Hides the other pages but does not show the chosen one, which has to be done elsewhere. A
    // tab whose object is not a widget is passed over.
    tabs->OnTabPanelChanged = [tabs](TATTabs*, QWidget* page) {
        for (int i = 0; i < tabs->Tabs()->TabCount(); ++i)
            if (auto* other = qobject_cast<QWidget*>(tabs->Tabs()->GetTabData(i)->TabObject); other && other != page)
                other->hide();
    };
    for (int i = 0; i < tabs->Tabs()->TabCount(); ++i)
        if (auto* page = qobject_cast<QWidget*>(tabs->Tabs()->GetTabData(i)->TabObject)) {
            AlignChild(page, TAlign::alClient);
            page->hide();
        }
}

void ShowTabPage(TTabbedPanel* tabs, QWidget* page)
{
    // A page that no tab holds changes nothing here, and the tab active before stays chosen.
    for (int i = 0; i < tabs->Tabs()->TabCount(); ++i)
        if (tabs->Tabs()->GetTabData(i)->TabObject == page)
            tabs->SetActivePage(i);
    // The handler is called directly, so the other pages are hidden even if choosing the tab
    // raised no event, as when it was active already.
    if (QWidget* shown = ShowChosenTabPage(tabs->Tabs()))
        tabs->OnTabPanelChanged(tabs->Tabs(), shown);
    ColorChosenTab(tabs->Tabs());
}

} // namespace kv
