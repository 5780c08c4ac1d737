/*
 * Edits the look of a printed catalog: a report template is held in memory, changed through the
 * controls of several tabs and prepared again for the preview. Four side records tie each page
 * name to its tab, its setting keys and its controls. Setup loads template and settings; after it,
 * a user's change goes into the report, the settings or both, raises Modified and as a rule ends
 * in RefreshPreview. aCommitExecute writes settings and template together. The flags m_loading and
 * m_selecting and the ControlsReady state keep handlers quiet while code fills the controls.
 */
#include "reports/catalog/uprintcatalogmaster.h"
#include "app/data/attrdatatype.h"

#include "app/config/applicationuser.h"
#include "app/routines.h"
#include "app/uattrsetup.h"
#include "catalog/data/ucategorysql.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvsplitter.h"
#include "controls/utabbedpanel.h"
#include "grid/gridroutines.h"
#include "grid/uinputdialog.h"
#include "reports/catalog/uprintcatalogmaketselect.h"
#include "reports/catalog/uprintcatalogsizeedit.h"
#include "reports/export/frxexport.h"
#include "reports/frxcomponents.h"
#include "reports/frxengine.h"
#include "reports/frxprepared.h"
#include "reports/module/dmreport.h"
#include "reports/module/freportselect.h"
#include "reports/module/nativedataset.h"
#include "reports/preview/frxpreviewex.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include <utility>

namespace kv::report {

namespace {

// Red lies in the lowest byte, the reverse of the order in "#RRGGBB": #FF8000 becomes 0x0080FF, or
// 33023. The alpha part is dropped.
std::int32_t ToInt(const QColor& c)
{
    return c.red() | (c.green() << 8) | (c.blue() << 16);
}

// The inverse of ToInt; the colour comes back fully opaque.
QColor FromInt(std::int32_t c)
{
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

QString Key(const TfPrintCatalogDesigner::TPageSide& side, const char* suffix)
{
    // For the cover and "gradient.type" this gives "pages.title.gradient.type".
    return QStringLiteral("pages.") + side.word + QLatin1Char('.') + QLatin1String(suffix);
}

// The template's description lines (name=value).
QString DescriptionValue(const TfrxReport& report, const QString& name)
{
    for (const QString& line : report.DescriptionLines()) {
        const int eq = line.indexOf(QLatin1Char('='));
        // Only the first "=" splits the line, so a value may contain others: "PRODUCT_FIELD_PRICE
        // = FPRICE" yields "FPRICE". A line that starts with "=" has no name and is passed over.
        // The first match wins.
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(eq + 1).trimmed();
    }
    return {};
}

// Rewrites every line that carries the name and appends one if there is none. An empty value
// leaves "name=" behind, which DescriptionValue reads the same way as a missing line.
void SetDescriptionValue(TfrxReport& report, const QString& name, const QString& value)
{
    QStringList lines = report.DescriptionLines();
    bool found = false;
    for (QString& line : lines) {
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq > 0 && line.left(eq).trimmed().compare(name, Qt::CaseInsensitive) == 0) {
            line = name + QLatin1Char('=') + value;
            found = true;
        }
    }
    if (!found)
        lines << name + QLatin1Char('=') + value;
    report.SetAttr(QStringLiteral("ReportOptions.Description.Text"), lines.join(QStringLiteral("\r\n")));
}

// Indexed like m_sides, so the order must match the page table in the constructor.
const char* const kTabCaptions[4] = {"Обложка", "Содержание", "Страница товаров", "Последняя страница"};

} // namespace

// --- The colour button --------------------------------------------------------------------------

TColorPickButton::TColorPickButton(const QString& caption, QWidget* parent) : QPushButton(caption, parent)
{
    connect(this, &QPushButton::clicked, this, [this] {
        // A hook, when set, answers in place of the dialog. An invalid colour means the choice was
        // cancelled, and the button keeps the colour it had.
        const QColor chosen = PickHook() ? PickHook()(m_color) : QColorDialog::getColor(m_color, this, text());
        if (chosen.isValid())
            SetColor(chosen, true);
    });
    SetColor(Qt::white);
}

std::function<QColor(const QColor&)>& TColorPickButton::PickHook()
{
    // One hook serves all buttons; the reference returned lets a caller install or remove it.
    static std::function<QColor(const QColor&)> hook;
    return hook;
}

// `notify` separates a user's pick from a colour set by code: ColorChanged makes the designer
// store the value and rebuild the preview. It is emitted even when the same colour is picked
// again.
void TColorPickButton::SetColor(const QColor& color, bool notify)
{
    m_color = color;
    QPixmap swatch(14, 14);
    swatch.fill(color);
    setIcon(QIcon(swatch));
    if (notify)
        emit ColorChanged();
}

// --- The designer -------------------------------------------------------------------------------

std::function<QString(const QString&)>& TfPrintCatalogDesigner::PictureDialogHook()
{
    static std::function<QString(const QString&)> hook;
    return hook;
}

TfPrintCatalogDesigner::TfPrintCatalogDesigner(TChildDoc* doc, TNativeConnection* connection)
    : TfBaseChildForm(doc, connection), m_prepared(std::make_unique<TfrxPreparedReport>())
{
    setObjectName(QStringLiteral("fPrintCatalogDesigner"));
    setWindowTitle(QStringLiteral("Макет и дизайн печатного каталога"));
    resize(1400, 800);
    m_qData.SetUserName(QStringLiteral("qData"));
    // Per side: the word used in setting keys, the page name in the template, the prefix of the
    // control names, and the subfolder with its foreground pictures. Both inner sides share
    // "pages".
    const QString pages[4][4] = {{"title", "PAGE_TITLE", "PT_", "front"},
                                 {"toc", "PAGE_TOC", "PTOC_", "pages"},
                                 {"catalog", "PAGE_CATALOG", "PC_", "pages"},
                                 {"back", "PAGE_BACK", "PB_", "back"}};
    for (int i = 0; i < 4; ++i) {
        m_sides[size_t(i)].word = pages[i][0];
        m_sides[size_t(i)].pageName = pages[i][1];
        m_sides[size_t(i)].prefix = pages[i][2];
        m_sides[size_t(i)].elementsFolder = pages[i][3];
        // Handed to the background builder with the page's pictures; the two outer pages get the
        // higher value.
        m_sides[size_t(i)].quality = i == 0 || i == 3 ? 95 : 90;
    }
    // DockInTab needs PCONTAINER, which is created here.
    CreateControls();
    DockInTab(PCONTAINER);
}

// A panel still parented to this window is left to Qt's deletion of children. A docked one is
// deleted in this body, before the members are destroyed, so the preview is gone before
// m_prepared.
TfPrintCatalogDesigner::~TfPrintCatalogDesigner()
{
    // The docked panel lives in the document, yet its preview shows this window's pages: it
    // goes with the window.
    if (QWidget* panel = DockedPanel(); panel && panel->parent() != this)
        delete panel;
}

void TfPrintCatalogDesigner::CreateControls()
{
    aOK = NewReportAction(this, "aOK", QStringLiteral("ОК"), 28);
    aCommit = NewReportAction(this, "aCommit", QStringLiteral("Сохранить"), -1);
    aClose = NewReportAction(this, "aClose", QStringLiteral("Отмена"), 13);
    aExecuteDesign = NewReportAction(this, "aExecuteDesign", QStringLiteral("Дизайнер макета"), -1);
    aDesignemplate = NewReportAction(this, "aDesignemplate", QStringLiteral("Шаблоны дизайна"), -1);
    aSaveTemplate = NewReportAction(this, "aSaveTemplate", QStringLiteral("Сохранить шаблон"), -1);
    aResizeObject = NewReportAction(this, "aResizeObject", QStringLiteral("Размер и выравнивание"), -1);
    aFont = NewReportAction(this, "aFont", QStringLiteral("Шрифт"), -1);
    aOBGIMAGE_Select = NewReportAction(this, "aOBGIMAGE_Select", QStringLiteral("Выбрать"), -1);
    aOBGIMAGE_Clear = NewReportAction(this, "aOBGIMAGE_Clear", QStringLiteral("Сброс"), -1);
    connect(aOK, &QAction::triggered, this, &TfPrintCatalogDesigner::aOKExecute);
    connect(aCommit, &QAction::triggered, this, &TfPrintCatalogDesigner::aCommitExecute);
    connect(aClose, &QAction::triggered, this, &TfPrintCatalogDesigner::aCloseExecute);
    connect(aExecuteDesign, &QAction::triggered, this, &TfPrintCatalogDesigner::aExecuteDesignExecute);
    connect(aDesignemplate, &QAction::triggered, this, &TfPrintCatalogDesigner::aDesignemplateExecute);
    connect(aSaveTemplate, &QAction::triggered, this, &TfPrintCatalogDesigner::aSaveTemplateExecute);

    PCONTAINER = new QWidget(this);
    PCONTAINER->setObjectName(QStringLiteral("PCONTAINER"));
    // Stays hidden until Setup has loaded a template and filled the controls.
    PCONTAINER->hide();
    auto* sPanel4 = new QWidget(PCONTAINER);
    sPanel4->setObjectName(QStringLiteral("sPanel4"));
    sPanel4->setFixedHeight(32);
    AlignChild(sPanel4, TAlign::alBottom, {4, 2, 4, 4});
    auto* buttons = new QHBoxLayout(sPanel4);
    buttons->setContentsMargins(0, 0, 0, 0);
    for (QAction* a : {aDesignemplate, aSaveTemplate, aExecuteDesign})
        buttons->addWidget(ReportToolbarButton(sPanel4, a));
    buttons->addStretch();
    for (QAction* a : {aOK, aCommit, aClose})
        buttons->addWidget(ReportToolbarButton(sPanel4, a));

    pPages = new QWidget(PCONTAINER);
    pPages->setObjectName(QStringLiteral("pPages"));
    pPages->resize(730, pPages->height());
    AlignChild(pPages, TAlign::alLeft, {4, 4, 2, 2});
    auto* sSplitter1 = new TKVSplitter(PCONTAINER, TAlign::alLeft);
    sSplitter1->setObjectName(QStringLiteral("sSplitter1"));
    sSplitter1->MinSize = 400; // the settings side stays wide enough for its controls
    AlignChild(sSplitter1, TAlign::alLeft);
    Tabs = new TTabbedPanel(pPages);
    AlignChild(Tabs, TAlign::alClient, {0, 0, 0, 0});
    PREVIEW = new QWidget(PCONTAINER);
    PREVIEW->setObjectName(QStringLiteral("PREVIEW"));
    AlignChild(PREVIEW, TAlign::alClient, {2, 4, 4, 2});
    m_preview = new TfrxPreviewEx(PREVIEW);
    m_preview->SetZoomMode(TfrxPreviewEx::TZoomMode::WholePage);
    AlignChild(m_preview, TAlign::alClient, {0, 0, 0, 0});

    // general settings
    tsSettings = new QWidget(Tabs);
    tsSettings->setObjectName(QStringLiteral("tsSettings"));
    tsSettings->setAutoFillBackground(true); // the pages lie on each other
    auto* general = new QVBoxLayout(tsSettings);
    general->setContentsMargins(8, 8, 8, 8);
    // The null entry is the products page: it has no check box, so its pageCheck stays null and
    // the page counts as switched on wherever that pointer is tested.
    const char* checks[4] = {"Титульная страница (Обложка)", "Содержание", nullptr, "Последняя страница"};
    const char* checkNames[4] = {"cbPAGE_TITLE", "cbPAGE_TOC", nullptr, "cbPAGE_BACK"};
    for (int i = 0; i < 4; ++i) {
        if (!checks[i])
            continue;
        auto* box = new QCheckBox(QString::fromUtf8(checks[i]), tsSettings);
        box->setObjectName(QLatin1String(checkNames[i]));
        m_sides[size_t(i)].pageCheck = box;
        // `clicked` comes from the user only; the setChecked call in LoadPageSettings does not
        // raise it.
        connect(box, &QCheckBox::clicked, this, [this, i] { PageCheckClick(i); });
        general->addWidget(box);
    }
    // Builds a caption with a pick list under it. The tag says where the choice is kept: 0 for the
    // text of the memo named by tagText, 1 for a line of that name in the report description.
    // ShowFieldChoices and FieldChosen both go by it.
    auto pickField = [&](const char* name, const char* caption, int tag, const char* tagText) {
        general->addWidget(new QLabel(QString::fromUtf8(caption), tsSettings));
        auto* field = new TEditButtonPickList(tsSettings);
        field->setObjectName(QLatin1String(name));
        field->setProperty("tag", tag);
        field->setProperty("tagText", QLatin1String(tagText));
        field->setFixedHeight(24);
        field->OnSelectItem = [this, field](QObject*) { FieldChosen(field); };
        general->addWidget(field);
        return field;
    };
    general->addSpacing(8);
    EditAttrNumber = pickField("EditAttrNumber", "Артикул товара", 0, "PRODUCT_FIELD_NUMBER");
    EditPrice = pickField("EditPrice", "Цена", 1, "PRODUCT_FIELD_PRICE");
    EditPriceSpec = pickField("EditPriceSpec", "Цена по акции", 1, "PRODUCT_FIELD_SPECPRICE");
    general->addStretch();

    for (int i = 0; i < 4; ++i)
        m_sides[size_t(i)].tab = CreatePageTab(i);

    // the object editor, shared by the page tabs
    FONTBOX = new QGroupBox(this);
    FONTBOX->setObjectName(QStringLiteral("FONTBOX"));
    auto* fontBox = new QVBoxLayout(FONTBOX);
    fontBox->setContentsMargins(6, 6, 6, 6);
    POBJFONT = new QWidget(FONTBOX);
    POBJFONT->setObjectName(QStringLiteral("POBJFONT"));
    auto* fontRow = new QHBoxLayout(POBJFONT);
    fontRow->setContentsMargins(0, 0, 0, 0);
    sFontName = new QFontComboBox(POBJFONT);
    sFontName->setObjectName(QStringLiteral("sFontName"));
    sFontSize = new QComboBox(POBJFONT);
    sFontSize->setObjectName(QStringLiteral("sFontSize"));
    sFontSize->setEditable(true);
    for (int size : {6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 22, 24, 26, 28, 30, 32, 34, 38, 40, 45, 50})
        sFontSize->addItem(QString::number(size));
    sFontSize->addItem(QString());
    sFontSize->setFixedWidth(56);
    sFontColor = new TColorPickButton(QStringLiteral("Цвет шрифта"), POBJFONT);
    sFontColor->setObjectName(QStringLiteral("sFontColor"));
    fontRow->addWidget(ReportToolbarButton(POBJFONT, aFont));
    fontRow->addWidget(sFontName, 1);
    fontRow->addWidget(sFontSize);
    fontRow->addWidget(sFontColor);
    POBJIMAGE = new QWidget(FONTBOX);
    POBJIMAGE->setObjectName(QStringLiteral("POBJIMAGE"));
    auto* imageRow = new QHBoxLayout(POBJIMAGE);
    imageRow->setContentsMargins(0, 0, 0, 0);
    imageRow->addWidget(ReportToolbarButton(POBJIMAGE, aOBGIMAGE_Select));
    imageRow->addWidget(ReportToolbarButton(POBJIMAGE, aOBGIMAGE_Clear));
    imageRow->addStretch();
    POBJSHAPE = new QWidget(FONTBOX);
    POBJSHAPE->setObjectName(QStringLiteral("POBJSHAPE"));
    auto* shapeRow = new QHBoxLayout(POBJSHAPE);
    shapeRow->setContentsMargins(0, 0, 0, 0);
    OBJSHAPECOLOR1 = new TColorPickButton(QStringLiteral("Цвет фона"), POBJSHAPE);
    OBJSHAPECOLOR1->setObjectName(QStringLiteral("OBJSHAPECOLOR1"));
    shapeRow->addWidget(OBJSHAPECOLOR1);
    shapeRow->addStretch();
    auto* bottomRow = new QHBoxLayout();
    cbObjVisible = new QCheckBox(QStringLiteral("Видимость"), FONTBOX);
    cbObjVisible->setObjectName(QStringLiteral("cbObjVisible"));
    bottomRow->addWidget(cbObjVisible);
    bottomRow->addStretch();
    bottomRow->addWidget(ReportToolbarButton(FONTBOX, aResizeObject));
    for (QWidget* w : {POBJFONT, POBJIMAGE, POBJSHAPE})
        fontBox->addWidget(w);
    fontBox->addLayout(bottomRow);
    // Starts outside the tabs; MoveFontBox carries it to the tab in use and SelectObject shows it.
    FONTBOX->hide();

    connect(sFontName, &QFontComboBox::currentFontChanged, this, [this](const QFont& font) {
        // While SelectObject fills the editor, the controls hold a mix of the old and the new
        // object; storing then would write that mix into the new one.
        if (m_selecting)
            return;
        m_workingFont.setFamily(font.family());
        StoreObjectSettings();
    });
    connect(sFontSize, &QComboBox::currentTextChanged, this, [this](const QString& text) {
        if (m_selecting)
            return;
        bool ok = false;
        const int size = text.trimmed().toInt(&ok);
        // An empty text, a word, zero or a negative number gives 12, so the font always gets a
        // valid size.
        m_workingFont.setPointSize(ok && size > 0 ? size : 12);
        StoreObjectSettings();
    });
    for (TColorPickButton* b : {sFontColor, OBJSHAPECOLOR1})
        connect(b, &TColorPickButton::ColorChanged, this, [this] {
            if (!m_selecting)
                StoreObjectSettings();
        });
    // `toggled` also fires when code sets the box, hence the m_selecting test.
    connect(cbObjVisible, &QCheckBox::toggled, this, [this] {
        if (!m_selecting)
            StoreObjectSettings();
    });
    connect(aFont, &QAction::triggered, this, [this] {
        if (!m_current)
            return;
        // The dialog or the hook works on a copy, so m_workingFont changes only when the choice is
        // confirmed.
        QFont font = m_workingFont;
        bool chosen = false;
        if (FontDialogHook())
            chosen = FontDialogHook()(font);
        else
            font = QFontDialog::getFont(&chosen, m_workingFont, this, aFont->text());
        if (chosen) {
            // Setting the two controls would otherwise store the object once for each; with the
            // flag up there is a single store below, with family, size and style together.
            m_selecting = true;
            m_workingFont = font;
            sFontName->setCurrentFont(font);
            sFontSize->setCurrentText(QString::number(font.pointSize()));
            m_selecting = false;
            StoreObjectSettings();
            return;
        }
        // Cancelled: the working font is the object's own again.
        if (m_current->Kind == pokText)
            if (TfrxReportPage* page = FindPage(m_current->PageName))
                if (TfrxComponent* obj = page->FindByName(m_current->ObjectName))
                    m_workingFont = ObjectFont(*obj);
    });
    connect(aResizeObject, &QAction::triggered, this, [this] {
        // The window gets the record and a callback, and StoreObjectSettings then copies the
        // record's position, size and alignment into the object.
        if (m_current)
            ShowPrintCatalogSizeEdit(*m_current, [this] { StoreObjectSettings(); });
    });
    connect(aOBGIMAGE_Select, &QAction::triggered, this, [this] {
        if (!m_current || m_current->Kind != pokPicture)
            return;
        const QString file = ChoosePicture(m_folders.Images);
        TfrxReportPage* page = FindPage(m_current->PageName);
        // A cancelled dialog gives an empty name and with it a null object, so the file is not
        // opened and the picture stays as it was.
        TfrxComponent* obj = page && !file.isEmpty() ? page->FindByName(m_current->ObjectName) : nullptr;
        QFile in(file);
        if (!obj || !in.open(QIODevice::ReadOnly))
            return;
        // the picture becomes part of the template
        obj->SetAttr(QStringLiteral("Picture.PropData"), QString::fromLatin1(in.readAll().toHex().toUpper()));
        // With the link and the data field gone, the bytes just embedded are what the object has
        // left as its picture.
        obj->RemoveAttr(QStringLiteral("FileLink"));
        obj->RemoveAttr(QStringLiteral("DataField"));
        // The picture lives in the template and not in the setting keys; this flag is what enables
        // saving and brings up the question on closing.
        m_settings.Modified = true;
        RefreshPreview();
    });
    connect(aOBGIMAGE_Clear, &QAction::triggered, this, [this] {
        if (!m_current || m_current->Kind != pokPicture)
            return;
        TfrxReportPage* page = FindPage(m_current->PageName);
        TfrxComponent* obj = page ? page->FindByName(m_current->ObjectName) : nullptr;
        if (!obj)
            return;
        obj->RemoveAttr(QStringLiteral("Picture.PropData"));
        obj->RemoveAttr(QStringLiteral("FileLink"));
        m_settings.Modified = true;
        RefreshPreview();
    });

    Tabs->OnTabPanelChanged = [this](TATTabs*, QWidget* page) {
        // BuildTabs changes the active tab while m_loading is up, and before Setup there is no
        // report to show.
        if (m_loading || !m_report)
            return;
        // The frame marks an object edited on the tab being left, and the new tab has no editor
        // open yet.
        ClearSelectionFrames(*m_report);
        MoveFontBox(page);
        FONTBOX->hide();
        RefreshPreview();
    };
    UpdateActions();
}

// Builds the controls of one side and stores their pointers in its record. Handlers keep the index
// and look the record up again in m_sides when they run.
QWidget* TfPrintCatalogDesigner::CreatePageTab(int index)
{
    TPageSide& side = m_sides[size_t(index)];
    auto* tab = new QWidget(Tabs);
    // Drops "PAGE_": "PAGE_TITLE" gives the tab "tsTITLE".
    tab->setObjectName(QStringLiteral("ts") + side.pageName.mid(5));
    tab->setAutoFillBackground(true);
    tab->hide();
    auto* column = new QVBoxLayout(tab);
    column->setContentsMargins(6, 6, 6, 6);
    auto pictureGroup = [&](const QString& caption, const QString& labelName, QAction*& select, QAction*& clear,
                            bool foreground) {
        auto* group = new QGroupBox(caption, tab);
        auto* row = new QHBoxLayout(group);
        auto* label = new QLabel(group);
        label->setObjectName(labelName);
        label->setFixedSize(90, 64);
        label->setFrameShape(QFrame::StyledPanel);
        label->setAlignment(Qt::AlignCenter);
        row->addWidget(label);
        // For the cover the action names become "aPT_ImageSelect" and "aPT_ImageClear", or
        // "aPT_Image2Select" and "aPT_Image2Clear" for the background picture.
        const QString base = QStringLiteral("a") + side.prefix + (foreground ? QStringLiteral("Image") : QStringLiteral("Image2"));
        select = NewReportAction(this, (base + QStringLiteral("Select")).toLatin1().constData(), QStringLiteral("Выбрать"), -1);
        clear = NewReportAction(this, (base + QStringLiteral("Clear")).toLatin1().constData(), QStringLiteral("Сброс"), -1);
        // Index and flag are captured by value, because the helper's parameters are gone by the
        // time the action fires.
        connect(select, &QAction::triggered, this, [this, index, foreground] { ImageSelect(index, foreground); });
        connect(clear, &QAction::triggered, this, [this, index, foreground] { ImageClear(index, foreground); });
        auto* buttons = new QVBoxLayout();
        buttons->addWidget(ReportToolbarButton(group, select));
        buttons->addWidget(ReportToolbarButton(group, clear));
        buttons->addStretch();
        row->addLayout(buttons);
        row->addStretch();
        column->addWidget(group);
        return label;
    };
    side.picBg = pictureGroup(QStringLiteral("Изображение переднего плана"), QStringLiteral("PIC_BG_") + side.pageName,
                              side.imageSelect, side.imageClear, true);

    auto* fill = new QGroupBox(QStringLiteral("Фоновый цвет/градиент"), tab);
    auto* fillRows = new QVBoxLayout(fill);
    side.gradientType = new QComboBox(fill);
    side.gradientType->setObjectName(side.prefix + QStringLiteral("GRADIENTTYPE"));
    for (const char* text : kGradientKindTexts)
        side.gradientType->addItem(QString::fromUtf8(text));
    fillRows->addWidget(side.gradientType);
    auto* colours = new QHBoxLayout();
    side.colorBegin = new TColorPickButton(QStringLiteral("Начальный цвет"), fill);
    side.colorBegin->setObjectName(side.prefix + QStringLiteral("ColorBegin"));
    side.colorEnd = new TColorPickButton(QStringLiteral("Конечный цвет"), fill);
    side.colorEnd->setObjectName(side.prefix + QStringLiteral("ColorEnd"));
    colours->addWidget(side.colorBegin);
    colours->addWidget(side.colorEnd);
    fillRows->addLayout(colours);
    column->addWidget(fill);
    // `activated` is raised by a user's choice and not by setCurrentIndex, so showing a stored
    // kind writes nothing back. The number stored is the item's index in kGradientKindTexts.
    connect(side.gradientType, &QComboBox::activated, this, [this, index](int kind) {
        if (!ControlsReady())
            return;
        m_settings.SetValue(Key(m_sides[size_t(index)], "gradient.type"), QString::number(kind));
        UpdatePageBackground(index, true);
    });
    // every page stores and applies both colours as soon as they change
    for (auto pair : {std::pair{side.colorBegin, "gradient.color1"}, std::pair{side.colorEnd, "gradient.color2"}})
        connect(pair.first, &TColorPickButton::ColorChanged, this, [this, index, button = pair.first, key = pair.second] {
            // ControlsReady turns true at the end of Setup; colours set before that must not be
            // stored as changes.
            if (!ControlsReady())
                return;
            m_settings.SetValue(Key(m_sides[size_t(index)], key), ColorToHtmlText(ToInt(button->Color())));
            UpdatePageBackground(index, true);
        });

    side.picBg2 = pictureGroup(QStringLiteral("Изображение заднего плана"), QStringLiteral("PIC_BG2_") + side.pageName,
                               side.image2Select, side.image2Clear, false);
    side.memos = new QListWidget(tab);
    side.memos->setObjectName(side.prefix + QStringLiteral("MEMOS"));
    column->addWidget(side.memos, 1);
    // Filling or clearing the list also moves the current row, and m_loading keeps those moves
    // from selecting an object.
    connect(side.memos, &QListWidget::currentRowChanged, this, [this, index](int row) {
        if (!m_loading)
            SelectObject(index, row);
    });
    return tab;
}

// A single editor serves all tabs, so it is moved rather than duplicated. A null tab or one
// without a layout leaves it where it is.
void TfPrintCatalogDesigner::MoveFontBox(QWidget* tab)
{
    if (!tab || !tab->layout())
        return;
    if (FONTBOX->parentWidget() != tab) {
        // Qt hides a widget when its parent changes, so a caller that wants the editor seen has to
        // show it afterwards.
        FONTBOX->setParent(tab);
        tab->layout()->addWidget(FONTBOX);
    }
}

// Prepares everything the preview needs, then fills the controls. A template lacking one of the
// four pages ends with CloseChild and false, and the caller must not use the form after that.
// Controls count as ready only once all of this is done.
bool TfPrintCatalogDesigner::Setup(const QString& fileName)
{
    m_thumbnail = false;
    FillFieldLists();
    m_folders = CreateCatalogDesignFolders();

    auto source = std::make_unique<TNativeQueryCategoryTree>(Connection());
    source->WithPathNames = true;
    source->SetPathSeparator(QStringLiteral(" / "));
    // The preview needs sample data and not the whole catalog: both queries are limited to one
    // row.
    source->SelectPrefix = QStringLiteral("first 1");
    m_tree = std::make_unique<TNativeDataSet>(Connection(), std::move(source));
    m_tree->SetUserName(QStringLiteral("qCategoryTree"));
    m_tree->SQL() = QStringList{QStringLiteral("select")};
    m_products = std::make_unique<TNativeDataSet>(Connection());
    // Field choices refer to this name, as in [qProducts."..."], so it has to match the
    // expressions FillFieldLists builds.
    m_products->SetUserName(QStringLiteral("qProducts"));
    m_products->SQL() = QStringList{BuildProductsSQL(Connection(), QStringLiteral("first 1"))};

    m_fileName = fileName;
    const QString path = ReportTemplatePath(fileName);
    if (!path.isEmpty() && QFileInfo::exists(path))
        m_report = TfrxReport::LoadFromFile(path);
    // With no readable template an empty report stands in, so later code can rely on m_report
    // being set; the page check in LoadPageSettings then decides.
    if (!m_report)
        m_report = std::make_unique<TfrxReport>();

    // the report module's whole set, so that the preview reads as the printed catalog
    SetReportVariables(Connection(), 0, [this](const QString& name, const QVariant& value) { SetVariable(name, value); });
    SetVariable(QStringLiteral("treefilter_filename"), QString());
    m_tree->Open();
    m_products->Open();

    // The objects are taken as the template has them; stored object keys are applied only after a
    // design has been copied in.
    if (!LoadPageSettings(false)) {
        CloseChild();
        return false;
    }
    BuildTabs();
    RefreshPreview();
    PCONTAINER->show();
    // From here on the gradient and colour handlers store what they are given.
    SetControlsReady(true);
    return true;
}

void TfPrintCatalogDesigner::SetVariable(const QString& name, const QVariant& value)
{
    m_qData.SetVariable(name, value);
}

void TfPrintCatalogDesigner::SetPriceVariables()
{
    if (m_report)
        SetPriceFieldVariables(*m_report, m_qData);
}

// The comparison ignores letter case. Null means no report or no such page, and callers test for
// it.
TfrxReportPage* TfPrintCatalogDesigner::FindPage(const QString& name) const
{
    if (m_report)
        for (TfrxReportPage* page : m_report->Pages())
            if (page->Name().compare(name, Qt::CaseInsensitive) == 0)
                return page;
    return nullptr;
}

// The two price lists offer attributes of the price type, with the bare column name as value. The
// article list leaves out groups and types below adtAmount, and its value is a whole expression:
// column FCODE becomes [qProducts."FCODE"], ready to serve as memo text.
void TfPrintCatalogDesigner::FillFieldLists()
{
    // Only the special price can be left unset by choice; FieldChosen turns NONE into an empty
    // value.
    EditPriceSpec->PickList().AddItem(QStringLiteral("--- не задано ---"), QStringLiteral("NONE"));
    if (TAttrSetupListPtr list = GetAttrSetupList(Connection()))
        for (int i = 0; i < list->Count(); ++i) {
            const TAttrSetupItem* item = list->GetItem(i);
            const QString column = item->FieldName.toUpper();
            if (item->DataType == adtPrice) {
                EditPrice->PickList().AddItem(item->Title, column);
                EditPriceSpec->PickList().AddItem(item->Title, column);
            }
            if (item->AttrKind != atGroup && item->DataType >= adtAmount)
                EditAttrNumber->PickList().AddItem(item->Title, QStringLiteral("[qProducts.\"") + column
                                                                    + QStringLiteral("\"]"));
        }
}

// Reads each choice back from where FieldChosen writes it. Anything empty or not found is shown as
// NONE.
void TfPrintCatalogDesigner::ShowFieldChoices()
{
    for (TEditButtonPickList* field : {EditAttrNumber, EditPrice, EditPriceSpec}) {
        const QString tagText = field->property("tagText").toString();
        QString value;
        if (field->property("tag").toInt() == 1) {
            value = DescriptionValue(*m_report, tagText);
            // A template that names no price column shows the usual one; nothing is written to the
            // description until the user chooses.
            if (value.isEmpty() && field == EditPrice)
                value = QStringLiteral("FPRICE");
        } else if (auto* memo = dynamic_cast<TfrxMemoView*>(m_report->FindByName(tagText))) {
            // Only the first line of the memo is compared with the list values.
            value = memo->MemoText().section(QLatin1Char('\n'), 0, 0).trimmed();
        }
        field->SetItemValue(value.isEmpty() ? QStringLiteral("NONE") : value);
    }
}

void TfPrintCatalogDesigner::FieldChosen(TEditButtonPickList* field)
{
    // Showing the stored choices is no change of the user's.
    if (m_loading)
        return;
    QString value = field->ItemValue();
    if (value == QLatin1String("NONE"))
        value.clear();
    const QString tagText = field->property("tagText").toString();
    // An empty value is written too and so clears an earlier choice. The preview is not rebuilt
    // here; changing the tab does that, and RefreshPreview then passes the price fields on.
    if (field->property("tag").toInt() == 1)
        SetDescriptionValue(*m_report, tagText, value);
    else if (auto* memo = dynamic_cast<TfrxMemoView*>(m_report->FindByName(tagText)))
        memo->SetMemoText(value);
    m_settings.Modified = true;
    UpdateActions();
}

// A missing, unreadable or empty path clears the label. The scaled copy keeps its proportions
// within the label's fixed size.
void TfPrintCatalogDesigner::ShowPicture(QLabel* label, const QString& path)
{
    const QPixmap picture = !path.isEmpty() && QFileInfo(path).isFile() ? QPixmap(path) : QPixmap();
    label->setPixmap(picture.isNull() ? QPixmap() : picture.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    // UpdateActions reads this property to decide whether the clear action is available.
    label->setProperty("hasPicture", !picture.isNull());
}

// Loads the stored settings and brings lists, check boxes, pictures and colours in line with them
// and with the report. With applyObjectSettings the stored object keys are first written into the
// report's objects. A missing page does not stop the pass: the remaining sides are still filled,
// and the message comes at the end.
bool TfPrintCatalogDesigner::LoadPageSettings(bool applyObjectSettings)
{
    m_loading = true;
    bool complete = m_settings.LoadReportSettings(m_fileName);
    ShowFieldChoices();
    for (size_t i = 0; i < m_sides.size(); ++i) {
        TPageSide& side = m_sides[i];
        TfrxReportPage* page = FindPage(side.pageName);
        if (!page) {
            complete = false;
            continue;
        }
        // Stored positions and sizes are applied on the two outer pages only. On the inner pages
        // objects take the other stored settings but stay where the template puts them.
        const bool cover = side.word == QLatin1String("title") || side.word == QLatin1String("back");
        if (applyObjectSettings)
            ApplyObjectSettings(*page, page->Name(), m_settings, cover);
        // Comes after ApplyObjectSettings, so the records hold the positions and sizes just
        // applied.
        FillObjectList(page, side, true);
        if (side.pageCheck) {
            side.pageCheck->setChecked(page->Visible());
            side.switchedOn = page->Visible();
        } else {
            side.switchedOn = true;
            // The products tab also edits the objects of a second page. They are appended to the
            // same list, and each record keeps its own page name, so edits still find the right
            // page. A template without this page is accepted.
            if (TfrxReportPage* items = FindPage(QStringLiteral("PAGE_PRODUCT_ITEMS"))) {
                if (applyObjectSettings)
                    ApplyObjectSettings(*items, items->Name(), m_settings, false);
                FillObjectList(items, side, false);
            }
        }
        ShowPicture(side.picBg, m_settings.GetValue(Key(side, "bg1.image")));
        ShowPicture(side.picBg2, m_settings.GetValue(Key(side, "bg2.image")));
    }
    for (TPageSide& side : m_sides) {
        bool ok = false;
        const int kind = m_settings.GetValue(Key(side, "gradient.type"), QStringLiteral("0")).trimmed().toInt(&ok);
        // A number outside 0 to 6 or a text that is no number falls back to the first kind: "9"
        // and "x" both give 0.
        side.gradientType->setCurrentIndex(ok && kind >= 0 && kind <= 6 ? kind : 0);
        side.colorBegin->SetColor(FromInt(StoredColorValue(m_settings.GetValue(Key(side, "gradient.color1")))));
        side.colorEnd->SetColor(FromInt(StoredColorValue(m_settings.GetValue(Key(side, "gradient.color2")))));
    }
    SetPriceVariables();
    // Lowered before the message, so the window does not stay in its loading state when false is
    // returned.
    m_loading = false;
    if (!complete) {
        HtmlMsgError(QStringLiteral("Тип отчета отличается от \"Каталог товаров\". Настройка не возможна."));
        return false;
    }
    UpdateActions();
    return true;
}

// The general tab comes first, followed by the switched-on sides in the order of m_sides.
// RefreshPreview counts on this order to tell which side a tab number means.
void TfPrintCatalogDesigner::BuildTabs()
{
    m_loading = true;
    Tabs->ClearTabs();
    Tabs->AddTab(QStringLiteral("Общие параметры"), tsSettings);
    for (size_t i = 0; i < m_sides.size(); ++i) {
        // A page that loses its tab would otherwise stay visible on top of the others.
        m_sides[i].tab->hide();
        if (m_sides[i].switchedOn)
            Tabs->AddTab(QString::fromUtf8(kTabCaptions[i]), m_sides[i].tab);
    }
    Tabs->SetActivePage(0);
    ShowChosenTabPage(Tabs->Tabs());
    m_loading = false;
}

// Writes the check box into the page's Visible attribute and rebuilds the tabs, which leads back
// to the general tab. The preview then shows the whole set of pages.
void TfPrintCatalogDesigner::PageCheckClick(int index)
{
    if (m_loading)
        return;
    TPageSide& side = m_sides[size_t(index)];
    TfrxReportPage* page = FindPage(side.pageName);
    if (!page || !side.pageCheck)
        return;
    page->SetAttr(QStringLiteral("Visible"), side.pageCheck->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    side.switchedOn = side.pageCheck->isChecked();
    m_settings.Modified = true;
    BuildTabs();
    RefreshPreview();
}

// Prepares the report again and shows the result. On a side's tab only that side's page is
// switched on; on the general tab, or for a thumbnail, the check boxes decide. The Visible
// attributes are changed just for this run and put back afterwards, so the template to be saved
// keeps its own values.
void TfPrintCatalogDesigner::RefreshPreview()
{
    if (!m_report)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pPages->setEnabled(false);
    std::array<TfrxReportPage*, 4> pages{};
    std::array<QString, 4> visible;
    for (size_t i = 0; i < 4; ++i) {
        pages[i] = FindPage(m_sides[i].pageName);
        if (pages[i])
            visible[i] = pages[i]->Attr(QStringLiteral("Visible"));
    }
    const int tab = Tabs->ActivePage();
    int shown = -1; // the side whose tab is active
    if (tab > 0) {
        // Tab numbers skip the sides that are off. With the contents page off, tab 2 is the
        // products page: the cover counts 1, the contents page is passed over and index 2 counts
        // 2.
        int n = 0;
        for (size_t i = 0; i < 4; ++i)
            if (m_sides[i].switchedOn && ++n == tab)
                shown = int(i);
    }
    for (size_t i = 0; i < 4; ++i) {
        if (!pages[i])
            continue;
        bool on = true;
        if (shown < 0 || m_thumbnail)
            on = m_sides[i].pageCheck ? m_sides[i].pageCheck->isChecked() : true;
        else
            on = int(i) == shown;
        pages[i]->SetAttr(QStringLiteral("Visible"), on ? QStringLiteral("True") : QStringLiteral("False"));
    }
    SetPriceVariables();
    // The preview shows m_prepared itself, which is about to be filled anew, so it has to let go
    // first.
    m_preview->SetReport(nullptr);
    TfrxPrepareOptions options;
    options.connection = Connection();
    options.templateName = m_fileName;
    options.singlePass = true;
    // The list gets plain pointers to members of this window, which outlive the engine below.
    options.registerDataSets = [this](TfrxDataSetList& list) {
        list.Add(&m_qData);
        list.Add(m_tree.get());
        list.Add(m_products.get());
    };
    {
        // The block ends the engine before the export and the preview read the prepared pages.
        TfrxEngine engine(*m_report, options);
        engine.Prepare(*m_prepared);
    }
    // Writes the first prepared page into the settings folder, from where aSaveTemplateExecute
    // copies it into the new template. A report without pages writes no picture.
    if (m_thumbnail && m_prepared->PageCount() > 0) {
        TfrxJpegOptions jpeg;
        jpeg.pages = {1};
        jpeg.dpi = 60;
        jpeg.quality = 90;
        ExportToJpeg(*m_prepared, m_settings.Folder + QStringLiteral("/trumb.jpg"), jpeg);
    }
    m_preview->SetReport(m_prepared.get());
    m_preview->Refresh();
    for (size_t i = 0; i < 4; ++i)
        if (pages[i]) {
            // An attribute the template did not have is removed again rather than written out as
            // True or False.
            if (visible[i].isEmpty())
                pages[i]->RemoveAttr(QStringLiteral("Visible"));
            else
                pages[i]->SetAttr(QStringLiteral("Visible"), visible[i]);
        }
    pPages->setEnabled(true);
    QApplication::restoreOverrideCursor();
    ++m_previewCount;
    UpdateActions();
}

// Rebuilds the page's background from the stored picture paths and from the colours and gradient
// kind now shown in the controls, so the controls must be filled first. Without `refresh` several
// pages can be updated for one preview at the end.
void TfPrintCatalogDesigner::UpdatePageBackground(int index, bool refresh)
{
    const TPageSide& side = m_sides[size_t(index)];
    // The earlier value is put back instead of false, so a caller that is itself loading stays in
    // that state.
    const bool wasLoading = m_loading;
    m_loading = true;
    if (TfrxReportPage* page = FindPage(side.pageName))
        m_backgrounds.Update(*page, m_settings.GetValue(Key(side, "bg1.image")), m_settings.GetValue(Key(side, "bg2.image")),
                             ToInt(side.colorBegin->Color()), ToInt(side.colorEnd->Color()),
                             side.gradientType->currentIndex(), side.quality);
    m_loading = wasLoading;
    if (refresh)
        RefreshPreview();
}

// Returns an empty string when the user cancels; callers treat that as no change.
QString TfPrintCatalogDesigner::ChoosePicture(const QString& startFolder)
{
    if (PictureDialogHook())
        return PictureDialogHook()(startFolder);
    return QFileDialog::getOpenFileName(this, QStringLiteral("Выберите файл изображения"), startFolder,
                                        QStringLiteral("Изображения (*.png *.jpg *.jpeg)"));
}

void TfPrintCatalogDesigner::ImageSelect(int index, bool foreground)
{
    TPageSide& side = m_sides[size_t(index)];
    QString path;
    // A foreground picture comes from the chooser, in its element mode and limited to the side's
    // own subfolder, "front/" for the cover. A background picture may be any image file, starting
    // from the common picture folder.
    if (foreground) {
        if (!SelectCatalogLayout(m_folders.Elements + side.elementsFolder + QLatin1Char('/'), 1, path))
            return;
    } else {
        path = ChoosePicture(m_folders.Images);
    }
    // Without the page nothing is stored, so no key is left that has nothing to act on.
    if (path.isEmpty() || !FindPage(side.pageName))
        return;
    m_settings.SetValue(Key(side, foreground ? "bg1.image" : "bg2.image"), path);
    ShowPicture(foreground ? side.picBg : side.picBg2, path);
    UpdatePageBackground(index, true);
}

void TfPrintCatalogDesigner::ImageClear(int index, bool foreground)
{
    TPageSide& side = m_sides[size_t(index)];
    // An empty path is stored in place of the old one, and the background is rebuilt without that
    // picture.
    m_settings.SetValue(Key(side, foreground ? "bg1.image" : "bg2.image"), QString());
    ShowPicture(foreground ? side.picBg : side.picBg2, QString());
    UpdatePageBackground(index, true);
}

// Keeps the visible list and side.objects parallel: row n of the one is element n of the other,
// which SelectObject relies on. With clearFirst false the objects of a further page are added at
// the end of both.
void TfPrintCatalogDesigner::FillObjectList(TfrxReportPage* page, TPageSide& side, bool clearFirst)
{
    // m_current points into a side's vector, and clearing or growing that vector would leave it
    // dangling.
    m_current = nullptr;
    const bool wasLoading = m_loading;
    m_loading = true;
    if (clearFirst) {
        side.objects.clear();
        side.memos->clear();
    }
    for (TPageObject& o : ListPageObjects(*page, page->Name())) {
        // The kind picks the icon: 52 for text, 53 for a picture, 54 for a shape. The list passed
        // as parent owns the item.
        auto* item = new QListWidgetItem(ImageListIcon(GridImages().Icons16, 52 + o.Kind), o.Caption, side.memos);
        item->setSizeHint(QSize(0, 18));
        side.objects.push_back(o);
    }
    m_loading = wasLoading;
}

// Makes the object of that row the current one, fills the shared editor from it and marks it with
// the frame. If the object is gone or is no longer of an editable kind, m_current stays null and
// the editing actions are disabled.
void TfPrintCatalogDesigner::SelectObject(int index, int row)
{
    m_current = nullptr;
    TPageSide& side = m_sides[size_t(index)];
    if (row >= 0 && row < int(side.objects.size())) {
        TPageObject& o = side.objects[size_t(row)];
        TfrxReportPage* page = FindPage(o.PageName);
        if (!page)
            return;
        ClearSelectionFrames(*m_report);
        TfrxComponent* obj = page->FindByName(o.ObjectName);
        if (obj && PageObjectKind(*obj) >= 0) {
            // Each control set below would otherwise call StoreObjectSettings with values still
            // belonging to the previous object.
            m_selecting = true;
            // Valid until FillObjectList changes the vector. The record holds names, and the
            // component is looked up again for each edit, so no pointer into the report is kept.
            m_current = &o;
            m_workingFont = ObjectFont(*obj);
            sFontName->setCurrentFont(m_workingFont);
            sFontSize->setCurrentText(QString::number(m_workingFont.pointSize()));
            sFontColor->SetColor(ObjectFontColor(*obj));
            // The record dates from the filling of the list. It is refreshed here because
            // StoreObjectSettings writes its position and size back, and old numbers would move
            // the object.
            ReadPageObject(*obj, o);
            if (o.Kind == pokShape)
                OBJSHAPECOLOR1->SetColor(ShapeColor(*obj));
            cbObjVisible->setChecked(obj->Visible());
            SetSelectionFrame(*obj);
            POBJFONT->setVisible(o.Kind == pokText);
            POBJIMAGE->setVisible(o.Kind == pokPicture);
            POBJSHAPE->setVisible(o.Kind == pokShape);
            MoveFontBox(side.tab);
            FONTBOX->show();
            m_selecting = false;
        }
    }
    RefreshPreview();
}

std::function<bool(QFont&)>& TfPrintCatalogDesigner::FontDialogHook()
{
    // The hook changes the font it is given and returns whether the choice was confirmed.
    static std::function<bool(QFont&)> hook;
    return hook;
}

// Carries the whole state of the editor into the current object, then into the settings, and
// rebuilds the preview. Font, colour and visibility come from the controls, position, size and
// alignment from the record. With no current object, or one no longer in the report, it does
// nothing.
void TfPrintCatalogDesigner::StoreObjectSettings()
{
    if (!m_current)
        return;
    TfrxReportPage* page = FindPage(m_current->PageName);
    TfrxComponent* obj = page ? page->FindByName(m_current->ObjectName) : nullptr;
    if (!obj)
        return;
    SetObjectFont(*obj, m_workingFont, sFontColor->Color());
    obj->SetAttr(QStringLiteral("Visible"), cbObjVisible->isChecked() ? QStringLiteral("True") : QStringLiteral("False"));
    obj->SetNumber(QStringLiteral("Left"), m_current->Left);
    obj->SetNumber(QStringLiteral("Top"), m_current->Top);
    obj->SetNumber(QStringLiteral("Width"), m_current->Width);
    obj->SetNumber(QStringLiteral("Height"), m_current->Height);
    if (m_current->Kind == pokText)
        SetAlignCodes(*obj, m_current->HAlign, m_current->VAlign);
    if (m_current->Kind == pokShape)
        SetShapeColor(*obj, OBJSHAPECOLOR1->Color());
    // Reads the values from the object, so it has to follow all the writes above.
    StoreObjectKeys(*obj, m_current->PageName, m_settings);
    m_settings.Modified = true;
    RefreshPreview();
}

// Goes through every page of the report, not just the four sides, and writes the keys of objects
// nobody has touched as well. A design saved as a template thus describes all its objects.
void TfPrintCatalogDesigner::StoreAllObjectSettings()
{
    for (TfrxReportPage* page : m_report->Pages())
        for (const TPageObject& o : ListPageObjects(*page, page->Name()))
            if (TfrxComponent* obj = page->FindByName(o.ObjectName))
                StoreObjectKeys(*obj, page->Name(), m_settings);
    m_settings.Modified = true;
}

// Called after each step that can change the selection, the pictures or the Modified flag, since
// nothing else sets these states.
void TfPrintCatalogDesigner::UpdateActions()
{
    aCommit->setEnabled(m_settings.Modified);
    aExecuteDesign->setEnabled(ReportDesignerInstalled());
    aResizeObject->setEnabled(m_current != nullptr);
    aFont->setEnabled(m_current != nullptr);
    const bool picture = m_current && m_current->Kind == pokPicture;
    aOBGIMAGE_Select->setEnabled(picture);
    aOBGIMAGE_Clear->setEnabled(picture);
    for (TPageSide& side : m_sides) {
        // Goes by the picture actually shown: a stored path whose file is gone leaves the clear
        // action disabled.
        if (side.imageClear)
            side.imageClear->setEnabled(side.picBg->property("hasPicture").toBool());
        if (side.image2Clear)
            side.image2Clear->setEnabled(side.picBg2->property("hasPicture").toBool());
    }
}

// Settings and template form one design and are saved together. Without a template path only the
// settings are written.
void TfPrintCatalogDesigner::aCommitExecute()
{
    m_settings.SaveReportSettings();
    // The red selection frame is set on the object itself and would otherwise be saved into the
    // template.
    ClearSelectionFrames(*m_report);
    const QString path = ReportTemplatePath(m_fileName);
    if (!path.isEmpty())
        m_report->SaveToFile(path);
    UpdateActions();
}

void TfPrintCatalogDesigner::aOKExecute()
{
    aCommitExecute();
    CloseChild();
}

void TfPrintCatalogDesigner::aCloseExecute()
{
    CloseChild();
}

bool TfPrintCatalogDesigner::CloseQuery()
{
    // An answer from an earlier attempt to close must not carry over to this one.
    m_saveOnClose = false;
    if (!m_settings.Modified)
        return true;
    // The question is whether to close without saving. Yes drops the changes, No leaves the saving
    // to FormClosing, and any other answer keeps the window open.
    switch (HtmlMsgQuestionCancel(QStringLiteral("Макет дизайна был изменене. Закрыть без сохранения?"))) {
    case TfDialogHtml::ResultYes:
        return true;
    case TfDialogHtml::ResultNo:
        m_saveOnClose = true;
        return true;
    default:
        return false;
    }
}

// The flag is taken down before the save starts, so a save that fails does not leave it raised for
// the next attempt.
void TfPrintCatalogDesigner::FormClosing()
{
    // «Нет» to «Закрыть без сохранения?»: the design is saved on the way out; a save that fails
    // keeps the window open with its changes.
    if (std::exchange(m_saveOnClose, false))
        aCommitExecute();
}

void TfPrintCatalogDesigner::aExecuteDesignExecute()
{
    if (!ReportDesignerInstalled())
        return;
    // The designer gets the report with the current price fields and without the selection frame.
    SetPriceVariables();
    ClearSelectionFrames(*m_report);
    RunReportDesigner(this, *m_report, ReportTemplatePath(m_fileName));
    // Set without comparing, since the designer works directly on the report.
    m_settings.Modified = true;
    RefreshPreview();
}

void TfPrintCatalogDesigner::aDesignemplateExecute()
{
    QString chosen;
    if (!SelectCatalogLayout(m_folders.Templates, 0, chosen))
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    pPages->setEnabled(false);
    // The chosen design replaces the working files first, and LoadPageSettings then reads the
    // settings and applies them to the loaded template.
    CopyDesignFolder(chosen, m_settings.Folder);
    LoadPageSettings(true);
    // Runs after LoadPageSettings because the colours and gradient kinds are read from the
    // controls it has just filled. The four pages are updated without a preview each; a single one
    // follows the save.
    for (int i = 0; i < 4; ++i) {
        UpdatePageBackground(i, false);
        // Lets the window repaint between pages; pPages stays disabled meanwhile, so its controls
        // take no input.
        QApplication::processEvents();
    }
    m_settings.Modified = true; // the backgrounds and objects changed the template
    aCommitExecute();
    RefreshPreview();
    pPages->setEnabled(true);
    QApplication::restoreOverrideCursor();
    HtmlMsgInformation(QStringLiteral("Дизайн печатного каталога обновлен."));
}

// Saves the working design, adds a thumbnail and copies the settings folder under the new name.
// Cancelling at the name or at the question about replacing changes nothing.
void TfPrintCatalogDesigner::aSaveTemplateExecute()
{
    QString name;
    if (!ShowInputDialog(QStringLiteral("Новый шаблон"), QStringLiteral("Имя шаблона"), name, false)
        || name.trimmed().isEmpty())
        return;
    name = name.trimmed();
    // the name becomes a folder under the design templates: nothing outside it
    const QString refused = DesignTemplateNameError(name);
    // Tested before the path is put together, so a refused name never reaches the file system.
    if (!refused.isEmpty()) {
        HtmlMsgError(refused);
        return;
    }
    const QString folder = m_folders.Templates + name;
    // An existing template is replaced only on a plain Yes. The name is escaped because the
    // message is shown as HTML.
    if (QFileInfo(folder).isDir()
        && HtmlMsgQuestion(QStringLiteral("Шаблон с именем «<b>%1</b>» уже существует. Заменить?").arg(name.toHtmlEscaped()))
               != TfDialogHtml::ResultYes)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Has to come before the save, so that the files copied below hold the keys of all objects.
    StoreAllObjectSettings();
    aCommitExecute();
    QDir().mkpath(folder);
    // While this is set, RefreshPreview prepares all the checked pages whatever tab is open, and
    // exports the first. The thumbnail is therefore the cover whenever the cover is switched on
    // and yields a page.
    m_thumbnail = true;
    RefreshPreview();
    // Follows the refresh, because the thumbnail is written into the settings folder and travels
    // with the copy.
    CopyDesignFolder(m_settings.Folder, folder);
    m_settings.Modified = true;
    aCommitExecute();
    // Lowered before the next refresh, which brings back the view of the active tab and writes no
    // further thumbnail.
    m_thumbnail = false;
    RefreshPreview();
    QApplication::restoreOverrideCursor();
    HtmlMsgInformation(QStringLiteral("Дизайн печатного каталога скопирован в новый шаблон «%1»").arg(name.toHtmlEscaped()));
}

// Returns the open designer or a new one, and null when the right is missing or the template does
// not fit.
TfPrintCatalogDesigner* OpenPrintCatalogDesigner(QWidget*, TNativeConnection* connection, const QString& fileName)
{
    // templates run SQL: changing them needs the designer right
    if (!AppUser().HasRight(QStringLiteral("print_designer"), rmFull, true))
        return nullptr;
    // An open designer is returned as it is, with its unsaved changes; Setup is not run again and
    // fileName is not used.
    if (auto* open = FindChildForm<TfPrintCatalogDesigner>(0, true, false))
        return open;
    auto* form = new TfPrintCatalogDesigner(NewChildDoc(), connection);
    form->ShowInTab();
    // On failure Setup has already closed the form through CloseChild, so it is not deleted here.
    if (!form->Setup(fileName))
        return nullptr;
    return form;
}

} // namespace kv::report
