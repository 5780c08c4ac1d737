/*
 * Shows one catalog category in an editor tab and saves the user's changes. OpenCategoryEditor
 * finds or makes the window, and LoadCategory fills the controls from m_record, the variant list,
 * the filter editor and the description. Handlers put edits into m_record or m_variants and call
 * UpdateActions, which enables saving once IsModified sees a change; SaveCategory then writes the
 * rows in one transaction and the description after it. While controls are filled, ControlsReady
 * is false, so that their signals do not count as edits. A new code or picture does not wait for
 * the OK button.
 */
#include "catalog/category/uformcategoryedit.h"

#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/config/inifile.h"
#include "app/data/nativetransaction.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "app/uresourcestring.h"
#include "catalog/category/uformimglistedit.h"
#include "catalog/data/ucategorydata.h"
#include "catalog/data/udbproducts.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/editor/editorparts.h"
#include "catalog/filter/ffiltereditor.h"
#include "catalog/filter/ufiltereditor.h"
#include "controls/alignlayout.h"
#include "controls/htmldrawing.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/uvocab.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QPainter>
#include <QPushButton>

#include <stdexcept>

namespace kv {

namespace {

const QString stabnamesettings = QStringLiteral("Параметры");
const QString stabnamefilter = QStringLiteral("Отбор товаров");
const QString sDefault = QStringLiteral("По умолчанию");
// The position in this list is the stored EshopViewID: 0 is the default view, 3 the table.
// Reordering the captions would change the meaning of saved categories, so a new view belongs at
// the end.
const QStringList kEshopViews = {sDefault, QStringLiteral("Витрина"), QStringLiteral("Список"),
                                 QStringLiteral("Таблица")};

// Returns the first column of the first row as text. No row gives an empty string, which a caller
// cannot tell from an empty stored value.
QString FirstValue(TNativeConnection* connection, const QString& sql)
{
    auto q = CreateNativeQuery(connection);
    q->SetSQL(sql);
    q->Open();
    const QString value = q->Eof() ? QString() : q->GetFieldString(0);
    q->Close();
    return value;
}

// A colour is a filled square; clNone is an empty square with a diagonal, so "no colour" does not
// look like white. The outline of a 15 by 15 rectangle covers pixels 0 to 15 and so just fills the
// 16 pixel icon.
QIcon ColorSwatch(TColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setPen(Qt::gray);
    if (color == clNone) {
        painter.drawRect(0, 0, 15, 15);
        painter.drawLine(0, 15, 15, 0);
    } else {
        painter.setBrush(ColorToQColor(color));
        painter.drawRect(0, 0, 15, 15);
    }
    return QIcon(pixmap);
}

} // namespace

// Only builds and connects the controls. There is no record until LoadCategory runs, which is why
// many handlers test m_record first. FinishCard comes last because it takes the finished panels as
// tabs.
TfFormCategoryEdit::TfFormCategoryEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfCatalogEditor(doc, connection,
                      {"CategoryEdit", kRightCategories, true, "Выбрать изображение", "ButtonImageSelect", 260,
                       "LABEL_DATES", true})
{
    setObjectName(QStringLiteral("fFormCategoryEdit"));
    setWindowTitle(QStringLiteral("Редактирование раздела"));
    LABEL_DATES = m_dates;
    CategoryParent = AddButtonField(PANEL_TOP, "CategoryParent", "Caption_CategoryParent", QStringLiteral("Предок:"),
                                    [this] { CategoryParentButtonClick(); });
    CategoryName = AddField(PANEL_TOP, "CategoryName", "Caption_CategoryName", QStringLiteral("Наименование:"), 100,
                            [this](const QString& v) { m_record->SetName(v); });
    CategoryNumber = AddButtonField(PANEL_TOP, "CategoryNumber", "Caption_CategoryNumber", QStringLiteral("Код:"),
                                    [this] { CategoryNumberButtonClick(); });

    // Page "Основные": the picture on the left, kind, visibility, icon and colours beside it.
    auto* mainRight = new QWidget(PANEL_MAIN);
    mainRight->setObjectName(QStringLiteral("PANEL_MAIN_RIGHT"));
    AlignChild(mainRight, TAlign::alClient, {4, 4, 4, 4});
    CategoryDirType = new QComboBox(mainRight);
    CategoryDirType->setObjectName(QStringLiteral("CategoryDirType"));
    CategoryDirType->addItems({QStringLiteral("Раздел со списком товаров (таблица)"),
                               QStringLiteral("Информационный раздел (текст)")});
    CategoryDirType->setFixedHeight(24);
    AlignChild(CategoryDirType, TAlign::alTop, {0, 2, 0, 4});
    // The item position is the stored DirType: 0 for a product table, 1 for text. The
    // ControlsReady test keeps LoadCategory's own setCurrentIndex from marking the record changed,
    // and -1 means that nothing is selected.
    connect(CategoryDirType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (ControlsReady() && m_record && index >= 0)
            m_record->SetDirType(index);
        UpdateActions();
    });
    SelectVisibleInApp = new QCheckBox(QStringLiteral("Отображать в клиентском ПО"), mainRight);
    SelectVisibleInApp->setObjectName(QStringLiteral("SelectVisibleInApp"));
    SelectVisibleInEShop = new QCheckBox(QStringLiteral("Отображать в интернет магазине"), mainRight);
    SelectVisibleInEShop->setObjectName(QStringLiteral("SelectVisibleInEShop"));
    for (QCheckBox* box : {SelectVisibleInApp, SelectVisibleInEShop}) {
        box->setFixedHeight(22);
        AlignChild(box, TAlign::alTop, {2, 2, 0, 0});
    }
    connect(SelectVisibleInApp, &QCheckBox::toggled, this, [this](bool on) {
        if (ControlsReady() && m_record)
            m_record->SetVisible(on);
        UpdateActions();
    });
    connect(SelectVisibleInEShop, &QCheckBox::toggled, this, [this](bool on) {
        if (ControlsReady() && m_record)
            m_record->SetEshopVisible(on);
        UpdateActions();
    });
    auto* buttons = new QWidget(mainRight);
    buttons->setObjectName(QStringLiteral("PANEL_BUTTONS"));
    buttons->setFixedHeight(30);
    AlignChild(buttons, TAlign::alTop, {0, 6, 0, 0});
    auto addButton = [buttons](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, buttons);
        b->setObjectName(QLatin1String(name));
        b->setFixedSize(b->sizeHint().width() + 16, 26);
        AlignChild(b, TAlign::alLeft, {0, 2, 6, 2});
        return b;
    };
    ButtonSelectImgIndex = addButton("ButtonSelectImgIndex", QStringLiteral("Значок"));
    connect(ButtonSelectImgIndex, &QPushButton::clicked, this, [this] { ImgIndexButtonClick(); });
    ButtonSelectFontColor = addButton("ButtonSelectFontColor", QStringLiteral("Цвет текста"));
    ButtonSelectBGColor = addButton("ButtonSelectBGColor", QStringLiteral("Цвет фона"));
    // Wires one colour button: a click chooses a colour, the context menu resets it. The inner
    // lambdas capture font and set by value, because they live on in the connections after this
    // constructor has returned.
    auto colorButton = [this](QPushButton* button, const QString& resetCaption, bool font) {
        // The one way a colour gets into the record, for both the choice and the reset, so the
        // swatch and the OK button follow either.
        auto set = [this, font](TColor color) {
            if (!m_record)
                return;
            if (font)
                m_record->SetFontColor(color);
            else
                m_record->SetBgColor(color);
            ShowColors();
            UpdateActions();
        };
        connect(button, &QPushButton::clicked, this, [this, font, set] {
            if (!m_record || ReadOnly())
                return;
            TColor color = font ? m_record->FontColor : m_record->BgColor;
            // ChooseColor, when it is set, answers instead of the Qt colour dialog. A cancelled Qt
            // dialog returns an invalid colour, and the record then stays as it was.
            const bool chosen = ChooseColor ? ChooseColor(color) : [&] {
                const QColor picked = QColorDialog::getColor(ColorToQColor(color), this);
                // TColor keeps red in the lowest byte, the reverse of the usual RGB order: red
                // 255, green 128, blue 0 gives 255 + 128 * 256 = 33023.
                if (picked.isValid())
                    color = TColor(picked.red() | (picked.green() << 8) | (picked.blue() << 16));
                return picked.isValid();
            }();
            if (chosen)
                set(color);
        });
        auto* menu = new QMenu(button);
        QAction* reset = menu->addAction(resetCaption);
        connect(reset, &QAction::triggered, this, [set] { set(clNone); });
        button->setContextMenuPolicy(Qt::CustomContextMenu);
        // ReadOnly is asked when the menu is requested, not when it is built. The position arrives
        // relative to the button and has to be mapped to the screen.
        connect(button, &QWidget::customContextMenuRequested, this, [this, button, menu](const QPoint& at) {
            if (!ReadOnly())
                menu->popup(button->mapToGlobal(at));
        });
    };
    colorButton(ButtonSelectFontColor, QStringLiteral("Задать стандартный цвет текста"), true);
    colorButton(ButtonSelectBGColor, QStringLiteral("Задать стандартный цвет фона"), false);

    // Page "Параметры": the attribute group, the list views and the catalog variants.
    PANEL_SETTINGS = AddPanel("PANEL_SETTINGS");
    CategoryAttributesGroup = AddField(PANEL_SETTINGS, "CategoryAttributesGroup", "Caption_CategoryAttributesGroup",
                                       QStringLiteral("Группа атрибутов:"), 170, nullptr);
    CategoryAttributesGroup->OnButtonClick = [this](QObject*) { AttributesGroupButtonClick(); };
    CategoryVidListInApp = AddField(PANEL_SETTINGS, "CategoryVidListInApp", "Caption_CategoryVidListInApp",
                                    QStringLiteral("Вид таблицы каталога:"), 170, nullptr);
    CategoryVidListInApp->OnButtonClick = [this](QObject*) { VidListInAppButtonClick(); };
    CategoryVidListInEShop = AddField(PANEL_SETTINGS, "CategoryVidListInEShop", "Caption_CategoryVidListInEShop",
                                      QStringLiteral("Вид витрины сайта:"), 170, nullptr);
    CategoryVidListInEShop->OnButtonClick = [this](QObject*) { VidListInEShopButtonClick(); };
    // These fields show the title of an id held in the record. Typed text could not be turned back
    // into an id, so direct input is off and the value comes from the button's list.
    for (TEditButtonEx* edit : {CategoryAttributesGroup, CategoryVidListInApp, CategoryVidListInEShop}) {
        edit->SetButtonWidth(22);
        edit->SetDirectInput(false);
    }
    auto* variantsLabel = new QLabel(QStringLiteral("Входит в варианты каталога:"), PANEL_SETTINGS);
    variantsLabel->setObjectName(QStringLiteral("Caption_CategoryCatalogVariants"));
    variantsLabel->setFixedHeight(20);
    AlignChild(variantsLabel, TAlign::alTop, {8, 8, 4, 0});
    CategoryCatalogVariants = new QListWidget(PANEL_SETTINGS);
    CategoryCatalogVariants->setObjectName(QStringLiteral("CategoryCatalogVariants"));
    AlignChild(CategoryCatalogVariants, TAlign::alClient, {8, 2, 8, 8});
    // Relies on the list rows standing in the same order as m_variants, as LoadCategory adds them;
    // sorting the list would put ticks on the wrong variant. Signals sent while the list is being
    // filled are ignored.
    connect(CategoryCatalogVariants, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (!ControlsReady())
            return;
        const int row = CategoryCatalogVariants->row(item);
        if (row >= 0 && row < int(m_variants.size()))
            m_variants[size_t(row)].checked = item->checkState() == Qt::Checked;
        m_variantsChanged = true;
        UpdateActions();
    });

    PANEL_FILTER = AddPanel("PANEL_FILTER");
    std::tie(CategorySeoTitle, CategorySeoH1, CategorySeoDescription, CategorySeoKeywords, CategorySeoUrl) =
        AddSeoPage("Category", "Caption_CategorySeoTitle",
                   [this](int field, const QString& text) { SetSeoText(*m_record, field, text); });
    LimitToColumns(connection, QStringLiteral("TDIRECTORIES"),
                   {{CategoryName, "FNAME"}, {CategoryNumber, "FNUMBER"}, {CategorySeoTitle, "FSEOTITLE"}, {CategorySeoH1, "FSEOH2"},
                    {CategorySeoDescription, "FSEODESCRIPTION"}, {CategorySeoKeywords, "FSEOKEYWORDS"},
                    {CategorySeoUrl, "FSEOURL"}});
    FinishCard({{stabnamesettings, PANEL_SETTINGS}, {stabnamefilter, PANEL_FILTER}});
}

TfFormCategoryEdit::~TfFormCategoryEdit() = default;

TfFilterEditor* TfFormCategoryEdit::FilterEditor() const
{
    return m_filter;
}

QString TfFormCategoryEdit::FilterText() const
{
    return m_filter ? m_filter->GetWhereText() : QString();
}

bool TfFormCategoryEdit::FilterModified() const
{
    return m_filter && m_filter->Modified();
}

// Counts as an edit by the user: the modified mark makes IsModified true, so the text is written
// by the next SaveCategory. Without a filter editor or in read-only mode it does nothing.
void TfFormCategoryEdit::SetFilterText(const QString& text)
{
    if (!m_filter || ReadOnly())
        return;
    m_filter->SetWhereText(text);
    m_filter->SetModified(true);
    UpdateActions();
}

// Fills every page from the database. ControlsReady is off from the first line to the last, so
// setting a control does not look like an edit; the closing UpdateActions then sets the buttons
// for the loaded state.
void TfFormCategoryEdit::LoadCategory(int categoryId)
{
    SetControlsReady(false);
    m_categoryId = categoryId;
    // A new record replaces the former one, so loading again drops edits that were not saved.
    m_record = std::make_unique<TCategoryDataClass>();
    m_record->Load(Connection(), categoryId);
    QString path;
    GetCategoryPath(path, Connection(), m_record->ParentID, true);
    CategoryParent->SetText(path);
    CategoryName->SetText(m_record->Name);
    CategoryNumber->SetText(m_record->Number);
    // Bounded for display only: a stored 5 shows as item 1, while the record keeps 5 until the
    // user picks another kind.
    CategoryDirType->setCurrentIndex(qBound(0, m_record->DirType, 1));
    SelectVisibleInApp->setChecked(m_record->Visible);
    SelectVisibleInEShop->setChecked(m_record->EshopVisible);
    ShowSeoTexts(m_seo, *m_record);
    ShowColors();
    ShowDates(m_record->CreateDate, m_record->UpdateDate);
    ShowGroupAndViews();

    m_variants = LoadCategoryVariants(Connection(), categoryId);
    m_variantsChanged = false;
    CategoryCatalogVariants->clear();
    for (const TCategoryVariantTick& variant : m_variants) {
        // Passing the list to the constructor appends the item and gives the list its ownership.
        auto* item = new QListWidgetItem(variant.name, CategoryCatalogVariants);
        item->setData(Qt::UserRole, variant.variantId);
        // In read-only mode the box still shows its state, but without the checkable flag the user
        // cannot toggle it.
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        if (!ReadOnly())
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        item->setCheckState(variant.checked ? Qt::Checked : Qt::Unchecked);
    }

    RestorePicture();
    ShowPicture();
    SetupFilterEditor();
    // The description is an archive named after the category id, for example 42.zip for category
    // 42.
    if (AppFolders)
        m_descrFrame->LoadDescription(AppFolders->CategoryDescriptionsPath + QString::number(categoryId)
                                      + QStringLiteral(".zip"));
    SetControlsReady(true);
    UpdateActions();
}

// Makes a new filter editor for each load, so no rows or modified mark of an earlier category
// remain. The fields are filled before the condition is set, because the condition is read in
// terms of them.
void TfFormCategoryEdit::SetupFilterEditor()
{
    delete m_filter.data();
    m_filter = new TfFilterEditor(PANEL_FILTER);
    m_filter->setObjectName(QStringLiteral("FilterEditor"));
    m_filter->SetConnection(Connection());
    AlignChild(m_filter, TAlign::alClient);
    m_filter->SetReadOnly(ReadOnly());
    m_filter->SetTwoLineLayout(true);
    const TAttrSetupListPtr attributes = GetAttrSetupList(Connection());
    if (attributes)
        FillProductConditionFields(m_filter->Fields(), *attributes, false);
    else
        FillProductConditionFields(m_filter->Fields(), TAttrSetupList(), false);
    m_filter->UpdateActions();
    QString error;
    // When the stored condition cannot be read, the user is told and the record keeps its text:
    // SaveCategory replaces FilterData only after the filter was modified.
    if (!m_filter->SetWhereText(m_record->FilterData, &error))
        HtmlMsgError(PlainInMessage(QString::fromUtf16(sConditionUnreadable).arg(error)));
    // Connected last, so setting the stored condition above does not run UpdateActions in the
    // middle of loading.
    connect(m_filter, &TfFilterEditor::Changed, this, [this] { UpdateActions(); });
}

void TfFormCategoryEdit::ShowColors()
{
    if (!m_record)
        return;
    ButtonSelectFontColor->setIcon(ColorSwatch(m_record->FontColor));
    ButtonSelectBGColor->setIcon(ColorSwatch(m_record->BgColor));
    const TImageList* icons = GridImages().Icons16;
    // An index outside the image list, or no list at all, leaves the button without an icon.
    if (icons && m_record->ImageIndex >= 0 && m_record->ImageIndex < icons->Count())
        ButtonSelectImgIndex->setIcon(QIcon(QPixmap::fromImage(icons->Image(m_record->ImageIndex))));
    else
        ButtonSelectImgIndex->setIcon(QIcon());
}

void TfFormCategoryEdit::ShowGroupAndViews()
{
    // The former state is put back instead of plain true, because LoadCategory calls this while
    // the controls are still not ready and has to stay so.
    const bool ready = ControlsReady();
    SetControlsReady(false);
    // An id of 0 means no attribute group, while for the product view below -1 means the default.
    // Other ids are looked up for their title.
    CategoryAttributesGroup->SetText(
        m_record->AttrGroupID != 0
            ? FirstValue(Connection(), QStringLiteral("SELECT FIRST 1 FNAME FROM TATTRGROUP WHERE FID=")
                                           + QString::number(m_record->AttrGroupID))
            : QStringLiteral("Нет"));
    CategoryVidListInApp->SetText(
        m_record->ProductViewID != -1
            ? FirstValue(Connection(), QStringLiteral("SELECT FIRST 1 ftitle FROM tprodvidlist WHERE FID=")
                                           + QString::number(m_record->ProductViewID))
            : sDefault);
    const int shop = m_record->EshopViewID;
    // For example 2 shows "Список"; a value outside the list shows an empty field.
    CategoryVidListInEShop->SetText(shop >= 0 && shop < kEshopViews.size() ? kEshopViews.at(shop) : QString());
    SetControlsReady(ready);
}

// An empty result means there is no file to show or delete, and both callers test for it. "12.jpg"
// passes, while "sub/12.jpg" differs from its own file name and is turned down. The names "." and
// ".." equal their file name, so they need their own tests.
QString TfFormCategoryEdit::PictureFile() const
{
    // Only a bare file name in the category images folder is the category's picture.
    if (!AppFolders || !m_record || m_record->Image.isEmpty() || QFileInfo(m_record->Image).fileName() != m_record->Image
        || m_record->Image == QLatin1String("..") || m_record->Image == QLatin1String("."))
        return QString();
    return AppFolders->CategoryImagesPath + m_record->Image;
}

void TfFormCategoryEdit::ShowPicture()
{
    m_slider->BeginUpdate();
    m_slider->Clear();
    const QString file = PictureFile();
    // A picture that is named but missing on disk leaves the slider empty.
    if (!file.isEmpty() && QFileInfo::exists(file))
        m_slider->AddImage(file);
    m_slider->EndUpdate();
}

// Gathers four separate sources of change: the record, the variant ticks, the filter and the
// description. A new source has to be added here and also written and reset in SaveCategory.
bool TfFormCategoryEdit::IsModified() const
{
    return m_record
           && (m_record->Changed || m_variantsChanged || FilterModified()
               || (m_descrFrame && m_descrFrame->IsModified()));
}

void TfFormCategoryEdit::UpdateActions()
{
    const bool editable = m_record && !ReadOnly();
    aOK->setEnabled(editable && IsModified());
    aImageSelect->setEnabled(editable);
    // The test of editable comes first and also guards the pointer, since editable is false
    // without a record.
    aImageDelete->setEnabled(editable && !m_record->Image.isEmpty());
    // Only the buttons are switched here, so the text of these fields is not greyed out with them.
    for (TEditButtonEx* edit : {CategoryParent, CategoryNumber, CategoryAttributesGroup, CategoryVidListInApp,
                                CategoryVidListInEShop})
        edit->Button()->setEnabled(editable);
    for (QWidget* w : std::initializer_list<QWidget*>{CategoryName, CategoryDirType, SelectVisibleInApp,
                                                      SelectVisibleInEShop, ButtonSelectImgIndex, ButtonSelectFontColor,
                                                      ButtonSelectBGColor, CategorySeoTitle, CategorySeoH1,
                                                      CategorySeoDescription, CategorySeoKeywords, CategorySeoUrl})
        w->setEnabled(!ReadOnly());
}

// Returns true when there is nothing to save, so a caller may go on after it; false means that the
// save was refused and the edits are still pending.
bool TfFormCategoryEdit::SaveCategory()
{
    if (!m_record || !IsModified())
        return true;
    // The right may have been taken away since the window opened.
    if (ReadOnly() || !MayModify())
        return false;
    if (RefuseEmpty({{CategoryName, QStringLiteral("Наименование")}}))
        return false;
    // An unfinished or unreadable condition would empty the category's list or break it at the
    // database; only a builder without rows clears the condition.
    if (FilterModified() && !m_filter->Rows().Rows.empty()) {
        QString reason;
        if (!m_filter->Rows().CheckSentence(&reason)) {
            // The filter page is brought to the front first, so the user sees the condition the
            // message is about.
            ShowTabPage(m_tabs, PANEL_FILTER);
            HtmlMsgError(PlainInMessage(QString::fromUtf16(sConditionInvalid) + reason));
            return false;
        }
    }
    // The description file is written only once the rows stand: a failed save leaves nothing.
    if (!SaveGuarded([&] {
            TNativeTransaction transaction(Connection());
            if (m_variantsChanged)
                WriteCategoryVariants(Connection(), m_categoryId, m_variants);
            if (FilterModified())
                m_record->SetFilterData(FilterText());
            // FilterChanged is tested as well, so that a save in which only the condition differs
            // still writes the record.
            if (m_record->Changed || m_record->FilterChanged)
                m_record->Save(Connection());
            transaction.Commit();
        }))
        return false;
    if (m_descrFrame && m_descrFrame->IsModified())
        m_descrFrame->SaveDescription();
    // The marks are cleared only after the commit; until then IsModified stays true and the user
    // can try again.
    m_variantsChanged = false;
    if (m_filter)
        m_filter->SetModified(false);
    m_record->Changed = false;
    m_record->FilterChanged = false;
    UpdateActions();
    return true;
}

// Changes the code as an operation of its own. Pending edits are saved first, and if that is
// refused the code is not asked for. The last SaveCategory then has just the new code to write.
void TfFormCategoryEdit::CategoryNumberButtonClick()
{
    if (!m_record || !MayModify())
        return;
    if (!SaveCategory())
        return;
    QString number = m_record->Number;
    const bool confirmed = AskCode(QStringLiteral("Смена кода раздела"), number, CategoryNumber->MaxLength());
    // A cancelled question, an empty code and the unchanged code all end here without a message.
    if (!confirmed || number.isEmpty() || number == m_record->Number)
        return;
    // Checked before the field or the record is touched, so a code already in use leaves both as
    // they were.
    if (CategoryNumberExists(Connection(), number)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Раздел с кодом \"%1\" уже существет!").arg(number)));
        return;
    }
    SetControlsReady(false);
    CategoryNumber->SetText(number);
    SetControlsReady(true);
    m_record->SetNumber(number);
    SaveCategory();
}

void TfFormCategoryEdit::CategoryParentButtonClick()
{
    if (!m_record || !MayModify())
        return;
    // The chosen parent goes into the record and is stored by the next SaveCategory.
    ChooseCategory(m_categoryId, m_record->ParentID, true, CategoryParent,
                   [this](int id) { m_record->SetParentID(id); });
}

// Opens a selection list for the three button fields of the settings page. The query must return
// the columns fid and title: the title is shown in the grid and handed to picked together with the
// id.
void TfFormCategoryEdit::Pick(const QString& key, const QString& title, const QString& sql,
                              std::function<void(int id, const QString& title)> picked)
{
    TfVocab* voc = OpenVocabSelect(Connection(), key, title, sql, QString(), QString(), QString(), QString(), QString(),
                                   nullptr, 0);
    voc->AddGridColumn(QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 300, QString());
    voc->SetResultTitleField(QStringLiteral("title"));
    if (key != QLatin1String("SelectCategoryAttributesGroup"))
        voc->Grid->OnDataImageIndex.Connect(voc, [](TVTGrid*, TVTGridDataClass*, int, int& index, TImageList*&) {
            index = 32;
        });
    // The list may answer after this editor was closed. The QPointer is then null and picked,
    // which holds a plain this, is not called.
    QPointer<TfFormCategoryEdit> self(this);
    voc->SetOnSelect([self, picked = std::move(picked)](QObject*, int code, const QString& text, const QString&,
                                                         const QString&, const QString&) {
        if (self && self->m_record)
            picked(code, text);
    });
    voc->ShowVocab(true);
}

void TfFormCategoryEdit::AttributesGroupButtonClick()
{
    if (!m_record || ReadOnly())
        return;
    Pick(QStringLiteral("SelectCategoryAttributesGroup"), QStringLiteral("Выбор группы атрибутов"),
         QStringLiteral("select fid, fname as title from tattrgroup order by fname"), [this](int id, const QString& title) {
             m_record->SetAttrGroupID(id);
             CategoryAttributesGroup->SetText(title);
             UpdateActions();
         });
}

void TfFormCategoryEdit::VidListInAppButtonClick()
{
    if (!m_record || ReadOnly())
        return;
    // The first select adds the default view as a row with id -1, the value ShowGroupAndViews
    // shows as the default. Firebird wants a from clause even for constants, so the row is drawn
    // through one record of tconst. Ordering by the first column sorts by id and puts -1 ahead of
    // the positive ids.
    Pick(QStringLiteral("SelectCategoryVidListInApp"), QStringLiteral("Выбор вида таблицы каталога"),
         QStringLiteral("select -1 as fid, '") + sDefault + QStringLiteral("' as title  from tconst where fid = -100")
             + QStringLiteral(" union ")
             + QStringLiteral(" select  fid, ftitle as title  from tprodvidlist where FDOCTYPE=-1 order by 1"),
         [this](int id, const QString& title) {
             m_record->SetProductViewID(id);
             CategoryVidListInApp->SetText(title);
             UpdateActions();
         });
}

void TfFormCategoryEdit::VidListInEShopButtonClick()
{
    if (!m_record || ReadOnly())
        return;
    QString sql;
    // Builds one constant select per view and joins them with union. The loop index becomes fid,
    // so the first row is 0 with "По умолчанию" and the id picked is again a position in
    // kEshopViews.
    for (int i = 0; i < kEshopViews.size(); ++i) {
        if (i > 0)
            sql += QStringLiteral(" union ");
        sql += QStringLiteral("select %1 as fid, '").arg(i) + kEshopViews.at(i)
               + QStringLiteral("' as title  from tconst where fid = -100");
        if (i < kEshopViews.size() - 1)
            sql += QLatin1Char(' ');
    }
    Pick(QStringLiteral("SelectCategoryVidListInEShop"), QStringLiteral("Выбор вида витрины интернет-магазина"), sql,
         [this](int id, const QString& title) {
             m_record->SetEshopViewID(id);
             CategoryVidListInEShop->SetText(title);
             UpdateActions();
         });
}

void TfFormCategoryEdit::ImgIndexButtonClick()
{
    if (!m_record || ReadOnly())
        return;
    // The picker can outlive this window, so the callback holds a QPointer and does nothing once
    // the editor is gone.
    QPointer<TfFormCategoryEdit> self(this);
    OpenImageListPicker(m_record->ImageIndex, [self](int index) {
        if (self)
            self->SetImageIndex(index);
    });
}

void TfFormCategoryEdit::SetImageIndex(int index)
{
    // Tested again here, because the picker answers some time after ImgIndexButtonClick made the
    // same test.
    if (!m_record || ReadOnly())
        return;
    m_record->SetImageIndex(index);
    ShowColors();
    UpdateActions();
}

// Copies the chosen file into the images folder under the category's own name. The order is copy
// aside, name it in the database, then swap the files, so a failure in the first two steps leaves
// the old picture in place.
void TfFormCategoryEdit::aImageSelectExecute()
{
    // Brings the action's enabled state up to date before the next line relies on it.
    UpdateActions();
    if (!aImageSelect->isEnabled() || !AppFolders || !MayModify())
        return;
    const QString chosen = ChooseImageFile();
    if (chosen.isEmpty())
        return;
    // The name depends only on the id, for example 42.jpg for category 42, so a new picture takes
    // the place of the former one.
    const QString name = QString::number(m_categoryId) + QStringLiteral(".jpg");
    const QString target = AppFolders->CategoryImagesPath + name;
    // Asks only if the category names a picture. A file left in the folder that the category does
    // not refer to is replaced without a question.
    if (QFileInfo::exists(target) && !m_record->Image.isEmpty()
        && HtmlMsgQuestion(PlainInMessage(QStringLiteral("Заменить файл \"%1\" содежащий изображение новым файлом?").arg(target)))
               != TfDialogHtml::ResultYes)
        return;
    // Written aside first: a failed copy leaves the old picture whole.
    const QString aside = target + QStringLiteral(".new");
    // QFile::copy does not overwrite, so an aside file left by an interrupted attempt would make
    // each later copy fail.
    QFile::remove(aside);
    if (!QFile::copy(chosen, aside)) {
        HtmlMsgError(PlainInMessage(QStringLiteral("Не удалось скопировать файл ") + chosen));
        return;
    }
    // The category names the picture first: one another program deleted or gave another picture
    // meanwhile keeps its file as it was.
    if (!SaveGuarded([&] { m_record->SetImage(Connection(), name); })) {
        QFile::remove(aside);
        return;
    }
    // QFile::rename does not overwrite either, so the old picture has to go first.
    QFile::remove(target);
    if (!QFile::rename(aside, target)) {
        QFile::remove(aside);
        HtmlMsgError(PlainInMessage(QStringLiteral("Не удалось скопировать файл ") + chosen));
        return;
    }
    ShowPicture();
    UpdateActions();
}

void TfFormCategoryEdit::aImageDeleteExecute()
{
    UpdateActions();
    if (!aImageDelete->isEnabled() || !MayModify())
        return;
    if (HtmlMsgQuestion(QStringLiteral("Вы действительно хотите удалить файл содержащий изображение?"))
        != TfDialogHtml::ResultYes)
        return;
    // The file goes only once the category no longer names it.
    const QString file = PictureFile();
    if (!SaveGuarded([&] { m_record->SetImage(Connection(), QString()); }))
        return;
    if (!file.isEmpty())
        QFile::remove(file);
    ShowPicture();
    UpdateActions();
}

// Keeps one editor per category: an open one is returned as it is, with its unsaved edits and
// without loading again.
TfFormCategoryEdit* OpenCategoryEditor(TNativeConnection* connection, int categoryId)
{
    if (auto* open = FindChildForm<TfFormCategoryEdit>(categoryId, true, false))
        return open;
    // The active window is taken before the new document is made, so it is the one the user opened
    // the editor from; it is null when there is no container or the window is no TChildDoc.
    TChildDoc* launcher = MultiDocContainer ? qobject_cast<TChildDoc*>(MultiDocContainer->activeSubWindow()) : nullptr;
    TChildDoc* doc = NewChildDoc(categoryId, launcher);
    auto* form = new TfFormCategoryEdit(doc, connection);
    form->LoadCategory(categoryId);
    // The editor the user asked for is the tab shown.
    form->ShowInTab();
    return form;
}

bool IsCategoryEditorOpen(int categoryId)
{
    // Searches with the same arguments as OpenCategoryEditor, so both agree on whether an editor
    // is open.
    return FindChildForm<TfFormCategoryEdit>(categoryId, true, false) != nullptr;
}

} // namespace kv
