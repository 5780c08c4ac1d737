#pragma once

// The report preview window: a child window holding its own template, variables and datasets,
// prepared through the one queue of preview windows (only the head prepares), then shown with
// page navigation and zoom, printed and exported.

#include "controls/fbasechildform.h"
#include "reports/frxcomponents.h"
#include "reports/frxdataset.h"
#include "reports/frxprepared.h"
#include "reports/reportvariables.h"

#include <QElapsedTimer>
#include <QList>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QMenu;
class QSlider;
class TLoadingPanel;

namespace kv {
class TSpeedButtonEx;
}

namespace kv::report {

class TfrxPreviewEx;
class TfReportPreview;

// The caption colour of a finished report window (a Windows colour number: green).
constexpr unsigned kReportReadyTabColor = 6608685;

// The report module's part of a window's data: catalog datasets and further variables, added
// before preparation. The window owns what the hook puts into `owned` until preparation ends.
using TReportPreviewDataSetsHook =
    std::function<void(TfReportPreview& window, TfrxDataSetList& list, std::vector<std::unique_ptr<TfrxDataSet>>& owned)>;
void SetReportPreviewDataSetsHook(TReportPreviewDataSetsHook hook);

// The file an export writes, asked in the save dialog: caption, proposed file, filter; empty =
// cancelled.
QString AskReportSaveFile(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter);

// Each double quote and each of * / : < > ? \ | in `text` replaced by `with`.
QString ReplaceFileNameChars(QString text, QChar with);
// The same in the bare file name of `path` only; the folder the user chose stays as it is.
QString CleanReportFileName(const QString& path, QChar with);

class TfReportPreview : public TfBaseChildForm {
    Q_OBJECT
public:
    enum class TExport { Pdf, Xlsx, Docx, Pptx, Html, Csv, Ods };

    TfReportPreview(TChildDoc* doc, TNativeConnection* connection);
    ~TfReportPreview() override;

    void OpenReport(const QString& fileName, int reportType, const QString& title);
    void SetVariable(const QString& name, const QVariant& value);
    void PrepareReport();
    void ReportProgress();
    void RegisterDataSets(TfrxDataSetList& list);

    bool Queued() const { return m_queued; }
    void SetQueued(bool queued) { m_queued = queued; }
    bool Busy() const;
    bool Finished() const { return m_finished; }
    TfrxPreviewEx* Preview() const { return m_preview; }
    TfrxPreparedReport& Prepared() { return m_prepared; }
    TVariableDataSet& Variables() { return m_qData; }
    QString TemplateFileName() const { return m_fileName; }
    int ReportType() const { return m_reportType; }
    QString PdfFileName() const { return m_pdfFileName; }
    unsigned TabColor() const { return m_tabColor; }

    // Writes the prepared report through one export; false (with the reason in `error`) when
    // it could not be written.
    bool ExportTo(TExport kind, const QString& fileName, QString* error = nullptr);

    bool CloseQuery() override { return FormCloseQuery(); }

    // Components of the form (object names as their members).
    QWidget* TOOLBARPANEL;
    QWidget* FOOTERPANEL;
    TSpeedButtonEx* ButtonPrint;
    TSpeedButtonEx* ButtonZoom;
    TSpeedButtonEx* ButtonExportPDF;
    TSpeedButtonEx* ButtonPageFirst;
    TSpeedButtonEx* ButtonPagePrior;
    TSpeedButtonEx* ButtonPageNext;
    TSpeedButtonEx* ButtonPageLast;
    TSpeedButtonEx* ButtonExport;
    TSpeedButtonEx* ButtonClose;
    TSpeedButtonEx* ButtonZoomMinus;
    TSpeedButtonEx* ButtonZoomPlus;
    QLineEdit* PageE;
    QLabel* OfNL;
    // The footer's status line: what the last export wrote.
    QLabel* StatusLabel = nullptr;
    QSlider* ZoomTrackBar;
    QMenu* PopupMenuZoom;
    QMenu* PopupMenuReport;
    QMenu* PopupMenuExport;
    QAction *aPrint, *aZoom, *aExportPDF, *aExport, *aPageEdit, *aPageFirst, *aPagePrior, *aPageNext, *aPageLast,
        *aZoomMinus, *aZoomPlus, *aClose, *aCancel;
    QAction* ExportMenuItemODS;

    void aPrintExecute();
    void aExportPDFExecute();
    void aExportExecute();
    void aPageEditExecute();
    void aPageFirstExecute();
    void aPagePriorExecute();
    void aPageNextExecute();
    void aPageLastExecute();
    void aZoomExecute();
    void aZoomPlusExecute();
    void aZoomMinusExecute();
    void ZoomTrackBarChange(int position);
    void MenuItemZoomClick(int percent);
    void ExportMenuItemClick(TExport kind);
    void PageEClick();
    void aCloseExecute();
    void aCancelExecute();
    bool FormCloseQuery();
    // The enabled state of every action (the Update handlers).
    void UpdateActions();

protected:
    void FormClosing() override;

private:
    QString TemplatePath() const;
    void RelayoutToolbar();
    void ExportWithDialog(TExport kind);

    QString m_fileName;
    int m_reportType = 0;
    QString m_title;
    QString m_pdfFileName;
    bool m_queued = false;
    bool m_finished = false;
    unsigned m_tabColor = 0x1FFFFFFF;
    TVariableDataSet m_qData;
    std::vector<std::unique_ptr<TfrxDataSet>> m_dataSets;
    TfrxPreparedReport m_prepared;
    std::atomic_bool m_cancel{false};
    QElapsedTimer m_lastRepaint;
    TfrxPreviewEx* m_preview = nullptr;
    TLoadingPanel* m_loading = nullptr;
    QWidget* PCONTAINER;
};

// The queue of preview windows: only the head prepares.
class TPreviewListManager {
public:
    void Add(TfReportPreview* window);
    void Remove(TfReportPreview* window);
    QList<TfReportPreview*> Windows() const;

private:
    QList<QPointer<TfReportPreview>> m_list;
};
TPreviewListManager& PreviewListManager();

// A new preview window in a new child document, its template opened; the caller sets its
// variables and queues it.
TfReportPreview* ShowReportPreview(TNativeConnection* connection, const QString& fileName, int reportType,
                                   const QString& title);
void QueueReportPreview(TfReportPreview* window);

} // namespace kv::report
