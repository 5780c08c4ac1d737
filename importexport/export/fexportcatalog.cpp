/*
 * Edits the export profiles kept in export.xml and runs the export of the chosen one in a worker
 * thread. One profile at a time is open: ShowProfile copies its stored values into the controls,
 * and SaveProfile copies the controls back and writes the file. The picker's index, the
 * CurrentIndex of m_profiles and the index given to the worker are the same number, so the two
 * lists must change together. StartExport saves first, because the worker reads its settings from
 * the file and not from the controls. The worker's reports drive the progress strip and the log;
 * its finished signal then collects the counts, frees it and shows the result.
 */
#include "importexport/export/fexportcatalog.h"

#include "app/applog.h"
#include "app/config/appfolders.h"
#include "catalog/window/categorytreemodel.h"
#include "catalog/window/uframecategory.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/loadingpanel.h"
#include "grid/uinputdialog.h"
#include "grid/uvtgrid.h"
#include "grid/uvtgridfilterpanel.h"
#include "grid/vtgriddataclass.h"
#include "importexport/export/exportattrlist.h"
#include "importexport/export/exportcatalogthread.h"
#include "importexport/ui/profilebar.h"

#include <QAction>
#include <QDir>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

namespace kv {

namespace {

using importexport::ActionButton;
using importexport::MakeAction;

// Holds the zero-based index of the profile open when the window closed, or -1 for none. The
// constructor reads it back and falls back to the first profile when it is out of range.
const QString kLastProfileKey = QStringLiteral("windows/exportcatalog/lastprofile");

// Each item carries its position as a text value, "0", "1" and so on, and that value is what the
// profile stores. Items may therefore be renamed freely, but moving or inserting one changes the
// meaning of profiles already saved.
QComboBox* PickList(QWidget* parent, const char* name, const std::initializer_list<const char16_t*>& items)
{
    auto* pick = new QComboBox(parent);
    pick->setObjectName(QLatin1String(name));
    int value = 0;
    for (const char16_t* item : items)
        pick->addItem(QString::fromUtf16(item), QString::number(value++));
    return pick;
}

// Splits a stored list and drops the blanks around each item: "12, 40,,7" gives "12", "40" and
// "7". An empty or missing value gives an empty list.
QStringList CommaList(const QString& text)
{
    QStringList items;
    for (const QString& item : text.split(u',', Qt::SkipEmptyParts))
        items << item.trimmed();
    return items;
}

// A missing key counts as off, and so does every stored value other than the number 1, which is
// what SaveProfile writes for a checked box.
bool Flag(const TProfileXML& profiles, const char* key)
{
    return profiles.GetValue(QLatin1String(key), QStringLiteral("0")).toInt() == 1;
}

} // namespace

TfExportCatalog::TfExportCatalog(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fExportCatalog"));
    setWindowTitle(QStringLiteral("Экспорт каталога товаров"));
    aExport = MakeAction(this, "aExport", QStringLiteral("Экспортировать"));
    aCancelOp = MakeAction(this, "aCancelOp", QStringLiteral("Прервать"));
    aAttrSelectAll = MakeAction(this, "aAttrSelectAll", QStringLiteral("Пометить все"));
    aAttrUnSelectAll = MakeAction(this, "aAttrUnSelectAll", QStringLiteral("Снять пометку со всех"));
    aClose = MakeAction(this, "aClose", QStringLiteral("Закрыть"));

    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    auto* outer = new QVBoxLayout(PCONTAINER);
    outer->setContentsMargins(6, 6, 6, 6);

    auto* PPROFILE = new QWidget(PCONTAINER);
    PPROFILE->setObjectName(QStringLiteral("PPROFILE"));
    auto* profileRow = new QHBoxLayout(PPROFILE);
    profileRow->setContentsMargins(0, 0, 0, 0);
    const importexport::TProfileBar bar =
        importexport::BuildProfileBar(this, PPROFILE, profileRow, QStringLiteral("Профиль экспорта"));
    aAddProfile = bar.Add;
    aDelProfile = bar.Delete;
    EditProfileSelect = bar.Picker;
    outer->addWidget(PPROFILE);

    m_settings = new QWidget(PCONTAINER);
    // The tab strip fills its owner by itself.
    Tabs = new TTabbedPanel(m_settings);
    Tabs->setObjectName(QStringLiteral("Tabs"));
    PANEL_MAIN = new QWidget(m_settings);
    PANEL_MAIN->setObjectName(QStringLiteral("PANEL_MAIN"));
    PANEL_CATEGORY = new QWidget(m_settings);
    PANEL_CATEGORY->setObjectName(QStringLiteral("PANEL_CATEGORY"));
    PANEL_ATTR = new QWidget(m_settings);
    PANEL_ATTR->setObjectName(QStringLiteral("PANEL_ATTR"));
    PANEL_ADDON = new QWidget(m_settings);
    PANEL_ADDON->setObjectName(QStringLiteral("PANEL_ADDON"));
    Tabs->AddTab(QStringLiteral("Формат данных"), PANEL_MAIN);
    Tabs->AddTab(QStringLiteral("Категории"), PANEL_CATEGORY);
    Tabs->AddTab(QStringLiteral("Атрибуты"), PANEL_ATTR);
    Tabs->AddTab(QStringLiteral("Дополнительно"), PANEL_ADDON);
    // One page at a time: the pages are see-through, so the others are hidden.
    Tabs->OnTabPanelChanged = [this](TATTabs*, QWidget* page) {
        for (QWidget* p : {PANEL_MAIN, PANEL_CATEGORY, PANEL_ATTR, PANEL_ADDON})
            p->setVisible(p == page);
    };
    outer->addWidget(m_settings, 1);
    // Shares its place with m_settings: UpdateActions shows this label while there is no profile
    // and the tabs once there is one.
    PNODATA = new QLabel(QStringLiteral("Создайте профиль"), PCONTAINER);
    PNODATA->setObjectName(QStringLiteral("PNODATA"));
    PNODATA->setAlignment(Qt::AlignCenter);
    outer->addWidget(PNODATA, 1);

    BuildMainPage();
    auto* categoryLayout = new QVBoxLayout(PANEL_CATEGORY);
    categoryLayout->setContentsMargins(0, 4, 0, 0);
    CategoryTree = CreateCategoryPickFrame(PANEL_CATEGORY, connection, -1, {}, true);
    CategoryTree->CatalogVariantID = -1;
    CategoryTree->Model()->SetMarksFollowChildren(true);
    CategoryTree->Reload();
    categoryLayout->addWidget(CategoryTree);
    BuildAttrPage();
    BuildAddonPage();

    PEXPORTROGRESS = new QWidget(PCONTAINER);
    PEXPORTROGRESS->setObjectName(QStringLiteral("PEXPORTROGRESS"));
    PEXPORTROGRESS->setMinimumHeight(60);
    auto* progress = new QHBoxLayout(PEXPORTROGRESS);
    // The run's overlay covers this part of the strip only: «Прервать» beside it stays in sight
    // and takes the user's click.
    PEXPORTSTATE = new QWidget(PEXPORTROGRESS);
    PEXPORTSTATE->setObjectName(QStringLiteral("PEXPORTSTATE"));
    auto* state = new QHBoxLayout(PEXPORTSTATE);
    state->setContentsMargins(0, 0, 0, 0);
    state->addWidget(new QLabel(QStringLiteral("Операция завершена"), PEXPORTSTATE));
    progress->addWidget(PEXPORTSTATE, 1);
    progress->addWidget(ActionButton(PEXPORTROGRESS, aCancelOp));
    // The strip is seen only during a run: ExportStarted shows it and ExportFinished hides it
    // again.
    PEXPORTROGRESS->hide();
    outer->addWidget(PEXPORTROGRESS);

    auto* bottom = new QHBoxLayout();
    bottom->addStretch();
    bottom->addWidget(ActionButton(PCONTAINER, aExport));
    bottom->addWidget(ActionButton(PCONTAINER, aClose));
    outer->addLayout(bottom);

    connect(aAddProfile, &QAction::triggered, this, [this] { AddProfileAsked(); });
    connect(aDelProfile, &QAction::triggered, this, [this] { DeleteAsked(); });
    connect(aExport, &QAction::triggered, this, [this] { StartExport(); });
    // The flag is set before the stop is asked for, so that the closing report speaks of an
    // interrupted export. The worker object is not freed here: it ends on its own between two
    // products, and the finished handler in StartExport does the rest.
    connect(aCancelOp, &QAction::triggered, this, [this] {
        if (m_worker) {
            m_exportStopped = true;
            m_worker->Terminate();
        }
    });
    connect(aAttrSelectAll, &QAction::triggered, this, [this] { CheckAllAttrs(true); });
    connect(aAttrUnSelectAll, &QAction::triggered, this, [this] { CheckAllAttrs(false); });
    connect(aClose, &QAction::triggered, this, [this] { CloseChild(); });
    // The handler is silent until the controls are ready. Adding the first item to an empty combo
    // box selects it, so without this test filling the picker below would already switch profiles.
    connect(EditProfileSelect, &QComboBox::currentIndexChanged, this, [this] {
        if (ControlsReady())
            ProfileChange();
    });
    // The export action needs a file name, so its state is worked out again with every change of
    // the text.
    connect(EditPriceFileName->Edit(), &QLineEdit::textChanged, this, [this] { UpdateActions(); });

    SetSettingsName(QStringLiteral("exportcatalog"));

    // Profiles: the user's file when there is one; the one used last comes up again.
    if (!m_profiles.LoadFromFile(ProfilesFile()))
        m_profiles.LoadFromText(QString());
    const int last = ConfigReadInteger(kLastProfileKey, -1);
    // GetValue reads from the profile that CurrentIndex points to, so the loop moves the index
    // along to collect the titles.
    for (int i = 0; i < m_profiles.Count(); ++i) {
        m_profiles.CurrentIndex = i;
        EditProfileSelect->addItem(m_profiles.GetValue(QStringLiteral("title"), QString(), true));
    }
    // The loop leaves the index on the last profile. Without this reset, the ProfileChange below
    // could store the still empty controls into that profile; with -1, SaveProfile stores no
    // controls.
    m_profiles.CurrentIndex = -1;
    ShowTab(0);
    // The change handler is still silent here, so the first profile is shown by a direct call.
    // With three profiles a stored 2 opens the third, while a stored 3 or -1 opens the first.
    if (m_profiles.Count() > 0) {
        EditProfileSelect->setCurrentIndex(last >= 0 && last < m_profiles.Count() ? last : 0);
        ProfileChange();
    }
    UpdateActions();
    // From here on a new choice in the picker switches the profile by itself, and code that moves
    // the picker no longer has to call ProfileChange.
    SetControlsReady(true);
    DockInTab(PCONTAINER);
}

// The worker is passed as a function that looks it up anew, because the finished handler may free
// it in the meantime and a kept pointer would then dangle.
bool TfExportCatalog::CloseQuery()
{
    return importexport::StopRunOnClose(this, QStringLiteral("Прервать экспорт?"), QStringLiteral("Остановка экспорта"),
                                        aCancelOp, [this] { return m_worker.get(); });
}

// Defined here, where TExportCatalogThread is a complete type, which the owning pointer to the
// worker needs in order to delete it.
TfExportCatalog::~TfExportCatalog() = default;

// Remembers the open profile for the next time and stores its controls, so edits made since the
// last profile change are kept. An index outside the list is remembered as -1.
void TfExportCatalog::FormClosing()
{
    ConfigWriteInteger(kLastProfileKey, m_profiles.CurrentIndex < m_profiles.Count() ? m_profiles.CurrentIndex : -1);
    SaveProfile();
}

// The index must be 0 to 3 and follows the order in which the constructor added the tabs, so the
// array below has to keep that order: ShowTab(1) brings up the categories.
void TfExportCatalog::ShowTab(int index)
{
    Tabs->SetActivePage(index);
    QWidget* pages[] = {PANEL_MAIN, PANEL_CATEGORY, PANEL_ATTR, PANEL_ADDON};
    for (int i = 0; i < 4; ++i)
        if (i != index)
            pages[i]->hide();
    AlignChild(pages[index], TAlign::alClient);
    pages[index]->raise();
    pages[index]->show();
}

// UserPath is joined as it stands, so it has to end with a separator. Without AppFolders the bare
// name is left, which is resolved against the current directory.
QString TfExportCatalog::ProfilesFile() const
{
    return (AppFolders ? AppFolders->UserPath : QString()) + QStringLiteral("export.xml");
}

void TfExportCatalog::BuildMainPage()
{
    auto* grid = new QGridLayout(PANEL_MAIN);
    grid->setContentsMargins(8, 8, 8, 8);
    EditPriceFileName = new TKVFileNameEdit(PANEL_MAIN);
    EditPriceFileName->setObjectName(QStringLiteral("EditPriceFileName"));
    EditPriceFileName->DialogTitle = QStringLiteral("Файл прайс-листа");
    // The export writes the file: a new one is named in the dialog.
    EditPriceFileName->SaveDialog = true;
    EditPriceFileName->Filter = QStringLiteral(
        "Файлы экспорта (*.xlsx;*.xls;*.csv;*.ods;*.dbf;*.yml;*.xml)|*.xlsx;*.xls;*.csv;*.txt;*.ods;*.dbf;*.xml;*.yml|Excel files "
        "(*.xlsx)|*.xlsx|Excel 97-2003 files (*.xls)|*.xls|CSV TXT files (*.csv, *.txt)|*.csv;*.txt|Open Office Calc "
        "files (*.ods)|*.ods|DBF (*.dbf)|*.dbf|Yandex.Market (*.yml;*.xml)|*.yml;*.xml");
    EditCategoryToColumn = new QCheckBox(QStringLiteral("Экспорт разделов в колонку"), PANEL_MAIN);
    EditCategoryToColumn->setObjectName(QStringLiteral("EditCategoryToColumn"));
    // The position of an item is its stored value, which the worker reads as HeaderFormat: the
    // third item is saved as "2", the header with binding cells.
    EditHeaderFormat = PickList(PANEL_MAIN, "EditHeaderFormat",
                                {u"Без заголовка", u"С названиями атрибутов", u"С настройками связывания атрибутов"});
    // As with the header, the order is fixed by the stored value: the fifth item is saved as "4"
    // and stands for the .zip copy in DescrFormat.
    EditDescriptionExport = PickList(PANEL_MAIN, "EditDescriptionExport",
                                     {u"TXT формат | В колонку", u"HTML формат | В колонку", u"*.txt | Текстовый файл",
                                      u"*.html | HTML файл", u"*.zip | Внутренний формат описаний"});
    EditCheckedProducts = new QCheckBox(QStringLiteral("Экспорт помеченных позиций"), PANEL_MAIN);
    EditCheckedProducts->setObjectName(QStringLiteral("EditCheckedProducts"));
    grid->addWidget(new QLabel(QStringLiteral("Файл прайс-листа:"), PANEL_MAIN), 0, 0);
    grid->addWidget(EditPriceFileName, 0, 1);
    grid->addWidget(EditCategoryToColumn, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Формирование заголовка:"), PANEL_MAIN), 2, 0);
    grid->addWidget(EditHeaderFormat, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Экспорт описаний:"), PANEL_MAIN), 3, 0);
    grid->addWidget(EditDescriptionExport, 3, 1);
    grid->addWidget(EditCheckedProducts, 4, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);
}

// Connects the load signal before asking for the data, so that the marks of the open profile are
// applied however soon the rows arrive.
void TfExportCatalog::BuildAttrPage()
{
    const TAttrSetupListPtr attributes = GetAttrSetupList(Connection());
    const TExportSettings settings = TExportSettings::FromAppConst();
    // The attribute list and the settings are captured by value, because the grid may call for its
    // query after this method has returned.
    AttrGrid = CreateVTGrid(
        QStringLiteral("exportattrlistsettings"), PANEL_ATTR,
        [attributes, settings](TNativeQuery*& query) {
            query = new exportcatalog::TNativeQueryAttrListSetup(attributes, settings);
        },
        nullptr, nullptr, nullptr, nullptr,
        [](TVTGrid* sender, TVTGridDataClass* row, int column, int& index, TImageList*&) {
            // Only the first column gets an icon, and only if the query has an imageindex field;
            // otherwise the index is left as the grid passed it in.
            const int field = sender->FieldIndexByName(QStringLiteral("imageindex"));
            if (column == 0 && field != -1)
                index = row->GetAsInteger(field);
        },
        nullptr, nullptr, false, false);
    AttrGrid->SetImages(GridImages().Icons16);
    AttrGrid->SetCheckSupport(true);
    AddGridTitleColumn(AttrGrid, QStringLiteral("Наименование"), QStringLiteral("title"), Qt::AlignLeft, 250);
    AttrGrid->AddColumn(QStringLiteral("Описание"), QStringLiteral("descr"), Qt::AlignLeft, 300, false);
    AttrGrid->OnAfterDataLoad.Connect(this, [this](TVTGrid*) { ApplyAttrChecks(); });
    // The filter bar docks above the grid in the page's own alignment layout.
    AlignChild(AttrGrid, TAlign::alClient);
    m_filter = std::make_unique<TVTGridTopFilter>(AttrGrid, GridImages().Toolbar16);
    m_attrMenu = new QMenu(AttrGrid);
    m_attrMenu->addActions({aAttrSelectAll, aAttrUnSelectAll});
    AttrGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(AttrGrid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_attrMenu->popup(AttrGrid->mapToGlobal(at)); });
    AttrGrid->LoadData(-1);
}

void TfExportCatalog::BuildAddonPage()
{
    auto* grid = new QGridLayout(PANEL_ADDON);
    grid->setContentsMargins(8, 8, 8, 8);
    auto* caption = new TsHtmlLabel(PANEL_ADDON);
    caption->setObjectName(QStringLiteral("lbChangeNumbers"));
    caption->SetImages(GridImages().Toolbar16);
    caption->SetCaption(QStringLiteral("<IMG src=\"idx:17\" align=\"middle\"></img> <b>Смена нумерации позиций</b>"
                                       "<hr color=\"silver\">"));
    caption->setMinimumHeight(30);
    EditChangeNumbersPrefix = new QLineEdit(PANEL_ADDON);
    EditChangeNumbersPrefix->setObjectName(QStringLiteral("EditChangeNumbersPrefix"));
    EditChangeNumbersIndex = new TKVSpinEdit(PANEL_ADDON);
    EditChangeNumbersIndex->setObjectName(QStringLiteral("EditChangeNumbersIndex"));
    // The upper limit is the largest number of nine digits, the width to which export numbers are
    // padded: prefix "A" and number 25 give "A000000025".
    EditChangeNumbersIndex->setRange(0, 999999999);
    EditChangeNumbers = new QCheckBox(QStringLiteral("Выполнить смену нумерации при экспорте"), PANEL_ADDON);
    EditChangeNumbers->setObjectName(QStringLiteral("EditChangeNumbers"));
    grid->addWidget(caption, 0, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Префикс:"), PANEL_ADDON), 1, 0);
    grid->addWidget(EditChangeNumbersPrefix, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Начальный номер:"), PANEL_ADDON), 2, 0);
    grid->addWidget(EditChangeNumbersIndex, 2, 1, Qt::AlignLeft);
    grid->addWidget(EditChangeNumbers, 3, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
}

// Saving comes before showing, while CurrentIndex still names the profile being left. Going from
// profile 0 to 2, the controls are stored into 0, and only then does ShowProfile set the index to
// 2 and overwrite them. When both indexes already agree, nothing is saved and the stored values
// are shown again.
void TfExportCatalog::ProfileChange()
{
    if (m_profiles.CurrentIndex != EditProfileSelect->currentIndex())
        SaveProfile();
    ShowProfile(EditProfileSelect->currentIndex());
    UpdateActions();
}

// Makes the profile current and fills the controls from it. For an index outside the list, such as
// -1 for an empty picker, the index is still taken over but the controls keep their contents.
void TfExportCatalog::ShowProfile(int index)
{
    m_profiles.CurrentIndex = index;
    if (index < 0 || index >= m_profiles.Count())
        return;
    // The controls count as not ready while they are filled. The former state is put back at the
    // end rather than simply true, because the constructor also comes through here before the
    // window is ready.
    const bool ready = ControlsReady();
    SetControlsReady(false);
    const auto text = [this](const char* key) { return m_profiles.GetValue(QLatin1String(key), QString()); };
    EditPriceFileName->SetText(text("price-filename"));
    // Looks the value up by the stored text, not by the caption. An empty value means "0", and one
    // the list doesn't have, such as "9", selects the first item.
    const auto pick = [](QComboBox* box, const QString& value) {
        const int i = box->findData(value.isEmpty() ? QStringLiteral("0") : value);
        box->setCurrentIndex(i < 0 ? 0 : i);
    };
    pick(EditHeaderFormat, text("price-header-format"));
    pick(EditDescriptionExport, text("product-descr-format"));
    EditCategoryToColumn->setChecked(Flag(m_profiles, "category-to-price-column"));
    EditChangeNumbers->setChecked(Flag(m_profiles, "change-product-numbers"));
    EditChangeNumbersPrefix->setText(text("change-product-numbers-prefix"));
    // A missing or non-numeric value becomes 0.
    EditChangeNumbersIndex->setValue(text("change-product-numbers-index").toInt());
    EditCheckedProducts->setChecked(Flag(m_profiles, "export-checked-products"));

    // Exactly the listed categories are checked; partly checked ones follow their children.
    CategoryTree->Model()->SetCheckedEntries(CommaList(text("category-list")));
    // Has no effect while the attribute grid is still loading; the grid's load signal then calls
    // it again for the profile open at that moment.
    ApplyAttrChecks();
    SetControlsReady(ready);
}

// Called both when a profile is shown and when the grid has loaded, since either can come last.
// Each row is set one way or the other, so no mark of the previous profile survives.
void TfExportCatalog::ApplyAttrChecks()
{
    if (!AttrGrid->DataLoaded() || m_profiles.CurrentIndex < 0 || m_profiles.CurrentIndex >= m_profiles.Count())
        return;
    // The list holds field names, compared exactly, including case, with the info field of each
    // row. A name that matches no row marks nothing.
    const QStringList chosen = CommaList(m_profiles.GetValue(QStringLiteral("attr-list"), QString()));
    const int info = AttrGrid->FieldIndexByName(QStringLiteral("info"));
    for (int i = 0; i < AttrGrid->RowCount(); ++i) {
        TVTGridDataClass* row = AttrGrid->RowAt(i);
        AttrGrid->SetCheckState(row, chosen.contains(row->GetAsString(info)) ? Qt::Checked : Qt::Unchecked);
    }
}

// Changes only the marks in the grid; they reach the profile with the next SaveProfile.
void TfExportCatalog::CheckAllAttrs(bool on)
{
    for (int i = 0; i < AttrGrid->RowCount(); ++i)
        AttrGrid->SetCheckState(AttrGrid->RowAt(i), on ? Qt::Checked : Qt::Unchecked);
}

// Stores the controls into the profile at CurrentIndex, then writes all profiles to the file.
// Callers must run it before moving that index, or the values land in the wrong profile. With no
// valid index the controls are skipped, but the file may still be written.
void TfExportCatalog::SaveProfile()
{
    const int index = m_profiles.CurrentIndex;
    if (index >= 0 && index < m_profiles.Count()) {
        m_profiles.SetValue(QStringLiteral("price-filename"), EditPriceFileName->Text());
        // The item's value is stored, not its caption, which is what ShowProfile searches for when
        // the profile is opened again.
        m_profiles.SetValue(QStringLiteral("price-header-format"), EditHeaderFormat->currentData().toString());
        m_profiles.SetValue(QStringLiteral("product-descr-format"), EditDescriptionExport->currentData().toString());
        const auto flag = [](QCheckBox* box) { return box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
        m_profiles.SetValue(QStringLiteral("category-to-price-column"), flag(EditCategoryToColumn));
        m_profiles.SetValue(QStringLiteral("change-product-numbers"), flag(EditChangeNumbers));
        m_profiles.SetValue(QStringLiteral("change-product-numbers-prefix"), EditChangeNumbersPrefix->text());
        m_profiles.SetValue(QStringLiteral("change-product-numbers-index"), QString::number(EditChangeNumbersIndex->value()));
        m_profiles.SetValue(QStringLiteral("export-checked-products"), flag(EditCheckedProducts));

        // Checked categories 12 and 40 are stored as "12,40", the form CommaList takes apart again
        // in ShowProfile.
        m_profiles.SetValue(QStringLiteral("category-list"), CategoryTree->Model()->CheckedEntries().join(u','));

        // Until the grid has loaded, the stored choice stands.
        if (AttrGrid->DataLoaded()) {
            QStringList fields;
            const int info = AttrGrid->FieldIndexByName(QStringLiteral("info"));
            for (int i = 0; i < AttrGrid->RowCount(); ++i) {
                TVTGridDataClass* row = AttrGrid->RowAt(i);
                if (AttrGrid->GetCheckState(row) == Qt::Checked)
                    fields << row->GetAsString(info);
            }
            // The names are stored in the order of the rows. The order of columns in the price
            // file doesn't come from here: BuildExportColumns takes the attributes in their own
            // list order.
            m_profiles.SetValue(QStringLiteral("attr-list"), fields.join(u','));
        }
    }
    // No file is made while there has never been a profile. Once the file exists it is written
    // even with an empty list, so a deleted last profile doesn't come back.
    if (m_profiles.Count() > 0 || QFileInfo::exists(ProfilesFile()))
        m_profiles.SaveToFile(ProfilesFile());
}

QString TfExportCatalog::ProposedProfileName() const
{
    return importexport::ProposedProfileName(EditProfileSelect->count());
}

void TfExportCatalog::AddProfileAsked()
{
    QString title = ProposedProfileName();
    if (importexport::AskProfileName(title))
        AddProfile(title);
}

// Returns false, with nothing changed, when the name is refused.
bool TfExportCatalog::AddProfile(const QString& title)
{
    if (importexport::RefuseProfileName(EditProfileSelect, title))
        return false;
    // The profile is added before its picker item. In an empty picker the new item becomes current
    // at once and the change handler opens it, so the profile must already exist under that index.
    m_profiles.AddProfile(title, 0);
    EditProfileSelect->addItem(title);
    // The change handler saves the previous profile's editors first, then shows the new one.
    EditProfileSelect->setCurrentIndex(EditProfileSelect->count() - 1);
    // Before the controls are ready the handler does nothing, so the switch is made by hand.
    if (!ControlsReady())
        ProfileChange();
    UpdateActions();
    return true;
}

void TfExportCatalog::DeleteAsked()
{
    if (importexport::AskDeleteProfile(EditProfileSelect))
        DeleteCurrentProfile();
}

// Deletes without asking; the question belongs to DeleteAsked. The profile goes from m_profiles
// and the picker in one call, which keeps their indexes equal.
void TfExportCatalog::DeleteCurrentProfile()
{
    const int index = EditProfileSelect->currentIndex();
    if (index < 0)
        return;
    const int next = importexport::RemoveProfile(m_profiles, EditProfileSelect, index);
    if (next >= 0) {
        EditProfileSelect->setCurrentIndex(next);
        if (!ControlsReady())
            ProfileChange();
    } else {
        // With no profile left there is none to switch to, so the emptied list is written
        // directly.
        m_profiles.SaveToFile(ProfilesFile());
    }
    UpdateActions();
}

// Has to be called after anything that changes the number of profiles, the file name or the
// running state. Export needs a profile, a file name that isn't blank and no run in progress;
// deleting is barred during a run.
void TfExportCatalog::UpdateActions()
{
    const bool any = m_profiles.Count() > 0;
    m_settings->setVisible(any);
    PNODATA->setVisible(!any);
    aDelProfile->setEnabled(EditProfileSelect->count() > 0 && !Running());
    aExport->setEnabled(any && !EditPriceFileName->Text().trimmed().isEmpty() && !Running());
    aCancelOp->setEnabled(Running());
}

// Does nothing while a run is in progress, without an open profile, or when a number field holds
// text that isn't a number.
void TfExportCatalog::StartExport()
{
    if (Running() || m_profiles.CurrentIndex < 0 || RefuseTypedNonNumbers(this))
        return;
    // The worker gets only an index and a file name, so edits not yet written to the file would be
    // missing from the export.
    SaveProfile();
    // With no column the file would be empty: the user is told instead.
    if (m_profiles.GetValue(QStringLiteral("attr-list"), QString()).trimmed().isEmpty()) {
        HtmlMsgError(QStringLiteral("Не отмечен ни один столбец прайс-листа.<br><i>Отметьте столбцы, которые "
                                    "нужно экспортировать.</i>"));
        return;
    }
    // The name is kept for the closing report, because the field can be edited while the export
    // runs. The error count and the stop flag are cleared so that the last run doesn't colour this
    // one.
    m_exportFile = EditPriceFileName->Text().trimmed();
    m_exportErrors = 0;
    m_exportStopped = false;
    m_worker = std::make_unique<TExportCatalogThread>(Connection(), m_profiles.CurrentIndex, ProfilesFile());
    m_worker->OnProgress = [this](TThreadCommand*, int kind, const QString& text, int, bool) {
        OnExportThreadEvent(kind, text);
    };
    // The worker is freed once its thread has ended, whatever the last report was.
    connect(m_worker.get(), &QThread::finished, this, [this] {
        // The call is queued, so the worker may already be gone when it arrives, hence the test.
        // The counts are copied before reset frees their owner, and the actions are updated before
        // the report, which may hold the user in a message box.
        if (m_worker && m_worker->isFinished()) {
            ExportFinished();
            m_exportWritten = m_worker->ProcessedCount();
            m_exportLeftOut = m_worker->LeftOut();
            m_exportRepeated = m_worker->RepeatedCount();
            m_worker.reset();
            UpdateActions();
            ReportExportEnd();
        }
    }, Qt::QueuedConnection);
    // Started only after both handlers are attached, so that even a run that ends at once is
    // reported and freed.
    m_worker->Start();
    // Nothing reaches the window once it goes: whatever ends the window stops the worker first.
    StopOnClose(m_worker.get(), [worker = m_worker.get()] { worker->StopAndWait(); });
    UpdateActions();
}

// Touches widgets, so it must run in the user-interface thread. The end report only takes the
// progress strip away; the worker is still alive then and is freed by the finished handler.
void TfExportCatalog::OnExportThreadEvent(int kind, const QString& text)
{
    switch (kind) {
    case TExportCatalogThread::ekStart:
        ExportStarted();
        break;
    case TExportCatalogThread::ekEnd:
        ExportFinished();
        break;
    case TExportCatalogThread::ekProgress:
        // There is a panel only between the start and end reports, so progress arriving outside
        // them is dropped.
        if (LoadingPanel) {
            LoadingPanel->SetText(text);
            LoadingPanel->repaint();
        }
        break;
    case TExportCatalogThread::ekError:
        // The count decides the closing message: a single error line is enough for the run to be
        // reported as finished with errors. Lines of kind ekLog are not counted.
        ++m_exportErrors;
        AppLog().Add(text);
        break;
    case TExportCatalogThread::ekLog:
        AppLog().AddMessage(text, 0, 0);
        break;
    default:
        break;
    }
}

// Empties the log, so that it holds the messages of this run only, and replaces any panel left
// over from an earlier one.
void TfExportCatalog::ExportStarted()
{
    AppLog().Clear();
    delete LoadingPanel;
    LoadingPanel = new TLoadingPanel(PEXPORTSTATE);
    LoadingPanel->setObjectName(QStringLiteral("LoadingPanel"));
    LoadingPanel->SetImages(GridImages().LoadingImages);
    LoadingPanel->SetText(QStringLiteral("Инициализация ..."));
    LoadingPanel->CoverParent();
    PEXPORTROGRESS->show();
    LoadingPanel->show();
}

// Runs twice in a normal run, for the end report and for the finished signal. Clearing the pointer
// makes the second call harmless, since deleting null does nothing.
void TfExportCatalog::ExportFinished()
{
    PEXPORTROGRESS->hide();
    delete LoadingPanel;
    LoadingPanel = nullptr;
}

// Picks one outcome, in this order: stopped, failed, done. A stopped run with errors is thus
// reported as stopped. The log gets its line in every case, the message boxes only when Asking()
// is false.
void TfExportCatalog::ReportExportEnd()
{
    const QString file = QDir::toNativeSeparators(m_exportFile);
    if (m_exportStopped) {
        AppLog().Add(QStringLiteral("Экспорт прерван: файл «%1» может быть неполным.").arg(file));
    } else if (m_exportErrors > 0) {
        AppLog().Add(QStringLiteral("Экспорт завершен с ошибками."));
        if (!Asking())
            HtmlMsgError(QStringLiteral("Экспорт завершен с ошибками: %1.<br>Они записаны в журнал сообщений.")
                         .arg(m_exportErrors));
    } else {
        // The count: a category chosen by a condition exports only the products that match it.
        AppLog().Add(QStringLiteral("Экспорт завершен: ") + file + QStringLiteral(" (позиций: %1)").arg(m_exportWritten));
        // What the walk left out and what it wrote twice, by reason: the log lists the products.
        QString why;
        // Either text is empty when there is nothing to tell and then adds no line. The rest is
        // escaped because the message box shows HTML.
        for (const QString& line : {ExportLeftOutText(m_exportLeftOut), ExportRepeatedText(m_exportRepeated)})
            if (!line.isEmpty())
                why += line.toHtmlEscaped() + QStringLiteral(".<br>");
        // The last two texts go in through one arg call, so a "%3" that happens to occur in the
        // first is not taken for the place of the file name.
        if (!Asking())
            HtmlMsgResult(QStringLiteral("Экспорт завершен.<br>Записано позиций: %1.<br>%2Файл: «%3»")
                              .arg(m_exportWritten)
                              .arg(why, file.toHtmlEscaped()));
    }
}

// Makes a new window on each call; the constructor docks its contents in the tab, so the caller
// has nothing more to show.
TfExportCatalog* ShowExportCatalog(TChildDoc* doc, TNativeConnection* connection)
{
    return new TfExportCatalog(doc, connection);
}

} // namespace kv
