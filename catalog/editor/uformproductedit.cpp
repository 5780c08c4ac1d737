#include "catalog/editor/uformproductedit.h"
#include "catalog/window/uframeproducts.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
#include "app/data/recordchanges.h"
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
#include "controls/alignlayout.h"
#include "controls/shownrecordbar.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QMdiArea>

namespace kv {

namespace {

const QString smsgerrorrenamenumber = QStringLiteral("Позиция с кодом \"%s\" уже существет!");
const QString smsgproductnotloaded = QStringLiteral("Товар не найден в базе данных.");

const TAppConst& Consts(TNativeConnection* connection)
{
    if (connection)
        if (auto* store = connection->FindObject<TAppConst>(QStringLiteral("const")))
            return *store;
    return AppConst();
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

TfFormProductEdit::TfFormProductEdit(TChildDoc* doc, TNativeConnection* connection)
    // Esc stays with the editors of the attribute cells.
    : TfCatalogEditor(doc, connection,
                      {"ProductEdit", kRightProducts, false, "Добавить изображение", "ButtonImageAdd", 290,
                       "LABEL_CREATE", false})
{
    setObjectName(QStringLiteral("fFormProductEdit"));
    setWindowTitle(QStringLiteral("Редактирование товара"));
    // Modes are read once, here.
    const TAppConst& consts = Consts(connection);
    m_maxImages = consts.ProductMaxImages;
    LABEL_CREATE = m_dates;
    ProductCategory = AddButtonField(PANEL_TOP, "ProductCategory", "Caption_ProductCategory", QStringLiteral("Раздел:"),
                                     [this] { ProductCategoryButtonClick(); });
    ProductName = AddField(PANEL_TOP, "ProductName", "Caption_CategoryName", QStringLiteral("Наименование:"), 100,
                           [this](const QString& v) { m_record->SetName(v); });
    ProductNumber = AddButtonField(PANEL_TOP, "ProductNumber", "Caption_CategoryNumber", QStringLiteral("Код:"),
                                   [this] { ProductNumberButtonClick(); });
    m_shownBar = new TShownRecordBar(PCONTAINER);

    // Page "Основные": flags under the pictures on the left, attributes on the right.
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
    m_attrFrame->SetReadOnly(ReadOnly());
    m_attrFrame->SetOnModified([this](QObject*) { UpdateActions(); });

    // The pages of the modes switched on, each built by its own module.
    std::vector<std::pair<QString, QWidget*>> pages;
    auto addModePage = [this, connection, &pages](QWidget*& panel, const char* name, const QString& caption,
                                                  const TProductEditPageFactory& factory) {
        panel = AddPanel(name);
        pages.emplace_back(caption, panel);
        if (factory) {
            TProductEditPage page = factory(panel, connection, ReadOnly());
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
    std::tie(ProductSeoTitle, ProductSeoH1, ProductSeoDescription, ProductSeoKeywords, ProductSeoUrl) =
        AddSeoPage("Product", "Product_CategorySeoTitle",
                   [this](int field, const QString& text) { SetSeoText(*m_record, field, text); });
    LimitToColumns(connection, QStringLiteral("TPRODUCTS"),
                   {{ProductName, "FNAME"}, {ProductNumber, "FNUMBER"}, {ProductSeoTitle, "FSEOTITLE"},
                    {ProductSeoH1, "FSEOH2"}, {ProductSeoDescription, "FSEODESCRIPTION"},
                    {ProductSeoKeywords, "FSEOKEYWORDS"}, {ProductSeoUrl, "FSEOURL"}});
    FinishCard(pages);
}

TfFormProductEdit::~TfFormProductEdit() = default;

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
    // Only the group attributes the product lacks are added; its values stay. A refusal (the
    // product deleted, its row held by another program too long) is said; the editor then shows
    // the product as stored, or does not open when it is gone.
    bool added = false;
    if (attrGroupId != 0 && (!SaveGuarded([&] { added = record->AddGroupAttributes(Connection(), attrGroupId); }) || added)) {
        record->Load(Connection(), productId);
        if (!record->Loaded())
            return false;
    }
    m_record = std::move(record);
    if (!m_shown)
        m_shown = ListenAsCard(this, QStringLiteral("TPRODUCTS"), productId,
                               [this](const std::vector<TRecordNews>& news) { RereadStored(news); });
    ShowRecordFields();
    for (int field = 0; field < pfCount; ++field)
        if (QWidget* w = MergedField(field))
            MarkKeptBesideStored(w, false);
    m_shownBar->SayBeside({});
    m_besideFields.clear();
    RestorePicture();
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

void TfFormProductEdit::ShowRecordFields()
{
    QString path;
    GetCategoryPath(path, Connection(), m_record->CategoryID, false);
    ProductCategory->SetText(path);
    ProductName->SetText(m_record->Name);
    ProductNumber->SetText(m_record->Number);
    ProductNew->setChecked(m_record->IsNew);
    ProductTop->setChecked(m_record->IsTop);
    ShowSeoTexts(m_seo, *m_record);
    ShowDates(m_record->CreateDate, m_record->UpdateDate);
}

QWidget* TfFormProductEdit::MergedField(int field) const
{
    switch (field) {
    case pfNumber: return ProductNumber;
    case pfName: return ProductName;
    case pfCategory: return ProductCategory;
    case pfNew: return ProductNew;
    case pfTop: return ProductTop;
    case pfSeoUrl: return ProductSeoUrl;
    case pfSeoTitle: return ProductSeoTitle;
    case pfSeoH1: return ProductSeoH1;
    case pfSeoKeywords: return ProductSeoKeywords;
    case pfSeoDescription: return ProductSeoDescription;
    default: return nullptr; // the pictures show in the slider
    }
}

void TfFormProductEdit::RereadStored(const std::vector<TRecordNews>& news)
{
    if (!m_record || m_shownBar->SaysDeleted())
        return;
    TStoredMerge merge;
    const QString pictures = PictureList();
    if (SaysDeleted(news, QStringLiteral("TPRODUCTS"), m_productId) || !m_record->TakeStored(Connection(), merge)) {
        m_shownBar->SayDeleted(QStringLiteral("Товар удалён"));
        // Said once, along the window's top: the characteristics' own line would repeat it.
        m_attrFrame->ShownRecordBar()->hide();
        UpdateActions();
        return;
    }
    SetControlsReady(false);
    ShowRecordFields();
    SetControlsReady(true);
    if (PictureList() != pictures)
        ReloadImages();
    const auto storedText = [this, &merge](int field) {
        const QVariant value = merge.read.value(field);
        switch (field) {
        case pfCategory: {
            QString path;
            GetCategoryPath(path, Connection(), value.toInt(), false);
            return path;
        }
        case pfNew:
        case pfTop: return value.toInt() == 1 ? QStringLiteral("да") : QStringLiteral("нет");
        default: return value.toString();
        }
    };
    // A field kept beside another program's value stays so through later announcements (the
    // refusal's own among them) until the user saves it or takes the stored value.
    for (size_t field = 0; field < merge.fates.size(); ++field) {
        TStoredFate& fate = merge.fates[field];
        if (fate == TStoredFate::Kept && m_besideFields.contains(int(field)))
            fate = TStoredFate::KeptBesideStored;
        if (fate == TStoredFate::KeptBesideStored)
            m_besideFields.insert(int(field));
        else
            m_besideFields.remove(int(field));
    }
    m_shownBar->SayBeside(MarkMerged(
        merge, [this](int field) { return MergedField(field); }, &TProductDataClass::MergeCaption, storedText));
    UpdateActions();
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
    m_touched = m_touched || IsModified();
    const bool editable = m_record && !ReadOnly();
    aOK->setEnabled(editable && IsModified());
    aImageSelect->setEnabled(editable && !m_record->Number.isEmpty() && m_slider->Count() < m_maxImages);
    aImageDelete->setEnabled(editable && m_slider->Count() > 0);
    ProductCategory->Button()->setEnabled(editable);
    ProductNumber->Button()->setEnabled(editable);
    for (QWidget* w : std::initializer_list<QWidget*>{ProductName, ProductNew, ProductTop, ProductSeoTitle, ProductSeoH1,
                                                      ProductSeoDescription, ProductSeoKeywords, ProductSeoUrl})
        w->setEnabled(!ReadOnly());
}

bool TfFormProductEdit::Save()
{
    if (ReadOnly() || !m_record || !IsModified())
        return true;
    // A product may be without a code (an imported one, one whose code was cleared): it is saved
    // as it is, and its code is given through the code button.
    if (RefuseEmpty({{ProductName, QStringLiteral("Наименование")}}))
        return false;
    // The attribute values and the record stand or fall together; the description file is
    // written only once they stand, so a failed save leaves nothing of itself behind.
    TAttrSavePlan attrs;
    if (!SaveGuardedShown([&] {
            TNativeTransaction scope(Connection());
            attrs = m_attrFrame->WriteChanges();
            m_record->WriteChanges(Connection());
            scope.Commit();
        }))
        return false;
    m_attrFrame->TakeSaved(attrs);
    m_record->AcceptChanges();
    if (m_descrFrame && m_descrFrame->IsModified() && !m_record->Number.isEmpty()) {
        m_descrFrame->SaveDescription();
        // The description is a file beside the record, written by no statement: its product is
        // announced, so that the catalog's description pane shows what is stored.
        AnnounceRecordChange(QStringLiteral("TPRODUCTS"), m_productId, TRecordChange::Changed);
    }
    // The save wrote only what the editor changed; its announcement brings what is stored now
    // into the fields, the characteristics and the pages (another program's new price, the time
    // the save stored in «Изменен»), as it does for every other window, and a product made new
    // into the catalog lists whose query returns it.
    UpdateActions();
    return true;
}

void TfFormProductEdit::FormClosing()
{
    if (!m_madeForEditor || m_touched || IsModified() || ReadOnly())
        return;
    // Nothing of the new product is the user's: no row of it stays, in the lists or stored.
    // A delete that fails leaves the product as it is today, and the window closes all the same.
    try {
        if (DeleteUntouchedNewProduct(Connection(), m_productId))
            AnnounceRecordChange(QStringLiteral("TPRODUCTS"), m_productId, TRecordChange::Deleted);
    } catch (const std::exception&) {
    }
}

void TfFormProductEdit::ProductCategoryButtonClick()
{
    if (ReadOnly() || !m_record || !MayModify())
        return;
    ChooseCategory(-1, m_record->CategoryID, false, ProductCategory, [this](int id) { m_record->SetCategoryID(id); });
}

void TfFormProductEdit::ProductNumberButtonClick()
{
    if (ReadOnly() || !m_record || !MayModify())
        return;
    if (!Save())
        return;
    const QString oldNumber = m_record->Number;
    QString code = oldNumber;
    const bool confirmed = AskCode(QStringLiteral("Смена кода товара"), code, ProductNumber->MaxLength());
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
    if (!aImageSelect->isEnabled() || !MayModify())
        return;
    const QString chosen = ChooseImageFile();
    if (chosen.isEmpty())
        return;
    bool leftOver = false;
    const QString target = NewProductImageFile(ProductFolders(Connection()), m_record->Number, PictureList(), leftOver);
    if (target.isEmpty())
        return;
    if (leftOver && HtmlMsgQuestion(QString::fromUtf16(smsgimagereplace).replace(QStringLiteral("%s"), target))
        != TfDialogHtml::ResultYes)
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
    if (!aImageDelete->isEnabled() || !MayModify())
        return;
    const int index = m_slider->ImageIndex();
    if (index < 0 || index >= m_slider->Count())
        return;
    const QString file = m_slider->Items(index)->FileName;
    if (HtmlMsgQuestion(QString::fromUtf16(smsgimagedelete)) != TfDialogHtml::ResultYes)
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
        // No empty record is ever written over a real one: the editor does not open, and the
        // list that showed the product (another program deleted it) lets its row go.
        // The window is no part of its document until it is docked: both go.
        delete form;
        delete doc;
        if (callerGrid)
            if (TVTGridDataClass* row = callerGrid->FindRowByID(productId))
                callerGrid->RemoveRow(row);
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
