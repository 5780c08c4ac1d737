/*
 * Forms the common base of editors that show a record as a card with tabs, with their differences
 * passed in as a TCatalogEditorKind. The constructor builds the toolbar, the top panel, the dates
 * and the picture panel; the fields and the SEO page are added next, and FinishCard then puts the
 * pages into tabs and makes the description frame. Text typed in a field goes through
 * AddCaptionedField to the field's setter and then to UpdateActions. Questions for a code or a
 * picture file go to a callback when one is set, else to a dialog.
 */
#include "catalog/editor/fcatalogeditor.h"

#include "app/config/applicationuser.h"
#include "app/uresourcestring.h"
#include "catalog/data/udbproducts.h"
#include "catalog/descr/fframehtmledit.h"
#include "catalog/editor/editorparts.h"
#include "catalog/window/uformcategoryselect.h"
#include "controls/ukvborderpanel.h"
#include "controls/ushtmllabel.h"
#include "controls/usimageslider.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>
#include <QPointer>

namespace kv {

namespace {

// The system's date and time, optionally without the time at exactly midnight.
QString DateTimeText(double days, bool midnightWithoutTime)
{
    // 0 stands for no date and gives an empty text.
    if (days == 0)
        return QString();
    // Days count from 30 December 1899 with the time as the fraction, and adding 0.5 rounds to the
    // nearest millisecond: 1.5 gives 31.12.1899 12:00. UTC serves just for counting, so no
    // daylight-saving shift moves the result.
    const QDateTime at =
        QDateTime(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC).addMSecs(qint64(days * 86400000.0 + 0.5));
    return midnightWithoutTime && at.time() == QTime(0, 0) ? at.toString(QStringLiteral("dd.MM.yyyy"))
                                                           : at.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
}

} // namespace

TfCatalogEditor::TfCatalogEditor(TChildDoc* doc, TNativeConnection* connection, const TCatalogEditorKind& kind)
    : TfEditorFrame(doc, connection, kind.EscCloses), m_kind(kind)
{
    // Must precede the picture panel, which takes SettingsName() for the key it saves its size
    // under.
    SetSettingsName(QLatin1String(kind.SettingsName));
    // Rights are read once, here.
    m_readOnly = !AppUser().HasRight(kind.RightName, rmModify, false);
    aImageSelect = AddAction("aImageSelect", QString::fromUtf8(kind.ImageSelectCaption),
                             ImageListIcon(GridImages().Icons16, 6), &TfCatalogEditor::aImageSelectExecute);
    aImageDelete = AddAction("aImageDelete", QStringLiteral("Удалить изображение"),
                             ImageListIcon(GridImages().Icons16, 8), &TfCatalogEditor::aImageDeleteExecute);

    SetToolbar(AddToolbarPanel("TOOLBAR", TAlign::alTop, {2, 2, 2, 0}));
    PANEL_TOP = new QWidget(PCONTAINER);
    PANEL_TOP->setObjectName(QStringLiteral("PANEL_TOP"));
    PANEL_TOP->setFixedHeight(92);
    AlignChild(PANEL_TOP, TAlign::alTop);
    m_dates = new TsHtmlLabel(PCONTAINER);
    m_dates->setObjectName(QLatin1String(kind.DatesLabel));
    m_dates->setFixedHeight(20);
    AlignChild(m_dates, TAlign::alBottom, {4, 0, 4, 2});

    PANEL_MAIN = AddPanel("PANEL_MAIN");
    const TPicturePanel picture =
        BuildPicturePanel(this, PANEL_MAIN, aImageSelect, kind.ImageSelectButton, aImageDelete, "ButtonImageDelete",
                          SettingsName(), kind.PictureHeight);
    PANEL_MAIN_LEFT = picture.Left;
    m_picturePanel = picture.Panel;
    m_slider = picture.Slider;
}

TfCatalogEditor::~TfCatalogEditor() = default;

bool TfCatalogEditor::HasChanges() const
{
    // A read-only editor reports no changes, whatever IsModified says.
    return !m_readOnly && IsModified();
}

bool TfCatalogEditor::MayModify() const
{
    // Asks for the right anew instead of using m_readOnly, and passes true where the constructor
    // passes false.
    return AppUser().HasRight(m_kind.RightName, rmModify, true);
}

TEditButtonEx* TfCatalogEditor::AddField(QWidget* parent, const char* name, const char* labelName,
                                         const QString& caption, int labelWidth,
                                         std::function<void(const QString&)> setter)
{
    return AddCaptionedField(
        this, parent, name, labelName, caption, labelWidth,
        [this, setter = std::move(setter)](const QString& text) {
            // Without a record there is nothing to write to, so the text is dropped; the actions
            // are still refreshed.
            if (HasRecord() && setter)
                setter(text);
        },
        [this] { UpdateActions(); });
}

TEditButtonEx* TfCatalogEditor::AddButtonField(QWidget* parent, const char* name, const char* labelName,
                                               const QString& caption, std::function<void()> click)
{
    // With a null setter a changed text does not reach the record, so click has to store the
    // choice itself.
    TEditButtonEx* edit = AddField(parent, name, labelName, caption, 100, nullptr);
    // Gives the field back the button that AddCaptionedField set to width 0.
    edit->SetButtonWidth(22);
    edit->SetDirectInput(false);
    edit->OnButtonClick = [click = std::move(click)](QObject*) { click(); };
    return edit;
}

QWidget* TfCatalogEditor::AddPanel(const char* name)
{
    auto* panel = new QWidget(PCONTAINER);
    panel->setObjectName(QLatin1String(name));
    return panel;
}

TfCatalogEditor::TSeoFields TfCatalogEditor::AddSeoPage(const char* prefix, const char* titleLabel,
                                                        std::function<void(int field, const QString&)> setSeo)
{
    QWidget* page = AddPanel("PANEL_SEO");
    // FinishCard puts this page in a tab, so AddSeoPage has to run first.
    m_seoPage = page;
    struct SeoRow {
        const char* name;
        const char* label;
        const char* caption;
    };
    // The rows must stand in the order of the sf constants: the row number is the index in m_seo
    // and the field passed to setSeo, and the result below picks the fields by those constants.
    const SeoRow rows[sfCount] = {{"SeoTitle", titleLabel, "Заголовок:"},
                                  {"SeoH1", "Caption_CategorySeoH1", "H1 заголовок:"},
                                  {"SeoDescription", "Caption_CategorySeoDescription", "Мета описание:"},
                                  {"SeoKeywords", "Caption_CategorySeoKeywords", "Ключевые слова:"},
                                  {"SeoUrl", "Caption_CategorySeoUrl", "SEO URL:"}};
    for (int i = 0; i < sfCount; ++i) {
        // A named array keeps the joined text alive while AddField reads it through the plain
        // pointer.
        const QByteArray name = QByteArray(prefix) + rows[i].name;
        m_seo[size_t(i)] = AddField(page, name.constData(), rows[i].label, QString::fromUtf8(rows[i].caption),
                                    120, [setSeo, i](const QString& text) { setSeo(i, text); });
    }
    return {m_seo[sfTitle], m_seo[sfH1], m_seo[sfDescription], m_seo[sfKeywords], m_seo[sfUrl]};
}

void TfCatalogEditor::FinishCard(const std::vector<std::pair<QString, QWidget*>>& ownPages)
{
    m_descriptionPage = AddPanel("PANEL_DESCRIPTION");

    m_tabs = new TTabbedPanel(PCONTAINER);
    m_tabs->setObjectName(QStringLiteral("TabbedPanel"));
    AlignChild(m_tabs, TAlign::alClient, {2, 2, 2, 2});
    m_tabs->AddTab(QString::fromUtf16(stabnamemain), PANEL_MAIN);
    for (const auto& [caption, page] : ownPages)
        m_tabs->AddTab(caption, page);
    m_tabs->AddTab(QString::fromUtf16(stabnamedescr), m_descriptionPage);
    m_tabs->AddTab(QString::fromUtf16(stabnameseo), m_seoPage);
    CreateDescriptionFrame();

    AddToolbarButton(aOK, 110, true);
    AddToolbarButton(aCancel, 100, true);
    // Comes after the last AddTab, since it aligns and hides the pages that have a tab at that
    // moment; ShowTabPage then brings up the main one.
    SetupTabPages(m_tabs);
    ShowTabPage(m_tabs, PANEL_MAIN);
    DockInTab(PCONTAINER);
    UpdateActions();
}

void TfCatalogEditor::CreateDescriptionFrame()
{
    // Lets a further call replace the frame; delete on a null pointer does nothing. The
    // DataChanged connection goes with the old frame, so it is made again below.
    delete m_descrFrame;
    m_descrFrame = CreateHtmlEditFrame(m_descriptionPage, Connection(), m_readOnly);
    AlignChild(m_descrFrame, TAlign::alClient);
    connect(m_descrFrame, &TfFrameHtmlEdit::DataChanged, this, [this] { UpdateActions(); });
}

void TfCatalogEditor::RestorePicture()
{
    RestorePicturePanel({PANEL_MAIN_LEFT, m_picturePanel, m_slider}, SettingsName());
}

void TfCatalogEditor::ShowDates(double created, double updated)
{
    // A date of 0 leaves its label with nothing after it.
    m_dates->SetCaption(QStringLiteral("  <b>Создан:</b> ") + DateTimeText(created, m_kind.MidnightWithoutTime)
                        + QStringLiteral("  <b>Изменен:</b> ") + DateTimeText(updated, m_kind.MidnightWithoutTime));
}

void TfCatalogEditor::ChooseCategory(int ownId, int currentId, bool withRoot, TEditButtonEx* field,
                                     std::function<void(int id)> take)
{
    TfFormCategorySelect* chooser = OpenCategorySelect(Connection(), ownId, currentId);
    // The chooser can call back after this editor is gone, so the guarded pointer is tested before
    // anything else, field included, is touched.
    QPointer<TfCatalogEditor> self(this);
    chooser->SetOnSelect([self, withRoot, field, take = std::move(take)](QObject*, int id, const QString&,
                                                                          const QString&, const QString&,
                                                                          const QString&) {
        if (!self || !self->HasRecord())
            return;
        take(id);
        QString path;
        GetCategoryPath(path, self->Connection(), id, withRoot);
        field->SetText(path);
        self->UpdateActions();
    });
}

bool TfCatalogEditor::AskCode(const QString& title, QString& code, int maxLength)
{
    // maxLength reaches the dialog alone, not the callback.
    return AskNewCode ? AskNewCode(code)
                      : ShowInputDialog(title, QStringLiteral("Новый код:"), code, false, TInputMode::Text, maxLength,
                                        QStringLiteral("Код"));
}

QString TfCatalogEditor::ChooseImageFile()
{
    if (ChooseImage)
        return ChooseImage();
    // Cancelling the dialog returns an empty string, so callers must expect one.
    return QFileDialog::getOpenFileName(this, QStringLiteral("Выберите файл с изображением в формате JPEG"), QString(),
                                        QStringLiteral("JPEG (*.jpg *.jpeg)"));
}

} // namespace kv
