/*
 * Runs the product catalogue import as a wizard in one docked window: pick a profile and a source
 * file, read the sheet into a preview, choose how categories are treated, link columns to
 * attributes, then import in a worker thread. Settings live in the current profile of m_profiles;
 * the controls write to it through Store, which does nothing while ShowProfile is filling them.
 * m_links holds the links between attributes and columns, MappingGrid shows it row for row, and it
 * is built once the preview has loaded. Next and Back move between pages, UpdateActions decides
 * which actions are available, and the worker reports back through OnImportThreadEvent.
 */
#include "importexport/wizard/fimportcatalog.h"
#include "app/data/attrdatatype.h"

#include "app/data/attrdatatype.h"
#include "app/data/recordchanges.h"
#include "app/applog.h"
#include "app/config/appfolders.h"
#include "app/uattrsetup.h"
#include "catalog/data/udbproducts.h"
#include "catalog/filter/ffiltereditor.h"
#include "catalog/window/uformcategoryselect.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/gridroutines.h"
#include "grid/loadingpanel.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/vtgridcolumn.h"
#include "grid/vtgriddataclass.h"
#include "importexport/columnbinding.h"
#include "importexport/importcatalogthread.h"
#include "importexport/wizard/importwizardcore.h"
#include "importexport/nativequeryspreadsheet.h"
#include "importexport/ui/profilebar.h"

#include <QItemSelectionModel>
#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kv {

using import::TAttrLinkData;

namespace {

using importexport::ActionButton;
using importexport::MakeAction;

const QString kLastProfileKey = QStringLiteral("windows/importcatalog/lastprofile");
// The column links' rows are made in memory: a load that takes longer than this has gone wrong.
constexpr int kMappingLoadMs = 30000;
const QColor kLinkedColumnColor(0x87, 0xCE, 0xEB); // sky blue
// The preview's rows: those the run skips, the row it starts with, its category headings.
const QColor kSkippedRowText(0x9A, 0x9A, 0x9A);
// A cell the reader met but could not take: shown in words, apart from every value.
const QColor kUnreadableCellText(0xB0, 0x30, 0x00);
const QColor kStartRowMark(0x2E, 0x7D, 0x32);
const QColor kHeadingRowColor(0xFF, 0xEE, 0xB0);

QLabel* Caption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(QStringLiteral("<b>") + text.toHtmlEscaped() + QStringLiteral("</b>"), parent);
    label->setContentsMargins(0, 4, 0, 8);
    return label;
}

// Looks at the last suffix of the name alone, so the file need not exist: "price.CSV" is a text
// source, "price.csv.xlsx" is not. The answer decides whether the delimiter choice is shown.
bool IsTextSourceFile(const QString& fileName)
{
    const QString ext = QFileInfo(fileName).suffix().toLower();
    return ext == u"csv" || ext == u"txt";
}

} // namespace

// Builds the pages, then connects the actions, then loads the profiles, because showing a profile
// fills controls on several pages and they must exist by then. The controls are declared ready
// after the first profile has been shown; from there on the user's edits are stored.
TfImportCatalog::TfImportCatalog(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fImportCatalog"));
    setWindowTitle(QStringLiteral("Импорт каталога товаров"));
    aClose = MakeAction(this, "aClose", QStringLiteral("Закрыть"));
    aCancel = MakeAction(this, "aCancel", QStringLiteral("Прервать"));
    aNext = MakeAction(this, "aNext", QStringLiteral("Далее >>"));
    aBack = MakeAction(this, "aBack", QStringLiteral("<< Назад"));
    // The three link actions must exist before BuildColumnsPage, which puts them on buttons in its
    // toolbar.
    aAttrLink = MakeAction(this, "aAttrLink", QStringLiteral("Связать"));
    aAttrUnLink = MakeAction(this, "aAttrUnLink", QStringLiteral("Очистить"));
    aAttrAllUnLink = MakeAction(this, "aAttrAllUnLink", QStringLiteral("Очистить все"));

    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("PCONTAINER"));
    auto* outer = new QVBoxLayout(container);
    outer->setContentsMargins(6, 6, 6, 6);
    KVPanelSwitcher = new QStackedWidget(container);
    KVPanelSwitcher->setObjectName(QStringLiteral("KVPanelSwitcher"));
    // The order of the addWidget calls is the page numbering: ShowPage passes its pg constant
    // straight to setCurrentIndex. Profile, loading, mode, columns and progress must therefore
    // stay in the order of those constants.
    KVPanelSwitcher->addWidget(BuildProfilePage());
    PLOADINGTABLE = new QWidget(KVPanelSwitcher);
    PLOADINGTABLE->setObjectName(QStringLiteral("PLOADINGTABLE"));
    auto* loadingLayout = new QVBoxLayout(PLOADINGTABLE);
    loadingLayout->addWidget(Caption(QStringLiteral("Загрузка данных"), PLOADINGTABLE));
    loadingLayout->addStretch();
    KVPanelSwitcher->addWidget(PLOADINGTABLE);
    KVPanelSwitcher->addWidget(BuildModePage());
    KVPanelSwitcher->addWidget(BuildColumnsPage());
    PIMPORTPROGRESS = new QWidget(KVPanelSwitcher);
    PIMPORTPROGRESS->setObjectName(QStringLiteral("PIMPORTPROGRESS"));
    auto* progressLayout = new QVBoxLayout(PIMPORTPROGRESS);
    progressLayout->addWidget(Caption(QStringLiteral("Процесс импорта"), PIMPORTPROGRESS));
    progressLayout->addWidget(new QLabel(QStringLiteral("Операция завершена"), PIMPORTPROGRESS));
    LImportResult = new QLabel(PIMPORTPROGRESS);
    LImportResult->setObjectName(QStringLiteral("LImportResult"));
    LImportResult->setWordWrap(true);
    LImportResult->setTextFormat(Qt::RichText);
    LImportResult->hide();
    progressLayout->addWidget(LImportResult);
    progressLayout->addStretch();
    KVPanelSwitcher->addWidget(PIMPORTPROGRESS);
    outer->addWidget(KVPanelSwitcher, 1);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    bottom->addWidget(ActionButton(container, aBack));
    bottom->addWidget(ActionButton(container, aNext));
    m_closeButton = ActionButton(container, aClose);
    m_cancelButton = ActionButton(container, aCancel);
    // Close and Cancel share the same place in the bottom row. Cancel is hidden until the run
    // reports its start, and ImportFinished swaps them back.
    m_cancelButton->hide();
    bottom->addWidget(m_closeButton);
    bottom->addWidget(m_cancelButton);
    outer->addLayout(bottom);

    // aAddProfile, aDelProfile and EditProfileSelect are set by BuildProfilePage, so these
    // connections have to come after the pages are built. The title starts as the proposed name
    // and holds what the user typed by the time AddProfile checks it.
    connect(aAddProfile, &QAction::triggered, this, [this] {
        QString title = ProposedProfileName();
        if (importexport::AskProfileName(title))
            AddProfile(title);
    });
    connect(aDelProfile, &QAction::triggered, this, [this] {
        if (importexport::AskDeleteProfile(EditProfileSelect))
            DeleteCurrentProfile();
    });
    connect(aClose, &QAction::triggered, this, [this] { CloseChild(); });
    // The action can be triggered when the worker has already been released, hence the test.
    // Nothing on the page changes here: the buttons are switched back by ImportFinished and the
    // closing text is set by ShowImportResult, both driven by the run itself.
    connect(aCancel, &QAction::triggered, this, [this] {
        if (m_worker)
            m_worker->Terminate();
    });
    connect(aNext, &QAction::triggered, this, [this] { Next(); });
    connect(aBack, &QAction::triggered, this, [this] { Back(); });
    connect(aAttrLink, &QAction::triggered, this, [this] { LinkFocused(); });
    connect(aAttrUnLink, &QAction::triggered, this, [this] { UnlinkFocused(); });
    connect(aAttrAllUnLink, &QAction::triggered, this, [this] { UnlinkAll(); });

    SetSettingsName(QStringLiteral("importcatalog"));

    if (!m_profiles.LoadFromFile(ProfilesFile()))
        m_profiles.LoadFromText(QString());
    // GetValue reads from the current profile, so the loop moves CurrentIndex along to collect the
    // titles. It is left on the last profile, which is why it is set back to -1 before one is
    // chosen to be shown.
    for (int i = 0; i < m_profiles.Count(); ++i) {
        m_profiles.CurrentIndex = i;
        EditProfileSelect->addItem(m_profiles.GetValue(QStringLiteral("title"), QString(), true));
    }
    const int last = ConfigReadInteger(kLastProfileKey, 0);
    m_profiles.CurrentIndex = -1;
    if (m_profiles.Count() > 0) {
        // The remembered index may not fit the list any more: 7 with three profiles falls back to
        // 0, and so does the -1 that FormClosing writes when no profile was current.
        EditProfileSelect->setCurrentIndex(last >= 0 && last < m_profiles.Count() ? last : 0);
        // Called directly, because the picker may already stand on this index and would then send
        // no change signal.
        ShowProfile(EditProfileSelect->currentIndex());
    }
    ShowPage(pgProfile);
    SetControlsReady(true);
    UpdateActions();
    DockInTab(container);
}

// The worker is passed as a function and not as a pointer, since the handler of its finished
// signal can release m_worker while the question is open. With no run the function gives null and
// the window may close at once.
bool TfImportCatalog::CloseQuery()
{
    return importexport::StopRunOnClose(this, QStringLiteral("Прервать импорт?"), QStringLiteral("Остановка импорта"),
                                        aCancel, [this] { return m_worker.get(); });
}

TfImportCatalog::~TfImportCatalog() = default;

// Remembers which profile was shown and writes the profiles out, including the condition still
// sitting in the filter editor, which SaveProfiles collects.
void TfImportCatalog::FormClosing()
{
    ConfigWriteInteger(kLastProfileKey, m_profiles.CurrentIndex);
    SaveProfiles();
}

QString TfImportCatalog::ProfilesFile() const
{
    // The name is appended without a separator, so UserPath has to end with one. Without
    // AppFolders the result is the bare file name, which resolves against the working directory.
    return (AppFolders ? AppFolders->UserPath : QString()) + QStringLiteral("import.xml");
}

// Needs KVPanelSwitcher to exist as the parent. Everything below the picker sits in
// m_page0Settings, so UpdateActions can swap the whole block for the PNODATA label when there is
// no profile.
QWidget* TfImportCatalog::BuildProfilePage()
{
    auto* page = new QWidget(KVPanelSwitcher);
    page->setObjectName(QStringLiteral("PPROFSELECT"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Caption(QStringLiteral("Выбо профиля"), page));
    auto* pick = new QHBoxLayout();
    const importexport::TProfileBar bar =
        importexport::BuildProfileBar(this, page, pick, QStringLiteral("Профиль загрузки прайс-листа"));
    aAddProfile = bar.Add;
    aDelProfile = bar.Delete;
    EditProfileSelect = bar.Picker;
    layout->addLayout(pick);
    PNODATA = new QLabel(QStringLiteral("Создайте профиль"), page);
    PNODATA->setObjectName(QStringLiteral("PNODATA"));
    PNODATA->setAlignment(Qt::AlignCenter);
    layout->addWidget(PNODATA, 1);

    m_page0Settings = new QWidget(page);
    auto* grid = new QGridLayout(m_page0Settings);
    grid->setContentsMargins(0, 8, 0, 0);
    EditPriceFileName = new TKVFileNameEdit(m_page0Settings);
    EditPriceFileName->setObjectName(QStringLiteral("EditPriceFileName"));
    EditPriceFileName->DialogTitle = QStringLiteral("Файл прайс-листа");
    EditPriceFileName->Filter = QStringLiteral(
        "Файлы импорта (*.xlsx;*.xls;*.csv;*.ods;*.dbf)|*.xlsx;*.xls;*.csv;*.txt;*.ods;*.dbf|Excel files (*.xlsx)|*.xlsx|"
        "Excel 97-2003 files (*.xls)|*.xls|CSV TXT files (*.csv, *.txt)|*.csv;*.txt|Open Office Calc files "
        "(*.ods)|*.ods|DBF (*.dbf)|*.dbf");
    EditImagesDirectory = new TKVDirectoryEdit(m_page0Settings);
    EditImagesDirectory->setObjectName(QStringLiteral("EditImagesDirectory"));
    EditImagesFormat = new QComboBox(m_page0Settings);
    EditImagesFormat->setObjectName(QStringLiteral("EditImagesFormat"));
    EditImagesFormat->addItem(QStringLiteral(".jpg"), QStringLiteral(".jpg"));
    EditDescrDirectory = new TKVDirectoryEdit(m_page0Settings);
    EditDescrDirectory->setObjectName(QStringLiteral("EditDescrDirectory"));
    EditDescrFormat = new QComboBox(m_page0Settings);
    EditDescrFormat->setObjectName(QStringLiteral("EditDescrFormat"));
    // The second argument is what the profile stores and what ShowProfile looks up with findData.
    // The visible text may change freely, but changing the data would make values already stored
    // fall back to the first entry.
    EditDescrFormat->addItem(QStringLiteral("*.txt | Текстовый файл"), QStringLiteral(".txt"));
    EditDescrFormat->addItem(QStringLiteral("*.html | HTML файл"), QStringLiteral(".html"));
    EditDescrFormat->addItem(QStringLiteral("*.zip | Внутренний формат описаний"), QStringLiteral(".zip"));
    grid->addWidget(new QLabel(QStringLiteral("Файл прайс-листа:"), m_page0Settings), 0, 0);
    grid->addWidget(EditPriceFileName, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Каталог с изображениями товаров:"), m_page0Settings), 1, 0);
    grid->addWidget(EditImagesDirectory, 1, 1);
    grid->addWidget(EditImagesFormat, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Каталог с описаниями товаров:"), m_page0Settings), 2, 0);
    grid->addWidget(EditDescrDirectory, 2, 1);
    grid->addWidget(EditDescrFormat, 2, 2);
    grid->setColumnStretch(1, 1);

    PCSVFILEPARAMS = new QWidget(m_page0Settings);
    PCSVFILEPARAMS->setObjectName(QStringLiteral("PCSVFILEPARAMS"));
    auto* csv = new QHBoxLayout(PCSVFILEPARAMS);
    csv->setContentsMargins(0, 0, 0, 0);
    csv->addWidget(new QLabel(QStringLiteral("Разделитель столбцов CSV/TXT файла"), PCSVFILEPARAMS));
    EditCSVSep = new QComboBox(PCSVFILEPARAMS);
    EditCSVSep->setObjectName(QStringLiteral("EditCSVSep"));
    // The position in this list is what is stored and what DelimiterOfIndex receives in
    // LoadPreview, so entries must not be reordered. ShowProfile accepts 0 to 4 and has to be
    // widened together with this list.
    EditCSVSep->addItems({QStringLiteral("Точка с запятой"), QStringLiteral("Двоеточие"), QStringLiteral("Табуляция"),
                          QStringLiteral("Запятая"), QStringLiteral("Пробел")});
    csv->addWidget(EditCSVSep);
    csv->addStretch();
    grid->addWidget(PCSVFILEPARAMS, 3, 0, 1, 3);

    PCLEARSTATE = new QWidget(m_page0Settings);
    PCLEARSTATE->setObjectName(QStringLiteral("PCLEARSTATE"));
    auto* clear = new QVBoxLayout(PCLEARSTATE);
    clear->setContentsMargins(0, 0, 0, 0);
    auto* clearRow = new QHBoxLayout();
    EditClearState = new QCheckBox(QStringLiteral("Задать нулевое значение для полей \"Остатки на складе\""), PCLEARSTATE);
    EditClearState->setObjectName(QStringLiteral("EditClearState"));
    EditClearStateIf = new QCheckBox(QStringLiteral("По условию"), PCLEARSTATE);
    EditClearStateIf->setObjectName(QStringLiteral("EditClearStateIf"));
    clearRow->addWidget(EditClearState);
    clearRow->addWidget(EditClearStateIf);
    clearRow->addStretch();
    clear->addLayout(clearRow);
    PANEL_FILTER = new QWidget(PCLEARSTATE);
    PANEL_FILTER->setObjectName(QStringLiteral("PANEL_FILTER"));
    PANEL_FILTER->hide();
    clear->addWidget(PANEL_FILTER, 1);
    // 25 pixels leave room for the row of check boxes alone. The height grows to 190 when the
    // condition is ticked and the filter panel is shown.
    PCLEARSTATE->setFixedHeight(25);
    grid->addWidget(PCLEARSTATE, 4, 0, 1, 3);
    grid->setRowStretch(5, 1);
    layout->addWidget(m_page0Settings, 1);

    // Filling the picker and selecting the profile that is already current do nothing here.
    // Otherwise SaveProfiles must run before ShowProfile: it takes the condition from the filter
    // editor for the old profile, and ShowProfile then moves CurrentIndex and replaces that
    // editor.
    connect(EditProfileSelect, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!ControlsReady() || index == m_profiles.CurrentIndex)
            return;
        SaveProfiles();
        ShowProfile(index);
        UpdateActions();
    });
    // Runs for a path typed by hand as well as a chosen one. The delimiter row follows the suffix
    // at each change, and UpdateActions enables Next once the text names an existing file.
    connect(EditPriceFileName->Edit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        PCSVFILEPARAMS->setVisible(IsTextSourceFile(text));
        Store(QStringLiteral("price-filename"), text);
        UpdateActions();
    });
    connect(EditCSVSep, &QComboBox::currentIndexChanged, this,
            [this](int index) { Store(QStringLiteral("csv-file-column-delim"), QString::number(index)); });
    connect(EditImagesDirectory->Edit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { Store(QStringLiteral("product-images-dir"), text); });
    connect(EditDescrDirectory->Edit(), &QLineEdit::textChanged, this,
            [this](const QString& text) { Store(QStringLiteral("product-descr-dir"), text); });
    connect(EditImagesFormat, &QComboBox::currentIndexChanged, this,
            [this] { Store(QStringLiteral("product-images-format"), EditImagesFormat->currentData().toString()); });
    connect(EditDescrFormat, &QComboBox::currentIndexChanged, this,
            [this] { Store(QStringLiteral("product-descr-format"), EditDescrFormat->currentData().toString()); });
    // Unticking the main box also unticks the condition, whose own handler then hides the filter
    // panel, shrinks the block and stores "0". A condition thus does not stay on without the
    // clearing it belongs to.
    connect(EditClearState, &QCheckBox::toggled, this, [this](bool on) {
        EditClearStateIf->setEnabled(on);
        if (!on)
            EditClearStateIf->setChecked(false);
        Store(QStringLiteral("state-clear"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(EditClearStateIf, &QCheckBox::toggled, this, [this](bool on) {
        PCLEARSTATE->setFixedHeight(on ? 190 : 25);
        PANEL_FILTER->setVisible(on);
        Store(QStringLiteral("state-clear-if"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    return page;
}

// Lays the import modes out as radio buttons with the options of a mode placed under its button.
// SetMode later shows the panel that fits the chosen mode.
QWidget* TfImportCatalog::BuildModePage()
{
    auto* page = new QWidget(KVPanelSwitcher);
    page->setObjectName(QStringLiteral("PCATEGORYLOADMODE"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(Caption(QStringLiteral("Вариант импорта списка товаров"), page));
    auto* group = new QButtonGroup(page);
    // The mode number becomes the button's id in the group, so idToggled hands the mode over
    // directly and no table from button to mode is needed. Each call also adds the button to the
    // layout, so the order of the calls is the order on the page.
    const auto radio = [&](const char* name, const QString& text, int mode) {
        auto* button = new QRadioButton(text, page);
        button->setObjectName(QLatin1String(name));
        group->addButton(button, mode);
        layout->addWidget(button);
        return button;
    };
    EditCatLoadModeAuto = radio("EditCatLoadModeAuto",
                                QStringLiteral("Импорт списка товаров с автоматическим созданием разделов"), import::cmAuto);
    PCatLoadModeAuto = new QWidget(page);
    PCatLoadModeAuto->setObjectName(QStringLiteral("PCatLoadModeAuto"));
    auto* autoGrid = new QGridLayout(PCatLoadModeAuto);
    autoGrid->setContentsMargins(24, 0, 0, 6);
    EditCatLoadModeAutoSelect = new TEditButtonEx(PCatLoadModeAuto);
    EditCatLoadModeAutoSelect->setObjectName(QStringLiteral("EditCatLoadModeAutoSelect"));
    // The field shows a path worked out from the stored category id, so typing into it would
    // change nothing. The id is set through the button, by ChooseCategory.
    EditCatLoadModeAutoSelect->Edit()->setReadOnly(true);
    EditCatLoadModeAutoSepChar = new QLineEdit(PCatLoadModeAuto);
    EditCatLoadModeAutoSepChar->setObjectName(QStringLiteral("EditCatLoadModeAutoSepChar"));
    EditCatLoadModeAutoSepChar->setMaximumWidth(40);
    autoGrid->addWidget(new QLabel(QStringLiteral("Укажите начальный раздел каталога, в который будут загружаться "
                                                  "подразделы и позиции."),
                                   PCatLoadModeAuto),
                        0, 0, 1, 2);
    autoGrid->addWidget(EditCatLoadModeAutoSelect, 1, 0, 1, 2);
    autoGrid->addWidget(new QLabel(QStringLiteral("Символ - разделитель разделов в строке"), PCatLoadModeAuto), 2, 0);
    autoGrid->addWidget(EditCatLoadModeAutoSepChar, 2, 1, Qt::AlignLeft);
    autoGrid->setColumnStretch(1, 1);
    layout->addWidget(PCatLoadModeAuto);
    EditCatLoadModeManual = radio("EditCatLoadModeManual",
                                  QStringLiteral("Импорт списка товаров с запросом на создание разделов"), import::cmAsk);
    // Not offered to the user, but the button is still made, because SetMode keeps an entry for
    // this mode in its array of buttons.
    EditCatLoadModeManual->hide();
    EditCatLoadModeManual->setEnabled(false);
    EditCatLoadModeToCategory =
        radio("EditCatLoadModeToCategory", QStringLiteral("Импорт списка товаров в заданный раздел каталога"),
              import::cmToCategory);
    EditCatLoadModeUpdate =
        radio("EditCatLoadModeUpdate", QStringLiteral("Обновление данных товаров без учета разделов каталога"),
              import::cmUpdate);
    PCatLoadModeToCategory = new QWidget(page);
    PCatLoadModeToCategory->setObjectName(QStringLiteral("PCatLoadModeToCategory"));
    auto* toGrid = new QVBoxLayout(PCatLoadModeToCategory);
    toGrid->setContentsMargins(24, 0, 0, 6);
    toGrid->addWidget(new QLabel(QStringLiteral("Укажите раздел каталога, в который будут импортироваться позиции."),
                                 PCatLoadModeToCategory));
    EditCatLoadModeToCategorySelect = new TEditButtonEx(PCatLoadModeToCategory);
    EditCatLoadModeToCategorySelect->setObjectName(QStringLiteral("EditCatLoadModeToCategorySelect"));
    EditCatLoadModeToCategorySelect->Edit()->setReadOnly(true);
    toGrid->addWidget(EditCatLoadModeToCategorySelect);
    EditCatLoadModeUpdateOnly = new QCheckBox(QStringLiteral("Обновлять только существующие позиции"), PCatLoadModeToCategory);
    EditCatLoadModeUpdateOnly->setObjectName(QStringLiteral("EditCatLoadModeUpdateOnly"));
    // The check box lives in the panel that the category and update modes share; SetMode shows it
    // in update mode alone.
    toGrid->addWidget(EditCatLoadModeUpdateOnly);
    layout->addWidget(PCatLoadModeToCategory);
    EditCatLoadModeCategory = radio("EditCatLoadModeCategory", QStringLiteral("Режим импорта разделов каталога"),
                                    import::cmCategories);
    layout->addStretch();

    // A change of mode reports twice, once for the button going off and once for the one going on.
    // Only the second carries the new mode. The button is already checked here, so SetMode leaves
    // the group alone and just adjusts the panels and the preview.
    connect(group, &QButtonGroup::idToggled, this, [this](int mode, bool on) {
        if (!on)
            return;
        SetMode(mode);
        Store(QStringLiteral("category-load-mode"), QString::number(mode));
        UpdateActions();
    });
    connect(EditCatLoadModeAutoSepChar, &QLineEdit::textChanged, this, [this](const QString& text) {
        // Only one character separates the levels; anything else keeps the stored one.
        if (text.size() == 1)
            Store(QStringLiteral("category-load-mode-auto-sepchar"), text);
    });
    connect(EditCatLoadModeUpdateOnly, &QCheckBox::toggled, this, [this](bool on) {
        Store(QStringLiteral("category-load-mode-update-only"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(EditCatLoadModeAutoSelect->Button(), &QToolButton::clicked, this, [this] { ChooseCategory(true); });
    connect(EditCatLoadModeToCategorySelect->Button(), &QToolButton::clicked, this, [this] { ChooseCategory(false); });
    return page;
}

// Puts the attribute list at the left and the file's preview at the right. A link joins the
// focused row of the first to the focused column of the second, so both grids report their focus
// changes and UpdateActions looks at the two together.
QWidget* TfImportCatalog::BuildColumnsPage()
{
    auto* page = new QWidget(KVPanelSwitcher);
    page->setObjectName(QStringLiteral("PCOLUMNTTOATTR"));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(
        Caption(QStringLiteral("Настройка связи между атрибутами товаров и  столбцами данных"), page));
    auto* toolbar = new QHBoxLayout();
    toolbar->addWidget(ActionButton(page, aAttrLink));
    toolbar->addWidget(ActionButton(page, aAttrUnLink));
    toolbar->addWidget(ActionButton(page, aAttrAllUnLink));
    toolbar->addStretch();
    toolbar->addWidget(new QLabel(QStringLiteral("Со строки: "), page));
    EditStartRow = new QSpinBox(page);
    EditStartRow->setObjectName(QStringLiteral("EditStartRow"));
    // Rows are counted from 1 as the user sees them; PreviewStartNode turns the value into the
    // grid's numbering from 0.
    EditStartRow->setRange(1, 64000);
    toolbar->addWidget(EditStartRow);
    layout->addLayout(toolbar);

    auto* splitter = new QSplitter(Qt::Horizontal, page);
    auto* PATTRIBUTES = new QWidget(splitter);
    PATTRIBUTES->setObjectName(QStringLiteral("PATTRIBUTES"));
    auto* attrLayout = new QVBoxLayout(PATTRIBUTES);
    attrLayout->setContentsMargins(0, 0, 0, 0);
    // The callbacks given here answer a change of the focused row, toggle the key mark through
    // ToggleKey, and choose the picture for a cell. The last one changes index just for the key
    // and title columns and leaves it as it came elsewhere.
    MappingGrid = CreateVTGrid(
        QStringLiteral("importattrlist"), PATTRIBUTES, nullptr, nullptr, [this](TVTGrid*, TVTGridDataClass*, int) { MappingFocusChanged(); },
        [this](TVTGrid*) { ToggleKey(); }, nullptr,
        [](TVTGrid* sender, TVTGridDataClass* row, int column, int& index, TImageList*&) {
            if (column == 0) {
                // The key column.
                const int key = sender->FieldIndexByName(QStringLiteral("key"));
                // The field can be absent, which FieldIndexByName reports as -1, so it is tested
                // before the row is read.
                if (key != -1 && row->GetAsInteger(key) == 1)
                    index = 14;
            } else if (column == 2) {
                const int icon = sender->FieldIndexByName(QStringLiteral("imageindex"));
                if (icon != -1)
                    index = row->GetAsInteger(icon);
            }
        },
        nullptr, nullptr, false, false);
    MappingGrid->SetImages(GridImages().Icons16);
    // The key column shows the key picture only.
    MappingGrid->AddColumn(QString(), QString(), Qt::AlignCenter, 24, false);
    TVTGridColumn* link = MappingGrid->AddColumn(QString(), QStringLiteral("colindex"), Qt::AlignCenter, 30, false);
    link->SetUseTemplate(true);
    // Shows the column number when it is greater than 0. An attribute that is not linked has 0 and
    // its cell stays empty.
    link->SetTemplate(QStringLiteral("[If Greater][@colindex][Store:0][Begin][@colindex][End]"));
    TVTGridColumn* title = MappingGrid->AddColumn(QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft,
                                                  220, false);
    title->SetUseTemplate(true);
    // The id decides the look: -100 and below is a group heading in bold blue, -99 and above an
    // ordinary attribute. UpdateActions uses the same border when it allows linking from -99
    // upwards.
    title->SetTemplate(QStringLiteral("[If Less][@_ID][Store:-99][Begin]<body ><font color=\"#0084E6\"><b>[@VALUE]</b>"
                                      "</font></body>[End][If Greater][@_ID][Store:-100][Begin]<p>[@VALUE]</p>[End]"));
    // The names take the panel's whole width: the long SEO names show whole where it allows.
    MappingGrid->header()->setStretchLastSection(true);
    attrLayout->addWidget(MappingGrid, 1);

    m_attrPanels = new QWidget(PATTRIBUTES);
    auto* panels = new QVBoxLayout(m_attrPanels);
    panels->setContentsMargins(0, 4, 0, 0);
    PATTRPARAMSDEFVALUE = new QWidget(m_attrPanels);
    PATTRPARAMSDEFVALUE->setObjectName(QStringLiteral("PATTRPARAMSDEFVALUE"));
    auto* def = new QGridLayout(PATTRPARAMSDEFVALUE);
    def->setContentsMargins(0, 0, 0, 0);
    EditAttrDefValue = new QLineEdit(PATTRPARAMSDEFVALUE);
    EditAttrDefValue->setObjectName(QStringLiteral("EditAttrDefValue"));
    EditAttrDefValue->setPlaceholderText(QStringLiteral("Укажите значение"));
    EditAttrDefValue->setToolTip(QStringLiteral("Укажите значение"));
    EditAttrDefValueOnlyEmpty =
        new QCheckBox(QStringLiteral("Заполнить только пустые значения атрибута"), PATTRPARAMSDEFVALUE);
    EditAttrDefValueOnlyEmpty->setObjectName(QStringLiteral("EditAttrDefValueOnlyEmpty"));
    def->addWidget(new QLabel(QStringLiteral("Задать значение атрибута"), PATTRPARAMSDEFVALUE), 0, 0);
    def->addWidget(EditAttrDefValue, 1, 0);
    def->addWidget(EditAttrDefValueOnlyEmpty, 2, 0);
    panels->addWidget(PATTRPARAMSDEFVALUE);
    PATTRPARAMSIMAGE = new QWidget(m_attrPanels);
    PATTRPARAMSIMAGE->setObjectName(QStringLiteral("PATTRPARAMSIMAGE"));
    auto* image = new QVBoxLayout(PATTRPARAMSIMAGE);
    image->setContentsMargins(0, 0, 0, 0);
    EditEmptyImgDownload = new QCheckBox(QStringLiteral("Загружать файлы по HTTP, только если у товара нет изображения"),
                                         PATTRPARAMSIMAGE);
    EditEmptyImgDownload->setObjectName(QStringLiteral("EditEmptyImgDownload"));
    image->addWidget(EditEmptyImgDownload);
    panels->addWidget(PATTRPARAMSIMAGE);
    PATTRPARAMSCURRENCY = new QWidget(m_attrPanels);
    PATTRPARAMSCURRENCY->setObjectName(QStringLiteral("PATTRPARAMSCURRENCY"));
    auto* currency = new QHBoxLayout(PATTRPARAMSCURRENCY);
    currency->setContentsMargins(0, 0, 0, 0);
    currency->addWidget(new QLabel(QStringLiteral("Поиск валюты по полю:"), PATTRPARAMSCURRENCY));
    EditAttrCurrency = new QComboBox(PATTRPARAMSCURRENCY);
    EditAttrCurrency->setObjectName(QStringLiteral("EditAttrCurrency"));
    EditAttrCurrency->addItem(QStringLiteral("Ниаменование валюты"), QStringLiteral("FNAME"));
    EditAttrCurrency->addItem(QStringLiteral("Символ валюты"), QStringLiteral("FSHNAME"));
    EditAttrCurrency->addItem(QStringLiteral("Строковый код"), QStringLiteral("FCHARCODE"));
    currency->addWidget(EditAttrCurrency, 1);
    panels->addWidget(PATTRPARAMSCURRENCY);
    // All three start hidden; MappingFocusChanged shows those that suit the focused attribute.
    for (QWidget* w : {PATTRPARAMSDEFVALUE, PATTRPARAMSIMAGE, PATTRPARAMSCURRENCY})
        w->hide();
    attrLayout->addWidget(m_attrPanels);

    PTABLE = new QWidget(splitter);
    PTABLE->setObjectName(QStringLiteral("PTABLE"));
    auto* tableLayout = new QVBoxLayout(PTABLE);
    tableLayout->setContentsMargins(0, 0, 0, 0);
    // The background is painted by the callback below and the text by OnPainTextData, both of
    // which ask PreviewRowKind. That runs for every painted cell, which is why PreviewHeadingRow
    // remembers its answers.
    PreviewGrid = CreateVTGrid(
        QStringLiteral("importpreview"), PTABLE, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
        [this](TVTGrid*, std::uint32_t node, TVTGridDataClass*, int, QPainter* painter, const QRect& rect) {
            if (PreviewRowKind(int(node)) == prHeading)
                painter->fillRect(rect, kHeadingRowColor);
        },
        nullptr, false, false);
    PreviewGrid->OnPainTextData.Connect(this, [this](TVTGrid*, std::uint32_t node, TVTGridDataClass* data, int column,
                                                     QPainter* painter) {
        // The settings build on one another. The colour of an unreadable cell is set after the
        // grey of a skipped row and so replaces it, while bold is added to the font already on the
        // painter and keeps the italics.
        const TPreviewRow kind = PreviewRowKind(int(node));
        if (kind == prSkipped)
            painter->setPen(kSkippedRowText);
        // The column is checked against the grid's range before it is turned into a field. Field 0
        // is the row number, which cannot be an unreadable cell of the file, hence the test for
        // greater than 0.
        const int field = column >= 0 && column < PreviewGrid->ColumnCount() ? PreviewGrid->FieldIndexOfColumn(column) : -1;
        if (data && field > 0 && IsUnreadableCellText(data->GetAsString(field))) {
            painter->setPen(kUnreadableCellText);
            QFont font = painter->font();
            font.setItalic(true);
            painter->setFont(font);
        }
        if (kind == prHeading || int(node) == PreviewStartNode()) {
            QFont font = painter->font();
            font.setBold(true);
            painter->setFont(font);
        }
    });
    // The start row: a line over its cells, the row number column included.
    PreviewGrid->OnAfterDataPaint.Connect(this, [this](TVTGrid*, std::uint32_t node, TVTGridDataClass*, int, QPainter* painter,
                                           const QRect& rect) {
        if (int(node) == PreviewStartNode())
            painter->fillRect(QRect(rect.left(), rect.top(), rect.width(), 2), kStartRowMark);
    });
    PreviewGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { OnPreviewLoaded(); });
    PreviewGrid->OnLoadError.Connect(this, [this](TVTGrid*, const QString& message) { OnPreviewFailed(message); });
    // "Связать" follows the cell the user clicks or moves to, in the focused row too: the cell
    // pressed becomes the current one, and every move of the current cell refreshes the action.
    connect(PreviewGrid, &QAbstractItemView::pressed, this, [this](const QModelIndex& index) {
        // Setting the current index again when it has not moved would be needless; when it has,
        // the selection model's signal refreshes the actions as well.
        if (index.isValid() && index != PreviewGrid->currentIndex())
            PreviewGrid->setCurrentIndex(index);
        UpdateActions();
    });
    connect(PreviewGrid->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { UpdateActions(); });
    tableLayout->addWidget(PreviewGrid);
    splitter->addWidget(PATTRIBUTES);
    splitter->addWidget(PTABLE);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({340, 520});
    layout->addWidget(splitter, 1);

    // A repaint is enough, because PreviewRowKind compares with the start row anew each time. The
    // remembered kinds of rows do not depend on it and stay valid.
    connect(EditStartRow, &QSpinBox::valueChanged, this, [this](int row) {
        Store(QStringLiteral("start-row"), QString::number(row));
        PreviewGrid->viewport()->update();
    });
    // MappingFocusChanged writes the focused attribute's value into this field with the controls
    // marked as not ready. Without the test here, merely moving through the list would write
    // values back into links and the profile.
    connect(EditAttrDefValue, &QLineEdit::textChanged, this, [this](const QString& text) {
        TAttrLinkData* row = ControlsReady() ? FocusedLink() : nullptr;
        if (!row)
            return;
        row->DefValue = text;
        StoreLink(*row);
        RefreshLinkRow(*row);
    });
    // Tag keeps the tick as 1 or 0. RefreshLinkRow copies the column, the key and the default
    // value to the grid but not the tag, so the profile alone is updated here.
    connect(EditAttrDefValueOnlyEmpty, &QCheckBox::toggled, this, [this](bool on) {
        TAttrLinkData* row = ControlsReady() ? FocusedLink() : nullptr;
        if (!row)
            return;
        row->Tag = on ? 1 : 0;
        StoreLink(*row);
    });
    // This setting belongs to the profile as a whole and not to the focused attribute, as does the
    // currency field below, so both go through Store and not StoreLink.
    connect(EditEmptyImgDownload, &QCheckBox::toggled, this, [this](bool on) {
        Store(QStringLiteral("product-images-empty-download"), on ? QStringLiteral("1") : QStringLiteral("0"));
    });
    connect(EditAttrCurrency, &QComboBox::currentIndexChanged, this, [this] {
        Store(QStringLiteral("product-currency-find-field"), EditAttrCurrency->currentData().toString());
    });
    return page;
}

// The gate between the controls and the profile. It drops the value while controls are being
// filled by code and when no valid profile is current, so handlers can call it without checking
// either.
void TfImportCatalog::Store(const QString& key, const QString& value)
{
    if (!ControlsReady() || m_profiles.CurrentIndex < 0 || m_profiles.CurrentIndex >= m_profiles.Count())
        return;
    m_profiles.SetValue(key, value);
}

// Makes the profile current and fills the controls from it. An index outside the list still
// becomes CurrentIndex, but the controls keep what they showed, and Store then refuses to write.
void TfImportCatalog::ShowProfile(int index)
{
    m_profiles.CurrentIndex = index;
    if (index < 0 || index >= m_profiles.Count())
        return;
    // The earlier state is restored at the end instead of setting it to ready, because the
    // constructor calls this before it has declared the controls ready. In between, the change
    // handlers still run but store nothing.
    const bool ready = ControlsReady();
    SetControlsReady(false);
    const auto text = [this](const char* key, const QString& def = QString()) {
        return m_profiles.GetValue(QLatin1String(key), def);
    };
    const auto flag = [&](const char* key) { return text(key, QStringLiteral("0")).toInt() == 1; };
    // Looks the stored value up among the items' data. An unknown value takes the fallback: 1 for
    // the currency field, which is the FSHNAME entry and matches the default given there.
    const auto pick = [](QComboBox* box, const QString& value, int fallback) {
        const int i = box->findData(value);
        box->setCurrentIndex(i < 0 ? fallback : i);
    };
    EditPriceFileName->SetText(text("price-filename"));
    PCSVFILEPARAMS->setVisible(IsTextSourceFile(EditPriceFileName->Text()));
    // A stored delimiter outside the list reads as ";".
    const int delimiter = text("csv-file-column-delim", QStringLiteral("0")).toInt();
    EditCSVSep->setCurrentIndex(delimiter >= 0 && delimiter < 5 ? delimiter : 0);
    EditImagesDirectory->SetText(text("product-images-dir"));
    pick(EditImagesFormat, text("product-images-format", QStringLiteral(".jpg")), 0);
    EditDescrDirectory->SetText(text("product-descr-dir"));
    pick(EditDescrFormat, text("product-descr-format", QStringLiteral(".txt")), 0);
    pick(EditAttrCurrency, text("product-currency-find-field", QStringLiteral("FSHNAME")), 1);
    EditEmptyImgDownload->setChecked(flag("product-images-empty-download"));
    EditClearState->setChecked(flag("state-clear"));
    EditClearStateIf->setEnabled(EditClearState->isChecked());
    EditClearStateIf->setChecked(EditClearState->isChecked() && flag("state-clear-if"));
    // Set here as well as in the toggled handler, since setChecked sends no signal when the box
    // already has the state wanted.
    PCLEARSTATE->setFixedHeight(EditClearStateIf->isChecked() ? 190 : 25);
    PANEL_FILTER->setVisible(EditClearStateIf->isChecked());
    // Text that is not a number reads as 0, and 0 or less becomes 1, the first row of the file.
    EditStartRow->setValue(std::max(1, text("start-row", QStringLiteral("1")).toInt()));
    EditCatLoadModeAutoSepChar->setText(text("category-load-mode-auto-sepchar", QStringLiteral("\\")));
    EditCatLoadModeUpdateOnly->setChecked(flag("category-load-mode-update-only"));
    // Comes after the plain fields and does not signal the group, so loading a profile does not
    // pass for a choice of mode by the user.
    SetMode(text("category-load-mode", QString::number(import::cmAuto)).toInt());
    ShowCategoryPaths();
    SetupFilterEditor();
    SetControlsReady(ready);
}

// Makes a new editor for each profile shown, so neither fields nor conditions of the previous one
// remain. The old editor's text must have been saved before this, since deleting it loses the
// text.
void TfImportCatalog::SetupFilterEditor()
{
    delete FilterEditor.data();
    FilterEditor = new TfFilterEditor(PANEL_FILTER);
    FilterEditor->setObjectName(QStringLiteral("FilterEditor"));
    FilterEditor->SetConnection(Connection());
    AlignChild(FilterEditor, TAlign::alClient);
    // New, top and the attributes with a column of their own (not group attributes, not the
    // manufacturer): the stock clearing runs over the products alone.
    TIDList all;
    const TAttrSetupListPtr attributes = GetAttrSetupList(Connection());
    if (attributes)
        FillProductConditionFields(all, *attributes, false);
    // Only fields read straight from the product row are offered, known by SQL text that begins
    // with "P.", such as P.FNAME. Other product conditions are collected in the list but passed
    // over.
    for (int i = 0; i < all.Count(); ++i)
        if (all.Item(i)->SQLText.startsWith(QStringLiteral("P.")))
            FilterEditor->Fields().AddItem(all.Item(i)->Caption, all.Item(i)->SQLText, all.Item(i)->ImageIndex);
    FilterEditor->SetDefaultField(QStringLiteral("P.FNAME"));
    FilterEditor->UpdateActions();
    if (EditClearStateIf->isChecked())
        FilterEditor->SetWhereText(m_profiles.GetValue(QStringLiteral("state-clear-filter"), QString()));
    // Loading the condition is not an edit by the user, so the modified mark is cleared last,
    // after the text has been set.
    FilterEditor->SetModified(false);
}

// Accepts a mode from a button or from a stored profile; a number outside the known range becomes
// cmAuto. It does not store the mode, which is left to the button handler.
void TfImportCatalog::SetMode(int mode)
{
    m_mode = mode >= import::cmAuto && mode <= import::cmCategories ? mode : import::cmAuto;
    // Indexed by the mode number, so the order has to follow the import::cm constants from cmAuto
    // to cmCategories.
    QRadioButton* buttons[] = {EditCatLoadModeAuto, EditCatLoadModeManual, EditCatLoadModeToCategory,
                               EditCatLoadModeUpdate, EditCatLoadModeCategory};
    if (!buttons[m_mode]->isChecked()) {
        // The group's signal is held back while a button is checked by code. Otherwise idToggled
        // would call this method again and store the mode.
        const QSignalBlocker block(buttons[m_mode]->group());
        buttons[m_mode]->setChecked(true);
    }
    // Which preview rows count as section headings depends on the mode as well as on the links, so
    // the remembered rows are dropped and the preview is repainted.
    LinksChanged();
    PCatLoadModeAuto->setVisible(m_mode == import::cmAuto);
    PCatLoadModeToCategory->setVisible(m_mode == import::cmToCategory || m_mode == import::cmUpdate);
    EditCatLoadModeUpdateOnly->setVisible(m_mode == import::cmUpdate);
}

// Turns the two stored ids into readable paths. Id 0 means the catalogue root for the automatic
// mode and is shown as such, but for a target category it means that none was chosen, so that
// field stays empty. UpdateActions reads 0 the same way.
void TfImportCatalog::ShowCategoryPaths()
{
    const auto path = [this](const char* key, bool withRoot) {
        const int id = m_profiles.GetValue(QLatin1String(key), QStringLiteral("0")).toInt();
        QString text;
        if (id != 0 || withRoot)
            GetCategoryPath(text, Connection(), id, withRoot);
        return text;
    };
    EditCatLoadModeAutoSelect->SetText(path("category-load-mode-auto-catid", true));
    EditCatLoadModeToCategorySelect->SetText(path("category-load-mode-tocategory-catid", false));
}

// One method serves both fields; start picks the key of the automatic mode's starting category,
// otherwise that of the target category. The chooser opens on the id stored under the key.
void TfImportCatalog::ChooseCategory(bool start)
{
    const QString key = start ? QStringLiteral("category-load-mode-auto-catid")
                              : QStringLiteral("category-load-mode-tocategory-catid");
    TfFormCategorySelect* chooser =
        OpenCategorySelect(Connection(), -1, m_profiles.GetValue(key, QStringLiteral("0")).toInt());
    if (!chooser)
        return;
    // The answer arrives later, from another window, and this one may have been closed by then.
    // The guarded pointer becomes null in that case and the choice is dropped. The id goes to the
    // profile that is current when the choice is made.
    QPointer<TfImportCatalog> self(this);
    chooser->SetOnSelect([self, key](QObject*, int code, const QString&, const QString&, const QString&, const QString&) {
        if (!self)
            return;
        self->Store(key, QString::number(code));
        self->ShowCategoryPaths();
        self->UpdateActions();
    });
}

// The filter editor's condition is not stored as it is typed; it is collected here. Code that
// moves to another profile therefore has to call this while the old one is still current.
void TfImportCatalog::SaveProfiles()
{
    if (FilterEditor && m_profiles.CurrentIndex >= 0 && m_profiles.CurrentIndex < m_profiles.Count())
        m_profiles.SetValue(QStringLiteral("state-clear-filter"), FilterEditor->GetWhereText());
    // An empty list is still written when the file exists, otherwise a profile deleted as the last
    // one would return at the next start. With neither profiles nor a file, no file is created.
    if (m_profiles.Count() > 0 || QFileInfo::exists(ProfilesFile()))
        m_profiles.SaveToFile(ProfilesFile());
}

QString TfImportCatalog::ProposedProfileName() const
{
    return importexport::ProposedProfileName(m_profiles.Count());
}

// Answers false, with the message already shown, when the name is refused. The new profile is
// added to the list before the picker, because selecting it in the picker makes the change handler
// read it from m_profiles.
bool TfImportCatalog::AddProfile(const QString& title)
{
    if (importexport::RefuseProfileName(EditProfileSelect, title))
        return false;
    m_profiles.AddProfile(title, 0);
    EditProfileSelect->addItem(title);
    EditProfileSelect->setCurrentIndex(EditProfileSelect->count() - 1);
    UpdateActions();
    return true;
}

// RemoveProfile leaves no profile current, so selecting the next one is seen as a change and loads
// it, even when it has the same number as the deleted one. Deleting the first of three selects
// index 0 again, now the former second.
void TfImportCatalog::DeleteCurrentProfile()
{
    const int index = EditProfileSelect->currentIndex();
    if (index < 0)
        return;
    if (const int next = importexport::RemoveProfile(m_profiles, EditProfileSelect, index); next >= 0)
        EditProfileSelect->setCurrentIndex(next);
    // Saved in any case: when no profile is left the picker's handler does not run, and the
    // removal would not reach the file.
    SaveProfiles();
    UpdateActions();
}

int TfImportCatalog::Page() const
{
    return KVPanelSwitcher->currentIndex();
}

// Refreshes the actions after the switch, because their state depends on the page shown. Code that
// changes m_loading after this call has to refresh them once more.
void TfImportCatalog::ShowPage(int page)
{
    KVPanelSwitcher->setCurrentIndex(page);
    UpdateActions();
}

void TfImportCatalog::Next()
{
    // The state is worked out afresh, since what it rests on can change without a signal, for
    // instance when the source file is deleted while the page is open.
    UpdateActions();
    if (!aNext->isEnabled())
        return;
    switch (Page()) {
    case pgProfile:
        // Only starts the reading; OnPreviewLoaded moves on to the mode page, or OnPreviewFailed
        // returns to the first one.
        LoadPreview();
        break;
    case pgCategoryMode:
        ShowPage(pgColumns);
        // The focused attribute's panels, the coloured column and the state of the link actions
        // are brought up to date now that the page is visible.
        MappingFocusChanged();
        break;
    case pgColumns:
        // The check of the links is left out when categories alone are imported. In the other
        // modes a problem keeps the user on this page with the message.
        if (m_mode != import::cmCategories) {
            const QString problem = import::CheckColumnMapping(m_links, m_previewFields);
            if (!problem.isEmpty()) {
                HtmlMsgError(problem);
                return;
            }
        }
        if (!ConfirmImport())
            return;
        StartImport();
        break;
    default:
        break;
    }
}

// Leads to the profile page from wherever it is called, not to the page before. Going forward from
// there reads the file again and rebuilds the links from the profile.
void TfImportCatalog::Back()
{
    UpdateActions();
    if (aBack->isEnabled())
        ShowPage(pgProfile);
}

// The one place that decides what is available. It reads the profile, the page, the loading flag,
// the run and the focus of both grids, so it has to be called after a change to any of them.
void TfImportCatalog::UpdateActions()
{
    const bool any = m_profiles.Count() > 0;
    PNODATA->setVisible(!any);
    m_page0Settings->setVisible(any);
    aDelProfile->setEnabled(any && !Running());
    const int page = Page();
    bool next = false;
    switch (page) {
    case pgProfile: {
        const QString file = EditPriceFileName->Text();
        next = any && !file.isEmpty() && QFileInfo(file).isFile();
        break;
    }
    case pgCategoryMode: {
        // Modes that need a target category wait until one is chosen, that is, until the stored id
        // is not 0.
        const int target = m_profiles.GetValue(QStringLiteral("category-load-mode-tocategory-catid"), "0").toInt();
        next = (m_mode != import::cmToCategory && m_mode != import::cmUpdate) || target != 0;
        break;
    }
    case pgColumns:
        // Next is open on this page whatever the links are; Next() checks them and shows a message
        // that says what is wrong.
        next = true;
        break;
    default:
        break;
    }
    aNext->setEnabled(next && !m_loading);
    aBack->setEnabled(page > pgProfile && !m_loading && !Running());
    aCancel->setEnabled(Running());
    const TAttrLinkData* row = page == pgColumns ? const_cast<TfImportCatalog*>(this)->FocusedLink() : nullptr;
    // A link needs a real attribute and a real column. Headings are excluded, and so is preview
    // column 0, which holds the row number. Clearing a link needs one to exist, so it also asks
    // for a ColIndex above 0.
    const bool canLink = row && !row->IsHeading() && row->ID >= -99 && PreviewGrid->FocusedColumnIndex() > 0;
    aAttrLink->setEnabled(canLink);
    aAttrUnLink->setEnabled(canLink && row->ColIndex > 0);
}

// Removes an earlier panel first, so at most one is held. It covers the widget given, which is the
// loading page for the preview and the progress page for the run.
void TfImportCatalog::ShowLoading(QWidget* on, const QString& text)
{
    HideLoading();
    LoadingPanel = new TLoadingPanel(on);
    LoadingPanel->setObjectName(QStringLiteral("LoadingPanel"));
    LoadingPanel->SetImages(GridImages().LoadingImages);
    LoadingPanel->SetText(text);
    LoadingPanel->CoverParent();
    LoadingPanel->show();
}

void TfImportCatalog::HideLoading()
{
    delete LoadingPanel;
    // Cleared because progress reports test the pointer and may arrive when no panel is shown.
    LoadingPanel = nullptr;
}

// Starts reading the source into the preview and returns without waiting for it. The profiles are
// saved first, so the settings are on disk before a long load.
void TfImportCatalog::LoadPreview()
{
    SaveProfiles();
    // Set before the page is switched, so that Next and Back are already disabled when the loading
    // page appears. OnPreviewLoaded also relies on it to tell this load from others.
    m_loading = true;
    // Links made from the column titles of an earlier file no longer count; AutoBindColumns sets
    // this again if the new file has titles it can use.
    m_bound = false;
    ShowPage(pgLoading);
    ShowLoading(PLOADINGTABLE, LoadingDataText());
    const QString file = EditPriceFileName->Text();
    const char delimiter = import::DelimiterOfIndex(EditCSVSep->currentIndex());
    PreviewGrid->Clear();
    PreviewGrid->ClearColumns();
    // The source is read in the grid's loading thread.
    m_previewWidest->store(0);
    // The lambda holds copies of the file name and the delimiter, so the loading thread does not
    // touch the window's controls. The widest row is reported back through the shared counter,
    // which was set to 0 just before.
    PreviewGrid->OnCreateNativeQuery.Connect(this, [file, delimiter, widest = m_previewWidest](TNativeQuery*& query) {
        auto* source = new TNativeQuerySpreadSheet();
        source->SetFileName(file);
        source->SetDelimiter(delimiter);
        // The preview holds what it shows: no row padded to the widest, no more columns than a
        // person links.
        source->SetMaxColumns(import::kPreviewMaxColumns, widest);
        query = source;
    });
    PreviewGrid->LoadData(-1);
}

// The flag is cleared before the page changes, so the actions on the first page come back enabled.
// The message comes last, over a page that is already usable.
void TfImportCatalog::OnPreviewFailed(const QString& message)
{
    m_loading = false;
    HideLoading();
    ShowPage(pgProfile);
    HtmlMsgError(message);
}

// Checks the loaded sheet, gives the preview its columns, builds the links and opens the mode
// page. The order matters: PreviewSheet needs m_previewFields, and the links need the finished
// columns.
void TfImportCatalog::OnPreviewLoaded()
{
    if (!m_loading)
        return;
    HideLoading();
    m_previewFields = PreviewGrid->FieldCount();
    // A sheet without a value has nothing to link or import: said here, on the first page.
    if (!import::SheetHasRows(*PreviewSheet())) {
        m_loading = false;
        ShowPage(pgProfile);
        HtmlMsgError(QString::fromUtf16(import::sEmptySheet).arg(EditPriceFileName->Text().toHtmlEscaped()));
        return;
    }
    // The reader counts the widest row even where the preview holds fewer columns. When some were
    // left out, the log says so and the import can go on with those shown.
    if (m_previewWidest->load() > import::kPreviewMaxColumns)
        AppLog().Add(import::PreviewColumnsLeftOutText(EditPriceFileName->Text(), m_previewWidest->load()));
    PreviewGrid->ClearColumns();
    // One column is made for each field, in the same order, so column number, field number and a
    // link's ColIndex are the same thing. The heading is that number: the file's third column is
    // headed "3" and a link to it stores 3. Field 0 is the row number, so it is narrower and
    // fixed.
    for (int f = 0; f < m_previewFields; ++f) {
        TVTGridColumn* column = PreviewGrid->AddColumn(QString::number(f), PreviewGrid->GetField(f).Name,
                                                       Qt::AlignLeft, f == 0 ? 50 : 150, false);
        if (f == 0)
            column->SetOptions(column->Options() | coFixed);
    }
    ReloadMapping();
    AutoBindColumns();
    ShowPage(pgCategoryMode);
    // The flag stays set while the links are built and the page is switched, so the actions stay
    // disabled until everything is in place. They are refreshed after it is cleared.
    m_loading = false;
    UpdateActions();
}

// Reads the links from the profile the picker shows, so CurrentIndex is set before BuildAttrLinks
// gets the list. m_links is replaced, and pointers into it taken earlier are no longer valid.
void TfImportCatalog::ReloadMapping()
{
    m_profiles.CurrentIndex = EditProfileSelect->currentIndex();
    m_links = import::BuildAttrLinks(Connection(), &m_profiles, import::TAttrLinkSettings::FromAppConst(), true);
    LoadMapping();
}

// Fills the grid with a copy of m_links in the same order. FocusedLink and RefreshLinkRow find a
// link by its row number, so the two must not be sorted or filtered apart.
void TfImportCatalog::LoadMapping()
{
    // The rows are made here; the grid's thread only copies them, so the wait is short.
    MappingGrid->OnCreateNativeQuery.Connect(this, [rows = m_links](TNativeQuery*& query) {
        auto* source = new import::TNativeQueryAttrListSetup();
        source->Preset = rows;
        query = source;
    });
    LinksChanged();
    // Forgets the last row shown, so that the first focused row after the load counts as a move
    // and brings its column into view.
    m_shownLinkRow = -1;
    MappingGrid->Clear();
    MappingGrid->LoadData(-1);
    // What follows reads the rows. The wait ends with the load, a failed one too (the grid says
    // why); a load that has not ended by the limit is said in the log, and the links stay
    // without their rows until it has.
    if (!MappingGrid->WaitForLoad(kMappingLoadMs) && MappingGrid->DataThread())
        AppLog().Add(QStringLiteral("Список соответствия колонок не загружен за %1 с.").arg(kMappingLoadMs / 1000));
}

// Tries to link the columns by the titles in the file's first row. When that row gives no links,
// the ones from the profile stay as they are.
void TfImportCatalog::AutoBindColumns()
{
    // Without rows there are no titles to read, and a single field would be the row number alone.
    if (PreviewGrid->RowCount() == 0 || m_previewFields <= 1)
        return;
    const TVTGridDataClass* first = PreviewGrid->RowAt(0);
    QStringList cells;
    for (int f = 1; f < m_previewFields; ++f)
        cells << first->GetAsString(f);
    if (!import::BindColumns(cells, m_links))
        return;
    m_bound = true;
    // Row 1 holds the titles, so the import starts at row 2. The value is also written to the
    // profile directly, because setValue sends no signal when the box already shows 2.
    EditStartRow->setValue(2);
    m_profiles.SetValue(QStringLiteral("start-row"), QStringLiteral("2"));
    for (TAttrLinkData& row : m_links)
        if (!row.IsHeading() && !row.FieldName.isEmpty())
            m_profiles.SetValue(QStringLiteral("col-field-%1").arg(row.ID), QString::number(row.ColIndex));
    // The grid still shows the rows from before the binding, so it is filled again from the
    // changed links.
    LoadMapping();
}

// Answers null while the list is loading, when no row is focused, or when the row has no link at
// its position. The pointer leads into m_links, so changes through it are real, but it must not be
// kept past ReloadMapping.
TAttrLinkData* TfImportCatalog::FocusedLink()
{
    const TVTGridDataClass* row = MappingGrid->DataLoaded() ? MappingGrid->FocusedRow() : nullptr;
    if (!row)
        return nullptr;
    const int index = MappingGrid->NodeIndexOf(row);
    return index >= 0 && size_t(index) < m_links.size() ? &m_links[size_t(index)] : nullptr;
}

// Focuses an attribute by its id and answers false when the list has no such row. The update is
// called here directly, so the panels and the coloured column are right by the time it returns.
bool TfImportCatalog::FocusLink(int id)
{
    TVTGridDataClass* row = MappingGrid->FindRowByID(id);
    if (!row)
        return false;
    MappingGrid->FocusRow(row, false);
    MappingFocusChanged();
    return true;
}

void TfImportCatalog::FocusPreviewColumn(int column)
{
    if (PreviewGrid->RowCount() == 0)
        return;
    // Keeps the row the user is on and moves sideways; with no current cell it takes the first
    // row.
    const QModelIndex current = PreviewGrid->currentIndex();
    PreviewGrid->setCurrentIndex(PreviewGrid->model()->index(current.isValid() ? current.row() : 0, column));
    UpdateActions();
}

// Writes one link under four keys that end in its id: a link with id 12 and column 3 stores "3"
// under col-field-12. It goes past Store, so the caller must see to it that the right profile is
// current. Rows without a field name, which have nothing to store into, are passed over.
void TfImportCatalog::StoreLink(TAttrLinkData& row)
{
    if (row.FieldName.isEmpty())
        return;
    const QString n = QString::number(row.ID);
    m_profiles.SetValue(QStringLiteral("key-field-") + n, row.Key == 1 ? QStringLiteral("1") : QStringLiteral("0"));
    m_profiles.SetValue(QStringLiteral("col-field-") + n, QString::number(row.ColIndex));
    m_profiles.SetValue(QStringLiteral("col-defvalue-") + n, row.DefValue);
    m_profiles.SetValue(QStringLiteral("col-tag-") + n, QString::number(row.Tag));
}

// The row number is worked out from the link's address, so the argument must be an element of
// m_links itself; a copy would give a meaningless index. It copies the values shown in the list
// and then lets the preview follow the change.
void TfImportCatalog::RefreshLinkRow(const TAttrLinkData& link)
{
    const int index = int(&link - m_links.data());
    TVTGridDataClass* row = MappingGrid->RowAt(index);
    if (!row)
        return;
    row->SetAsInteger(MappingGrid->FieldIndexByName(QStringLiteral("colindex")), link.ColIndex);
    row->SetAsInteger(MappingGrid->FieldIndexByName(QStringLiteral("key")), link.Key);
    row->SetAsString(MappingGrid->FieldIndexByName(QStringLiteral("defvalue")), link.DefValue);
    MappingGrid->RefreshRow(row);
    LinksChanged();
}

// Drops what was worked out from the old links and repaints the preview. Any change to the links
// or the mode has to end here, or the preview would go on marking heading rows by the old state.
void TfImportCatalog::LinksChanged()
{
    m_previewMapping.reset();
    m_headingRows.clear();
    // Reached through SetMode too, so it allows for the preview not being there.
    if (!PreviewGrid)
        return;
    // A column linked to a price shows the prices the run will store, as every screen shows money.
    for (int c = 1; c < PreviewGrid->ColumnCount(); ++c) {
        const bool price = std::any_of(m_links.begin(), m_links.end(), [c](const import::TAttrLinkData& link) {
            return !link.IsHeading() && link.DataType == adtPrice && link.ColIndex == c;
        });
        TVTGridColumn* column = PreviewGrid->Columns()[size_t(c)];
        column->SetNumberForm(price ? TVTNumberForm::Money : TVTNumberForm::Default);
        column->SetAlignment(price ? Qt::AlignRight : Qt::AlignLeft);
    }
    PreviewGrid->viewport()->update();
}

// Tells whether a row from the start row on is a heading, a row of captions or plain. The mapping
// is made at the first question after LinksChanged, and each row is judged once, when it is first
// painted, so a long sheet costs nothing for rows that are not looked at.
TfImportCatalog::TPreviewRow TfImportCatalog::PreviewHeadingRow(int node, const TVTGridDataClass* row)
{
    if (!m_previewMapping) {
        m_previewMapping = std::make_unique<import::TImportMapping>(m_links);
        // -1 means not judged yet. The kinds of TPreviewRow are kept in the same array, so none of
        // them may be negative.
        m_headingRows.assign(size_t(std::max(0, PreviewGrid->RowCount())), -1);
    }
    // When the mode and the links give no reason to look for headings, the cells are not read.
    if (!import::LooksForHeadingRows(*m_previewMapping, m_mode))
        return prPlain;
    if (node < 0 || size_t(node) >= m_headingRows.size())
        return prPlain;
    signed char& known = m_headingRows[size_t(node)];
    if (known < 0) {
        // The cells as the run sees them: field 0 is the row number.
        QStringList cells;
        for (int f = 1; f < m_previewFields; ++f)
            cells << row->GetAsString(f);
        // Captions are tested first, so a row that would pass for both is shown as skipped and not
        // as a section.
        known = import::IsCaptionsRow(*m_previewMapping, cells) ? prSkipped
                : import::IsHeadingRow(*m_previewMapping, cells) ? prHeading
                                                                  : prPlain;
    }
    return TPreviewRow(known);
}

int TfImportCatalog::PreviewStartNode() const
{
    // Start row 1 is node 0, and start row 2 is node 1, which leaves node 0 above it to be
    // skipped.
    return EditStartRow->value() - 1;
}

// The start row is compared before the remembered kinds are asked, so rows above it are skipped
// whatever they contain. While the data is loading, rows are plain.
TfImportCatalog::TPreviewRow TfImportCatalog::PreviewRowKind(int node)
{
    const TVTGridDataClass* row = PreviewGrid->DataLoaded() ? PreviewGrid->RowAt(node) : nullptr;
    if (!row)
        return prPlain;
    if (node < PreviewStartNode())
        return prSkipped;
    return PreviewHeadingRow(node, row);
}

void TfImportCatalog::LinkFocused()
{
    // The focus may have moved since the last refresh, so the action's state is worked out again
    // and then serves as the check. It guarantees a real attribute and a column above 0.
    UpdateActions();
    TAttrLinkData* row = FocusedLink();
    if (!aAttrLink->isEnabled() || !row)
        return;
    row->ColIndex = PreviewGrid->FocusedColumnIndex();
    StoreLink(*row);
    RefreshLinkRow(*row);
    // Moves the colour in the preview to the column just linked. The attribute row is the same as
    // before, so the user's place in the preview is kept.
    MappingFocusChanged();
}

void TfImportCatalog::UnlinkFocused()
{
    UpdateActions();
    TAttrLinkData* row = FocusedLink();
    if (!aAttrUnLink->isEnabled() || !row)
        return;
    // 0 stands for no column. The key mark and the default value are left alone, and StoreLink
    // writes them back unchanged.
    row->ColIndex = 0;
    StoreLink(*row);
    RefreshLinkRow(*row);
    MappingFocusChanged();
}

// Clears the column of every attribute, headings aside, and stores each link as it goes. Key marks
// and default values stay.
void TfImportCatalog::UnlinkAll()
{
    for (TAttrLinkData& row : m_links)
        if (!row.IsHeading()) {
            row.ColIndex = 0;
            StoreLink(row);
            RefreshLinkRow(row);
        }
    MappingFocusChanged();
}

// Switches the key mark of the focused attribute. An attribute without a field name is refused,
// since StoreLink would not keep the mark.
void TfImportCatalog::ToggleKey()
{
    TAttrLinkData* row = FocusedLink();
    if (!row || row->IsHeading() || row->FieldName.isEmpty())
        return;
    row->Key = row->Key == 1 ? 0 : 1;
    StoreLink(*row);
    RefreshLinkRow(*row);
}

// Brings the panels, the coloured column and the actions into line with the focused attribute. It
// is also called after a link changes, when the row itself has not moved.
void TfImportCatalog::MappingFocusChanged()
{
    const TAttrLinkData* row = FocusedLink();
    const bool real = row && !row->IsHeading();
    // An image attribute gets the download option in place of a default value. A currency
    // attribute gets both the default value and the choice of the field to search by.
    const bool image = real && row->DataType == adtProductImage;
    PATTRPARAMSDEFVALUE->setVisible(real && !image);
    PATTRPARAMSIMAGE->setVisible(image);
    PATTRPARAMSCURRENCY->setVisible(real && row->DataType == adtCurrency);
    const bool ready = ControlsReady();
    // Filling the fields sends their change signals, and the handlers would otherwise write these
    // values to the focused link or the profile as if the user had typed them.
    SetControlsReady(false);
    EditAttrDefValue->setText(real ? row->DefValue : QString());
    EditAttrDefValueOnlyEmpty->setChecked(real && row->Tag == 1);
    EditEmptyImgDownload->setChecked(
        m_profiles.GetValue(QStringLiteral("product-images-empty-download"), QStringLiteral("0")).toInt() == 1);
    SetControlsReady(ready);
    // An invalid colour takes the mark off every column, so the one linked to the previous
    // attribute does not stay blue.
    for (TVTGridColumn* column : PreviewGrid->Columns())
        column->SetColor(QColor());
    // Only a move to another row takes the preview to that row's column: the same row told
    // again (the list clicked after a column was chosen in the preview) keeps the user's column.
    const int index = row ? int(row - m_links.data()) : -1;
    const bool moved = index != m_shownLinkRow;
    m_shownLinkRow = index;
    // The stored column may lie beyond the present file: a profile that links column 12 opened
    // with a sheet of eight has nothing to colour or to move to.
    if (real && row->ColIndex > 0 && row->ColIndex < PreviewGrid->ColumnCount()) {
        PreviewGrid->Columns()[size_t(row->ColIndex)]->SetColor(kLinkedColumnColor);
        if (moved)
            FocusPreviewColumn(row->ColIndex);
    }
    PreviewGrid->viewport()->update();
    UpdateActions();
}

// Copies the preview's rows without the row number, so cell 0 is column 1 of the links. Blank rows
// are kept as empty lists, because a position in the sheet has to stay the row number in the file.
// Only empty cells at the end are cut: "a", "", "b", "" becomes "a", "", "b".
std::shared_ptr<import::TImportSheet> TfImportCatalog::PreviewSheet() const
{
    auto sheet = std::make_shared<import::TImportSheet>();
    sheet->reserve(size_t(PreviewGrid->RowCount()));
    for (int r = 0; r < PreviewGrid->RowCount(); ++r) {
        const TVTGridDataClass* row = PreviewGrid->RowAt(r);
        QStringList cells;
        for (int f = 1; f < m_previewFields; ++f)
            cells << row->GetAsString(f);
        // A row ends with its last value, as the command's sheet does: one wide row widens no other.
        while (!cells.isEmpty() && cells.back().isEmpty())
            cells.removeLast();
        sheet->push_back(std::move(cells));
    }
    return sheet;
}

// Puts the question before the run together with what looks doubtful about it. Each notice is
// placed in front of the text so far, so the one added last, about the captions row, is read
// first. File names, cells and category names are escaped, as the message is HTML.
bool TfImportCatalog::ConfirmImport()
{
    // The last step before the run: what is about to be imported, and what cannot work. The
    // rows above the start row (column titles) are not imported: neither counted nor read as a
    // section heading.
    const auto preview = PreviewSheet();
    // A row of the file's own column captions is no section: the run would skip it, and the
    // question offers to start below it.
    const int captions = import::FirstCaptionsRow(m_mode, m_links, *preview, EditStartRow->value());
    // The captions row is numbered from 1, and 0 means none was found. With captions in row 1 the
    // proposed start is 2, and the row count and the category check below work on the rows from
    // there.
    const int startRow = captions > 0 ? captions + 1 : EditStartRow->value();
    const import::TImportSheet sheet = import::RowsFromStartRow(*preview, startRow);
    QString text = QStringLiteral("Начать импорт из файла «<b>%1</b>» (строк: %2)?")
                       .arg(QFileInfo(EditPriceFileName->Text()).fileName().toHtmlEscaped())
                       .arg(sheet.size());
    if (captions > 0)
        text = QStringLiteral("Начать импорт со строки %1 из файла «<b>%2</b>» (строк: %3)?")
                   .arg(startRow)
                   .arg(QFileInfo(EditPriceFileName->Text()).fileName().toHtmlEscaped())
                   .arg(sheet.size());
    if (!import::SomeRowGetsCategory(m_mode, m_links, sheet))
        text = QString::fromUtf16(import::sNoRowGetsCategory) + QStringLiteral("<br><br>") + text;
    // A title row read as a section would hold every product: the first sections are named.
    if (const QStringList sections = import::FirstSections(m_mode, m_links, *preview, startRow); !sections.isEmpty())
        text = QStringLiteral("Разделы каталога по первым строкам: %1.<br><br>").arg(sections.join(QStringLiteral(", ")).toHtmlEscaped())
               + text;
    // A target category that shows its products by a condition hides the ones that do not match.
    if (m_mode == import::cmToCategory || (m_mode == import::cmUpdate && !EditCatLoadModeUpdateOnly->isChecked())) {
        // Looked up in the modes where products can be put into the target category. An id of 0
        // means no target, and the lookup is skipped.
        const int target = m_profiles.GetValue(QStringLiteral("category-load-mode-tocategory-catid"), "0").toInt();
        if (const QString name = target != 0 ? import::FilteredCategoryName(Connection(), target) : QString();
            !name.isEmpty())
            text = QStringLiteral("<b>%1</b><br><br>").arg(import::FilteredCategoryText(name).toHtmlEscaped()) + text;
    }
    if (captions > 0)
        text = QStringLiteral("<b>Строка %1 похожа на заголовки столбцов файла</b> («%2»): она не раздел каталога и "
                              "не позиция.<br><br>")
                   .arg(captions)
                   .arg(preview->at(size_t(captions - 1)).join(QStringLiteral("; ")).toHtmlEscaped())
               + text;
    if (HtmlMsgQuestion(text) != TfDialogHtml::ResultYes)
        return false;
    // The new start row is applied after a yes, so a refusal leaves the user's setting alone. The
    // box's handler stores it in the profile, which StartImport reads next.
    if (captions > 0)
        EditStartRow->setValue(startRow);
    return true;
}

// Makes the attributes that are still missing, saves the profile, then starts the worker on it.
// The attributes come first, because both the saved profile and the job must carry their final
// ids.
void TfImportCatalog::StartImport()
{
    if (Running())
        return;
    m_profiles.CurrentIndex = EditProfileSelect->currentIndex();
    if (m_bound) {
        // Attributes only the binding row names are made now; their links move to the new ids.
        bool made = false;
        QString failed;
        for (TAttrLinkData& row : m_links) {
            // Ids from kFirstBoundRowId upwards are temporary and mark attributes that do not
            // exist yet. Rows below that are passed over, which also holds for rows that got such
            // an id in an earlier attempt stopped by an error.
            if (row.ID < import::kFirstBoundRowId)
                continue;
            const int temporary = row.ID;
            try {
                const TAttrSetupItem* item = AddNewAttribute(Connection(), row.Title, row.DataType, atGroup, row.FieldName);
                row.ID = item->ID;
                row.FieldName = item->FieldName;
                row.Length = item->Length;
            } catch (const std::exception& e) {
                failed = QString::fromUtf8(e.what());
                break;
            }
            // The link is stored under the new id and the entry of the temporary one is set to 0,
            // so the profile does not keep the column under both.
            m_profiles.SetValue(QStringLiteral("col-field-%1").arg(row.ID), QString::number(row.ColIndex));
            m_profiles.SetValue(QStringLiteral("col-field-%1").arg(temporary), QStringLiteral("0"));
            made = true;
        }
        // The attributes' lists (the settings', a product's characteristics) show the new ones,
        // also those made before one that failed.
        if (made)
            AnnounceTableChange(QStringLiteral("TATTRSETUP"));
        if (!failed.isEmpty()) {
            HtmlMsgError(PlainInMessage(failed));
            // The run does not start and m_bound stays true, so the next attempt goes over the
            // links again and makes those still missing.
            return;
        }
        // All temporary ids have been replaced, so a second run from the same page does not try to
        // make the attributes again.
        m_bound = false;
    }
    SaveProfiles();
    // What the user sees linked is what runs: the preview's rows and the window's links.
    auto sheet = PreviewSheet();
    m_worker = std::make_unique<import::TImportCatalogThread>(Connection(),
                                                              import::MakeWizardJob(m_profiles, m_links, sheet));
    m_worker->OnProgress = [this](TThreadCommand*, int kind, const QString& text, int, bool) {
        OnImportThreadEvent(kind, text);
    };
    // Delivered through the event queue, so m_worker may have been released or replaced by the
    // time it arrives; hence both tests. The result is read from the worker before it is released,
    // and the actions are refreshed afterwards, when no run is left.
    connect(m_worker.get(), &QThread::finished, this, [this] {
        if (m_worker && m_worker->isFinished()) {
            ShowImportResult(*m_worker);
            m_worker.reset();
            UpdateActions();
        }
    }, Qt::QueuedConnection);
    // Hides the result of an earlier run before the page is shown again.
    LImportResult->hide();
    ShowPage(pgProgress);
    m_worker->Start();
    // The worker reads nothing of the window, but its reports would: whatever ends the window
    // stops it first.
    StopOnClose(m_worker.get(), [worker = m_worker.get()] { worker->StopAndWait(); });
    UpdateActions();
}

// Turns the run's events into changes on the page and lines in the log. It works on widgets
// directly, so it has to be called in the window's own thread.
void TfImportCatalog::OnImportThreadEvent(int kind, const QString& text)
{
    switch (kind) {
    case import::TImportCatalogThread::ikStart:
        // The log is emptied at the start of a run, so what ShowImportResult refers the user to
        // belongs to this run alone.
        AppLog().Clear();
        m_closeButton->hide();
        m_cancelButton->show();
        ShowLoading(PIMPORTPROGRESS, QStringLiteral("Инициализация ..."));
        break;
    case import::TImportCatalogThread::ikEnd:
        ImportFinished();
        break;
    case import::TImportCatalogThread::ikProgress:
        if (LoadingPanel) {
            LoadingPanel->SetText(text);
            // Painted at once and not at the next turn of the event loop, so the text keeps up
            // with the run.
            LoadingPanel->repaint();
        }
        break;
    case import::TImportCatalogThread::ikError:
        AppLog().Add(text);
        break;
    case import::TImportCatalogThread::ikLog:
        AppLog().AddMessage(text, 0, 0);
        break;
    default:
        break;
    }
}

// Must be called while the worker still exists, as the figures are read from it. It is run by the
// finished handler, after the loading panel has been taken away.
void TfImportCatalog::ShowImportResult(const import::TImportCatalogThread& worker)
{
    // The end in words on the page itself, no box to close: the counts, and where the list of
    // what was left out or stored other than as the file gives it is.
    const int rows = worker.RefusedRowCount();
    const int values = worker.RefusedValueCount();
    const int cut = worker.CutValueCount(), rounded = worker.RoundedValueCount();
    // A stopped run is called interrupted even when it also had errors. One that was not stopped
    // ends with errors if it failed or did not store everything.
    const QString ending = worker.Terminated()                      ? QStringLiteral("Импорт прерван.")
                           : worker.Failed() || !worker.AllStored() ? QStringLiteral("Импорт завершен с ошибками.")
                                                                    : QStringLiteral("Импорт завершен.");
    QString text = QStringLiteral("<b>%1</b><br>Добавлено позиций: %2. Обновлено позиций: %3.")
                       .arg(ending)
                       .arg(worker.AddedCount())
                       .arg(worker.UpdatedCount());
    if (worker.UnchangedCount() > 0)
        text += QStringLiteral(" Без изменений: %1.").arg(worker.UnchangedCount());
    // Only the figures that are not zero bring in their sentence. Two refused rows and one
    // shortened value give "Не импортировано строк: 2. Не записано значений: 0." followed by
    // "Сокращено значений: 1."
    QStringList faults;
    if (rows > 0 || values > 0)
        faults << QStringLiteral("Не импортировано строк: %1. Не записано значений: %2.").arg(rows).arg(values);
    if (cut > 0)
        faults << QStringLiteral("Сокращено значений: %1.").arg(cut);
    if (rounded > 0)
        faults << QStringLiteral("Округлено значений: %1.").arg(rounded);
    // With figures to show, the text points to the numbered list in the log. A run that failed
    // without any such figure gets the shorter reference, so a failure is not left without a hint.
    if (!faults.isEmpty())
        text += QStringLiteral("<br><font color=\"#b71c1c\">%1</font>"
                               "<br>Список с номерами строк файла и причинами — в журнале сообщений внизу окна "
                               "программы (строки «Ошибка»).")
                    .arg(faults.join(u' '));
    else if (worker.Failed())
        text += QStringLiteral("<br>Что не сделано — в журнале сообщений внизу окна программы.");
    LImportResult->setText(text);
    LImportResult->show();
}

// Answers the run's end event by undoing what its start event did to the buttons and the panel.
// The thread may still be finishing; the result and the release of the worker wait for its
// finished signal.
void TfImportCatalog::ImportFinished()
{
    m_cancelButton->hide();
    m_closeButton->show();
    HideLoading();
}

// Creating the window is enough to show it, since the constructor docks its container in a tab.
// The pointer is returned for callers that go on to work with the window.
TfImportCatalog* ShowImportCatalog(TChildDoc* doc, TNativeConnection* connection)
{
    return new TfImportCatalog(doc, connection);
}

} // namespace kv
