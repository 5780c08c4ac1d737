#pragma once

// The printed-catalog designer: which pages print, the price and article columns, each page's
// background, the look of the template's tagged objects, and design templates, with a preview
// of the prepared catalog (one category, one product) beside the settings.

#include "controls/fbasechildform.h"
#include "reports/catalog/catalogreportsettings.h"
#include "reports/catalog/pagebackground.h"
#include "reports/catalog/pageobject.h"
#include "reports/reportvariables.h"

#include <QPushButton>

#include <array>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QListWidget;

namespace kv {
class TEditButtonPickList;
class TTabbedPanel;
} // namespace kv

namespace kv::report {

class TfrxPreviewEx;
class TfrxPreparedReport;
class TfrxReport;
class TfrxReportPage;
class TNativeDataSet;

// A button showing a colour; a click asks for another.
class TColorPickButton : public QPushButton {
    Q_OBJECT
public:
    TColorPickButton(const QString& caption, QWidget* parent);
    QColor Color() const { return m_color; }
    // Shows the colour; `notify` also emits ColorChanged.
    void SetColor(const QColor& color, bool notify = false);
    // Replaces the colour dialog (for runs without a person).
    static std::function<QColor(const QColor& initial)>& PickHook();
signals:
    void ColorChanged();

private:
    QColor m_color = Qt::white;
};

class TfPrintCatalogDesigner : public TfBaseChildForm {
    Q_OBJECT
public:
    // One designed page: cover, contents, product pages, back page.
    struct TPageSide {
        QString word;     // "title", "toc", "catalog", "back"
        QString pageName; // "PAGE_TITLE" ...
        QString prefix;   // "PT_" ...
        QString elementsFolder;
        int quality = 90;
        QWidget* tab = nullptr;
        QListWidget* memos = nullptr;
        QComboBox* gradientType = nullptr;
        TColorPickButton *colorBegin = nullptr, *colorEnd = nullptr;
        QLabel *picBg = nullptr, *picBg2 = nullptr;
        QAction *imageSelect = nullptr, *imageClear = nullptr, *image2Select = nullptr, *image2Clear = nullptr;
        QCheckBox* pageCheck = nullptr; // none for the product pages
        bool switchedOn = true;
        std::vector<TPageObject> objects;
    };

    TfPrintCatalogDesigner(TChildDoc* doc, TNativeConnection* connection);
    ~TfPrintCatalogDesigner() override;

    // The set-up for one template; false (and the window closes) when it is no catalog.
    bool Setup(const QString& fileName);
    void SetVariable(const QString& name, const QVariant& value);
    void RefreshPreview();
    bool LoadPageSettings(bool applyObjectSettings);
    TfrxReportPage* FindPage(const QString& name) const;
    void BuildTabs();
    void UpdatePageBackground(int side, bool refresh);

    void FillObjectList(TfrxReportPage* page, TPageSide& side, bool clearFirst);
    void SelectObject(int side, int row);
    void StoreObjectSettings();
    void StoreAllObjectSettings();

    void aOKExecute();
    void aCommitExecute();
    void aCloseExecute();
    void aExecuteDesignExecute();
    void aDesignemplateExecute();
    void aSaveTemplateExecute();
    void ImageSelect(int side, bool foreground);
    void ImageClear(int side, bool foreground);
    void PageCheckClick(int side);
    void FieldChosen(TEditButtonPickList* field);

    TfrxReport* Report() const { return m_report.get(); }
    TCatalogReportSettings& Settings() { return m_settings; }
    TfrxPreparedReport& Prepared() { return *m_prepared; }
    TfrxPreviewEx* Preview() const { return m_preview; }
    TPageBackgrounds& Backgrounds() { return m_backgrounds; }
    const TCatalogDesignFolders& Folders() const { return m_folders; }
    TPageObject* CurrentObject() { return m_current; }
    int PreviewCount() const { return m_previewCount; }
    std::array<TPageSide, 4>& Sides() { return m_sides; }
    const QString& FileName() const { return m_fileName; }

    QWidget *PCONTAINER = nullptr, *pPages = nullptr, *PREVIEW = nullptr, *tsSettings = nullptr;
    TTabbedPanel* Tabs = nullptr;
    TEditButtonPickList *EditAttrNumber = nullptr, *EditPrice = nullptr, *EditPriceSpec = nullptr;
    QGroupBox* FONTBOX = nullptr;
    QWidget *POBJFONT = nullptr, *POBJIMAGE = nullptr, *POBJSHAPE = nullptr;
    QFontComboBox* sFontName = nullptr;
    QComboBox* sFontSize = nullptr;
    TColorPickButton *sFontColor = nullptr, *OBJSHAPECOLOR1 = nullptr;
    QCheckBox* cbObjVisible = nullptr;
    QAction *aOK = nullptr, *aCommit = nullptr, *aClose = nullptr, *aExecuteDesign = nullptr,
            *aDesignemplate = nullptr, *aSaveTemplate = nullptr, *aResizeObject = nullptr, *aFont = nullptr,
            *aOBGIMAGE_Select = nullptr, *aOBGIMAGE_Clear = nullptr;

    bool CloseQuery() override;
    // Replaces the font dialog of "Шрифт" (tests): whether a font was chosen, the font in `font`.
    static std::function<bool(QFont& font)>& FontDialogHook();

    // Replaces the picture file dialog (for runs without a person); empty = cancelled.
    static std::function<QString(const QString& startFolder)>& PictureDialogHook();

protected:
    void FormClosing() override;

private:
    void CreateControls();
    QWidget* CreatePageTab(int side);
    void FillFieldLists();
    void ShowFieldChoices();
    void SetPriceVariables();
    void ShowPicture(QLabel* label, const QString& path);
    void UpdateActions();
    void MoveFontBox(QWidget* tab);
    QString ChoosePicture(const QString& startFolder);
    void FontControlChanged();

    QString m_fileName;
    std::unique_ptr<TfrxReport> m_report;
    std::unique_ptr<TfrxPreparedReport> m_prepared;
    TfrxPreviewEx* m_preview = nullptr;
    TVariableDataSet m_qData;
    std::unique_ptr<TNativeDataSet> m_products, m_tree;
    TCatalogReportSettings m_settings;
    TCatalogDesignFolders m_folders;
    TPageBackgrounds m_backgrounds;
    std::array<TPageSide, 4> m_sides;
    TPageObject* m_current = nullptr;
    QFont m_workingFont;
    bool m_loading = false;
    bool m_selecting = false;
    bool m_thumbnail = false;
    int m_previewCount = 0;
    bool m_saveOnClose = false; // «Нет» to the close question: save, then close
};

// Brings the open designer forward, or makes one for the template; null when refused (no
// right print_designer) or when the template is no catalog.
TfPrintCatalogDesigner* OpenPrintCatalogDesigner(QWidget* owner, TNativeConnection* connection,
                                                 const QString& fileName);

} // namespace kv::report
