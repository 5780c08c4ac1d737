/*
 * Shows a prepared report in a window with paging, zoom, printing and export, and prepares queued
 * reports one at a time. ShowReportPreview makes the window, the caller may then set variables,
 * and QueueReportPreview puts it into the queue, which calls PrepareReport for its head. That runs
 * the engine into m_prepared, the report that the view, the page editor and the exports share.
 * Events are processed during the run, so the window can be cancelled or even destroyed meanwhile.
 * ReportProgress switches the window between its busy and ready state and, at the end, takes it
 * off the queue, which starts the next one.
 */
#include "reports/preview/freportpreview.h"

#include "app/config/appfolders.h"
#include "controls/alignlayout.h"
#include "controls/attabs.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "grid/gridroutines.h"
#include "grid/loadingpanel.h"
#include "reports/export/frxexport.h"
#include "reports/frxengine.h"
#include "reports/frxrender.h"
#include "reports/preview/frxdialogform.h"
#include "reports/preview/frxpageeditor.h"
#include "reports/preview/frxpreviewex.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenu>
#include <QSlider>
#include <QStandardPaths>
#include <QTimer>

#include <cmath>

namespace kv::report {

namespace {

// One hook for the whole program, created at first use, so it can be set at any moment of the
// start-up. While it is empty, RegisterDataSets skips it.
TReportPreviewDataSetsHook& DataSetsHook()
{
    static TReportPreviewDataSetsHook hook;
    return hook;
}

// The toolkit's own save dialog, alike on every desktop: it starts in the proposed file's folder
// with its name typed in, and asks before it overwrites a file.
QString AskSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)
{
    QFileDialog dialog(parent, caption);
    dialog.setObjectName(QStringLiteral("kvSaveFileDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(filter);
    const QFileInfo file(proposed);
    dialog.setDirectory(file.absolutePath());
    dialog.selectFile(file.fileName());
    // An empty answer stands for a cancelled dialog; ExportWithDialog stops on it without a
    // message.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

// The folder the last export went to, while the program runs.
QString& LastExportFolder()
{
    static QString folder;
    return folder;
}

// Where the export dialog starts: the last export's folder, else the user's documents, else
// home (a folder that does not exist would leave the dialog in the program's own).
QString ExportFolder()
{
    for (const QString& folder : {LastExportFolder(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
        if (!folder.isEmpty() && QFileInfo(folder).isDir())
            return folder;
    return QDir::homePath();
}

// The bounds are used twice, for the range of the slider and for switching off the zoom buttons at
// either end, so the two agree.
constexpr int kZoomMin = 25;
constexpr int kZoomMax = 200;
constexpr int kZoomStep = 10;

// Toolbar pictures of the fixed icon set.
enum Icon { IconPrint = 41, IconExport = 5, IconClose = 13, IconFirst = 47, IconPrior, IconNext, IconLast, IconZoomOut,
            // Names without a number count on from IconFirst = 47: IconPrior is 48, IconNext 49,
            // IconLast 50, IconZoomOut 51, IconZoomIn 52 and IconPdf 53. A name put in between
            // shifts the pictures of those after it.
            IconZoomIn, IconPdf };

// Holds pointers to string literals, which live as long as the program, so it can be returned by
// value. The captions contain Cyrillic letters and have to be read with fromUtf8.
struct ExportInfo {
    const char* caption;
    const char* extension;
    const char* filter;
};

ExportInfo InfoOf(TfReportPreview::TExport kind)
{
    using E = TfReportPreview::TExport;
    switch (kind) {
    case E::Pdf: return {"Экспорт в PDF", "pdf", "PDF (*.pdf)"};
    case E::Xlsx: return {"Экспорт в XLSX", "xlsx", "Excel (*.xlsx)"};
    case E::Docx: return {"Экспорт в DOCX", "docx", "Word (*.docx)"};
    case E::Pptx: return {"Экспорт в PPT", "pptx", "PowerPoint (*.pptx)"};
    case E::Html: return {"Экспорт в HTML", "html", "HTML (*.html *.htm)"};
    case E::Csv: return {"Экспорт в CSV", "csv", "CSV (*.csv)"};
    case E::Ods: return {"Экспорт в ODS", "ods", "OpenDocument (*.ods)"};
    }
    // Reached only by a value outside the enumeration; the switch has no default, so a compiler
    // can warn when a new kind is left out.
    return {"", "", ""};
}

} // namespace

// Replaces the earlier hook; an empty one switches the extra data sets off.
void SetReportPreviewDataSetsHook(TReportPreviewDataSetsHook hook)
{
    DataSetsHook() = std::move(hook);
}

QString AskReportSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter)
{
    return AskSaveFile(parent, caption, proposed, filter);
}

// Replaces one character by one, so the length stays: "A/B: 5" with '-' becomes "A-B- 5". The
// slash is in the set as well, so this is for a bare name; a path goes through
// CleanReportFileName.
QString ReplaceFileNameChars(QString text, QChar with)
{
    for (QChar& c : text)
        if (QStringLiteral("\"*/:<>?\\|").contains(c))
            c = with;
    return text;
}

// Only the part after the last slash is changed: "/tmp/a:b.pdf" with a space becomes "/tmp/a
// b.pdf". Without a slash lastIndexOf gives -1, the left part is empty and the whole text counts
// as the name.
QString CleanReportFileName(const QString& path, QChar with)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.left(slash + 1) + ReplaceFileNameChars(path.mid(slash + 1), with);
}

// Builds the controls and their connections; no report is prepared here. The actions come first
// because the buttons and menus take them over, and UpdateActions runs only at the end because it
// reads both the slider and the preview.
TfReportPreview::TfReportPreview(TChildDoc* doc, TNativeConnection* connection) : TfBaseChildForm(doc, connection)
{
    setObjectName(QStringLiteral("fReportPreview"));
    setWindowTitle(QStringLiteral("Предварительный просмотр отчета"));
    resize(900, 640);
    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));

    // An icon of -1 means an action without a picture. The window is the parent and deletes the
    // actions.
    auto action = [this](const char* name, const QString& text, void (TfReportPreview::*slot)(), int icon) {
        auto* a = new QAction(icon >= 0 ? ToolbarIcon(icon) : QIcon(), text, this);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    aPrint = action("aPrint", QStringLiteral("Печать"), &TfReportPreview::aPrintExecute, IconPrint);
    aZoom = action("aZoom", QStringLiteral("100%"), &TfReportPreview::aZoomExecute, -1);
    aExportPDF = action("aExportPDF", QStringLiteral("Экспорт в PDF"), &TfReportPreview::aExportPDFExecute, IconPdf);
    aExport = action("aExport", QStringLiteral("Экспорт"), &TfReportPreview::aExportExecute, IconExport);
    aPageEdit = action("aPageEdit", QStringLiteral("Редактировать страницу"), &TfReportPreview::aPageEditExecute, -1);
    aPageFirst = action("aPageFirst", QString(), &TfReportPreview::aPageFirstExecute, IconFirst);
    aPagePrior = action("aPagePrior", QString(), &TfReportPreview::aPagePriorExecute, IconPrior);
    aPageNext = action("aPageNext", QString(), &TfReportPreview::aPageNextExecute, IconNext);
    aPageLast = action("aPageLast", QString(), &TfReportPreview::aPageLastExecute, IconLast);
    aZoomMinus = action("aZoomMinus", QString(), &TfReportPreview::aZoomMinusExecute, IconZoomOut);
    aZoomPlus = action("aZoomPlus", QString(), &TfReportPreview::aZoomPlusExecute, IconZoomIn);
    aClose = action("aClose", QStringLiteral("Закрыть"), &TfReportPreview::aCloseExecute, IconClose);
    aCancel = action("aCancel", QStringLiteral("Отмена"), &TfReportPreview::aCancelExecute, IconClose);
    aPageFirst->setToolTip(QStringLiteral("Первая страница"));
    aPagePrior->setToolTip(QStringLiteral("Предыдущая страница"));
    aPageNext->setToolTip(QStringLiteral("Следующая страница"));
    aPageLast->setToolTip(QStringLiteral("Последняя страница"));

    // A width of 0 sets no minimum, as for the buttons that show only a picture.
    auto button = [](QWidget* parent, QHBoxLayout* layout, const char* name, QAction* a, bool caption, int width) {
        auto* b = new TSpeedButtonEx(parent);
        b->setObjectName(QLatin1String(name));
        b->SetFlat(true);
        b->SetAutoSize(true);
        b->SetAction(a);
        b->SetShowCaption(caption);
        if (width > 0)
            b->setMinimumWidth(width);
        layout->addWidget(b);
        return b;
    };
    auto separator = [](QWidget* parent, QHBoxLayout* layout) {
        auto* bevel = new QFrame(parent);
        bevel->setFrameShape(QFrame::VLine);
        bevel->setFrameShadow(QFrame::Sunken);
        bevel->setFixedWidth(8);
        layout->addWidget(bevel);
    };

    TOOLBARPANEL = NewToolbarPanel(PCONTAINER);
    auto* bar = new QHBoxLayout(TOOLBARPANEL);
    bar->setContentsMargins(0, 0, 0, 0);
    bar->setSpacing(2);
    ButtonPrint = button(TOOLBARPANEL, bar, "ButtonPrint", aPrint, true, 90);
    ButtonZoom = button(TOOLBARPANEL, bar, "ButtonZoom", aZoom, true, 60);
    ButtonExportPDF = button(TOOLBARPANEL, bar, "ButtonExportPDF", aExportPDF, true, 120);
    separator(TOOLBARPANEL, bar);
    ButtonPageFirst = button(TOOLBARPANEL, bar, "ButtonPageFirst", aPageFirst, false, 0);
    ButtonPagePrior = button(TOOLBARPANEL, bar, "ButtonPagePrior", aPagePrior, false, 0);
    PageE = new QLineEdit(QStringLiteral("1"), TOOLBARPANEL);
    PageE->setObjectName(QStringLiteral("PageE"));
    PageE->setFixedWidth(48);
    PageE->setAlignment(Qt::AlignCenter);
    bar->addWidget(PageE);
    OfNL = new QLabel(QStringLiteral("из 0"), TOOLBARPANEL);
    OfNL->setObjectName(QStringLiteral("OfNL"));
    OfNL->setMinimumWidth(56);
    bar->addWidget(OfNL);
    ButtonPageNext = button(TOOLBARPANEL, bar, "ButtonPageNext", aPageNext, false, 0);
    ButtonPageLast = button(TOOLBARPANEL, bar, "ButtonPageLast", aPageLast, false, 0);
    separator(TOOLBARPANEL, bar);
    ButtonExport = button(TOOLBARPANEL, bar, "ButtonExport", aExport, true, 90);
    bar->addStretch(1);
    ButtonClose = button(TOOLBARPANEL, bar, "ButtonClose", aClose, true, 90);
    SetToolbar(TOOLBARPANEL);

    FOOTERPANEL = new QWidget(PCONTAINER);
    FOOTERPANEL->setObjectName(QStringLiteral("FOOTERPANEL"));
    FOOTERPANEL->setFixedHeight(26);
    AlignChild(FOOTERPANEL, TAlign::alBottom, {2, 0, 2, 2});
    auto* foot = new QHBoxLayout(FOOTERPANEL);
    foot->setContentsMargins(0, 0, 0, 0);
    foot->setSpacing(2);
    StatusLabel = new QLabel(FOOTERPANEL);
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setMinimumWidth(0);
    // Ignored together with the stretch lets the label take whatever room is left, so a long path
    // in it cannot push the footer wider. The tool tip set after an export has the full text.
    StatusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    foot->addWidget(StatusLabel, 1);
    ButtonZoomMinus = button(FOOTERPANEL, foot, "ButtonZoomMinus", aZoomMinus, false, 0);
    ZoomTrackBar = new QSlider(Qt::Horizontal, FOOTERPANEL);
    ZoomTrackBar->setObjectName(QStringLiteral("ZoomTrackBar"));
    ZoomTrackBar->setRange(kZoomMin, kZoomMax);
    ZoomTrackBar->setSingleStep(kZoomStep);
    ZoomTrackBar->setPageStep(kZoomStep);
    // Set before valueChanged is connected: its handler uses m_preview, which is created further
    // down.
    ZoomTrackBar->setValue(100);
    ZoomTrackBar->setFixedWidth(160);
    foot->addWidget(ZoomTrackBar);
    ButtonZoomPlus = button(FOOTERPANEL, foot, "ButtonZoomPlus", aZoomPlus, false, 0);
    connect(ZoomTrackBar, &QSlider::valueChanged, this, &TfReportPreview::ZoomTrackBarChange);

    PopupMenuZoom = new QMenu(this);
    PopupMenuZoom->setObjectName(QStringLiteral("PopupMenuZoom"));
    for (int percent : {25, 50, 75, 100, 150, 200}) {
        QAction* item = PopupMenuZoom->addAction(QString::number(percent) + QLatin1Char('%'));
        item->setObjectName(QStringLiteral("MenuItemZoom") + QString::number(percent));
        connect(item, &QAction::triggered, this, [this, percent] { MenuItemZoomClick(percent); });
    }
    QAction* fitWidth = PopupMenuZoom->addAction(QStringLiteral("По ширине"));
    fitWidth->setObjectName(QStringLiteral("MenuItemZoomWidth"));
    // Negative numbers stand for the fitting modes in MenuItemZoomClick: -1 for the page width, -2
    // for the whole page.
    connect(fitWidth, &QAction::triggered, this, [this] { MenuItemZoomClick(-1); });
    QAction* wholePage = PopupMenuZoom->addAction(QStringLiteral("Страница целиком"));
    wholePage->setObjectName(QStringLiteral("MenuItemZoomPage"));
    connect(wholePage, &QAction::triggered, this, [this] { MenuItemZoomClick(-2); });

    PopupMenuReport = new QMenu(this);
    PopupMenuReport->setObjectName(QStringLiteral("PopupMenuReport"));
    PopupMenuReport->addAction(aPrint);
    PopupMenuReport->addAction(aExportPDF);
    PopupMenuReport->addSeparator();
    PopupMenuReport->addAction(aPageEdit);

    PopupMenuExport = new QMenu(this);
    PopupMenuExport->setObjectName(QStringLiteral("PopupMenuExport"));
    PopupMenuExport->addAction(aExportPDF);
    PopupMenuExport->addSeparator();
    const std::pair<const char*, TExport> items[] = {{"XLSX", TExport::Xlsx}, {"DOCX", TExport::Docx},
                                                     {"PPT", TExport::Pptx},  {"HTML", TExport::Html},
                                                     {"CSV", TExport::Csv},   {"ODS", TExport::Ods}};
    for (const auto& [name, kind] : items) {
        QAction* item = PopupMenuExport->addAction(QStringLiteral("Экспорт в ") + QLatin1String(name));
        item->setObjectName(QStringLiteral("ExportMenuItem") + QLatin1String(name));
        // The structured binding is copied into a capture of its own, since C++17 does not let a
        // lambda capture the binding directly.
        connect(item, &QAction::triggered, this, [this, kind = kind] { ExportMenuItemClick(kind); });
        if (kind == TExport::Ods)
            ExportMenuItemODS = item; // offered: the spreadsheet writer writes ODS
    }

    m_preview = new TfrxPreviewEx(PCONTAINER);
    m_preview->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_preview, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenuReport->popup(m_preview->mapToGlobal(at)); });
    AlignChild(m_preview, TAlign::alClient);
    // The way from the progress calls of PrepareReport back to this window: the preview calls it,
    // and ReportProgress reads the state from Busy.
    m_preview->OnProgress = [this] { ReportProgress(); };
    connect(m_preview, &TfrxPreviewEx::PageChanged, this, [this](int pageNo) {
        // Setting the text does not emit returnPressed, so this does not lead back into
        // PageEClick.
        PageE->setText(QString::number(pageNo));
        UpdateActions();
    });
    connect(PageE, &QLineEdit::returnPressed, this, &TfReportPreview::PageEClick);
    // in the fitting modes the button shows the zoom the fit gives
    connect(m_preview, &TfrxPreviewEx::ZoomChanged, this, [this] {
        // In percent mode ZoomTrackBarChange writes the caption itself. A fit does not move the
        // slider, so its zoom is taken from the view: 0.873 shows as 87%.
        if (m_preview->ZoomMode() != TfrxPreviewEx::TZoomMode::Percent) {
            aZoom->setText(QString::number(std::lround(m_preview->Zoom() * 100)) + QLatin1Char('%'));
            RelayoutToolbar();
        }
    });
    // The view keeps working on this one member; PrepareReport clears and refills it and never
    // puts another report in its place.
    m_preview->SetReport(&m_prepared);

    UpdateActions();
    DockInTab(PCONTAINER);
}

// Covers a window destroyed without FormClosing. Without it the queue would not move on to the
// next window; a second Remove does nothing, as Queued is false by then.
TfReportPreview::~TfReportPreview()
{
    PreviewListManager().Remove(this);
}

QString TfReportPreview::TemplatePath() const
{
    // a bare name inside the reports folder: nothing from the row reaches outside it
    const QString name = QFileInfo(m_fileName).fileName();
    if (name.isEmpty() || !AppFolders)
        return {};
    // Joined without a separator, so ReportsPath has to end with one.
    return AppFolders->ReportsPath + name;
}

bool TfReportPreview::Busy() const
{
    return m_preview->Busy();
}

// Sets the window up and shows its tab but prepares nothing; that waits for the window's turn in
// the queue.
void TfReportPreview::OpenReport(const QString& fileName, int reportType, const QString& title)
{
    m_fileName = fileName;
    m_reportType = reportType;
    QCoreApplication::processEvents();
    m_loading = new TLoadingPanel(PCONTAINER);
    m_loading->setObjectName(QStringLiteral("LoadingPanel"));
    m_loading->SetImages(GridImages().LoadingImages);
    m_loading->SetText(QStringLiteral("Формирование"));
    m_loading->CoverParent();
    // Stays hidden until ReportProgress finds the preview busy.
    m_loading->hide();
    TfrxPdfInfo& pdf = m_prepared.PdfInfo();
    // A space and not an empty text. PrepareReport reads these values before the run and puts them
    // back into the author, subject and creator that are empty after it.
    pdf.title = pdf.author = pdf.subject = pdf.creator = QStringLiteral(" ");
    m_title = title;
    if (!title.isEmpty()) {
        setWindowTitle(title);
        pdf.title = title;
        // The title also gives the file name proposed for each export: "Act 5/7" becomes "Act
        // 5-7.pdf". Without a title ExportWithDialog falls back to report.pdf.
        m_pdfFileName = ReplaceFileNameChars(title, QLatin1Char('-')) + QStringLiteral(".pdf");
    }
    ZoomTrackBar->setValue(int(std::lround(m_preview->Zoom() * 100)));
    OfNL->setText(QStringLiteral("из ") + QString::number(m_preview->PageCount()));
    ShowInTab();
    UpdateActions();
}

// Has to be called before the window is queued, because the preparation reads m_qData and may
// start inside that very call.
void TfReportPreview::SetVariable(const QString& name, const QVariant& value)
{
    m_qData.SetVariable(name, value);
}

// Called by way of the engine's registerDataSets option during the preparation. The list gets bare
// pointers, while m_dataSets owns what the hook made, so those objects must stay until
// ReportProgress clears them at the end.
void TfReportPreview::RegisterDataSets(TfrxDataSetList& list)
{
    m_qData.SetVariable(QStringLiteral("report_type"), m_reportType);
    list.Add(&m_qData);
    if (DataSetsHook())
        DataSetsHook()(*this, list, m_dataSets);
    for (const auto& ds : m_dataSets)
        list.Add(ds.get());
}

// Runs the whole preparation in one call, with events processed inside it. Whoever handles those
// events may destroy this window, so after each such step self is tested before a member is
// touched.
void TfReportPreview::PrepareReport()
{
    QPointer<TfReportPreview> self(this);
    m_cancel = false;
    // Keeps paging, printing and export disabled until ReportProgress sets it again at the end.
    m_finished = false;
    m_lastRepaint.invalidate();
    m_preview->ProgressStart();
    m_prepared.Clear();
    // A copy, because the run may overwrite the fields in m_prepared.
    const TfrxPdfInfo pdf = m_prepared.PdfInfo();
    const QString path = TemplatePath();
    std::unique_ptr<TfrxReport> report;
    // A missing or unreadable template leaves report null. The run then ends as after a cancelled
    // dialog, with the preview cleared and the window still taken off the queue.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        QString error;
        report = TfrxReport::LoadFromFile(path, &error);
        if (report) {
            SetPriceFieldVariables(*report, m_qData);
        }
    }
    bool dialogsShown = false;
    if (report && HasDialogPages(*report)) {
        // the user's answers go into this run's copy of the template; cancel = nothing to show
        if (!ShowReportDialogs(*report, this))
            report.reset();
        dialogsShown = true;
        // The dialogs wait for the user in an event loop of their own. If the window is gone,
        // nothing may be touched any more, not even to end the progress.
        if (!self)
            return;
    }
    if (report) {
        TfrxPrepareOptions options;
        options.dialogsShown = dialogsShown;
        options.connection = Connection();
        options.templateName = m_fileName;
        // The engine gets the address of the flag, so a press on Cancel reaches it while it runs.
        options.cancel = &m_cancel;
        options.registerDataSets = [this](TfrxDataSetList& list) { RegisterDataSets(list); };
        // Answers false to stop the run. It holds its own copy of the guarded pointer, because
        // this may already be dangling when it is called.
        options.progress = [this, self](int, int) {
            if (!self)
                return false;
            m_preview->Progress();
            // let the user queue further reports, cancel, or look at the other windows
            QCoreApplication::processEvents();
            // The events just processed may have destroyed the window, so self is tested again,
            // and before m_cancel, which is a member.
            return self && !m_cancel;
        };
        TfrxEngine engine(*report, options);
        engine.Prepare(m_prepared);
        if (!self)
            return;
        // the title of the window wins over what the script set, as long as there is one
        TfrxPdfInfo& info = m_prepared.PdfInfo();
        if (!m_title.isEmpty())
            info.title = m_title;
        // Each pair joins a field to the value it had before the run. The field is held by
        // address, so the assignment reaches the report itself, and a value set by the run is
        // kept.
        for (auto [field, fallback] : {std::pair{&info.author, pdf.author}, std::pair{&info.subject, pdf.subject},
                                       std::pair{&info.creator, pdf.creator}})
            if (field->isEmpty())
                *field = fallback;
    } else {
        m_prepared.PdfInfo() = pdf;
    }
    // Needed on the path without a report too: ReportProgress finishes the window and frees the
    // queue only once the preview is no longer busy.
    m_preview->ProgressStop();
}

// Called again and again during a run and once more after it. The first half fits the window to
// the busy state; what follows the early return is the finish.
void TfReportPreview::ReportProgress()
{
    const bool busy = m_preview->Busy();
    m_preview->setVisible(!busy);
    if (m_loading) {
        m_loading->setVisible(busy);
        // Repaints at most every 100 ms, so drawing does not slow the run: with steps of 5 ms
        // about one in twenty repaints. PrepareReport invalidates the timer, which makes the first
        // step paint at once.
        if (busy && (!m_lastRepaint.isValid() || m_lastRepaint.elapsed() >= 100)) {
            m_loading->repaint();
            m_lastRepaint.start();
        }
    }
    // One button serves as Cancel during a run and as Close otherwise. It is compared first, so
    // the toolbar is laid out only when the action changes and not at each step.
    QAction* closeAction = busy ? aCancel : aClose;
    if (ButtonClose->Action() != closeAction) {
        ButtonClose->SetAction(closeAction);
        RelayoutToolbar();
    }
    UpdateActions();
    if (busy)
        return;
    // The run is over and nothing reads these data sets any more; the pages in m_prepared stay.
    m_dataSets.clear();
    // Has to come before the last UpdateActions, which enables paging and export only with this
    // flag set.
    m_finished = true;
    m_tabColor = kReportReadyTabColor;
    // The window may stand without a document or a tab, as when there is no document container.
    if (ChildDoc() && ChildDoc()->DockedTab) {
        ChildDoc()->DockedTab->TabColor = kReportReadyTabColor;
        if (ChildDoc()->DockedTab->Owner)
            ChildDoc()->DockedTab->Owner->update();
    }
    m_preview->Refresh();
    OfNL->setText(QStringLiteral("из ") + QString::number(m_preview->PageCount()));
    // Starts the next waiting report, but by a timer, so this call returns first.
    PreviewListManager().Remove(this);
    UpdateActions();
}

// Works out the state of the actions from scratch, so it can be called at any time once the
// controls exist.
void TfReportPreview::UpdateActions()
{
    // A window still waiting in the queue is not busy either but has no pages yet, hence the
    // second condition.
    const bool idle = !Busy() && m_finished;
    const int page = m_preview->PageNo();
    const int count = m_preview->PageCount();
    aPrint->setEnabled(idle && count > 0);
    aExportPDF->setEnabled(idle);
    aExport->setEnabled(idle);
    aPageEdit->setEnabled(idle && count > 0);
    // Pages count from 1: on page 3 of 3 the first two are enabled and the next two are not.
    aPageFirst->setEnabled(idle && page >= 2);
    aPagePrior->setEnabled(idle && page >= 2);
    aPageNext->setEnabled(idle && page < count);
    aPageLast->setEnabled(idle && page < count);
    aZoomMinus->setEnabled(!Busy() && ZoomTrackBar->value() > kZoomMin);
    aZoomPlus->setEnabled(!Busy() && ZoomTrackBar->value() < kZoomMax);
}

void TfReportPreview::RelayoutToolbar()
{
    // a button sizes itself to a new caption: put it back into the toolbar's row
    TOOLBARPANEL->layout()->invalidate();
    // Works only on a layout marked as changed, so the invalidate above has to come first.
    TOOLBARPANEL->layout()->activate();
}

void TfReportPreview::aPrintExecute()
{
    m_preview->Print();
}

void TfReportPreview::aExportPDFExecute()
{
    ExportWithDialog(TExport::Pdf);
}

void TfReportPreview::aExportExecute()
{
    // popup returns at once; the choice arrives later through ExportMenuItemClick or the action
    // for PDF.
    PopupMenuExport->popup(ButtonExport->mapToGlobal(QPoint(0, ButtonExport->height())));
}

void TfReportPreview::ExportMenuItemClick(TExport kind)
{
    ExportWithDialog(kind);
}

// The common path of all exports: propose a name, ask, write, and tell the result in the footer or
// in a message.
void TfReportPreview::ExportWithDialog(TExport kind)
{
    const ExportInfo info = InfoOf(kind);
    QString base = m_pdfFileName.isEmpty() ? QStringLiteral("report.pdf") : m_pdfFileName;
    // Only the last extension is exchanged, so dots in a title survive: "v1.2.pdf" becomes
    // "v1.2.xlsx".
    base = QFileInfo(base).completeBaseName() + QLatin1Char('.') + QLatin1String(info.extension);
    QString fileName = AskSaveFile(this, QString::fromUtf8(info.caption), QDir(ExportFolder()).filePath(base),
                                   QString::fromUtf8(info.filter));
    if (fileName.isEmpty())
        return;
    if (kind == TExport::Pdf)
        fileName = CleanReportFileName(fileName, QLatin1Char(' '));
    // Kept before the writing, so a failed export also starts the next dialog in the folder just
    // chosen.
    LastExportFolder() = QFileInfo(fileName).absolutePath();
    QString error;
    if (!ExportTo(kind, fileName, &error)) {
        // Removes the note of an earlier export, which would otherwise stand beside the failure.
        StatusLabel->clear();
        // The message is HTML, so both texts are escaped. The arg call with two values fills both
        // places in one pass, so a "%2" inside the file name stays as it is.
        HtmlMsgError(QStringLiteral("Не удалось записать файл <b>%1</b>: %2").arg(fileName.toHtmlEscaped(),
                                                                                  error.toHtmlEscaped()));
        return;
    }
    StatusLabel->setText(QStringLiteral("Сохранено: ") + QDir::toNativeSeparators(fileName));
    StatusLabel->setToolTip(StatusLabel->text());
}

// Writes the prepared pages as they stand, without running the report again. False means failure,
// with the reason in error as far as the writer gives one.
bool TfReportPreview::ExportTo(TExport kind, const QString& fileName, QString* error)
{
    switch (kind) {
    case TExport::Pdf: {
        // The window's PDF keeps its pictures at quality 95, and at 300 dots per inch, the
        // resolution the printed catalog's pages use at that quality.
        TfrxPdfOptions options;
        options.jpegQuality = 95;
        options.pictureDpi = 300;
        return ExportToPdf(m_prepared, fileName, error, options);
    }
    case TExport::Xlsx:
    case TExport::Csv:
    // The three kinds share one writer, which is not told the kind; only the extension of the file
    // name can tell it the format.
    case TExport::Ods: return ExportToSpreadSheet(m_prepared, fileName, error);
    case TExport::Docx: return ExportToOffice(m_prepared, fileName, TfrxOfficeKind::Docx, error);
    case TExport::Pptx: return ExportToOffice(m_prepared, fileName, TfrxOfficeKind::Pptx, error);
    case TExport::Html: return ExportToHtml(m_prepared, fileName, error);
    }
    return false;
}

void TfReportPreview::aPageEditExecute()
{
    // Page numbers count from 1, the vector from 0. Without a valid current page the index falls
    // outside and no editor opens.
    const int index = m_preview->PageNo() - 1;
    if (index < 0 || index >= m_prepared.PageCount())
        return;
    TfrxPageEditor editor(m_prepared.Pages()[size_t(index)]);
    if (editor.ShowDialog() == QDialog::Accepted) {
        // Only an accepted dialog is applied; the refresh then makes the view show the changed
        // page.
        editor.Apply();
        m_preview->Refresh();
    }
}

void TfReportPreview::aPageFirstExecute()
{
    m_preview->First();
}

void TfReportPreview::aPagePriorExecute()
{
    m_preview->Prior();
}

void TfReportPreview::aPageNextExecute()
{
    m_preview->Next();
}

void TfReportPreview::aPageLastExecute()
{
    m_preview->Last();
}

void TfReportPreview::aZoomExecute()
{
    PopupMenuZoom->popup(ButtonZoom->mapToGlobal(QPoint(0, ButtonZoom->height())));
}

void TfReportPreview::aZoomPlusExecute()
{
    // The slider limits the value to its range, so 195 plus 10 stops at 200. The new zoom is set
    // by its valueChanged signal, not here.
    ZoomTrackBar->setValue(ZoomTrackBar->value() + kZoomStep);
}

void TfReportPreview::aZoomMinusExecute()
{
    ZoomTrackBar->setValue(ZoomTrackBar->value() - kZoomStep);
}

// The one place where a percentage becomes the zoom of the view: the slider, the plus and minus
// buttons and the menu all end here. 75 becomes 0.75.
void TfReportPreview::ZoomTrackBarChange(int position)
{
    m_preview->SetZoom(position / 100.0);
    aZoom->setText(QString::number(position) + QLatin1Char('%'));
    RelayoutToolbar();
    UpdateActions();
}

// The fitting modes leave the slider where it was. setValue with an unchanged value emits no
// signal, so in that case the handler is called directly.
void TfReportPreview::MenuItemZoomClick(int percent)
{
    if (percent == -1)
        m_preview->SetZoomMode(TfrxPreviewEx::TZoomMode::PageWidth);
    else if (percent == -2)
        m_preview->SetZoomMode(TfrxPreviewEx::TZoomMode::WholePage);
    else if (percent == ZoomTrackBar->value())
        ZoomTrackBarChange(percent); // back from a fitting mode to the same percentage
    else
        ZoomTrackBar->setValue(percent);
}

void TfReportPreview::PageEClick()
{
    bool ok = false;
    const int page = PageE->text().trimmed().toInt(&ok);
    if (ok)
        m_preview->SetPageNo(page);
    // The box is filled from the view whatever was typed, so "abc" turns back into the number of
    // the current page.
    PageE->setText(QString::number(m_preview->PageNo()));
    m_preview->setFocus();
}

void TfReportPreview::aCloseExecute()
{
    CloseChild();
}

void TfReportPreview::aCancelExecute()
{
    // Only raises the flag; the engine gives up at its next look at it or at the next progress
    // call, and the window stays open.
    m_cancel = true;
}

bool TfReportPreview::FormCloseQuery()
{
    // Refuses to close during a run, which still works on the members of this window, and also
    // while the window waits for its turn.
    return !Busy() && !m_queued;
}

void TfReportPreview::FormClosing()
{
    // Does nothing for a window already off the queue, so it may be followed by the same call in
    // the destructor.
    PreviewListManager().Remove(this);
}

// --- The queue ------------------------------------------------------------------------------

void TPreviewListManager::Add(TfReportPreview* window)
{
    // Set before the run, because Remove ignores a window that is not marked and the queue would
    // then never move on.
    window->SetQueued(true);
    m_list.append(window);
    // Destroyed windows leave null entries; they have to go before the size is tested, or a lone
    // new window would wait for nobody.
    m_list.removeAll(nullptr);
    // Only a window alone in the list starts here, and Add then returns after its whole run. A
    // window added meanwhile, from an event processed in that run, finds size 2 and waits.
    if (m_list.size() == 1)
        window->PrepareReport();
}

void TPreviewListManager::Remove(TfReportPreview* window)
{
    // Several places call Remove for the same window, and only the first call may move the queue.
    if (!window->Queued())
        return;
    window->SetQueued(false);
    m_list.removeAll(window);
    m_list.removeAll(nullptr);
    if (m_list.isEmpty())
        return;
    // the next one starts once the finished window's own call has returned
    QPointer<TfReportPreview> head = m_list.first();
    // With the window as context the timer is dropped if it is destroyed first.
    QTimer::singleShot(0, head, [this, head] {
        // Tested again when the timer fires. Removing a waiting window also gets here while the
        // head is still running, and Busy then prevents a second start of the same report.
        if (head && !m_list.isEmpty() && m_list.first() == head && !head->Busy())
            head->PrepareReport();
    });
}

QList<TfReportPreview*> TPreviewListManager::Windows() const
{
    QList<TfReportPreview*> out;
    // A window destroyed since the last clean-up is still in the list as null and is left out.
    for (const auto& w : m_list)
        if (w)
            out << w;
    return out;
}

TPreviewListManager& PreviewListManager()
{
    // All windows share this one queue, which is what keeps two reports from being prepared at
    // once.
    static TPreviewListManager manager;
    return manager;
}

TfReportPreview* ShowReportPreview(TNativeConnection* connection, const QString& fileName, int reportType,
                                   const QString& title)
{
    // Without a document container the window gets no document, which ReportProgress allows for.
    TChildDoc* doc = MultiDocContainer ? NewChildDoc() : nullptr;
    auto* window = new TfReportPreview(doc, connection);
    window->OpenReport(fileName, reportType, title);
    // Returned before any preparation, so the caller can still call SetVariable and then
    // QueueReportPreview.
    return window;
}

void QueueReportPreview(TfReportPreview* window)
{
    // With an empty queue this returns only when the report is prepared, and the window may have
    // been destroyed by then.
    PreviewListManager().Add(window);
}

} // namespace kv::report
