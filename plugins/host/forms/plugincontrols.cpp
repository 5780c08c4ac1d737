#include "plugins/host/forms/plugincontrols.h"

#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/editor/uframeproductimage.h"
#include "controls/alignlayout.h"
#include "grid/gridroutines.h"
#include "plugins/host/forms/pluginform.h"
#include "plugins/host/forms/plugingrids.h"
#include "plugins/host/forms/loadimagesthread.h"
#include "plugins/host/forms/objectref.h"

#include <QApplication>
#include <QCompleter>
#include <QDialog>
#include <QPointer>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QToolButton>

#include <stdexcept>
#include <utility>
#include <vector>

namespace kv {

IUnknown* TPluginControl::Answer(const KvGUID& iid)
{
    if (iid == IUnknown::IID || iid == IPluginControl::IID)
        return static_cast<IPluginControl*>(this);
    return nullptr;
}

void TPluginControl::Report(const QString& eventName) const
{
    if (TObjectRef* ref = TObjectRef::FromInterface(m_sink))
        ref->Forward(eventName);
}

void TPluginControl::ReportError(const QString& text) const
{
    TObjectRef* ref = TObjectRef::FromInterface(m_sink);
    if (ref && ref->Window())
        RecordPluginError(ref->Window()->Plugin(), text);
}

TCatalogVariantHooks& CatalogVariantHooks()
{
    static TCatalogVariantHooks hooks;
    return hooks;
}

TkvpSelectCatalogVariant::TkvpSelectCatalogVariant(QWidget* parent) : TEditButtonPickList(parent)
{
    SetImages(GridImages().Toolbar16);
    // Extra buttons stand right to left in the order added: "Изменить" comes first, left of "Создать".
    m_create = AddExtraButton(9, QStringLiteral("Создать"));
    connect(m_create, &QToolButton::clicked, this, [this] { CreateVariant(); });
    m_edit = AddExtraButton(31, QStringLiteral("Изменить"));
    m_edit->setEnabled(false);
    connect(m_edit, &QToolButton::clicked, this, [this] { EditChosen(); });
    SetButtonWidth(18);
    resize(width(), 22);
    SearchingMode = 0;
    OnCreatePickListData = [this](QObject*, TPickList& list, bool& result) { Fill(list, result); };
    OnSelectItem = [this](QObject*) {
        QPointer<TkvpSelectCatalogVariant> alive(this);
        Report(QStringLiteral("SelectItem"));
        if (alive)
            m_edit->setEnabled(ItemValue() != QStringLiteral("-1"));
    };
}

void TkvpSelectCatalogVariant::Fill(TPickList& list, bool& result)
{
    if (list.Count() == 0) {
        list.Clear();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        try {
            list.AddItem(QStringLiteral("--- без ограничений  ---"), QStringLiteral("-1"));
            auto query = CreateNativeQuery(AppConnection);
            query->SetSQL(QStringLiteral("SELECT FID,FNAME FROM TCATALOGVARIANT"));
            query->Open();
            for (; !query->Eof(); query->Next())
                list.AddItem(query->GetFieldString(1), QString::number(query->GetFieldInteger(0)));
        } catch (const std::exception& e) {
            // the list is asked for from user actions too, where nothing may be thrown
            QApplication::restoreOverrideCursor();
            ReportError(QString::fromUtf8(e.what()));
            return;
        }
        QApplication::restoreOverrideCursor();
        result = true;
    }
    m_edit->setEnabled(list.Count() > 0);
}

void TkvpSelectCatalogVariant::EditChosen()
{
    const auto& edit = CatalogVariantHooks().EditCatalogVariant;
    if (!edit) {
        ReportError(QStringLiteral("Редактор вариантов каталога недоступен"));
        return;
    }
    const QString value = ItemValue();
    QString name;
    if (!edit(value.toInt(), name))
        return;
    const int i = PickList().IndexOfStoreValue(value, 0);
    if (i < 0)
        return;
    PickList().GetItem(i).SetDisplayText(name);
    PickList().GetItem(i).PickListText = name;
    SetItemValue(value);
}

void TkvpSelectCatalogVariant::CreateVariant()
{
    const auto& create = CatalogVariantHooks().CreateCatalogVariant;
    if (!create) {
        ReportError(QStringLiteral("Редактор вариантов каталога недоступен"));
        return;
    }
    int id = 0;
    QString name;
    if (!create(id, name))
        return;
    PickList().AddItem(name, QString::number(id));
    SetItemValue(QString::number(id));
    m_edit->setEnabled(true);
    EditChosen();
}

TkvpButton::TkvpButton(QWidget* parent) : QPushButton(parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        QPointer<TkvpButton> alive(this);
        Report(QStringLiteral("Click"));
        // a button with a modal result closes its modal window with it
        if (alive && m_modalResult != TModalResults::mrNone)
            if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && dialog->isModal())
                dialog->done(m_modalResult);
    });
}

TkvpEdit::TkvpEdit(QWidget* parent) : TEditButtonEx(parent)
{
    SetButtonWidth(0);
    OnChange = [this](QObject*) { Report(QStringLiteral("Change")); };
}

TkvpPickList::TkvpPickList(QWidget* parent) : TEditButtonPickList(parent)
{
    OnSelectItem = [this](QObject*) { Report(QStringLiteral("Select")); };
}

TkvpHtmlLabel::TkvpHtmlLabel(QWidget* parent) : TsHtmlLabel(parent)
{
    SetAutoSize(false);
    SetImages(GridImages().Icons16);
}

TkvpHeaderLabel::TkvpHeaderLabel(QWidget* parent) : TsHtmlLabel(parent)
{
    SetAutoSize(false);
    SetImages(GridImages().Toolbar16);
    resize(width(), 21);
}

void TkvpHeaderLabel::SetTitle(const QString& title)
{
    if (title == m_title)
        return;
    m_title = title;
    SetCaption(QStringLiteral("<img src=\"idx:17\"/><b>") + title + QStringLiteral("</b><hr color=\"clsilver\">"));
}

TkvpPanel::TkvpPanel(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    // other controls may be moved into a panel
    setProperty("kvholdsControls", true);
}

void TkvpPanel::SetCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

void TkvpPanel::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (m_caption.isEmpty())
        return;
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, m_caption);
}

int TkvpSplitter::WidthResizeControl() const
{
    QWidget* resized = ResizedControl();
    return resized ? resized->width() : 0;
}

void TkvpSplitter::SetWidthResizeControl(int width)
{
    if (QWidget* resized = ResizedControl())
        resized->resize(width, resized->height());
}

TkvpLoadingPanel::TkvpLoadingPanel(QWidget* parent) : TLoadingPanel(parent)
{
    SetImages(GridImages().LoadingImages);
    SetText(QStringLiteral("Выполняется операция"));
    m_animation.setInterval(100);
    m_lastRedraw.start();
    connect(&m_animation, &QTimer::timeout, this, [this] {
        if (isVisible() && m_lastRedraw.elapsed() > 100) {
            m_lastRedraw.restart();
            Redraw();
        }
    });
}

void TkvpLoadingPanel::SetProgressEnabled(bool on)
{
    m_progressEnabled = on;
    if (on)
        m_animation.start();
    else
        m_animation.stop();
}

TkvpImage::TkvpImage(QWidget* parent) : QLabel(parent)
{
    setAlignment(Qt::AlignCenter);
}

TkvpImage::~TkvpImage()
{
    // a download under way calls no one any more
    if (m_loading)
        m_loading->Detach();
}

void TkvpImage::Show(const QPixmap& picture)
{
    m_picture = picture;
    if (picture.isNull()) {
        clear();
        return;
    }
    if (m_proportional && !hasScaledContents())
        setPixmap(picture.scaled(size().boundedTo(picture.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    else
        setPixmap(picture);
}

void TkvpImage::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    if (!m_picture.isNull())
        Show(m_picture);
}

void TkvpImage::SetProportional(bool on)
{
    m_proportional = on;
    Show(m_picture);
}

void TkvpImage::SetPictureFile(const QString& path)
{
    m_pictureFile = path;
    Show(path.isEmpty() ? QPixmap() : QPixmap(path));
}

void TkvpImage::SetFileName(const QString& fileName)
{
    m_fileName = fileName;
    if (fileName.isEmpty()) {
        Show({});
        return;
    }
    if (QFileInfo::exists(fileName)) {
        Show(QPixmap(fileName));
        return;
    }
    if (m_link.isEmpty())
        return;
    if (m_loading)
        m_loading->Detach();
    m_loading = plugins::TLoadImagesThread::Start(fileName, m_link, [this](bool) { Loaded(); });
}

void TkvpImage::Loaded()
{
    m_loading.reset();
    Show(!m_fileName.isEmpty() && QFileInfo::exists(m_fileName) ? QPixmap(m_fileName) : QPixmap());
}

TkvpProductImages::TkvpProductImages(QWidget* parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    m_strip = CreateProductImageFrame(this, AppConnection);
    AlignChild(m_strip, TAlign::alClient);
}

void TkvpProductImages::SetProductID(int id)
{
    if (id == m_productId)
        return;
    m_productId = id;
    // a new product empties the strip until the plug-in shows pictures
    m_strip->ShowProduct(-1, QString(), QString());
}

TkvpCheckBox::TkvpCheckBox(QWidget* parent) : QCheckBox(parent)
{
    connect(this, &QCheckBox::clicked, this, [this] { Report(QStringLiteral("Click")); });
}

void TkvpCheckBox::SetCaption(const QString& caption)
{
    setText(caption);
    resize(sizeHint().width(), height());
}

TkvpCheckBox::TCheckBoxState TkvpCheckBox::State() const
{
    switch (checkState()) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    default:
        return cbUnchecked;
    }
}

void TkvpCheckBox::SetState(TCheckBoxState state)
{
    setCheckState(state == cbChecked ? Qt::Checked : state == cbGrayed ? Qt::PartiallyChecked : Qt::Unchecked);
}

TkvpSpeedButton::TkvpSpeedButton(QWidget* parent) : TSpeedButtonEx(parent)
{
    connect(this, &TSpeedButtonEx::clicked, this, [this] { Report(QStringLiteral("Click")); });
}

void TkvpSpeedButton::SetGlyphFile(const QString& path)
{
    // the picture is given as a file; one that does not load leaves no picture
    m_glyphFile = path;
    SetGlyph(path.isEmpty() ? QImage() : QImage(path));
}

TkvpComboBox::TkvpComboBox(QWidget* parent) : QComboBox(parent)
{
    setEditable(true);
    SetAutoComplete(true);
    connect(this, &QComboBox::activated, this, [this] { Report(QStringLiteral("Select")); });
}

QString TkvpComboBox::ItemText(int index)
{
    if (index < 0 || index >= count()) {
        SetControlError(QStringLiteral("List index out of bounds (%1)").arg(index));
        return {};
    }
    return itemText(index);
}

void TkvpComboBox::SetText(const QString& text)
{
    const int index = findText(text);
    if (index >= 0)
        setCurrentIndex(index);
    else if (isEditable())
        setEditText(text);
}

void TkvpComboBox::SetAutoComplete(bool on)
{
    m_autoComplete = on;
    if (!isEditable())
        return;
    if (!on) {
        setCompleter(nullptr);
        return;
    }
    // suggest and append while typing, searching the items in order
    auto* completer = new QCompleter(model(), this);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::InlineCompletion);
    setCompleter(completer);
}

void TkvpComboBox::showPopup()
{
    if (!m_readOnly)
        QComboBox::showPopup();
}

void TkvpComboBox::focusInEvent(QFocusEvent* event)
{
    QComboBox::focusInEvent(event);
}

TkvpDirectoryEdit::TkvpDirectoryEdit(QWidget* parent) : TKVDirectoryEdit(parent)
{
    OnChange = [this](QObject*) { Report(QStringLiteral("Change")); };
}

TkvpFileNameEdit::TkvpFileNameEdit(QWidget* parent) : TKVFileNameEdit(parent)
{
    OnChange = [this](QObject*) { Report(QStringLiteral("Change")); };
}

int TOpenFileDialog::ExecuteDialog()
{
    // "Name|*.ext" pairs as the dialog's name filters
    QStringList parts = m_filter.split(QLatin1Char('|'));
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2)
        filters << parts[i] + QStringLiteral(" (") + QString(parts[i + 1]).replace(';', ' ') + ')';
    QFileDialog dialog(nullptr, m_title, m_initialDir);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        if (m_filterIndex >= 1 && m_filterIndex <= filters.size())
            dialog.selectNameFilter(filters[m_filterIndex - 1]);
    }
    dialog.setObjectName(QStringLiteral("kvOpenFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!m_defaultExt.isEmpty())
        dialog.setDefaultSuffix(m_defaultExt);
    if (!m_fileName.isEmpty())
        dialog.selectFile(m_fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return 0;
    m_fileName = dialog.selectedFiles().constFirst();
    return 1;
}

namespace {

std::vector<std::pair<QString, TControlFactory>>& Registry()
{
    static std::vector<std::pair<QString, TControlFactory>> registry;
    return registry;
}

template <class T>
void Register(const char* name)
{
    const QString className = QString::fromLatin1(name);
    for (const auto& entry : Registry())
        if (entry.first.compare(className, Qt::CaseInsensitive) == 0)
            return;
    Registry().emplace_back(className, [](QWidget* owner) -> QObject* { return new T(owner); });
}

} // namespace

void RegisterPluginControls()
{
    Register<TkvpButton>("TkvpButton");
    Register<TkvpLabel>("TkvpLabel");
    Register<TkvpEdit>("TkvpEdit");
    Register<TkvpPickList>("TkvpPickList");
    Register<TkvpSplitter>("TkvpSplitter");
    Register<TkvpHtmlLabel>("TkvpHtmlLabel");
    Register<TkvpHeaderLabel>("TkvpHeaderLabel");
    Register<TkvpSectionList>("TkvpSectionList");
    Register<TkvpPanel>("TkvpPanel");
    Register<TkvpLoadingPanel>("TkvpLoadingPanel");
    Register<TkvpImage>("TkvpImage");
    Register<TkvpProductImages>("TkvpProductImages");
    Register<TkvpSelectCatalogVariant>("TkvpSelectCatalogVariant");
    Register<TkvpCheckBox>("TkvpCheckBox");
    Register<TkvpSpeedButton>("TkvpSpeedButton");
    Register<TOpenFileDialog>("TOpenFileDialog");
    Register<TkvpGrid>("TkvpGrid");
    Register<TkvpGridProducts>("TkvpGridProducts");
    Register<TkvpAttrListPanel>("TkvpAttrListPanel");
    Register<TkvpComboBox>("TkvpComboBox");
    Register<TkvpDirectoryEdit>("TkvpDirectoryEdit");
    Register<TkvpFileNameEdit>("TkvpFileNameEdit");
}

QObject* CreateRegisteredControl(const QString& className, QWidget* owner)
{
    for (const auto& entry : Registry())
        if (entry.first.compare(className, Qt::CaseInsensitive) == 0)
            return entry.second(owner);
    return nullptr;
}

QString ClassNotFoundText(const QString& className) { return QStringLiteral("Class %1 not found").arg(className); }

} // namespace kv
