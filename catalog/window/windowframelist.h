#pragma once

// The layout of the catalog window: which areas and frames it shows, where each frame sits,
// how it is docked and sized and whether its edge can be dragged. A layout is kept as one text
// per catalog view; the settings window's layout editor writes those texts and offers the
// built-in ones as presets.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace kv {

class TATTabs;

// Captions of the areas and frames.
inline constexpr const char16_t* sframe_top = u"Верхний блок (шапка)";
inline constexpr const char16_t* sframe_left = u"Левая колонка";
inline constexpr const char16_t* sframe_center = u"Центральная колонка";
inline constexpr const char16_t* sframe_right = u"Правая колонка";
inline constexpr const char16_t* sframe_bottom = u"Нижний блок (подвал)";
inline constexpr const char16_t* sframe_category = u"Категории товаров";
inline constexpr const char16_t* sframe_products = u"Список товаров";
inline constexpr const char16_t* sframe_images = u"Изображение товара";
inline constexpr const char16_t* sframe_descr = u"Описание товара";
inline constexpr const char16_t* sframe_attr = u"Характеристики товара";
inline constexpr const char16_t* sframe_cart = u"Корзина товаров";
inline constexpr const char16_t* sframe_banners = u"Баннеры (слайдер)";
inline constexpr const char16_t* sframe_stockselection = u"Выбор склада";
inline constexpr const char16_t* sframe_products_related = u"Сопутствующие товары";

class TFrameDataItem {
public:
    // An area of the window (a panel that frames are put in).
    static std::unique_ptr<TFrameDataItem> CreateSlot(const QString& name, const QString& caption);
    // A frame; it takes part in a layout once a text names it.
    static std::unique_ptr<TFrameDataItem> CreateFrame(const QString& name, const QString& caption,
                                                       int frameKind);
    ~TFrameDataItem();

    bool IsArea() const { return FrameKind == 1; }
    // Docks the control to its parent's edge after AlignText; an unknown word leaves it unaligned.
    void ApplyAlign();
    // The remembered size (per-user settings) or the item's own one.
    void RestoreSize();
    void SaveSize() const;
    // "windows/<owner>/<control>/" and "Width" or "Height".
    QString SizeKey(bool width) const;
    bool DockedLeftOrRight() const;
    bool Unaligned() const;

    QString ParentName;
    QString Name;
    QString Caption;
    QString DefaultCaption;
    int ItemType = 2;
    int FrameKind = 2;
    bool Included = false;
    bool Visible = true;
    bool Resizable = false;
    bool HideEmpty = false;
    qint32 Width = 0;
    qint32 Height = 0;
    QString AlignText;
    qint32 Order = 0;
    QPointer<QWidget> Control;
    // The name of the control's owner in the size keys.
    QString OwnerName;
    // The tab strip made for an area; owned by the item.
    QPointer<TATTabs> Tabs;

private:
    TFrameDataItem() = default;
};

class TWindowFrameList {
public:
    TWindowFrameList() = default;
    // Saves nothing: the window's close work clears the list (Clear), which saves the sizes.
    ~TWindowFrameList();
    TWindowFrameList(const TWindowFrameList&) = delete;
    TWindowFrameList& operator=(const TWindowFrameList&) = delete;

    void AddItem(std::unique_ptr<TFrameDataItem> item);
    TFrameDataItem* GetItem(int index) const { return m_items[size_t(index)].get(); }
    int Count() const { return int(m_items.size()); }
    int IndexOfName(const QString& name) const;
    TFrameDataItem* ItemByName(const QString& name) const;

    void LoadFromText(const QString& text);
    QString SaveToText();
    void SortByOrder();
    // Saves every control's size first when the list has been applied.
    void Clear();

    bool Applied = false;

private:
    std::vector<std::unique_ptr<TFrameDataItem>> m_items;
};

class TImageList;
// Places the list's controls: areas shown or hidden, frames put into the area named last before
// them (or onto `catalogPanel` when that area is missing or hidden), docked and sized, a
// splitter beside each resizable one and a tab strip in each area holding unaligned frames.
// Splitters and strips of an earlier placement are replaced, never doubled.
// `window` (default: catalogPanel) holds every control and splitter of the layout.
void ApplyFrameLayout(TWindowFrameList& list, QWidget* catalogPanel, const TImageList* images,
                      QWidget* window = nullptr);

// The catalog window's five areas and its frames, related lists 1 to `relatedLists`, in the
// window's order and without controls.
void AddCatalogItems(TWindowFrameList& list, int relatedLists);

// The built-in layouts: 0 standard, 1 compact, 2 standard with cart, 3 compact with cart.
QString BuiltInLayoutText(int index);

} // namespace kv
