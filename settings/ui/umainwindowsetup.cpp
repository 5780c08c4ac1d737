/*
 * Edits one view of the catalog window, held as a title and a layout text in a TMAINVIDLIST row.
 * LoadView reads the row, builds a fresh set of entries, applies the layout text and lets
 * FillLists spread the entries over a left list of unused frames and a right list of shown ones.
 * Choosing a line makes its entry m_current, and the settings controls then write straight into
 * that entry. While m_filling is set the handlers ignore changes made by the code itself.
 * aSaveExecute numbers the entries by their rows, turns them back into text and writes title and
 * text against the values read at the start.
 */
#include "settings/ui/umainwindowsetup.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "settings/ui/settingswidgets.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSpinBox>
#include <QStyledItemDelegate>

namespace kv {

namespace {

// The position of a word is its row in FRAME_ALIGN, so this array and the combo's items must keep
// the same order. ApplySizeRules also relies on it through the bare numbers 0 to 4.
const char* const kAlignWords[] = {"Left", "Right", "Top", "Bottom", "Client", "Tabs"};
// The name, not the caption, ties a line to its entry, because the caption can be edited by the
// user; EntryOf looks the entry up by it.
constexpr int kNameRole = Qt::UserRole;
constexpr int kAreaRole = Qt::UserRole + 1;

// Areas bold and flush left, frames 16 pixels further right, each after its picture.
class TFrameLineDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const bool area = index.data(kAreaRole).toBool();
        const bool selected = option.state & QStyle::State_Selected;
        painter->fillRect(option.rect, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
        // With the row starting at 0, an area's picture stands at 2 and its text at 22, a frame's
        // picture at 18 and its text at 38.
        int x = option.rect.left() + 2 + (area ? 0 : 16);
        // The entry's icon number is 0 for an area and 1 for a frame.
        const QIcon icon = ToolbarIcon(38 + (area ? 0 : 1));
        // Centres the 16-pixel picture: in the 20-pixel row that sizeHint asks for, it starts 2
        // pixels below the top.
        icon.paint(painter, QRect(x, option.rect.top() + (option.rect.height() - 16) / 2, 16, 16));
        x += 20;
        QFont font = option.font;
        font.setBold(area);
        painter->setFont(font);
        painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
        painter->drawText(QRect(x, option.rect.top(), option.rect.right() - x, option.rect.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, index.data(Qt::DisplayRole).toString());
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The added 36 pixels are the 16 of a frame's indent and the 20 of the picture with its
        // gap. Areas get the same width although they are not indented.
        return QSize(QStyledItemDelegate::sizeHint(option, index).width() + 36, 20);
    }
};

QListWidget* NewFrameList(QWidget* parent, const char* name)
{
    auto* list = new QListWidget(parent);
    list->setObjectName(QLatin1String(name));
    // A view does not take ownership of its delegate, so the list is made its parent and deletes
    // it.
    list->setItemDelegate(new TFrameLineDelegate(list));
    return list;
}

} // namespace

// Turns the stored word into a combo row, for example "Client" into 4. The result -1 can go
// straight to setCurrentIndex, which then shows no choice, but it must not be used to index
// kAlignWords.
int FrameAlignIndex(const QString& alignText)
{
    for (int i = 0; i < 6; ++i)
        if (SameTextAscii(alignText, QLatin1String(kAlignWords[i])))
            return i;
    return -1;
}

TfMainWindowSetup::TfMainWindowSetup(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fMainWindowSetup"));
    setWindowTitle(QStringLiteral("Оформление главного окна"));
    resize(920, 480);
    // Asked once here to lock the editors; aSaveExecute asks again, as the window can stay open
    // for long.
    m_canModify = AppUser().HasRight(QStringLiteral("app_settings"), rmModify, false);
    m_panel = new QWidget(this);
    m_panel->setObjectName(QStringLiteral("PPANEL"));
    m_panel->resize(size());

    aSelectTpl = NewSettingsAction(this, "aSelectTpl", QStringLiteral("Шаблон"), -1);
    aAdd = NewSettingsAction(this, "aAdd", QStringLiteral("Добавить в окно"), -1);
    aDelete = NewSettingsAction(this, "aDelete", QStringLiteral("Удалить из окна"), -1);
    aSave = NewSettingsAction(this, "aSave", QStringLiteral("ОК"), -1);
    aClose = NewSettingsAction(this, "aClose", QStringLiteral("Отмена"), -1);
    pmCatalogWindow = new QMenu(this);
    pmCatalogWindow->setObjectName(QStringLiteral("pmCatalogWindow"));
    N1 = pmCatalogWindow->addAction(QStringLiteral("Прайс лист"));
    N1->setObjectName(QStringLiteral("N1"));
    N2 = pmCatalogWindow->addAction(QStringLiteral("Каталог товаров"));
    N2->setObjectName(QStringLiteral("N2"));

    // Top: template button and title.
    auto* top = new QWidget(m_panel);
    top->setObjectName(QStringLiteral("PTOP"));
    top->setFixedHeight(34);
    AlignChild(top, TAlign::alTop);
    auto* tpl = new TSpeedButtonEx(top);
    tpl->setObjectName(QStringLiteral("BtnSelectTpl"));
    tpl->SetAction(aSelectTpl);
    tpl->SetShowCaption(true);
    tpl->setFixedWidth(90);
    AlignChild(tpl, TAlign::alLeft, {6, 5, 0, 5});
    auto* titleLabel = new QLabel(QStringLiteral("Наименование:"), top);
    titleLabel->setFixedWidth(100);
    AlignChild(titleLabel, TAlign::alLeft, {12, 5, 0, 5});
    eTitle = new QLineEdit(top);
    eTitle->setObjectName(QStringLiteral("eTitle"));
    eTitle->setReadOnly(!m_canModify);
    AlignChild(eTitle, TAlign::alClient, {0, 5, 6, 5});

    // Bottom: OK and Cancel.
    auto* bottom = new QWidget(m_panel);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    bottom->setFixedHeight(36);
    AlignChild(bottom, TAlign::alBottom);
    for (QAction* a : {aClose, aSave}) {
        auto* b = new TSpeedButtonEx(bottom);
        b->SetAction(a);
        b->SetShowCaption(true);
        b->setFixedWidth(90);
        AlignChild(b, TAlign::alRight, {0, 6, 6, 6});
    }

    // Right: the entry's settings.
    auto* settings = new QWidget(m_panel);
    settings->setObjectName(QStringLiteral("PSETTINGS"));
    settings->setFixedWidth(330);
    AlignChild(settings, TAlign::alRight, {0, 0, 6, 0});
    auto* heading = new QLabel(QStringLiteral("<b>Параметры области</b>"), settings);
    heading->setFixedHeight(22);
    AlignChild(heading, TAlign::alTop, {6, 4, 0, 0});
    FRAME_TITLE = new QLineEdit;
    FRAME_TITLE->setObjectName(QStringLiteral("FRAME_TITLE"));
    NewFieldRow(settings, QStringLiteral("Заголовок"), FRAME_TITLE, 105);
    FRAME_ALIGN = new QComboBox;
    FRAME_ALIGN->setObjectName(QStringLiteral("FRAME_ALIGN"));
    FRAME_ALIGN->addItems({QStringLiteral("Слева"), QStringLiteral("Справа"), QStringLiteral("Сверху"), QStringLiteral("Снизу"),
                           QStringLiteral("Заполнить со всех сторон"), QStringLiteral("На закладке")});
    NewFieldRow(settings, QStringLiteral("Выравнивание"), FRAME_ALIGN, 105);
    auto spin = [settings](const char* name, const QString& caption) {
        // A text that is no number is kept, framed red, and taken by nothing.
        auto* s = new TKVSpinEdit;
        s->setObjectName(QLatin1String(name));
        // setValue keeps within this range, so a stored size above 3000 is shown as 3000. The
        // entry keeps its own number, since SelectEntry fills the box with m_filling set.
        s->setRange(0, 3000);
        NewFieldRow(settings, caption, s, 105);
        return s;
    };
    FRAME_WIDTH = spin("FRAME_WIDTH", QStringLiteral("Ширина"));
    FRAME_HEIGHT = spin("FRAME_HEIGHT", QStringLiteral("Высота"));
    auto check = [settings](const char* name, const QString& caption) {
        auto* c = new QCheckBox(caption, settings);
        c->setObjectName(QLatin1String(name));
        c->setFixedHeight(22);
        AlignChild(c, TAlign::alTop, {6, 4, 6, 0});
        return c;
    };
    FRAME_VISIBLE = check("FRAME_VISIBLE", QStringLiteral("Видимость"));
    FRAME_RESIZE = check("FRAME_RESIZE", QStringLiteral("Изменяемый размер"));
    FRAME_HIDE_EMPTY = check("FRAME_HIDE_EMPTY", QStringLiteral("Скрывать пустую"));

    // Client: the two lists with the move buttons between them.
    auto* lists = new QWidget(m_panel);
    lists->setObjectName(QStringLiteral("PLISTS"));
    AlignChild(lists, TAlign::alClient, {6, 0, 6, 0});
    auto* left = new QWidget(lists);
    left->setFixedWidth(210);
    AlignChild(left, TAlign::alLeft);
    auto* leftHeading = new QLabel(QStringLiteral("Доступные области"), left);
    leftHeading->setFixedHeight(22);
    AlignChild(leftHeading, TAlign::alTop);
    lbFrames = NewFrameList(left, "lbFrames");
    AlignChild(lbFrames, TAlign::alClient);
    auto* middle = new QWidget(lists);
    middle->setFixedWidth(124);
    AlignChild(middle, TAlign::alLeft);
    auto* spacer = new QWidget(middle);
    spacer->setFixedHeight(60);
    AlignChild(spacer, TAlign::alTop);
    for (auto [action, name] : {std::pair{aAdd, "BtnAddFrame"}, std::pair{aDelete, "BtnDelFrame"}}) {
        auto* b = new TSpeedButtonEx(middle);
        b->setObjectName(QLatin1String(name));
        b->SetAction(action);
        b->SetShowCaption(true);
        b->setFixedHeight(26);
        AlignChild(b, TAlign::alTop, {6, 4, 6, 0});
    }
    auto* right = new QWidget(lists);
    AlignChild(right, TAlign::alClient);
    auto* rightHeading = new QLabel(QStringLiteral("Выбранные области"), right);
    rightHeading->setFixedHeight(22);
    AlignChild(rightHeading, TAlign::alTop);
    lbFramesActive = NewFrameList(right, "lbFramesActive");
    AlignChild(lbFramesActive, TAlign::alClient);

    connect(aSelectTpl, &QAction::triggered, this,
            [this, tpl] { pmCatalogWindow->popup(tpl->mapToGlobal(QPoint(0, tpl->height()))); });
    connect(N1, &QAction::triggered, this, [this] { LoadTemplate(0); });
    connect(N2, &QAction::triggered, this, [this] { LoadTemplate(1); });
    connect(aAdd, &QAction::triggered, this, &TfMainWindowSetup::aAddExecute);
    connect(aDelete, &QAction::triggered, this, &TfMainWindowSetup::aDeleteExecute);
    connect(aSave, &QAction::triggered, this, &TfMainWindowSetup::aSaveExecute);
    connect(aClose, &QAction::triggered, this, [this] { CloseChild(); });
    // One handler serves both lists, so m_current can come from either side. FillLists and the two
    // move methods silence it and call SelectEntry themselves once the lists are settled.
    for (QListWidget* list : {lbFrames, lbFramesActive})
        connect(list, &QListWidget::currentRowChanged, this, [this, list](int row) {
            if (!m_filling)
                SelectEntry(list, row);
        });
    connect(FRAME_TITLE, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!m_filling && m_current) {
            m_current->Caption = text;
            // When m_current was chosen in the left list, the right list's current line belongs to
            // another entry; comparing names keeps that line from being renamed.
            if (QListWidgetItem* line = lbFramesActive->currentItem(); line && line->data(kNameRole) == m_current->Name)
                line->setText(text);
        }
    });
    connect(FRAME_ALIGN, &QComboBox::currentIndexChanged, this, &TfMainWindowSetup::AlignChanged);
    connect(FRAME_WIDTH, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_filling && m_current)
            m_current->Width = v;
    });
    connect(FRAME_HEIGHT, &QSpinBox::valueChanged, this, [this](int v) {
        if (!m_filling && m_current)
            m_current->Height = v;
    });
    // Pairs a check box with the entry's flag as a pointer to member, so one handler body covers
    // the three boxes: ticking FRAME_RESIZE sets Resizable of m_current.
    const std::pair<QCheckBox*, bool TFrameDataItem::*> flags[] = {
        {FRAME_VISIBLE, &TFrameDataItem::Visible}, {FRAME_RESIZE, &TFrameDataItem::Resizable},
        {FRAME_HIDE_EMPTY, &TFrameDataItem::HideEmpty}};
    for (const auto& [box, flag] : flags)
        connect(box, &QCheckBox::toggled, this, [this, flag](bool on) {
            if (!m_filling && m_current)
                m_current->*flag = on;
        });

    DockInTab(m_panel);
}

TfMainWindowSetup::~TfMainWindowSetup() = default;

// Clearing the list drops the entries that m_current may point to. Both callers therefore go on to
// FillLists, whose SelectEntry sets m_current anew, before control returns to the user.
void TfMainWindowSetup::BuildEntries()
{
    m_list.Clear();
    // Areas are added ahead of the frames. The names must stay unique in the whole list, because
    // EntryOf finds an entry by name alone.
    const std::pair<const char*, const char16_t*> areas[] = {{"FRAME_TOP", sframe_top},
                                                             {"FRAME_LEFT", sframe_left},
                                                             {"FRAME_CENTER", sframe_center},
                                                             {"FRAME_RIGHT", sframe_right},
                                                             {"FRAME_BOTTOM", sframe_bottom}};
    for (const auto& [name, caption] : areas)
        m_list.AddItem(TFrameDataItem::CreateSlot(QLatin1String(name), QString::fromUtf16(caption)));
    const std::pair<const char*, const char16_t*> frames[] = {{"FRAME_CATEGORY", sframe_category},
                                                              {"FRAME_PRODUCTS", sframe_products},
                                                              {"FRAME_IMAGES", sframe_images},
                                                              {"FRAME_DESCR", sframe_descr},
                                                              {"FRAME_ATTR", sframe_attr}};
    for (const auto& [name, caption] : frames)
        m_list.AddItem(TFrameDataItem::CreateFrame(QLatin1String(name), QString::fromUtf16(caption), 2));
    // With a RelatedModulesCount of 3 this adds FRAME_PRODUCTS_RELATED1 to
    // FRAME_PRODUCTS_RELATED3, their captions ending in the same number. A count of 0 adds none.
    for (int i = 1; i <= AppConst().RelatedModulesCount; ++i)
        m_list.AddItem(TFrameDataItem::CreateFrame(QStringLiteral("FRAME_PRODUCTS_RELATED%1").arg(i),
                                                   QString::fromUtf16(sframe_products_related) + QLatin1Char(' ') +
                                                       QString::number(i),
                                                   2));
}

// Loads the view and takes the three baselines that aSaveExecute compares with. If the row does
// not exist, title and layout stay empty and the window is filled from those.
void TfMainWindowSetup::LoadView(int viewId)
{
    m_viewId = viewId;
    QString title, layout;
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("SELECT FIRST 1 *  FROM TMAINVIDLIST WHERE FID=") + QString::number(viewId));
    q->Open();
    if (!q->Eof()) {
        title = q->FieldAsString(QStringLiteral("FTITLE"));
        layout = q->FieldAsString(QStringLiteral("FPARAMS"));
    }
    q->Close();
    // The entries must exist before LoadFromText runs, and they are rebuilt so that nothing of an
    // earlier view or template remains in them.
    BuildEntries();
    eTitle->setText(title);
    m_list.LoadFromText(layout);
    m_readTitle = title;
    m_readLayout = layout;
    // Taken before the user can touch the entries. It must be the list's own spelling of the
    // layout, because aSaveExecute compares it with another text written by SaveToText, not with
    // the stored one.
    m_readLayoutSaved = m_list.SaveToText();
    FillLists();
}

// Rebuilds both lists from the entries, in the order m_list holds them, and ends with the first
// line of the right list as the current entry.
void TfMainWindowSetup::FillLists()
{
    // clear, addItem and setCurrentRow move the current row and would call SelectEntry on
    // half-filled lists; with the flag set, the panel is filled once, at the end.
    m_filling = true;
    lbFrames->clear();
    lbFramesActive->clear();
    for (int i = 0; i < m_list.Count(); ++i) {
        TFrameDataItem* item = m_list.GetItem(i);
        auto* line = new QListWidgetItem(item->Caption);
        line->setData(kNameRole, item->Name);
        line->setData(kAreaRole, item->IsArea());
        // Areas are always part of the window: they are written whether or not a frame uses them.
        (item->IsArea() || item->Included ? lbFramesActive : lbFrames)->addItem(line);
    }
    // An empty list gets row -1, no current line, which EntryOf turns into a null entry.
    lbFrames->setCurrentRow(lbFrames->count() ? 0 : -1);
    lbFramesActive->setCurrentRow(lbFramesActive->count() ? 0 : -1);
    m_filling = false;
    SelectEntry(lbFramesActive, lbFramesActive->currentRow());
}

// Goes through the name kept in the line, since a row number says nothing about the position in
// m_list: the entries are split over two lists and moved within them. Row -1 or a row past the end
// gives null.
TFrameDataItem* TfMainWindowSetup::EntryOf(QListWidget* list, int row) const
{
    QListWidgetItem* line = row >= 0 ? list->item(row) : nullptr;
    return line ? m_list.ItemByName(line->data(kNameRole).toString()) : nullptr;
}

// Fills the panel from the entry and sets which controls may be used. A null entry is allowed: it
// empties and locks the panel.
void TfMainWindowSetup::SelectEntry(QListWidget* list, int row)
{
    m_current = EntryOf(list, row);
    // Setting the controls fires their handlers. Without the flag, a change of FRAME_ALIGN would
    // run AlignChanged, which puts 200 into a size that is 0, and so merely looking at an entry
    // would change it.
    m_filling = true;
    // Title, alignment and hiding when empty can be edited for frames only; visibility also for
    // areas.
    const bool frame = m_current && !m_current->IsArea();
    FRAME_TITLE->setEnabled(frame && m_canModify);
    FRAME_ALIGN->setEnabled(frame && m_canModify);
    FRAME_HIDE_EMPTY->setEnabled(frame && m_canModify);
    FRAME_VISIBLE->setEnabled(m_current && m_canModify);
    FRAME_TITLE->setText(m_current ? m_current->Caption : QString());
    FRAME_VISIBLE->setChecked(m_current && m_current->Visible);
    FRAME_RESIZE->setChecked(m_current && m_current->Resizable);
    FRAME_HIDE_EMPTY->setChecked(m_current && m_current->HideEmpty);
    FRAME_WIDTH->setValue(m_current ? m_current->Width : 0);
    FRAME_HEIGHT->setValue(m_current ? m_current->Height : 0);
    // An alignment word that is not in kAlignWords leaves the combo blank, and the entry keeps
    // that word until the user picks another.
    FRAME_ALIGN->setCurrentIndex(m_current ? FrameAlignIndex(m_current->AlignText) : -1);
    // Has to follow the filling, as it reads the combo's row and overrides the boxes. Since
    // m_filling is still set, this touches the display only: an entry aligned "Left" with a height
    // of 300 shows 0 but keeps 300.
    ApplySizeRules(false);
    m_filling = false;
    UpdateActions();
}

// Brings the resize box and the two sizes in line with the chosen alignment. Whether the result
// reaches the entry depends on m_filling: SelectEntry calls it with the flag set, AlignChanged
// without.
void TfMainWindowSetup::ApplySizeRules(bool fillZero)
{
    const int align = FRAME_ALIGN->currentIndex();
    // Row 4 is "Client", which takes the space left over and so has no size of its own to change;
    // the centre area is treated the same way.
    const bool resize = m_current && m_current->Name != u"FRAME_CENTER" && align != 4;
    FRAME_RESIZE->setEnabled(resize && m_canModify);
    if (!resize)
        FRAME_RESIZE->setChecked(false);
    // Left and right use the width, top and bottom the height; "Client", "Tabs" and a blank choice
    // use neither. Going from "Left" with a width of 250 to "Top" sets the width to 0 and raises a
    // height of 0 to 200.
    const std::pair<QSpinBox*, bool> sizes[] = {{FRAME_WIDTH, align == 0 || align == 1}, {FRAME_HEIGHT, align == 2 || align == 3}};
    for (const auto& [box, enabled] : sizes) {
        box->setEnabled(m_current && enabled && m_canModify);
        if (!enabled)
            box->setValue(0);
        else if (fillZero && box->value() == 0)
            box->setValue(200);
    }
}

void TfMainWindowSetup::AlignChanged(int index)
{
    // The combo reports -1 when it is blanked, and that must not reach kAlignWords as an index.
    if (m_filling || !m_current || index < 0)
        return;
    m_current->AlignText = QLatin1String(kAlignWords[index]);
    // The size handlers write what the rules set into the entry.
    ApplySizeRules(true);
}

// Sets the buttons from the current rows of both lists. SelectEntry calls it last, after the rows
// are final.
void TfMainWindowSetup::UpdateActions()
{
    // A current line on the right is needed too, because the frame is inserted beneath it.
    aAdd->setEnabled(lbFrames->count() > 0 && lbFrames->currentRow() >= 0 && lbFramesActive->currentRow() >= 0);
    TFrameDataItem* active = EntryOf(lbFramesActive, lbFramesActive->currentRow());
    // Areas are a fixed part of the window, so only a frame can be moved back to the left list.
    aDelete->setEnabled(active && !active->IsArea());
    aSave->setEnabled(m_canModify);
}

// Moves the current frame of the left list to the row below the current line on the right and
// makes it the current entry. The action's state is worked out afresh first, since the method is
// public and can be called without the button.
void TfMainWindowSetup::aAddExecute()
{
    UpdateActions();
    if (!aAdd->isEnabled())
        return;
    m_filling = true;
    const int from = lbFrames->currentRow();
    // takeItem removes the line without deleting it, and insertItem hands it to the other list, so
    // the name and area data travel with it.
    QListWidgetItem* line = lbFrames->takeItem(from);
    // Keeps the selection near the gap: taking row 2 of three lines leaves two, and min(2, 1)
    // selects row 1. After the last line is gone the result is -1, no selection.
    lbFrames->setCurrentRow(std::min(from, lbFrames->count() - 1));
    const int at = lbFramesActive->currentRow() + 1;
    lbFramesActive->insertItem(at, line);
    lbFramesActive->setCurrentRow(at);
    m_filling = false;
    if (TFrameDataItem* item = EntryOf(lbFramesActive, at))
        item->Included = true;
    // Comes after Included is set and m_filling is cleared, as SelectEntry sets and clears that
    // flag itself and then renews the buttons.
    SelectEntry(lbFramesActive, at);
}

// The way back from aAddExecute, with the same hand-over of the line. The frame's caption, sizes
// and flags stay in its entry, so adding it again brings them back.
void TfMainWindowSetup::aDeleteExecute()
{
    UpdateActions();
    if (!aDelete->isEnabled())
        return;
    m_filling = true;
    const int from = lbFramesActive->currentRow();
    QListWidgetItem* line = lbFramesActive->takeItem(from);
    lbFramesActive->setCurrentRow(std::min(from, lbFramesActive->count() - 1));
    // An empty left list has current row -1, which puts the line at row 0.
    const int at = lbFrames->currentRow() + 1;
    lbFrames->insertItem(at, line);
    lbFrames->setCurrentRow(at);
    m_filling = false;
    if (TFrameDataItem* item = EntryOf(lbFrames, at))
        item->Included = false;
    SelectEntry(lbFrames, at);
}

// Replaces the entries by a built-in layout, as an unsaved change: the title and the baselines
// from LoadView are left alone, so closing without saving keeps the stored view.
void TfMainWindowSetup::LoadTemplate(int which)
{
    // "Прайс лист" is the compact built-in layout, "Каталог товаров" the standard one.
    const QString text = BuiltInLayoutText(which == 0 ? 1 : 0);
    BuildEntries();
    m_list.LoadFromText(text);
    FillLists();
}

// Writes the view and closes the window. Each check that fails returns early, leaving the window
// and its entries as they are.
void TfMainWindowSetup::aSaveExecute()
{
    if (!m_canModify || !AppUser().HasRight(QStringLiteral("app_settings"), rmModify, true))
        return;
    // A size box may still show text that is no number, which never reached the entry; saving now
    // would store the older size without a word.
    if (RefuseTypedNonNumbers(this))
        return;
    // The row becomes the order: the third line on the right gets 2, while the first unused frame
    // gets 101. Unused frames thus follow the shown ones as long as the right list has no more
    // than 101 lines.
    for (int i = 0; i < lbFramesActive->count(); ++i)
        if (TFrameDataItem* item = EntryOf(lbFramesActive, i))
            item->Order = i;
    for (int i = 0; i < lbFrames->count(); ++i)
        if (TFrameDataItem* item = EntryOf(lbFrames, i))
            item->Order = 101 + i;
    const QString title = eTitle->text();
    // A layout the user left as it was stays as stored (its text may be spelled otherwise).
    const QString saved = m_list.SaveToText();
    // An unchanged layout goes out as the very text that is also passed as the baseline, so a
    // change of the title alone does not count as a change of the layout.
    const QString layout = saved == m_readLayoutSaved ? m_readLayout : saved;
    // Only what the user changed, never over what another program stored since the window read it;
    // a refusal keeps the window open with the user's choice.
    try {
        // The old and new values are matched by position to the two fields, so the three lists
        // must keep the order title, layout.
        TGuardedRow(QStringLiteral("TMAINVIDLIST"), QStringLiteral("FID"),
                    {{"FTITLE", u"Наименование", TGuardKind::Text}, {"FPARAMS", u"Состав окна", TGuardKind::Text}},
                    m_viewId, {m_readTitle, m_readLayout})
            .Write(Connection(), {title, layout});
    } catch (const std::exception& failure) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Вид главного окна не сохранён. ") + SaveRefusalText(failure)));
        return;
    }
    // The save is announced: the settings window's list of views and a catalog window showing
    // this view read it.
    CloseChild();
}

TfMainWindowSetup* ShowMainWindowSetup(TNativeConnection* connection, int viewId, TChildDoc* launcher)
{
    // The view id is the key of the window, and IsMainWindowSetupOpen searches by the same id.
    // LoadView runs in the callback because the constructor does not know the view.
    return ShowChildWindow<TfMainWindowSetup>(connection, viewId, launcher, [viewId](TfMainWindowSetup* form) {
        form->LoadView(viewId);
        return true;
    });
}

bool IsMainWindowSetupOpen(int viewId)
{
    return FindChildForm<TfMainWindowSetup>(viewId, false, false) != nullptr;
}

} // namespace kv
