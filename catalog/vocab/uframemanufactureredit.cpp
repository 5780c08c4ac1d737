#include "catalog/vocab/uframemanufactureredit.h"

#include "app/config/applicationuser.h"
#include "app/config/appfolders.h"
#include "app/uresourcestring.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "catalog/data/umanufacturerdata.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>
#include <QTabWidget>

#include <stdexcept>

namespace kv {

namespace {

const QString kRight = QStringLiteral("catalog_manufacturer");

void CopyBytes(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не удалось прочитать файл %1").arg(from).toStdString());
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit())
        throw std::runtime_error(QStringLiteral("Не удалось записать файл %1").arg(to).toStdString());
}

} // namespace

TfFrameManufacturerEdit::TfFrameManufacturerEdit(QWidget* owner, TNativeConnection* connection)
    : TfFrameBase(owner), m_connection(connection), m_record(std::make_unique<TManufacturerDataClass>())
{
    setObjectName(QStringLiteral("fFrameManufacturerEdit"));
    resize(420, 500);
    m_readOnly = !AppUser().HasRight(kRight, rmModify, false);

    aImageSelect = new QAction(QStringLiteral("Выбрать изображение"), this);
    aImageSelect->setObjectName(QStringLiteral("aImageSelect"));
    connect(aImageSelect, &QAction::triggered, this, &TfFrameManufacturerEdit::ImageSelect);
    aImageDelete = new QAction(QStringLiteral("Удалить изображение"), this);
    aImageDelete->setObjectName(QStringLiteral("aImageDelete"));
    connect(aImageDelete, &QAction::triggered, this, &TfFrameManufacturerEdit::ImageDelete);
    m_pmImage = new QMenu(this);
    m_pmImage->setObjectName(QStringLiteral("pmImage"));
    m_pmImage->addAction(aImageSelect);
    m_pmImage->addAction(aImageDelete);

    // The picture: a stand-in view until the catalog's image strip is at hand.
    m_imagePanel = new TKVBorderPanel(this);
    m_imagePanel->setObjectName(QStringLiteral("PANEL_IMAGE"));
    m_imagePanel->SetCaption(QStringLiteral("  <b>Изображение</b><hr color=\"clsilver\">"));
    m_imagePanel->SetSizeDrag(true);
    m_imagePanel->resize(width(), 190);
    m_imagePanel->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_imagePanel, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_pmImage->popup(m_imagePanel->mapToGlobal(at)); });
    auto* buttons = new QWidget(m_imagePanel);
    buttons->resize(width(), 24);
    for (auto [action, name] : {std::pair{aImageSelect, "ButtonImageAdd"}, std::pair{aImageDelete, "ButtonImageDelete"}}) {
        auto* b = new TSpeedButtonEx(buttons);
        b->setObjectName(QString::fromLatin1(name));
        b->SetAction(action);
        b->SetFlat(true);
        b->SetShowCaption(true);
        b->SetAutoSize(true);
        AlignLayoutOf(buttons)->AddWidget(b, TAlign::alLeft, {0, 0, 4, 0});
    }
    m_imageView = new QLabel(m_imagePanel);
    m_imageView->setObjectName(QStringLiteral("ImageView"));
    m_imageView->setAlignment(Qt::AlignCenter);
    m_imagePanel->Layout()->AddWidget(buttons, TAlign::alBottom, {4, 0, 4, 4});
    m_imagePanel->Layout()->AddWidget(m_imageView, TAlign::alClient, {4, 26, 4, 2});
    m_imagePanel->OnAfterSizeDrag = [this](QObject*) {
        ConfigWriteInteger(QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/ImagePanel/Width"),
                           m_imagePanel->width());
        ConfigWriteInteger(QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/ImagePanel/Height"),
                           m_imagePanel->height());
    };

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("Tabs"));
    auto makePage = [this](const char* name, const QString& caption) {
        auto* page = new QWidget(m_tabs);
        page->setObjectName(QString::fromLatin1(name));
        m_tabs->addTab(page, caption);
        return page;
    };
    QWidget* main = makePage("PANEL_MAIN", QString::fromUtf16(stabnamemain));
    QWidget* description = makePage("PANEL_DESCRIPTION", QString::fromUtf16(stabnamedescr));
    QWidget* seo = makePage("PANEL_SEO", QString::fromUtf16(stabnameseo));
    auto* mainGrid = new QGridLayout(main);
    mainGrid->setRowStretch(3, 1);
    auto* seoGrid = new QGridLayout(seo);
    seoGrid->setRowStretch(5, 1);
    m_name = AddField(main, "ManufacturerName", QStringLiteral("Наименование:"), 0,
                      [this](const QString& v) { m_record->SetName(v); });
    m_number = AddField(main, "ManufacturerNumber", QStringLiteral("Код:"), 1, [this](const QString& v) { m_record->SetNumber(v); });
    m_sortOrder = AddField(main, "ManufacturerSortOrder", QStringLiteral("Приоритет:"), 2,
                           [this](const QString& v) { m_record->SetSortOrder(v.trimmed().toInt()); });
    m_seoTitle = AddField(seo, "ManufacturerSeoTitle", QStringLiteral("Заголовок:"), 0,
                          [this](const QString& v) { m_record->SetSeoTitle(v); });
    m_seoH1 = AddField(seo, "ManufacturerSeoH1", QStringLiteral("H1 заголовок:"), 1, [this](const QString& v) { m_record->SetSeoH1(v); });
    m_seoDescription = AddField(seo, "ManufacturerSeoDescription", QStringLiteral("Мета описание:"), 2,
                                [this](const QString& v) { m_record->SetSeoDescription(v); });
    m_seoKeywords = AddField(seo, "ManufacturerSeoKeywords", QStringLiteral("Ключевые слова:"), 3,
                             [this](const QString& v) { m_record->SetSeoKeywords(v); });
    m_seoUrl = AddField(seo, "ManufacturerSeoUrl", QStringLiteral("SEO URL:"), 4, [this](const QString& v) { m_record->SetSeoUrl(v); });
    m_htmlEdit = CreateHtmlEditFrame(description, connection, m_readOnly);

    AlignLayoutOf(this)->AddWidget(m_imagePanel, TAlign::alTop, {4, 4, 4, 4});
    AlignLayoutOf(this)->AddWidget(m_tabs, TAlign::alClient, {4, 0, 4, 4});
    UpdateActions();
}

TfFrameManufacturerEdit::~TfFrameManufacturerEdit() = default;

TEditButtonEx* TfFrameManufacturerEdit::AddField(QWidget* page, const char* name, const QString& label, int row,
                                                 std::function<void(const QString&)> setter)
{
    auto* grid = static_cast<QGridLayout*>(page->layout());
    auto* caption = new QLabel(label, page);
    auto* field = new TEditButtonEx(page);
    field->setObjectName(QString::fromLatin1(name));
    field->SetButtonWidth(0);
    field->setMinimumHeight(22);
    field->Edit()->setReadOnly(m_readOnly);
    caption->setBuddy(field->Edit());
    grid->addWidget(caption, row, 0);
    grid->addWidget(field, row, 1);
    // Filling the fields on load leaves the record unchanged.
    field->OnChange = [this, field, setter = std::move(setter)](QObject*) {
        if (Initialized())
            setter(field->Text());
    };
    return field;
}

QString TfFrameManufacturerEdit::ImageFolder() const
{
    return AppFolders ? AppFolders->ManufacturerImagesPath : QString();
}

void TfFrameManufacturerEdit::UpdateActions()
{
    aImageSelect->setEnabled(!m_readOnly && m_key != 0);
    aImageDelete->setEnabled(!m_readOnly && m_key != 0 && !m_record->Image.isEmpty());
}

void TfFrameManufacturerEdit::LoadManufacturer(int key)
{
    if (IsModified())
        SaveManufacturer();
    if (key == m_key)
        return;
    SetInitialized(false);
    m_key = key;
    // A fresh record: loading a key without a row leaves the fields as they were.
    m_record = std::make_unique<TManufacturerDataClass>();
    TManufacturerDataClass& r = *m_record;
    if (key != 0)
        r.Load(m_connection, key);
    m_name->SetText(r.Name);
    m_number->SetText(r.Number);
    m_sortOrder->SetText(QString::number(r.SortOrder));
    m_seoTitle->SetText(r.SeoTitle);
    m_seoH1->SetText(r.SeoH1);
    m_seoDescription->SetText(r.SeoDescription);
    m_seoKeywords->SetText(r.SeoKeywords);
    m_seoUrl->SetText(r.SeoUrl);
    ShowImage();
    if (key != 0 && AppFolders)
        m_htmlEdit->LoadDescription(AppFolders->ManufacturerDescriptionsPath + QString::number(key) +
                                    QStringLiteral(".zip"));
    SetInitialized(true);
    UpdateActions();
}

void TfFrameManufacturerEdit::SaveManufacturer()
{
    if (!IsModified())
        return;
    if (m_htmlEdit->IsModified())
        m_htmlEdit->SaveDescription();
    if (m_record->Changed)
        m_record->Save(m_connection);
}

bool TfFrameManufacturerEdit::IsModified() const
{
    return m_record->Changed || m_htmlEdit->IsModified();
}

void TfFrameManufacturerEdit::DoConfigPrefixChanged()
{
    const QString key = QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/ImagePanel/");
    m_imagePanel->resize(ConfigReadInteger(key + QStringLiteral("Width"), m_imagePanel->width()),
                         ConfigReadInteger(key + QStringLiteral("Height"), m_imagePanel->height()));
    AlignLayoutOf(this)->invalidate();
}

void TfFrameManufacturerEdit::ShowImage()
{
    m_imageView->clear();
    // A stored name reaches no other folder.
    const QString name = BareEntryName(m_record->Image);
    const QString path = ImageFolder() + name;
    if (!name.isEmpty() && QFileInfo(path).isFile()) {
        const QPixmap pixmap(path);
        if (!pixmap.isNull())
            m_imageView->setPixmap(pixmap.scaled(m_imageView->size().boundedTo(pixmap.size()).expandedTo(QSize(1, 1)),
                                                 Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // The panel's caption shows through while there is no picture.
    m_imageView->setAutoFillBackground(!m_imageView->pixmap().isNull());
    m_imageView->setProperty("imageFile", m_imageView->pixmap().isNull() ? QString() : path);
    UpdateActions();
}

void TfFrameManufacturerEdit::ImageSelect()
{
    if (!aImageSelect->isEnabled())
        return;
    const QString chosen = ChooseImage ? ChooseImage()
                                       : QFileDialog::getOpenFileName(this, QStringLiteral("Выберите файл с изображением в формате JPEG"),
                                                                      QString(), QStringLiteral("JPEG (*.jpg *.jpeg)"));
    if (chosen.isEmpty())
        return;
    const QString target = ImageFolder() + QString::number(m_key) + QStringLiteral(".jpg");
    if (QFileInfo::exists(target) && !m_record->Image.isEmpty() &&
        HtmlMsgQuestion(QString::fromUtf16(smsgimagereplace).replace(QStringLiteral("%s"), target)) != 6)
        return;
    CopyBytes(chosen, target);
    m_record->SetImage(m_connection, QFileInfo(target).fileName());
    ShowImage();
}

void TfFrameManufacturerEdit::ImageDelete()
{
    if (!aImageDelete->isEnabled())
        return;
    if (HtmlMsgQuestion(QString::fromUtf16(smsgimagedelete)) != 6)
        return;
    m_record->SetImage(m_connection, QString());
    ShowImage();
}

TfFrameManufacturerEdit* CreateManufacturerEditFrame(QWidget* owner, TNativeConnection* connection)
{
    auto* frame = new TfFrameManufacturerEdit(owner, connection);
    frame->setParent(owner);
    return frame;
}

} // namespace kv
