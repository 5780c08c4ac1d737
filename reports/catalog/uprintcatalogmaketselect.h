#pragma once

// The layout chooser of the printed-catalog designer: design templates (folders holding a
// preview picture) or element pictures, with a preview of the item clicked last.

#include "app/ui/fbasemodalform.h"

#include <QStringList>

class QAction;
class QLabel;
class QListWidget;
class QTimer;

namespace kv::report {

class TfPrintCatalogMaketSelect : public TfBaseModalForm {
    Q_OBJECT
public:
    enum TMode { mTemplates = 0, mElements = 1 };

    TfPrintCatalogMaketSelect(const QString& folder, int mode);

    // The items of the folder: in template mode its folders holding "trumb.1.jpg", in element
    // mode its files.
    void LoadItems();
    const QString& ResultPath() const { return m_resultPath; }
    const QStringList& Items() const { return m_items; }
    // The path the preview shows for the selected item.
    QString PreviewPath() const;
    int PreviewLoads() const { return m_previewLoads; }

    QListWidget* lvItems = nullptr;
    QLabel* iPreview = nullptr;
    QWidget* iBackground = nullptr;
    QWidget* sBGRect = nullptr;
    QWidget* pBottom = nullptr;
    QTimer* PreviewTimer = nullptr; // one shot, 200 ms, restarted by each click
    QAction *aSelect = nullptr, *aClose = nullptr;

    void aSelectExecute();
    void aSelectUpdate();
    void aCloseExecute();
    void ShowPreview();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString m_resultPath;
    QString m_folder; // ends with "/"
    int m_mode = mTemplates;
    QStringList m_items;
    int m_previewLoads = 0;
    bool m_loaded = false;
};

// Modal; true with the chosen folder or file (folder + name) in `result`.
bool SelectCatalogLayout(const QString& folder, int mode, QString& result);

} // namespace kv::report
