/*
 * Holds the catalog window's layout as a list of items and applies it to live widgets.
 * AddCatalogItems fills the list without controls, LoadFromText overlays a stored or built-in text
 * on the items it knows, and ApplyFrameLayout then walks the list to show, parent, dock and size
 * each control. The list order carries meaning: a frame belongs to the nearest area before it, so
 * both text directions sort by Order. Dragged sizes stay out of the text; they live under
 * per-control settings keys, which Clear writes once a layout has been applied.
 */
#include "catalog/window/windowframelist.h"

#include "app/config/appfolders.h"
#include "app/routines.h"
#include "controls/alignlayout.h"
#include "controls/attabs.h"
#include "controls/uframebase.h"
#include "controls/ukvsplitter.h"
#include "controls/utabbedpanel.h"

#include <algorithm>

namespace kv {

namespace {

constexpr QChar kEntryDelimiter = u'|';
constexpr QChar kQuote = u'~';
constexpr QChar kFieldDelimiter = u'^';
// Entries are padded with empty fields to this count, while LoadFromText looks at the first
// kReadFields only.
constexpr int kWrittenFields = 13;
constexpr int kReadFields = 9;

// Ignores case. An empty or unknown word gives alNone, which for a shown frame inside an area
// means a page in that area's tab strip.
TAlign AlignOf(const QString& text)
{
    const QString t = text.toLower();
    if (t == u"client")
        return TAlign::alClient;
    if (t == u"top")
        return TAlign::alTop;
    if (t == u"left")
        return TAlign::alLeft;
    if (t == u"right")
        return TAlign::alRight;
    if (t == u"bottom")
        return TAlign::alBottom;
    return TAlign::alNone;
}

QString Flag(bool value)
{
    return value ? QStringLiteral("1") : QString();
}

// Zero becomes an empty field, and ReadNumber turns an empty field back into 0, so the round trip
// loses nothing.
QString Number(qint32 value)
{
    return value == 0 ? QString() : QString::number(value);
}

// Text that is not a number counts as 0, which RestoreSize takes as "no size of its own".
qint32 ReadNumber(const QString& text)
{
    bool ok = false;
    const qint32 v = text.toInt(&ok);
    return ok ? v : 0;
}

} // namespace

// FrameKind 1 is what IsArea tests. An area is Included from the start, whereas a frame becomes so
// only when LoadFromText meets its name.
std::unique_ptr<TFrameDataItem> TFrameDataItem::CreateSlot(const QString& name, const QString& caption)
{
    std::unique_ptr<TFrameDataItem> item(new TFrameDataItem);
    item->ParentName = QStringLiteral("FRAME_CATALOG");
    item->Name = name;
    item->Caption = caption;
    item->DefaultCaption = caption;
    item->ItemType = 1;
    item->FrameKind = 1;
    item->Included = true;
    return item;
}

std::unique_ptr<TFrameDataItem> TFrameDataItem::CreateFrame(const QString& name, const QString& caption,
                                                            int frameKind)
{
    std::unique_ptr<TFrameDataItem> item(new TFrameDataItem);
    item->Name = name;
    item->Caption = caption;
    item->DefaultCaption = caption;
    item->ItemType = 2;
    item->FrameKind = frameKind;
    return item;
}

// The strip is a child of the area's control. If that control was destroyed first, the QPointer is
// already null and the delete does nothing.
TFrameDataItem::~TFrameDataItem()
{
    delete Tabs.data();
}

// AlignChild works on the layout of the control's parent, so the control must have its final
// parent before this call.
void TFrameDataItem::ApplyAlign()
{
    if (Control)
        AlignChild(Control, AlignOf(AlignText));
}

bool TFrameDataItem::DockedLeftOrRight() const
{
    const TAlign a = AlignOf(AlignText);
    return a == TAlign::alLeft || a == TAlign::alRight;
}

bool TFrameDataItem::Unaligned() const
{
    return AlignOf(AlignText) == TAlign::alNone;
}

// The control's object name wins over the item's Name, so renaming a control loses its remembered
// size. A left-docked control named FRAME_LEFT is kept under windows/OwnerName/FRAME_LEFT/Width,
// with the item's OwnerName in the middle.
QString TFrameDataItem::SizeKey(bool width) const
{
    const QString control = Control ? Control->objectName() : Name;
    return QStringLiteral("windows/%1/%2/%3").arg(OwnerName, control,
                                                    width ? QStringLiteral("Width") : QStringLiteral("Height"));
}

// Sets only the dimension across the docked edge, since TAlignLayout works out the other one. A
// client control is skipped because it takes whatever space is left. A result of 0 keeps the
// control's present size.
void TFrameDataItem::RestoreSize()
{
    if (!Control || AlignOf(AlignText) == TAlign::alClient)
        return;
    if (DockedLeftOrRight()) {
        const int w = ConfigReadInteger(SizeKey(true), Width);
        if (w != 0)
            Control->resize(w, Control->height());
    } else {
        const int h = ConfigReadInteger(SizeKey(false), Height);
        if (h != 0)
            Control->resize(Control->width(), h);
    }
}

// Everything not docked left or right saves its height, client controls included, although
// RestoreSize does not read the value back while the control stays client.
void TFrameDataItem::SaveSize() const
{
    if (!Control)
        return;
    if (DockedLeftOrRight())
        ConfigWriteInteger(SizeKey(true), Control->width());
    else
        ConfigWriteInteger(SizeKey(false), Control->height());
}

TWindowFrameList::~TWindowFrameList() = default;

void TWindowFrameList::AddItem(std::unique_ptr<TFrameDataItem> item)
{
    m_items.push_back(std::move(item));
}

// Ignores case; with duplicate names the first item in the present order wins.
int TWindowFrameList::IndexOfName(const QString& name) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[size_t(i)]->Name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

TFrameDataItem* TWindowFrameList::ItemByName(const QString& name) const
{
    const int i = IndexOfName(name);
    return i < 0 ? nullptr : GetItem(i);
}

// Overlays the text on the existing items and creates none. An item the text does not name is
// hidden but keeps its other settings, its old Order among them, so an Order of 0 ties with the
// first entry.
void TWindowFrameList::LoadFromText(const QString& text)
{
    for (auto& item : m_items)
        item->Visible = false;
    const QStringList entries = DelimitedTextToList(text, kEntryDelimiter, kQuote);
    for (int i = 0; i < entries.size(); ++i) {
        const QStringList fields = entries[i].split(kFieldDelimiter);
        // Splitting always yields at least one field, so the first is there even for an empty
        // entry. An unknown name is skipped but still uses up its index; the gap in Order does no
        // harm because only the relative order counts.
        TFrameDataItem* item = ItemByName(fields[0]);
        if (!item)
            continue;
        item->Order = i;
        // From here on SaveToText writes this frame, even if the entry makes it invisible.
        if (item->FrameKind != 1)
            item->Included = true;
        // A shorter entry leaves the settings of its absent fields as they were, and fields beyond
        // the ninth are ignored.
        const int n = std::min<int>(int(fields.size()), kReadFields);
        for (int f = 1; f < n; ++f) {
            const QString& v = fields[f];
            switch (f) {
            case 1: item->Caption = v; break;
            case 3: item->AlignText = v; break;
            case 4: item->Visible = v == u"1"; break;
            case 5: item->Resizable = v == u"1"; break;
            case 6: item->HideEmpty = v == u"1"; break;
            case 7: item->Width = ReadNumber(v); break;
            case 8: item->Height = ReadNumber(v); break;
            default: break;   // the parent field is informative only
            }
        }
    }
    SortByOrder();
}

// Sorts first because LoadFromText takes the position of an entry as the item's Order. Areas are
// always written, frames only once they are Included.
QString TWindowFrameList::SaveToText()
{
    SortByOrder();
    QStringList entries;
    for (const auto& item : m_items) {
        if (!item->Included && item->FrameKind != 1)
            continue;
        // The positions here must match the case numbers in LoadFromText and the field list in
        // BuiltInLayoutText; moving one field means changing all three.
        QStringList fields{item->Name, item->Caption, item->ParentName, item->AlignText,
                           Flag(item->Visible), Flag(item->Resizable), Flag(item->HideEmpty),
                           Number(item->Width), Number(item->Height)};
        while (fields.size() < kWrittenFields)
            fields.append(QString());
        entries.append(fields.join(kFieldDelimiter));
    }
    return ListToDelimitedText(entries, kEntryDelimiter, kQuote);
}

// The sort is stable, so items with equal Order keep the sequence in which they stood before.
void TWindowFrameList::SortByOrder()
{
    std::stable_sort(m_items.begin(), m_items.end(),
                     [](const auto& a, const auto& b) { return a->Order < b->Order; });
}

// Sizes are saved before the items go, because SaveSize needs the item's key and its control.
// Without Applied the controls have not been laid out by this list, and saving would overwrite the
// remembered sizes with unrelated ones.
void TWindowFrameList::Clear()
{
    if (Applied) {
        for (const auto& item : m_items)
            item->SaveSize();
    }
    Applied = false;
    m_items.clear();
}

namespace {

constexpr TColor kBtnFace = 0x8000000F;
constexpr TColor kActiveBorder = 0x8000000A;

// Asks for the control's own hidden state, not whether it is on screen, so a layout can be applied
// before the window is shown.
bool Shown(const QWidget* w)
{
    return w && !w->isHidden();
}

// ApplyFrameLayout finds the splitter of an earlier placement by this name, so object names of
// controls must differ within the window.
QString SplitterName(const QWidget* control)
{
    return control->objectName() + QStringLiteral("_SPLITTER");
}

void ChooseTab(TATTabs* tabs)
{
    ShowChosenTabPage(tabs);
    ColorChosenTab(tabs);
}

TATTabs* MakeAreaTabs(TFrameDataItem* area, const TImageList* images)
{
    auto* tabs = new TATTabs(area->Control);
    tabs->setObjectName(area->Name + QStringLiteral("_TABS"));
    tabs->resize(tabs->width(), 32);
    // Appended last on the top edge: below the area's other top controls.
    AlignChild(tabs, TAlign::alTop);
    tabs->Images = images;
    SetupPlainTabStrip(tabs, 3);
    tabs->ColorBg = clWindow;
    tabs->ColorTabActive = clWindow;
    tabs->ColorTabPassive = kBtnFace;
    tabs->ColorTabOver = kBtnFace;
    tabs->ColorBorderActive = kActiveBorder;
    tabs->ColorBorderPassive = kActiveBorder;
    tabs->OnTabClick = [tabs](QObject*) { ChooseTab(tabs); };
    return tabs;
}

// Turns the shown, unaligned frames sitting directly in the area into tab pages. The pages are
// gathered before anything changes, because the second loop hides them and Shown would then reject
// them.
void FillAreaTabs(TWindowFrameList& list, TFrameDataItem* area, const TImageList* images)
{
    std::vector<TFrameDataItem*> pages;
    for (int i = 0; i < list.Count(); ++i) {
        TFrameDataItem* item = list.GetItem(i);
        if (!item->IsArea() && Shown(item->Control) && item->Control->parentWidget() == area->Control
            && item->Unaligned())
            pages.push_back(item);
    }
    // The strip is emptied and hidden but not deleted, so a later layout with pages can use it
    // again.
    if (pages.empty()) {
        if (area->Tabs) {
            area->Tabs->ClearTabs();
            area->Tabs->hide();
        }
        return;
    }
    if (!area->Tabs)
        area->Tabs = MakeAreaTabs(area, images);
    TATTabs* tabs = area->Tabs;
    tabs->ClearTabs();
    tabs->show();
    for (TFrameDataItem* page : pages) {
        tabs->AddTab(-1, page->Caption, page->Control);
        // Keeps the splitter pass of ApplyFrameLayout off this page even when it is the tab being
        // shown. The change stays in the item, so SaveToText writes it too.
        page->Resizable = false;
        page->Control->hide();
        if (auto* frame = qobject_cast<TfFrameBase*>(page->Control.data()))
            frame->SetShowToolbar(false);
    }
    tabs->SetTabIndex(0);
}

} // namespace

// Works in three passes whose order matters. The first gives every control its parent, visibility,
// edge and size; the second builds the tab strips, which needs those to be final; the third adds
// splitters, after FillAreaTabs has hidden the pages and cleared their Resizable.
void ApplyFrameLayout(TWindowFrameList& list, QWidget* catalogPanel, const TImageList* images, QWidget* window)
{
    if (!window)
        window = catalogPanel;
    TFrameDataItem* area = nullptr;
    QWidget* previous = nullptr;
    for (int i = 0; i < list.Count(); ++i) {
        TFrameDataItem* item = list.GetItem(i);
        QWidget* control = item->Control;
        if (!control)
            continue;
        if (auto* frame = qobject_cast<TfFrameBase*>(control))
            frame->SetFrameCaption(item->Caption);
        // The search goes through all descendants of the window, so it finds the splitter
        // whichever area the control was in before. Deleting null is harmless when there is none.
        delete window->findChild<TKVSplitter*>(SplitterName(control));
        if (item->IsArea()) {
            control->setVisible(item->Visible);
            // A hidden area becomes the current one too, so the frames listed after it do not slip
            // into the area before it.
            area = item;
        } else {
            // A frame whose area is hidden, or that comes before any area, is itself hidden; it is
            // only parked on catalogPanel.
            const bool areaShown = area && item->Visible && Shown(area->Control);
            QWidget* parent = area && Shown(area->Control) ? area->Control.data() : catalogPanel;
            if (control->parentWidget() != parent)
                control->setParent(parent);
            // Must follow setParent, which hides a widget. It also shows again the pages that an
            // earlier FillAreaTabs hid, so they can be gathered anew.
            control->setVisible(areaShown);
        }
        item->ApplyAlign();
        item->RestoreSize();
        // A later resizable control on the same edge goes between the earlier one and the edge.
        if (item->Resizable && Shown(control) && previous && previous->parentWidget() == control->parentWidget()) {
            TAlignLayout* layout = AlignLayoutOf(control->parentWidget());
            const TAlign a = layout->Align(control);
            if (a != TAlign::alNone && a != TAlign::alClient && layout->Align(previous) == a)
                layout->PlaceBefore(control, previous);
        }
        // Set for hidden controls as well, so the swap above compares only direct neighbours in
        // the list.
        previous = control;
    }
    for (int i = 0; i < list.Count(); ++i) {
        TFrameDataItem* item = list.GetItem(i);
        if (item->IsArea() && Shown(item->Control))
            FillAreaTabs(list, item, images);
    }
    for (int i = 0; i < list.Count(); ++i) {
        TFrameDataItem* item = list.GetItem(i);
        QWidget* control = item->Control;
        if (!Shown(control) || !item->Resizable)
            continue;
        TAlignLayout* layout = AlignLayoutOf(control->parentWidget());
        const TAlign a = layout->Align(control);
        auto* splitter = new TKVSplitter(control->parentWidget(),
                                         a == TAlign::alClient ? TAlign::alNone : a);
        splitter->setObjectName(SplitterName(control));
        if (a != TAlign::alNone && a != TAlign::alClient) {
            if (a == TAlign::alTop || a == TAlign::alBottom)
                splitter->setFixedHeight(5);
            else
                splitter->setFixedWidth(5);
            // Behind the control in layout order means on its inner side: beside a left-docked
            // control 200 wide, the splitter takes x 200 to 204 and the rest begins at 205.
            layout->PlaceAfter(splitter, control);
            splitter->show();
        } else {
            // A client or unaligned control has no docked edge to drag.
            splitter->hide();
        }
        item->RestoreSize();
    }
    list.Applied = true;
}

// All areas come before the frames and every Order starts at 0, so until a text is loaded each
// frame falls under FRAME_BOTTOM, the last area.
void AddCatalogItems(TWindowFrameList& list, int relatedLists)
{
    list.AddItem(TFrameDataItem::CreateSlot(QStringLiteral("FRAME_TOP"), QString::fromUtf16(sframe_top)));
    list.AddItem(TFrameDataItem::CreateSlot(QStringLiteral("FRAME_LEFT"), QString::fromUtf16(sframe_left)));
    list.AddItem(TFrameDataItem::CreateSlot(QStringLiteral("FRAME_CENTER"), QString::fromUtf16(sframe_center)));
    list.AddItem(TFrameDataItem::CreateSlot(QStringLiteral("FRAME_RIGHT"), QString::fromUtf16(sframe_right)));
    list.AddItem(TFrameDataItem::CreateSlot(QStringLiteral("FRAME_BOTTOM"), QString::fromUtf16(sframe_bottom)));
    const std::pair<const char*, const char16_t*> frames[] = {
        {"FRAME_CATEGORY", sframe_category}, {"FRAME_PRODUCTS", sframe_products},
        {"FRAME_IMAGES", sframe_images},     {"FRAME_DESCR", sframe_descr},
        {"FRAME_ATTR", sframe_attr}};
    for (const auto& [name, caption] : frames)
        list.AddItem(TFrameDataItem::CreateFrame(QString::fromLatin1(name), QString::fromUtf16(caption), 2));
    for (int i = 1; i <= relatedLists; ++i)
        list.AddItem(TFrameDataItem::CreateFrame(QStringLiteral("FRAME_PRODUCTS_RELATED%1").arg(i), QString(), 2));
}

// Builds the same kind of text SaveToText writes. Indexes 1 and 3 drop the attribute and
// description frames and hide the right area; any index outside 1 to 3 gives the standard layout.
QString BuiltInLayoutText(int index)
{
    struct Entry {
        const char* name;
        const char16_t* caption;
        const char* parent;
        const char* align;
        bool visible, resizable;
        int height;
    };
    static const Entry kCenter{"FRAME_CENTER", sframe_center, "FRAME_CATALOG", "Client", true, false, 0};
    static const Entry kProducts{"FRAME_PRODUCTS", sframe_products, "", "Client", true, false, 0};
    static const Entry kLeft{"FRAME_LEFT", sframe_left, "FRAME_CATALOG", "Left", true, true, 0};
    static const Entry kCategory{"FRAME_CATEGORY", sframe_category, "", "Client", true, false, 0};
    static const Entry kImagesLeft{"FRAME_IMAGES", sframe_images, "FRAME_LEFT", "Bottom", true, true, 200};
    static const Entry kImages{"FRAME_IMAGES", sframe_images, "", "Bottom", true, true, 200};
    static const Entry kTop{"FRAME_TOP", sframe_top, "FRAME_CATALOG", "Top", false, false, 0};
    static const Entry kBottom{"FRAME_BOTTOM", sframe_bottom, "FRAME_CATALOG", "Bottom", false, false, 0};
    static const Entry kRight{"FRAME_RIGHT", sframe_right, "FRAME_CATALOG", "Right", true, true, 0};
    static const Entry kRightHidden{"FRAME_RIGHT", sframe_right, "FRAME_CATALOG", "Right", false, false, 0};
    static const Entry kAttr{"FRAME_ATTR", sframe_attr, "FRAME_RIGHT", "Client", true, false, 0};
    static const Entry kDescr{"FRAME_DESCR", sframe_descr, "", "Bottom", true, true, 200};
    static const Entry kCart{"FRAME_CART", sframe_cart, "", "Bottom", true, true, 200};

    std::vector<const Entry*> entries;
    const bool cart = index == 2 || index == 3;
    // Each frame must stand after its area and before the next one, since the parent field is not
    // used for placing: kCategory and the images entry land in the left area because they follow
    // kLeft.
    if (index == 1 || index == 3) {
        entries = {&kCenter, &kProducts, &kLeft, &kCategory, &kImages, &kTop, &kBottom, &kRightHidden};
    } else {
        entries = {&kCenter, &kProducts, &kLeft, &kCategory, &kImagesLeft, &kTop, &kBottom, &kRight,
                   &kAttr, &kDescr};
    }
    // Position 2 is just after kCenter and kProducts, which puts the cart in the centre area below
    // the products. LoadFromText skips the entry when the list holds no FRAME_CART item.
    if (cart)
        entries.insert(entries.begin() + 2, &kCart);

    QStringList texts;
    for (const Entry* e : entries) {
        // The two empty fields are HideEmpty and Width. The images entry, for example, ends as
        // Bottom^1^1^^^200 followed by four empty fields.
        QStringList fields{QString::fromLatin1(e->name), QString::fromUtf16(e->caption),
                           QString::fromLatin1(e->parent), QString::fromLatin1(e->align), Flag(e->visible),
                           Flag(e->resizable), QString(), QString(), Number(e->height)};
        while (fields.size() < kWrittenFields)
            fields.append(QString());
        QString entry = fields.join(kFieldDelimiter);
        // A quote character inside a quoted entry is doubled so that it does not end the entry.
        entry.replace(kQuote, QStringLiteral("~~"));
        texts.append(kQuote + entry + kQuote);
    }
    return texts.join(kEntryDelimiter);
}

} // namespace kv
