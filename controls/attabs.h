#pragma once

// The tab strip of the child windows and of tabbed panels: slanted tabs drawn by the strip
// itself with mini-HTML captions, close buttons, a plus tab, a menu of all tabs, coloured and
// modified tabs, reordering by dragging and moving a tab to another strip.

#include "controls/htmldrawing.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

namespace kv {

class TATTabs;

class TATTabData {
public:
    QString TabCaption;            // mini-HTML
    QObject* TabObject = nullptr;  // not owned
    TColor TabColor = clNone;
    bool TabModified = false;
    QRect TabRect;
    TATTabs* Owner = nullptr;
};

enum TATTabShowClose { tbShowNone, tbShowAll, tbShowActive };
enum TATTabElemType { aeBackground, aeTabActive, aeTabPassive, aeTabPassiveOver, aeTabPlus, aeTabPlusOver,
                      aeXButton, aeXButtonOver };

class TATTabs : public QWidget {
    Q_OBJECT
public:
    explicit TATTabs(QWidget* parent = nullptr);
    ~TATTabs() override;

    static constexpr int kMinTabWidthForClose = 55;
    static constexpr int kDragThreshold = 10;
    static constexpr int kHitMenu = -3, kHitPlus = -2, kHitNone = -1;

    const TImageList* Images = nullptr;
    TColor ColorBg = 0x000000;
    TColor ColorDrop = 0x6060E0;
    TColor ColorBorderActive = 0xA0A0A0;
    TColor ColorBorderPassive = 0xA07070;
    TColor ColorTabActive = 0x808080;
    TColor ColorTabPassive = 0x786868;
    TColor ColorTabOver = 0xA08080;
    TColor ColorFontModified = 0xA00000;
    TColor ColorCloseBg = clNone;
    TColor ColorCloseBgOver = 0x6060E0;
    TColor ColorCloseBorderOver = 0x6060E0;
    TColor ColorCloseX = 0xC0C0C0;
    TColor ColorCloseXOver = 0xFFFFFF;
    TColor ColorArrow = 0x999999;
    TColor ColorArrowOver = 0xE0E0E0;
    bool TabBottom = false;
    int TabAngle = 5;
    int TabHeight = 24;
    int TabWidthMin = 20;
    int TabWidthMax = 130;
    QString TabNumPrefix;          // "%d" is replaced by the tab number
    int TabIndentDropI = 4;
    int TabIndentInter = 0;
    int TabIndentInit = 4;
    int TabIndentLeft = 6;
    int TabIndentTop = 5;
    int TabIndentXRight = 10;
    int TabIndentXInner = 3;
    int TabIndentXSize = 12;
    int TabIndentColor = 3;
    int TabIndentArrowSize = 4;
    int TabIndentArrowLeft = 4;
    int TabIndentArrowRight = 20;
    TATTabShowClose TabShowClose = tbShowAll;
    bool TabShowPlus = true;
    QString TabShowPlusText = QStringLiteral(" + ");
    QString TabShowModifiedText = QStringLiteral("*");
    bool TabShowMenu = true;
    bool TabShowBorderActiveLow = false;
    bool TabShowEntireColor = false;
    bool TabMiddleClickClose = false;
    bool TabDoubleClickClose = true;
    bool TabDoubleClickPlus = false;
    bool TabDragEnabled = true;
    bool TabDragOutEnabled = true;

    std::function<void(QObject*)> OnTabClick;
    std::function<void(QObject*)> OnTabPlusClick;
    std::function<void(QObject*, int tabIndex, bool& canClose, bool& canContinue)> OnTabClose;
    std::function<void(QObject*, bool& canShow)> OnTabMenu;
    std::function<void(QObject*, TATTabElemType, int tabIndex, QPainter&, const QRect&, bool& canDraw)> OnTabDrawBefore;
    std::function<void(QObject*, TATTabElemType, int tabIndex, QPainter&, const QRect&, bool& canDraw)> OnTabDrawAfter;
    std::function<void(QObject*)> OnTabEmpty;
    std::function<void(QObject*, int tabIndex)> OnTabOver;
    std::function<void(QObject*, int from, int to)> OnTabMove;
    std::function<void(QObject*, int x, int y, int tabIndex)> OnTabRightClick;
    // Called when a tab is dropped on a control that is no tab strip: the tab's object and the
    // drop point in that control.
    std::function<void(QWidget* target, QObject* tabObject, QPoint at)> OnDropOutside;

    int TabCount() const { return int(m_tabs.size()); }
    TATTabData* GetTabData(int index) const;
    int IndexOfTabData(const TATTabData* data) const;
    void AddTab(int index, const QString& caption, QObject* object = nullptr, bool modified = false,
                TColor color = clNone);
    bool DeleteTab(int index, bool allowEvent, bool withCancel);
    void ClearTabs();
    int TabIndex() const { return m_tabIndex; }
    void SetTabIndex(int index);

    // Layout, as used by painting and the mouse.
    int TabWidth();
    QRect GetTabRect(int index);
    QRect GetTabRectPlus();
    QRect GetTabRectArrow() const;
    QRect GetTabRectX(const QRect& tabRect) const;
    bool IsShowX(int index);
    int GetTabAt(int x, int y);

    bool Dragging() const { return m_dragging; }
    int HoveredIndex() const { return m_hovered; }
    // The menu of all tabs, refilled; nullptr when there are no tabs or OnTabMenu refused.
    QMenu* RefillTabMenu();
    void ShowTabMenu();
    // Takes over the active tab of `source`, dropped at `at` (in this strip's coordinates).
    void DropTabFrom(TATTabs* source, QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void UpdateTabWidth();
    void LayoutTabs();
    void DrawTab(QPainter& p, const QRect& r, const QString& caption, TColor back, TColor border,
                 TColor borderLow, TColor color, bool showX, bool modified, bool xHot);
    void DrawX(QPainter& p, const QRect& r, TColor back, TColor border, TColor cross, TColor tabBack);
    bool DrawEventBefore(TATTabElemType e, int index, QPainter& p, const QRect& r);
    void DrawEventAfter(TATTabElemType e, int index, QPainter& p, const QRect& r);
    int PlusTextWidth() const;
    QString TabCaptionWithNumber(int index) const;
    void MoveActiveTabTo(int target);

    std::vector<std::unique_ptr<TATTabData>> m_tabs;
    int m_tabIndex = 0;
    int m_hovered = kHitNone;
    int m_dropIndex = kHitNone;
    int m_tabWidth = 0;
    bool m_pressed = false;
    QPoint m_pressPoint;
    QPoint m_mousePos{-1, -1};
    bool m_doubleClick = false;
    bool m_dragging = false;
    QMenu* m_menu = nullptr;
};

} // namespace kv
