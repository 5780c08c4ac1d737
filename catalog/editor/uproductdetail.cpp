/*
 * Runs a single tool window with a product's title and its pictures. ShowProductDetail creates the
 * window if there is none, stores the product with SetProduct and then calls Load, which does the
 * reading and display; SetProduct alone changes nothing on screen. Load expands the title template
 * over a copy of the product's row and passes the picture list to the image frame. g_instance is
 * the shared link to the window and is emptied on close, so the next request builds a new one.
 */
#include "catalog/editor/uproductdetail.h"

#include "app/config/appconst.h"
#include "app/config/appfolders.h"
#include "app/data/unativesqlfirebird.h"
#include "app/uattrsetup.h"
#include "app/ui/formposition.h"
#include "catalog/editor/uframeproductimage.h"
#include "controls/alignlayout.h"
#include "controls/ushtmllabel.h"
#include "grid/gridroutines.h"
#include "grid/templatefieldsource.h"
#include "grid/uiff.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>

namespace kv {

namespace {

// A QPointer turns null by itself when the window is destroyed together with its owner.
QPointer<TfProductDetail> g_instance;
const QString kShowCaptionKey = QStringLiteral("windows/ProductDetail/ShowCaption");

// One row of a query kept as texts, for the title template.
class TRowSnapshot : public TTemplateFieldSource {
public:
    // The query must be open and standing on a row. Names are stored in upper case, as
    // TemplateFieldIndex converts its argument the same way, which makes the lookup ignore case.
    explicit TRowSnapshot(TNativeQuery* query)
    {
        for (int i = 0; i < query->GetFieldCount(); ++i) {
            m_names.push_back(query->GetFieldName(i).toUpper().toStdString());
            m_values.push_back(QueryFieldFixedText(query, i).toStdString());
        }
    }
    // Returns -1 for an unknown name; with two columns of the same name the first one wins.
    int TemplateFieldIndex(std::string_view name) const override
    {
        const std::string upper = QString::fromUtf8(name.data(), qsizetype(name.size())).toUpper().toStdString();
        for (size_t i = 0; i < m_names.size(); ++i)
            if (m_names[i] == upper)
                return int(i);
        return -1;
    }
    // An index out of range, such as the -1 of a failed lookup, gives an empty text.
    std::string TemplateFieldText(int index) const override
    {
        return index >= 0 && size_t(index) < m_values.size() ? m_values[size_t(index)] : std::string();
    }

private:
    std::vector<std::string> m_names;
    std::vector<std::string> m_values;
};

QString TitleTemplate(TNativeConnection* connection)
{
    if (connection)
        if (auto* store = connection->FindObject<TAppConst>(QStringLiteral("const")))
            return store->ProductDetailTemplate;
    return AppConst().ProductDetailTemplate;
}

} // namespace

TfProductDetail::TfProductDetail(QWidget* owner, TNativeConnection* connection)
    : QWidget(owner, Qt::Tool), m_connection(connection)
{
    setObjectName(QStringLiteral("ProductDetail"));
    setWindowTitle(QStringLiteral("Информация о товаре"));
    // Closing destroys the window, so its position is saved in closeEvent and reopening means
    // constructing it again.
    setAttribute(Qt::WA_DeleteOnClose);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, pal.color(QPalette::Base));
    setPalette(pal);
    resize(640, 520);
    LabelProduct = new TsHtmlLabel(this);
    LabelProduct->setObjectName(QStringLiteral("LabelProduct"));
    LabelProduct->SetImages(GridImages().Toolbar32);
    LabelProduct->SetAutoSize(false);
    LabelProduct->SetWordWrap(true);
    AlignChild(LabelProduct, TAlign::alTop);
    // With no stored setting the default of 1 applies and the title is shown.
    LabelProduct->setVisible(ConfigReadInteger(kShowCaptionKey, 1) == 1);
    PANEL_LEFT = new QWidget(this);
    PANEL_LEFT->setObjectName(QStringLiteral("PANEL_LEFT"));
    AlignChild(PANEL_LEFT, TAlign::alClient);
    m_frame = CreateProductImageFrame(PANEL_LEFT, connection);
    m_frame->SetShowToolbar(false);
    pmModules = new QMenu(this);
    pmModules->setObjectName(QStringLiteral("pmModules"));
    miShowTitle = pmModules->addAction(QStringLiteral("Показывать наименование"));
    miShowTitle->setObjectName(QStringLiteral("miShowTitle"));
    miShowTitle->setCheckable(true);
    // The check mark is taken from the label each time the menu opens, so it also follows
    // SetShowTitle calls made elsewhere.
    connect(pmModules, &QMenu::aboutToShow, this, [this] { miShowTitle->setChecked(TitleShown()); });
    connect(miShowTitle, &QAction::triggered, this, [this] { SetShowTitle(!TitleShown()); });
    // Comes after resize, so that a stored position and size can replace the default 640 by 520.
    RestoreFormPosition(this);
}

TfProductDetail::~TfProductDetail()
{
    // After a close, a new window may already be registered before the old one is destroyed; the
    // comparison keeps the old one from clearing it.
    if (g_instance == this)
        g_instance = nullptr;
}

bool TfProductDetail::TitleShown() const
{
    // isVisible would be false as long as the window itself is not on screen; isHidden tells just
    // the label's own setting.
    return !LabelProduct->isHidden();
}

void TfProductDetail::SetShowTitle(bool show)
{
    LabelProduct->setVisible(show);
    ConfigWriteInteger(kShowCaptionKey, show ? 1 : 0);
}

void TfProductDetail::SetProduct(int productId, int pictureIndex, const QString& number, const QString& pictureList)
{
    m_productId = productId;
    m_pictureIndex = pictureIndex;
    m_number = number;
    m_pictureList = pictureList;
}

// The title is emptied first, so without a connection, or when the product has no row, the
// previous product's title does not remain.
void TfProductDetail::Load()
{
    m_title.clear();
    if (m_connection && m_connection->Connected()) {
        auto q = CreateNativeQuery(m_connection);
        q->SetSQL(QStringLiteral("select first 1 * from tproducts where fid=:id"));
        q->SetParamIntegerByName(QStringLiteral("id"), m_productId);
        q->Open();
        if (!q->Eof()) {
            // The context keeps a plain pointer to this snapshot, which therefore has to live
            // until the template is expanded.
            const TRowSnapshot row(q.get());
            TCellTemplateContext context;
            context.Query = &row;
            m_title = QString::fromStdString(ExpandCellTemplate(TitleTemplate(m_connection).toStdString(), context));
        }
        q->Close();
    }
    LabelProduct->SetCaption(QStringLiteral("<p align=\"center\"><font size=\"14px\">") + m_title
                             + QStringLiteral("</font></p>"));
    // An empty title takes no height, which leaves the whole window to the pictures; otherwise the
    // line is 55 pixels high.
    LabelProduct->setFixedHeight(m_title.isEmpty() ? 0 : 55);
    m_frame->Clear();
    // With id -1 the frame loads the listed pictures but treats no product as shown, so neither
    // its load nor a click on it calls ShowProductDetail.
    m_frame->ShowProduct(-1, m_number, m_pictureList);
}

void TfProductDetail::closeEvent(QCloseEvent* event)
{
    SaveFormPosition(this);
    // Deletion after a close is deferred to the event loop. Clearing the pointer here keeps a
    // request arriving in between from reusing the closing window.
    if (g_instance == this)
        g_instance = nullptr;
    QWidget::closeEvent(event);
}

void TfProductDetail::contextMenuEvent(QContextMenuEvent* event)
{
    pmModules->popup(event->globalPos());
}

TfProductDetail* ShowProductDetail(QWidget* caller, TNativeConnection* connection, int productId, int pictureIndex,
                                   const QString& number, const QString& pictureList)
{
    // Caller and connection matter just for creating the window; while it exists, later calls
    // change the product but not its owner or connection.
    if (!g_instance)
        g_instance = new TfProductDetail(caller ? caller->window() : nullptr, connection);
    g_instance->SetProduct(productId, pictureIndex, number, pictureList);
    g_instance->Load();
    if (!g_instance->isVisible())
        g_instance->show();
    return g_instance;
}

bool IsProductDetailShown()
{
    return g_instance && g_instance->isVisible();
}

TfProductDetail* ProductDetailInstance()
{
    return g_instance;
}

} // namespace kv
