// Renders one form with every control of the folder to a picture under the build folder, so
// that a person can look at it, and checks what the picture shows: values in their fixed
// forms, the chosen tab and page, the pressed button, the filtered drop-down with its
// highlight, and every field whole inside its panel.

#include "controls/attabs.h"
#include "controls/kvflowpanel.h"
#include "controls/speedbuttonex.h"
#include "controls/ueditbtnex.h"
#include "controls/uformpopupicklist.h"
#include "controls/uframebase.h"
#include "controls/ukvborderpanel.h"
#include "controls/ukvpanelswitcher.h"
#include "controls/ukvsplitter.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPainter>
#include <gtest/gtest.h>

#include <vector>

using namespace kv;

// Builds the whole form hidden, shows it, lays it out by hand, renders it and pastes the open
// drop-down in, then checks the controls. The picture is saved last, so a failed ASSERT on the way
// leaves no new file.
TEST(DemoForm, RendersEveryControlToAPicture)
{
    // Owns, directly or through its children, the widgets created with new below, so none is
    // deleted by hand.
    QWidget form;
    form.setObjectName("fDemo");
    form.resize(760, 520);
    form.setAutoFillBackground(true);
    TAlignLayout* layout = AlignLayoutOf(&form);
    layout->SetBorderWidth(4);

    auto* tabs = new TATTabs(&form);
    tabs->resize(400, 35);
    layout->AddWidget(tabs, TAlign::alTop);
    tabs->AddTab(-1, "<b>Заказ</b> 1024");
    tabs->AddTab(-1, "Каталог", nullptr, true);
    tabs->AddTab(-1, "<font color=\"#FFFF80\">Клиенты</font>", nullptr, false, 0x0080FF);
    tabs->SetTabIndex(0);

    auto* bottomTabs = new TATTabs(&form);
    bottomTabs->resize(400, 35);
    bottomTabs->TabBottom = true;
    bottomTabs->TabNumPrefix = "%d. ";
    bottomTabs->TabShowClose = tbShowActive;
    layout->AddWidget(bottomTabs, TAlign::alBottom);
    bottomTabs->AddTab(-1, "Первая");
    bottomTabs->AddTab(-1, "Вторая");
    bottomTabs->SetTabIndex(1);

    auto* frame = new TfFrameBase(&form);
    layout->AddWidget(frame, TAlign::alClient, TBorderSpacing::All(2));
    auto* toolbar = new QWidget(frame);
    toolbar->resize(100, 26);
    AlignChild(toolbar, TAlign::alTop, {0, 0, 0, 2, 0});
    frame->SetupToolbar(toolbar);
    // The actions live on the stack and are declared after the form, so they are destroyed before
    // the toolbar buttons made from them. Only the first gets an icon, which shows buttons with
    // and without one.
    QAction add("Добавить"), del("Удалить"), find("Найти");
    QImage glyph(16, 16, QImage::Format_ARGB32);
    glyph.fill(QColor(0x30, 0x90, 0x30));
    add.setIcon(QIcon(QPixmap::fromImage(glyph)));
    frame->AddToolbarButton(&add, true);
    frame->AddToolbarButton(&del, true);
    frame->AddToolbarSeparator();
    TSpeedButtonEx* toggle = frame->AddToolbarButton(&find, true);
    // The button is alone in group 1 and may be up. It is put down here and must still be down
    // after layout and rendering.
    toggle->SetGroupIndex(1);
    toggle->SetAllowAllUp(true);
    toggle->SetDown(true);

    auto* left = new TKVBorderPanel(frame);
    left->resize(250, 10);
    left->SetCaption("Левая <i>панель</i> с <b>рамкой</b>");
    left->SetDrawPattern(true);
    left->SetSizeDrag(true);
    AlignChild(left, TAlign::alLeft);
    // Its parent owns it and nothing refers to it later, so no pointer is kept.
    new TKVSplitter(frame);
    auto* right = new TKVBorderPanel(frame);
    AlignChild(right, TAlign::alClient);

    auto* fields = new TKvFlowPanel(right);
    // The height of 10 is only a start. One field needs 22 plus 3 above and below, 28 in all, so
    // the panel has to grow for the containment check at the end to pass.
    fields->resize(400, 10);
    right->Layout()->AddWidget(fields, TAlign::alTop);
    // The fields are created without a parent; setParent hands them to the flow panel, which then
    // deletes them. The spacing is set after that because the panel keeps it for its own controls.
    auto addField = [&](QWidget* w, int width) {
        w->setParent(fields);
        w->resize(width, 22);
        fields->SetControlSpacing(w, TBorderSpacing::All(3));
    };
    auto* text = new TEditButtonEx;
    text->SetText("Обычное поле");
    addField(text, 200);
    auto* error = new TEditButtonEx;
    error->SetText("Поле с ошибкой");
    error->SetShowError(true);
    addField(error, 200);
    auto* date = new TEditButtonDate;
    date->SetDate(DateToDays(QDate(2026, 12, 14)));
    addField(date, 120);
    auto* pick = new TEditButtonPickList;
    // Fills the list only while it is empty, so being called again does not double the rows. It is
    // assigned before the value is set, so that "USD" can be looked up in the list.
    pick->OnCreatePickListData = [](QObject*, TPickList& list, bool&) {
        if (list.Count() == 0) {
            list.AddItem("<b>Рубль</b>", "RUB");
            list.AddItem("Доллар США", "USD");
            list.AddItem("Евро", "EUR");
        }
    };
    pick->SetItemValue("USD");
    addField(pick, 160);
    auto* spin = new TKVSpinEdit;
    spin->setValue(42);
    addField(spin, 70);
    auto* fspin = new TKVFloatSpinEdit;
    fspin->setValue(3.14);
    addField(fspin, 80);
    addField(new TKVFileNameEdit, 200);
    addField(new TKVDirectoryEdit, 200);

    auto* pages = new QWidget(right);
    right->Layout()->AddWidget(pages, TAlign::alClient, TBorderSpacing::All(4));
    // On the stack and declared after the form, so it goes before the pages it switches, which
    // belong to their parent widget.
    TKVPanelSwitcher switcher;
    std::vector<QWidget*> pageList;
    for (int i = 0; i < 2; ++i) {
        auto* page = new TKVBorderPanel(pages);
        pageList.push_back(page);
        page->SetCaption(QString("Страница <b>%1</b>").arg(i + 1));
        switcher.AddPanel(page);
    }
    // Chosen before the form is shown: the first page must stay hidden when show() makes the other
    // children visible.
    switcher.SetActivePanelIndex(1);

    // Children created before this call appear with the form; the visibility checks below depend
    // on that.
    form.show();
    // Layout is forced here instead of waiting for events. After the flow panel it runs from the
    // outside in, because the frame's rectangle is only final once the form is realigned, and the
    // right panel's once the frame is.
    fields->AlignControls();
    layout->Realign();
    frame->layout()->setGeometry(frame->rect());
    right->Layout()->Realign();

    // The pick list's drop-down, opened with a filter so the highlighting shows.
    pick->Edit()->setText("");
    // The text was emptied first, so the list opens unfiltered and the letters set next act as
    // typed input. "до" matches "Доллар США" despite the capital letter.
    pick->DropDown();
    pick->Edit()->setText("до");
    QApplication::processEvents();

    QImage shot(form.size(), QImage::Format_RGB32);
    form.render(&shot);
    TfFormPopupPickList* popup = pick->Popup();
    // Guards the uses of the popup below, which would crash on a null pointer.
    ASSERT_TRUE(popup && popup->isVisible());
    {
        // The popup is a window of its own, so rendering the form leaves it out. Its position is
        // in screen coordinates and is mapped into the form's. The block ends the painter before
        // the picture is saved.
        QPainter p(&shot);
        const QPoint at = form.mapFromGlobal(popup->pos());
        p.drawImage(at, popup->grab().toImage());
    }
    // What the picture shows.
    EXPECT_EQ(date->Text(), "14.12.2026");
    EXPECT_EQ(spin->value(), 42);
    EXPECT_EQ(tabs->TabCount(), 3);
    EXPECT_EQ(tabs->TabIndex(), 0);
    EXPECT_EQ(bottomTabs->TabIndex(), 1);
    EXPECT_TRUE(toggle->Down());
    EXPECT_EQ(switcher.ActivePanelIndex(), 1);
    EXPECT_EQ(switcher.ActivePanel(), pageList[1]);
    EXPECT_TRUE(pageList[1]->isVisible());
    EXPECT_FALSE(pageList[0]->isVisible());
    ASSERT_EQ(popup->RowCount(), 1) << "only the dollar passes the filter";
    // Row 0 of the filtered view stands for item 1 of the full list; the two numberings differ as
    // soon as the filter drops an item.
    EXPECT_EQ(popup->RowItemIndex(0), 1);
    {
        const QImage list = popup->grab().toImage();
        bool yellow = false;
        // One pixel of pure yellow is enough, and the scan stops there. Blended edges of letters
        // do not count, as the colour must match exactly.
        for (int y = 0; y < list.height() && !yellow; ++y)
            for (int x = 0; x < list.width() && !yellow; ++x)
                yellow = list.pixelColor(x, y) == QColor(Qt::yellow);
        EXPECT_TRUE(yellow) << "the typed letters are highlighted";
    }
    // Direct children only: the parts inside a field have geometry relative to that field, so
    // comparing them with the panel would be wrong.
    for (QWidget* field : fields->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(field->metaObject()->className());
        EXPECT_TRUE(field->isVisible());
        EXPECT_TRUE(fields->rect().contains(field->geometry())) << "cut by its panel";
        EXPECT_TRUE(right->rect().contains(fields->geometry()));
    }

    // The macro is a string literal joined to the path at compile time. mkpath also succeeds when
    // the folder exists.
    const QString dir = QStringLiteral(KOVREL_BINARY_DIR "/screenshots");
    QDir().mkpath(dir);
    const QString file = dir + "/controls_demo.png";
    ASSERT_TRUE(shot.save(file));
    std::printf("screenshot: %s\n", qPrintable(file));
}
