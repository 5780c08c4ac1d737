#include "catalog/window/uframecategory.h"

#include "app/config/appconst.h"
#include "app/config/applicationuser.h"
#include "controls/alignlayout.h"

#include <QPainter>
#include <QStyledItemDelegate>

namespace kv {

namespace {

// The name, and beside it the product count in blue when there is one.
class TCategoryDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyledItemDelegate::paint(painter, option, index);
        const int count = index.data(TCategoryTreeModel::CountRole).toInt();
        if (count <= 0)
            return;
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        const QFontMetrics fm(opt.font);
        const QRect text = opt.widget->style()->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
        const int x = text.left() + fm.horizontalAdvance(opt.text) + 6;
        QFont f = opt.font;
        f.setBold(false);
        painter->save();
        painter->setFont(f);
        painter->setPen(QColor(0, 0, 255));
        painter->drawText(QRect(x, text.top(), std::max(0, option.rect.right() - x), text.height()),
                          Qt::AlignVCenter | Qt::AlignLeft, QString::number(count));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        s.setHeight(std::max(s.height(), 20));
        const int count = index.data(TCategoryTreeModel::CountRole).toInt();
        if (count > 0)
            s.rwidth() += option.fontMetrics.horizontalAdvance(QString::number(count)) + 8;
        return s;
    }
};

} // namespace

TfFrameCategory::TfFrameCategory(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                                 bool checkBoxes)
    : TfFrameBase(parent), m_connection(connection), m_onSelect(std::move(onSelect)),
      m_model(new TCategoryTreeModel(this)), m_checkBoxes(checkBoxes)
{
    setObjectName(QStringLiteral("fFrameCategory"));
    vstCategory = new QTreeView(this);
    vstCategory->setObjectName(QStringLiteral("vstCategory"));
    vstCategory->setHeaderHidden(true);
    vstCategory->setModel(m_model);
    vstCategory->setItemDelegate(new TCategoryDelegate(vstCategory));
    vstCategory->setSelectionBehavior(QAbstractItemView::SelectRows);
    vstCategory->setSelectionMode(QAbstractItemView::SingleSelection);
    vstCategory->setUniformRowHeights(true);
    AlignChild(vstCategory, TAlign::alClient);
    connect(vstCategory->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { FocusChanged(current); });
    // A count from a load the tree no longer shows is dropped by the model.
}

TfFrameCategory::~TfFrameCategory()
{
    if (!PickMode)
        StopCategoryCount(this);
}

void TfFrameCategory::Reload()
{
    m_focused = QPersistentModelIndex();
    if (!PickMode)
        StopCategoryCount(this);
    vstCategory->setUpdatesEnabled(false);
    m_model->Load(m_connection, PickMode, QString::fromUtf16(stextrootcategorytitle), m_checkBoxes, CatalogVariantID);
    QModelIndex focus;
    if (PickMode) {
        focus = m_model->FindByID(SelectID);
        if (!focus.isValid())
            focus = m_model->index(0, 0);
    } else {
        focus = m_model->index(0, 0);
    }
    vstCategory->setUpdatesEnabled(true);
    if (focus.isValid()) {
        if (PickMode) {
            for (QModelIndex i = focus; i.isValid(); i = i.parent())
                vstCategory->expand(i);
        }
        FocusNode(focus);
    }
    if (!PickMode && m_showProductCount && AppConst().ShowProductsCount)
        StartCount();
    if (vstCategory->focusPolicy() != Qt::NoFocus && vstCategory->isVisible())
        vstCategory->setFocus();
}

void TfFrameCategory::StartCount()
{
    QPointer<TCategoryTreeModel> model = m_model;
    StartCategoryCount(m_connection, this, m_model->CountSnapshot(), m_model->Generation(),
                       [model](quint64 generation, const TCategoryCounts& counts) {
                           if (model)
                               model->ApplyCounts(generation, counts);
                       });
}

void TfFrameCategory::FocusNode(const QModelIndex& index)
{
    vstCategory->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    vstCategory->scrollTo(index);
}

bool TfFrameCategory::ShowCategory(int id)
{
    const QModelIndex index = m_model->FindByID(id);
    if (!index.isValid())
        return false;
    for (QModelIndex i = index.parent(); i.isValid(); i = i.parent())
        vstCategory->expand(i);
    FocusNode(index);
    return true;
}

void TfFrameCategory::FocusChanged(const QModelIndex& current)
{
    if (current == m_focused)
        return;
    const TCategoryDataClass* before = m_model->Record(m_focused);
    m_focused = current;
    if (m_model->Record(current) != before && m_onSelect)
        m_onSelect(this);
}

TCategoryDataClass* TfFrameCategory::GetSelectedCategory() const
{
    return m_model->Record(vstCategory->currentIndex());
}

QModelIndex TfFrameCategory::FindNodeByID(int id) const
{
    return m_model->FindByID(id);
}

bool TfFrameCategory::CanMoveUnder(int ownId) const
{
    const QModelIndex own = m_model->FindByID(ownId);
    const QModelIndex focused = vstCategory->currentIndex();
    if (ownId <= 0 || !own.isValid() || !focused.isValid())
        return false;
    if (TCategoryTreeModel::IsWithin(focused, own))
        return false;
    return AppUser().HasRight(QStringLiteral("catalog_category"), rmModify, false);
}

TfFrameCategory* CreateCategoryFrame(QWidget* parent, TNativeConnection* connection, TCategorySelectHandler onSelect,
                                     bool checkBoxes)
{
    return new TfFrameCategory(parent, connection, std::move(onSelect), checkBoxes);
}

TfFrameCategory* CreateCategoryPickFrame(QWidget* parent, TNativeConnection* connection, int selectId,
                                         TCategorySelectHandler onSelect, bool checkBoxes)
{
    auto* frame = new TfFrameCategory(parent, connection, std::move(onSelect), checkBoxes);
    frame->PickMode = true;
    frame->SelectID = selectId;
    return frame;
}

} // namespace kv
