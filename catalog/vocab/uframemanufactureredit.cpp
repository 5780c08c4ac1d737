/*
 * Builds the card of one manufacturer and moves its data between the database record, the input
 * fields, the HTML description and the picture file. The constructor creates the controls once;
 * LoadManufacturer then swaps the record behind them while the initialized flag is down, so that
 * filling the fields does not count as typing. Typed text goes through a setter per field into the
 * record, and SaveManufacturer writes the record and the description, each by its own change
 * state. The picture takes a shorter way: choosing or deleting one hands its name to the record
 * together with the connection, without waiting for SaveManufacturer.
 */
#include "catalog/vocab/uframemanufactureredit.h"

#include "app/config/applicationuser.h"
#include "app/config/appfolders.h"
#include "app/uresourcestring.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/descr/htmlfilecontainer.h"
#include "catalog/data/umanufacturerdata.h"
#include "catalog/editor/editorparts.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSaveFile>

#include <stdexcept>

namespace kv {

namespace {


// Throws std::runtime_error with the path in its text when either side fails. The source is opened
// first, so an unreadable one ends the copy before the target is touched.
void CopyBytes(const QString& from, const QString& to)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("Не удалось прочитать файл %1").arg(from).toStdString());
    QSaveFile target(to);
    // The conditions run in this order: open, write, commit. Only a negative count is a write
    // error, so an empty source (0 bytes written) still passes. Until commit() the data sits in a
    // temporary file, which QSaveFile drops when it is destroyed uncommitted.
    if (!target.open(QIODevice::WriteOnly) || target.write(source.readAll()) < 0 || !target.commit())
        throw std::runtime_error(QStringLiteral("Не удалось записать файл %1").arg(to).toStdString());
}

} // namespace

TfFrameManufacturerEdit::TfFrameManufacturerEdit(QWidget* owner, TNativeConnection* connection)
    : TfFrameBase(owner), m_connection(connection), m_record(std::make_unique<TManufacturerDataClass>())
{
    setObjectName(QStringLiteral("fFrameManufacturerEdit"));
    resize(420, 500);
    // The right is read once, here. The fields, the description editor and the picture commands
    // all take this flag, so it must be set before any of them is created.
    m_readOnly = !AppUser().HasRight(kRightManufacturers, rmModify, false);

    aImageSelect = new QAction(ImageListIcon(GridImages().Icons16, 6), QStringLiteral("Выбрать изображение"), this);
    aImageSelect->setObjectName(QStringLiteral("aImageSelect"));
    connect(aImageSelect, &QAction::triggered, this, &TfFrameManufacturerEdit::ImageSelect);
    aImageDelete = new QAction(ImageListIcon(GridImages().Icons16, 8), QStringLiteral("Удалить изображение"), this);
    aImageDelete->setObjectName(QStringLiteral("aImageDelete"));
    connect(aImageDelete, &QAction::triggered, this, &TfFrameManufacturerEdit::ImageDelete);
    m_pmImage = new QMenu(this);
    m_pmImage->setObjectName(QStringLiteral("pmImage"));
    // The menu and the buttons below share the same two actions, so UpdateActions switches both
    // places at once.
    m_pmImage->addAction(aImageSelect);
    m_pmImage->addAction(aImageDelete);

    // The picture: a header of its own (a panel caption is drawn at mid-height, under the
    // strip), the image strip, and the two commands below it.
    m_imagePanel = new TKVBorderPanel(this);
    m_imagePanel->setObjectName(QStringLiteral("PANEL_IMAGE"));
    m_imagePanel->SetSizeDrag(true);
    m_imagePanel->resize(width(), 190);
    auto* header = new TsHtmlLabel(m_imagePanel);
    header->setObjectName(QStringLiteral("LABEL_IMAGE"));
    header->SetCaption(QStringLiteral("  <b>Изображение</b><hr color=\"clsilver\">"));
    header->setFixedHeight(24);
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
    m_slider = new TsImageSlider(m_imagePanel);
    m_slider->setObjectName(QStringLiteral("ImageSlider"));
    m_slider->SetDrawEmptiTile(true);
    m_slider->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives the point in the slider's own coordinates, while popup() expects screen
    // coordinates.
    connect(m_slider, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_pmImage->popup(m_slider->mapToGlobal(at)); });
    m_imagePanel->Layout()->AddWidget(header, TAlign::alTop, {4, 4, 4, 0});
    m_imagePanel->Layout()->AddWidget(buttons, TAlign::alBottom, {4, 0, 4, 4});
    m_imagePanel->Layout()->AddWidget(m_slider, TAlign::alClient, {4, 2, 4, 2});
    // The prefix is read when the drag ends, not when the handler is made, because the owner sets
    // it after construction. DoConfigPrefixChanged reads the same two keys back.
    m_imagePanel->OnAfterSizeDrag = [this](QObject*) {
        ConfigWriteInteger(QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/ImagePanel/Width"),
                           m_imagePanel->width());
        ConfigWriteInteger(QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/ImagePanel/Height"),
                           m_imagePanel->height());
    };

    m_tabs = new TTabbedPanel(this);
    m_tabs->setObjectName(QStringLiteral("TabbedPanel"));
    auto makePage = [this](const char* name, const QString& caption) {
        auto* page = new QWidget(this);
        page->setObjectName(QString::fromLatin1(name));
        m_tabs->AddTab(caption, page);
        return page;
    };
    QWidget* main = makePage("PANEL_MAIN", QString::fromUtf16(stabnamemain));
    QWidget* description = makePage("PANEL_DESCRIPTION", QString::fromUtf16(stabnamedescr));
    QWidget* seo = makePage("PANEL_SEO", QString::fromUtf16(stabnameseo));
    auto* mainGrid = new QGridLayout(main);
    // The fields use rows 0 to 2. The empty row 3 takes the spare height and keeps them together
    // at the top; row 5 does the same below the five SEO fields. A field added to a page must move
    // its stretch row down.
    mainGrid->setRowStretch(3, 1);
    auto* seoGrid = new QGridLayout(seo);
    seoGrid->setRowStretch(5, 1);
    // The setters reach the record through m_record at the time of the call. LoadManufacturer
    // replaces that object, so a setter holding a reference to the record itself would be left
    // with a destroyed one.
    m_name = AddField(main, "ManufacturerName", QStringLiteral("Наименование:"), 0,
                      [this](const QString& v) { m_record->SetName(v); });
    m_number = AddField(main, "ManufacturerNumber", QStringLiteral("Код:"), 1, [this](const QString& v) { m_record->SetNumber(v); });
    // toInt() gives 0 for text that is not a whole number: " 12 " is stored as 12, while "abc" and
    // an empty field are stored as 0.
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
    connect(m_htmlEdit, &TfFrameHtmlEdit::DataChanged, this, [this] { UpdateActions(); });

    // The H1 field is paired with the column FSEOH2, the name the table uses. The sort order has
    // no entry, being a number and not a text.
    LimitToColumns(connection, QStringLiteral("TMANUFACTURER"),
                   {{m_name, "FNAME"}, {m_number, "FNUMBER"}, {m_seoTitle, "FSEOTITLE"}, {m_seoH1, "FSEOH2"},
                    {m_seoDescription, "FSEODESCRIPTION"}, {m_seoKeywords, "FSEOKEYWORDS"}, {m_seoUrl, "FSEOURL"}});

    AlignLayoutOf(this)->AddWidget(m_imagePanel, TAlign::alTop, {4, 4, 4, 4});
    AlignLayoutOf(this)->AddWidget(m_tabs, TAlign::alClient, {4, 0, 4, 4});
    SetupTabPages(m_tabs);
    ShowTabPage(m_tabs, main);
    // No manufacturer is loaded yet (the key is 0), so both picture commands start disabled.
    UpdateActions();
}

TfFrameManufacturerEdit::~TfFrameManufacturerEdit() = default;

// Puts a label in column 0 and an input in column 1 of the given row. The page must already have a
// QGridLayout, since the cast is unchecked. The setter is called with the field's whole text at
// each change once the frame is initialized.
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

// Callers append the file name directly, so the configured path has to end with a separator.
// Without AppFolders the result is empty.
QString TfFrameManufacturerEdit::ImageFolder() const
{
    return AppFolders ? AppFolders->ManufacturerImagesPath : QString();
}

// Has to run after each change of the key or of the stored picture name, as both states derive
// from them. Deleting looks at the stored name alone, so it stays possible when the picture file
// itself is gone.
void TfFrameManufacturerEdit::UpdateActions()
{
    aImageSelect->setEnabled(!m_readOnly && m_key != 0);
    aImageDelete->setEnabled(!m_readOnly && m_key != 0 && !m_record->Image.isEmpty());
}

void TfFrameManufacturerEdit::LoadManufacturer(int key)
{
    // The save comes before the key comparison and before m_key changes, because it belongs to the
    // manufacturer still shown: going from 5 to 8 writes the edits of 5 first. If the save throws,
    // key, record and fields stay as they were. Loading 5 again still saves but refills nothing.
    if (IsModified())
        SaveManufacturer();
    if (key == m_key)
        return;
    // From here to SetInitialized(true) the OnChange handlers ignore the SetText calls. Otherwise
    // showing a record would write its own values back through the setters, with the sort order
    // passing through text.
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
    // The description lives outside the table, in one archive per manufacturer named by its key:
    // key 12 gives "12.zip".
    if (key != 0 && AppFolders)
        m_htmlEdit->LoadDescription(AppFolders->ManufacturerDescriptionsPath + QString::number(key) +
                                    QStringLiteral(".zip"));
    SetInitialized(true);
    UpdateActions();
}

// The description goes first and the record second, each only if it has changes. If saving the
// description throws, the record is not written and keeps its Changed flag, so IsModified still
// reports it and a later call tries again.
void TfFrameManufacturerEdit::SaveManufacturer()
{
    if (!IsModified())
        return;
    if (m_htmlEdit->IsModified())
        m_htmlEdit->SaveDescription();
    if (m_record->Changed)
        m_record->Save(m_connection);
}

// The description editor tracks its own changes, so the record's flag alone would miss an edit
// made only there.
bool TfFrameManufacturerEdit::IsModified() const
{
    return m_record->Changed || m_htmlEdit->IsModified();
}

// The present size serves as the default, so a prefix with nothing stored leaves the panel as it
// is. The layout is then invalidated to make it place the tabs by the new panel size.
void TfFrameManufacturerEdit::DoConfigPrefixChanged()
{
    const QString key = QStringLiteral("windows/") + ConfigPrefix() + QStringLiteral("/ImagePanel/");
    m_imagePanel->resize(ConfigReadInteger(key + QStringLiteral("Width"), m_imagePanel->width()),
                         ConfigReadInteger(key + QStringLiteral("Height"), m_imagePanel->height()));
    AlignLayoutOf(this)->invalidate();
}

void TfFrameManufacturerEdit::ShowImage()
{
    m_slider->BeginUpdate();
    m_slider->Clear();
    // A stored name reaches no other folder.
    const QString name = BareEntryName(m_record->Image);
    const QString path = ImageFolder() + name;
    // An empty name would make the path the folder itself. A name whose file is missing is passed
    // over too, which leaves the strip without a picture but the name in the record.
    if (!name.isEmpty() && QFileInfo(path).isFile())
        m_slider->AddImage(path);
    m_slider->EndUpdate();
    // Whether deleting is offered depends on the stored name, which the callers may just have
    // changed.
    UpdateActions();
}

// Stores the chosen picture as the manufacturer's own: question, name in the record, file copy,
// display. The enabled state is tested again because the method is public and can be called
// without the action.
void TfFrameManufacturerEdit::ImageSelect()
{
    if (!aImageSelect->isEnabled())
        return;
    const QString chosen = ChooseImage ? ChooseImage()
                                       : QFileDialog::getOpenFileName(this, QStringLiteral("Выберите файл с изображением в формате JPEG"),
                                                                      QString(), QStringLiteral("JPEG (*.jpg *.jpeg)"));
    if (chosen.isEmpty())
        return;
    // The file is named by the key, whatever the chosen file was called: for key 12 both
    // "logo.jpeg" and "a.jpg" become "12.jpg".
    const QString target = ImageFolder() + QString::number(m_key) + QStringLiteral(".jpg");
    // The question comes only when the file exists and the record names a picture. A file left in
    // the folder while the record names none is replaced without asking.
    if (QFileInfo::exists(target) && !m_record->Image.isEmpty() &&
        HtmlMsgQuestion(QString::fromUtf16(smsgimagereplace).replace(QStringLiteral("%s"), target))
            != TfDialogHtml::ResultYes)
        return;
    // The manufacturer names the picture first: one another program deleted or gave another
    // picture meanwhile keeps its file as it was. The copy replaces the file whole or not at all.
    if (!SaveGuarded([&] { m_record->SetImage(m_connection, QFileInfo(target).fileName()); }))
        return;
    CopyBytes(chosen, target);
    // Comes after the copy, since ShowImage adds the picture only if its file is already there.
    ShowImage();
}

// Clears the picture name in the record after a confirmation; the method itself removes no file.
// When the guarded write fails, the strip keeps showing the picture.
void TfFrameManufacturerEdit::ImageDelete()
{
    if (!aImageDelete->isEnabled())
        return;
    if (HtmlMsgQuestion(QString::fromUtf16(smsgimagedelete)) != TfDialogHtml::ResultYes)
        return;
    if (!SaveGuarded([&] { m_record->SetImage(m_connection, QString()); }))
        return;
    ShowImage();
}

TfFrameManufacturerEdit* CreateManufacturerEditFrame(QWidget* owner, TNativeConnection* connection)
{
    auto* frame = new TfFrameManufacturerEdit(owner, connection);
    frame->setParent(owner);
    return frame;
}

} // namespace kv
