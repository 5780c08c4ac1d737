#include "catalog/editor/uformproductedit.h"
#include "catalog/window/uframeproducts.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/tableroutines.h"
#include "app/uresourcestring.h"
#include "catalog/data/udbproducts.h"
#include "catalog/data/uproductdata.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/editor/editorparts.h"
#include "catalog/editor/productfiles.h"
#include "catalog/editor/uframeproductattredit.h"
#include "catalog/editor/uframeproductimage.h"
#include "catalog/options/uframeproductoptionsedit.h"
#include "catalog/options/uframeproductsetedit.h"
#include "catalog/window/uformcategoryselect.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMdiArea>
#include <QMenu>

namespace kv {

namespace {

const QString kSettings = QStringLiteral("ProductEdit");
const QString smsgquestionsavechange = QStringLiteral("Сохранить изменения?");
const QString smsgidrenamenumbertitle = QStringLiteral("Смена кода товара");
const QString smsgidrenamenumbervaluecaption = QStringLiteral("Новый код:");
const QString smsgerrorrenamenumber = QStringLiteral("Позиция с кодом \"%s\" уже существет!");
const QString smsgproductnotloaded = QStringLiteral("Товар не найден в базе данных.");
const QString spositioncreatedate = QStringLiteral("Создан:");
const QString spositionupdatedate = QStringLiteral("Изменен:");

const TAppConst& Consts(TNativeConnection* connection)
{
    if (connection)
        if (auto* store = connection->FindObject<TAppConst>(QStringLiteral("const")))
            return *store;
    return AppConst();
}

QString DateTimeText(double days)
{
    if (days == 0)
        return QString();
    return QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(qint64(days * 86400000.0 + 0.5))
        .toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

} // namespace

TProductEditPageFactory& TfFormProductEdit::OptionsPageFactory()
{
    static TProductEditPageFactory factory = [](QWidget* panel, TNativeConnection* connection, bool readOnly) {
        TfFrameProductOptionsEdit* frame = CreateProductOptionsFrame(panel, connection);
        frame->SetReadOnly(readOnly);
        return TProductEditPage{frame, [frame](int id) { frame->LoadProduct(id); }};
    };
    return factory;
}

TProductEditPageFactory& TfFormProductEdit::SetPageFactory()
{
    static TProductEditPageFactory factory = [](QWidget* panel, TNativeConnection* connection, bool readOnly) {
        TfFrameProductSetEdit* frame = CreateProductSetFrame(panel, connection);
        frame->SetReadOnly(readOnly);
        return TProductEditPage{frame, [frame](int id) { frame->LoadProduct(id); }};
    };
    return factory;
}

TProductEditPageFactory& TfFormProductEdit::RelatedPageFactory(int kind)
{
    // The catalog's related-products list of each kind, without a focus handler.
    static TProductEditPageFactory factories[5] = {RelatedListPage(0), RelatedListPage(1), RelatedListPage(2),
                                                    RelatedListPage(3), RelatedListPage(4)};
    return factories[qBound(0, kind, 4)];
}

TProductEditPageFactory TfFormProductEdit::RelatedListPage(int kind)
{
    return [kind](QWidget* panel, TNativeConnection* connection, bool) {
        TfFrameProducts* frame = CreateRelatedProductsFrame(panel, connection, {}, kind);
        return TProductEditPage{frame, [frame](int id) { frame->LoadRelated(id); }};
    };
}

TEditButtonEx* TfFormProductEdit::AddField(QWidget* parent, const char* name, const char* labelName,
                                           const QString& caption, int labelWidth,
                                           std::function<void(const QString&)> setter)
{
    return AddCaptionedField(
        this, parent, name, labelName, caption, labelWidth,
        [this, setter = std::move(setter)](const QString& text) {
            if (m_record && setter)
                setter(text);
        },
        [this] { UpdateActions(); });
}

TfFormProductEdit::TfFormProductEdit(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fFormProductEdit"));
    setWindowTitle(QStringLiteral("Редактирование товара"));
    SetControlsReady(false);
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    SetSettingsName(kSettings);
    // Modes and rights are read once, here.
    m_readOnly = !AppUser().HasRight(kRightProducts, rmModify, false);
    const TAppConst& consts = Consts(connection);
    m_maxImages = consts.ProductMaxImages;

    aOK = new QAction(ToolbarIcon(23), QStringLiteral("Сохранить"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    connect(aOK, &QAction::triggered, this, [this] {
        UpdateActions();
        if (aOK->isEnabled())
            Save();
        UpdateActions();
    });
    aCancel = new QAction(ToolbarIcon(13), QStringLiteral("Закрыть"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    connect(aCancel, &QAction::triggered, this, [this] { CloseChild(); });
    aImageSelect = new QAction(ImageListIcon(GridImages().Icons16, 6), QStringLiteral("Добавить изображение"), this);
    aImageSelect->setObjectName(QStringLiteral("aImageSelect"));
    connect(aImageSelect, &QAction::triggered, this, [this] { aImageSelectExecute(); });
    aImageDelete = new QAction(ImageListIcon(GridImages().Icons16, 8), QStringLiteral("Удалить изображение"), this);
    aImageDelete->setObjectName(QStringLiteral("aImageDelete"));
    connect(aImageDelete, &QAction::triggered, this, [this] { aImageDeleteExecute(); });

    TOOLBAR = new QWidget(PCONTAINER);
    TOOLBAR->setObjectName(QStringLiteral("TOOLBAR"));
    TOOLBAR->setFixedHeight(28);
    AlignChild(TOOLBAR, TAlign::alTop, {2, 2, 2, 0});
    PANEL_TOP = new QWidget(PCONTAINER);
    PANEL_TOP->setObjectName(QStringLiteral("PANEL_TOP"));
    PANEL_TOP->setFixedHeight(92);
    AlignChild(PANEL_TOP, TAlign::alTop);
    ProductCategory = AddField(PANEL_TOP, "ProductCategory", "Caption_ProductCategory", QStringLiteral("Раздел:"), 100,
                               nullptr);
    ProductCategory->SetButtonWidth(22);
    ProductCategory->SetDirectInput(false);
    ProductCategory->OnButtonClick = [this](QObject*) { ProductCategoryButtonClick(); };
    ProductName = AddField(PANEL_TOP, "ProductName", "Caption_CategoryName", QStringLiteral("Наименование:"), 100,
                           [this](const QString& v) { m_record->SetName(v); });
    ProductNumber = AddField(PANEL_TOP, "ProductNumber", "Caption_CategoryNumber", QStringLiteral("Код:"), 100, nullptr);
    ProductNumber->SetButtonWidth(22);
    ProductNumber->SetDirectInput(false);
    ProductNumber->OnButtonClick = [this](QObject*) { ProductNumberButtonClick(); };

    LABEL_CREATE = new TsHtmlLabel(PCONTAINER);
    LABEL_CREATE->setObjectName(QStringLiteral("LABEL_CREATE"));
    LABEL_CREATE->setFixedHeight(20);
    AlignChild(LABEL_CREATE, TAlign::alBottom, {4, 0, 4, 2});

    // Page "Основные": pictures and flags on the left, attributes on the right.
    auto makePanel = [this](const char* name) {
        auto* panel = new QWidget(PCONTAINER);
        panel->setObjectName(QLatin1String(name));
        return panel;
    };
    PANEL_MAIN = makePanel("PANEL_MAIN");
    const TPicturePanel picture = BuildPicturePanel(this, PANEL_MAIN, aImageSelect, "ButtonImageAdd", aImageDelete,
                                                    "ButtonImageDelete", kSettings, 290);
    PANEL_MAIN_LEFT = picture.Left;
    PANEL_IMAGE = picture.Panel;
    m_slider = picture.Slider;
    PanelNewsTop = new QWidget(PANEL_MAIN_LEFT);
    PanelNewsTop->setObjectName(QStringLiteral("PanelNewsTop"));
    PanelNewsTop->setFixedHeight(26);
    AlignChild(PanelNewsTop, TAlign::alTop, {4, 2, 4, 0});
    ProductNew = new QCheckBox(QStringLiteral("Новинка"), PanelNewsTop);
    ProductNew->setObjectName(QStringLiteral("ProductNew"));
    ProductTop = new QCheckBox(QStringLiteral("Хит"), PanelNewsTop);
    ProductTop->setObjectName(QStringLiteral("ProductTop"));
    for (QCheckBox* box : {ProductNew, ProductTop}) {
        box->setFixedWidth(box->sizeHint().width() + 12);
        AlignChild(box, TAlign::alLeft, {4, 0, 8, 0});
    }
    connect(ProductNew, &QCheckBox::toggled, this, [this](bool on) {
        if (ControlsReady() && m_record)
            m_record->SetNew(on);
        UpdateActions();
    });
    connect(ProductTop, &QCheckBox::toggled, this, [this](bool on) {
        if (ControlsReady() && m_record)
            m_record->SetTop(on);
        UpdateActions();
    });
    PANEL_ATTR = new TKVBorderPanel(PANEL_MAIN);
    PANEL_ATTR->setObjectName(QStringLiteral("PANEL_ATTR"));
    AlignChild(PANEL_ATTR, TAlign::alClient, {0, 4, 4, 4});
    m_attrFrame = CreateProductAttrFrame(PANEL_ATTR, connection);
    m_attrFrame->SetupToolbar(nullptr);
    m_attrFrame->SetReadOnly(m_readOnly);
    m_attrFrame->SetOnModified([this](QObject*) { UpdateActions(); });

    m_tabs = new TTabbedPanel(PCONTAINER);
    m_tabs->setObjectName(QStringLiteral("TabbedPanel"));
    AlignChild(m_tabs, TAlign::alClient, {2, 2, 2, 2});
    m_tabs->AddTab(QString::fromUtf16(stabnamemain), PANEL_MAIN);

    // The pages of the modes switched on, each built by its own module.
    auto addModePage = [this, connection](QWidget*& panel, const char* name, const QString& caption,
                                          const TProductEditPageFactory& factory) {
        panel = new QWidget(PCONTAINER);
        panel->setObjectName(QLatin1String(name));
        m_tabs->AddTab(caption, panel);
        if (factory) {
            TProductEditPage page = factory(panel, connection, m_readOnly);
            if (page.Frame)
                AlignChild(page.Frame, TAlign::alClient);
            m_pages.push_back(std::move(page));
        }
    };
    if (consts.OptionProducts)
        addModePage(PANEL_OPTIONS, "PANEL_OPTIONS", QStringLiteral("Опции"), OptionsPageFactory());
    if (consts.SetProducts)
        addModePage(PANEL_SET, "PANEL_SET", QStringLiteral("Комплекты"), SetPageFactory());
    if (consts.RelatedProducts)
        for (int kind = 0; kind < qBound(1, consts.RelatedModulesCount, 5); ++kind) {
            const QByteArray name = "PANEL_RELATED" + QByteArray::number(kind + 1);
            QString caption;
            try {
                caption = GetRelatedPanelTitle(kind);
            } catch (const std::exception&) {
                caption = QStringLiteral("Сопутсвующие товары ") + QString::number(kind + 1);
            }
            addModePage(PANEL_RELATED[kind], name.constData(), caption, RelatedPageFactory(kind));
        }
    PANEL_DESCRIPTION = makePanel("PANEL_DESCRIPTION");
    m_tabs->AddTab(QString::fromUtf16(stabnamedescr), PANEL_DESCRIPTION);
    PANEL_SEO = makePanel("PANEL_SEO");
    m_tabs->AddTab(QString::fromUtf16(stabnameseo), PANEL_SEO);
    ProductSeoTitle = AddField(PANEL_SEO, "ProductSeoTitle", "Product_CategorySeoTitle", QStringLiteral("Заголовок:"),
                               120, [this](const QString& v) { m_record->SetSeoTitle(v); });
    ProductSeoH1 = AddField(PANEL_SEO, "ProductSeoH1", "Caption_CategorySeoH1", QStringLiteral("H1 заголовок:"), 120,
                            [this](const QString& v) { m_record->SetSeoH1(v); });
    ProductSeoDescription = AddField(PANEL_SEO, "ProductSeoDescription", "Caption_CategorySeoDescription",
                                     QStringLiteral("Мета описание:"), 120,
                                     [this](const QString& v) { m_record->SetSeoDescription(v); });
    ProductSeoKeywords = AddField(PANEL_SEO, "ProductSeoKeywords", "Caption_CategorySeoKeywords",
                                  QStringLiteral("Ключевые слова:"), 120,
                                  [this](const QString& v) { m_record->SetSeoKeywords(v); });
    ProductSeoUrl = AddField(PANEL_SEO, "ProductSeoUrl", "Caption_CategorySeoUrl", QStringLiteral("SEO URL:"), 120,
                             [this](const QString& v) { m_record->SetSeoUrl(v); });
    CreateDescriptionFrame();

    if (doc) {
        setParent(doc);
        hide();
    }
    SetToolbar(TOOLBAR);
    AddToolbarButton(aOK, 110, true);
    AddToolbarButton(aCancel, 100, true);
    SetupTabPages(m_tabs);
    ShowTabPage(m_tabs, PANEL_MAIN);
    SetDockedPanel(PCONTAINER);
    if (!doc)
        AlignChild(PCONTAINER, TAlign::alClient);
    RestorePosition();
    UpdateActions();
}

TfFormProductEdit::~TfFormProductEdit() = default;

void TfFormProductEdit::CreateDescriptionFrame()
{
    delete m_descrFrame;
    m_descrFrame = CreateHtmlEditFrame(PANEL_DESCRIPTION, Connection(), m_readOnly);
    AlignChild(m_descrFrame, TAlign::alClient);
    connect(m_descrFrame, &TfFrameHtmlEdit::DataChanged, this, [this] { UpdateActions(); });
}

QString TfFormProductEdit::DescriptionFile() const
{
    return ProductDescriptionFile(ProductFolders(Connection()), m_record ? m_record->Number : QString());
}

QString TfFormProductEdit::PictureList() const
{
    return m_record ? m_record->Picture : QString();
}

bool TfFormProductEdit::LoadProduct(int productId, TVTGrid*, int attrGroupId)
{
    SetControlsReady(false);
    m_productId = productId;
    auto record = std::make_unique<TProductDataClass>();
    record->Load(Connection(), productId);
    if (!record->Loaded())
        return false;
    // Only the group attributes the product lacks are added; its values stay.
    if (attrGroupId != 0 && record->AddGroupAttributes(Connection(), attrGroupId))
        record->Load(Connection(), productId);
    m_record = std::move(record);
    QString path;
    GetCategoryPath(path, Connection(), m_record->CategoryID, false);
    ProductCategory->SetText(path);
    ProductName->SetText(m_record->Name);
    ProductNumber->SetText(m_record->Number);
    ProductNew->setChecked(m_record->IsNew);
    ProductTop->setChecked(m_record->IsTop);
    ProductSeoTitle->SetText(m_record->SeoTitle);
    ProductSeoH1->SetText(m_record->SeoH1);
    ProductSeoDescription->SetText(m_record->SeoDescription);
    ProductSeoKeywords->SetText(m_record->SeoKeywords);
    ProductSeoUrl->SetText(m_record->SeoUrl);
    RestorePicturePanel({PANEL_MAIN_LEFT, PANEL_IMAGE, m_slider}, kSettings);
    LABEL_CREATE->SetCaption(QStringLiteral("  <b>") + spositioncreatedate + QStringLiteral("</b> ")
                             + DateTimeText(m_record->CreateDate) + QStringLiteral("  <b>") + spositionupdatedate
                             + QStringLiteral("</b> ") + DateTimeText(m_record->UpdateDate));
    ReloadImages();
    m_attrFrame->LoadProduct(productId, nullptr);
    for (const TProductEditPage& page : m_pages)
        if (page.LoadProduct)
            page.LoadProduct(productId);
    // A product without a code has no description file of its own.
    if (!m_record->Number.isEmpty())
        m_descrFrame->LoadDescription(DescriptionFile());
    SetControlsReady(true);
    UpdateActions();
    return true;
}

void TfFormProductEdit::ReloadImages()
{
    m_slider->BeginUpdate();
    m_slider->Clear();
    const QString list = PictureList();
    if (!list.isEmpty())
        for (int n = 1; n <= m_maxImages; ++n) {
            const QString name =
                BuildProductImageFileName(ProductFolders(Connection()), ProductNumber->Text(), n, list, true, true);
            if (!name.isEmpty() && QFileInfo::exists(name))
                m_slider->AddImage(name);
        }
    m_slider->EndUpdate();
    UpdateActions();
}

bool TfFormProductEdit::IsModified() const
{
    return m_record && (m_record->Changed || (m_descrFrame && m_descrFrame->IsModified()) || m_attrFrame->Modified());
}

void TfFormProductEdit::UpdateActions()
{
    const bool editable = m_record && !m_readOnly;
    aOK->setEnabled(editable && IsModified());
    aImageSelect->setEnabled(editable && !m_record->Number.isEmpty() && m_slider->Count() < m_maxImages);
    aImageDelete->setEnabled(editable && m_slider->Count() > 0);
    ProductCategory->Button()->setEnabled(editable);
    ProductNumber->Button()->setEnabled(editable);
    for (QWidget* w : std::initializer_list<QWidget*>{ProductName, ProductNew, ProductTop, ProductSeoTitle, ProductSeoH1,
                                                      ProductSeoDescription, ProductSeoKeywords, ProductSeoUrl})
        w->setEnabled(!m_readOnly);
}

bool TfFormProductEdit::Save()
{
    if (m_readOnly || !m_record || !IsModified())
        return true;
    if (RefuseEmptyField(ProductName, QStringLiteral("Наименование"))
        || RefuseEmptyField(ProductNumber, QStringLiteral("Код")))
        return false;
    if (m_attrFrame->Modified())
        m_attrFrame->Save();
    if (m_descrFrame && m_descrFrame->IsModified() && !m_record->Number.isEmpty())
        m_descrFrame->SaveDescription();
    m_record->Save(Connection());
    // The catalog refreshes the product's row; the event object goes with the broadcast.
    auto* event = new TBroadcastEventObject();
    event->ID = m_productId;
    event->Text1 = m_record->Name;
    event->Text2 = m_record->Number;
    BroadcastToLinkedChildren(this, QStringLiteral("ProductChange"), event);
    UpdateActions();
    return true;
}

bool TfFormProductEdit::CloseQuery()
{
    SavePosition();
    if (m_readOnly || !IsModified())
        return true;
    switch (HtmlMsgQuestionCancel(smsgquestionsavechange)) {
    case 6:
        return Save();
    case 7:
        return true;
    default:
        return false;
    }
}

void TfFormProductEdit::ProductCategoryButtonClick()
{
    if (m_readOnly || !m_record || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    TfFormCategorySelect* chooser = OpenCategorySelect(Connection(), -1, m_record->CategoryID);
    QPointer<TfFormProductEdit> self(this);
    chooser->SetOnSelect([self](QObject*, int id, const QString&, const QString&, const QString&, const QString&) {
        if (!self || !self->m_record)
            return;
        self->m_record->SetCategoryID(id);
        QString path;
        GetCategoryPath(path, self->Connection(), id, false);
        self->ProductCategory->SetText(path);
        self->UpdateActions();
    });
}

void TfFormProductEdit::ProductNumberButtonClick()
{
    if (m_readOnly || !m_record || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    if (!Save())
        return;
    const QString oldNumber = m_record->Number;
    QString code = oldNumber;
    const bool confirmed = AskNewCode ? AskNewCode(code)
                                      : ShowInputDialog(smsgidrenamenumbertitle, smsgidrenamenumbervaluecaption, code, false);
    if (!confirmed || code.isEmpty() || code == oldNumber)
        return;
    if (ProductNumberExists(Connection(), code)) {
        HtmlMsgError(QString(smsgerrorrenamenumber).replace(QStringLiteral("%s"), code));
        return;
    }
    QStringList images;
    for (int i = 0; i < m_slider->Count(); ++i)
        images << m_slider->Items(i)->FileName;
    QString list, error;
    // The description frame lets go of its file before it moves.
    delete m_descrFrame;
    m_descrFrame = nullptr;
    const bool moved = RenameProductFiles(ProductFolders(Connection()), oldNumber, code, images, list, error);
    CreateDescriptionFrame();
    if (!moved) {
        if (!oldNumber.isEmpty())
            m_descrFrame->LoadDescription(DescriptionFile());
        HtmlMsgError(error);
        return;
    }
    SetControlsReady(false);
    ProductNumber->SetText(code);
    SetControlsReady(true);
    m_record->SetNumber(code);
    m_record->SetPicture(list);
    m_descrFrame->LoadDescription(DescriptionFile());
    m_record->Changed = true;
    Save();
    ReloadImages();
}

void TfFormProductEdit::aImageSelectExecute()
{
    UpdateActions();
    if (!aImageSelect->isEnabled() || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    const QString chosen = ChooseImage ? ChooseImage()
                                       : QFileDialog::getOpenFileName(this, QStringLiteral("Выберите файл с изображением в формате JPEG"),
                                                                      QString(), QStringLiteral("JPEG (*.jpg *.jpeg)"));
    if (chosen.isEmpty())
        return;
    bool leftOver = false;
    const QString target = NewProductImageFile(ProductFolders(Connection()), m_record->Number, PictureList(), leftOver);
    if (target.isEmpty())
        return;
    if (leftOver && HtmlMsgQuestion(QString::fromUtf16(smsgimagereplace).replace(QStringLiteral("%s"), target)) != 6)
        return;
    QString error;
    if (!CopyImageFile(chosen, target, error)) {
        HtmlMsgError(error);
        return;
    }
    QString list = PictureList();
    if (AddFileToPictureList(target, list))
        m_record->SetPicture(list);
    ReloadImages();
}

void TfFormProductEdit::aImageDeleteExecute()
{
    UpdateActions();
    if (!aImageDelete->isEnabled() || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    const int index = m_slider->ImageIndex();
    if (index < 0 || index >= m_slider->Count())
        return;
    const QString file = m_slider->Items(index)->FileName;
    if (HtmlMsgQuestion(QString::fromUtf16(smsgimagedelete)) != 6)
        return;
    if (!QFileInfo::exists(file))
        return;
    QString list = PictureList();
    if (RemoveFileFromPictureList(file, list))
        m_record->SetPicture(list);
    ReloadImages();
}

TfFormProductEdit* OpenProductEditor(TNativeConnection* connection, TVTGrid* callerGrid, int productId,
                                     int attrGroupId)
{
    if (auto* open = FindChildForm<TfFormProductEdit>(productId, true, false))
        return open;
    TChildDoc* launcher = ChildDocOf(callerGrid);
    if (!launcher && MultiDocContainer)
        launcher = qobject_cast<TChildDoc*>(MultiDocContainer->activeSubWindow());
    TChildDoc* doc = NewChildDoc(productId, launcher);
    auto* form = new TfFormProductEdit(doc, connection);
    if (!form->LoadProduct(productId, callerGrid, attrGroupId)) {
        // No empty record is ever written over a real one: the editor does not open.
        delete doc;
        HtmlMsgError(smsgproductnotloaded);
        return nullptr;
    }
    // The editor the user asked for is the tab shown.
    form->ShowInTab();
    return form;
}

bool IsProductEditorOpen(int productId)
{
    return FindChildForm<TfFormProductEdit>(productId, true, false) != nullptr;
}

} // namespace kv
