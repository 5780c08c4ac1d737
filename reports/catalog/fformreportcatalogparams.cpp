/*
 * Lets the user pick the sort field and the categories for a printed catalog and remembers both in
 * a side file belonging to the template. ShowReportCatalogParams builds the form, calls LoadParams
 * and shows it. LoadParams must come first, as it sets the file name, fills the sort list and
 * creates the category tree. OK writes the choices back into the same profile object and saves it;
 * Cancel closes the form without saving.
 */
#include "reports/catalog/fformreportcatalogparams.h"
#include "app/data/attrdatatype.h"

#include "plugins/api/uprofilexml.h"
#include "app/uattrsetup.h"
#include "catalog/window/uframecategory.h"
#include "controls/alignlayout.h"
#include "controls/ueditbtnex.h"
#include "reports/module/freportselect.h"
#include "reports/module/nativedataset.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace kv::report {

TfFormReportCatalogParams::TfFormReportCatalogParams(TNativeConnection* connection)
    : TfBaseModalForm(connection), m_profiles(std::make_unique<TProfileXML>())
{
    setObjectName(QStringLiteral("fFormReportCatalogParams"));
    setWindowTitle(QStringLiteral("Параметры формирования каталога"));
    SetResizable(true);
    resize(440, 520);

    aOK = NewReportAction(this, "aOK", QStringLiteral("ОК"), 28);
    aCancel = NewReportAction(this, "aCancel", QStringLiteral("Отмена"), 13);
    aCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    // Qt activates an action's shortcut only once the action belongs to a widget, so Escape
    // depends on this.
    addActions({aOK, aCancel});
    connect(aOK, &QAction::triggered, this, &TfFormReportCatalogParams::aOKExecute);
    connect(aCancel, &QAction::triggered, this, &TfFormReportCatalogParams::aCancelExecute);

    auto* buttons = new QWidget(this);
    buttons->setObjectName(QStringLiteral("PBUTTONS"));
    buttons->setFixedHeight(30);
    AlignChild(buttons, TAlign::alBottom, {4, 2, 4, 4});
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->addStretch();
    row->addWidget(ReportToolbarButton(buttons, aOK));
    row->addWidget(ReportToolbarButton(buttons, aCancel));

    PCATEGORYTREE = new QWidget(this);
    PCATEGORYTREE->setObjectName(QStringLiteral("PCATEGORYTREE"));
    AlignChild(PCATEGORYTREE, TAlign::alClient, {4, 4, 4, 2});
    auto* top = new QWidget(PCATEGORYTREE);
    top->setObjectName(QStringLiteral("PTOP"));
    AlignChild(top, TAlign::alTop, {0, 0, 0, 4});
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->setSpacing(4);
    topLayout->addWidget(new QLabel(QStringLiteral("Сортировка:"), top));
    EditSort = new TEditButtonPickList(top);
    EditSort->setObjectName(QStringLiteral("EditSort"));
    EditSort->setFixedHeight(24);
    topLayout->addWidget(EditSort);
    topLayout->addWidget(new QLabel(QStringLiteral("Разделы каталога:"), top));
    // Measured last, when the labels and the sort box are already in the layout and count towards
    // the height.
    top->setFixedHeight(top->sizeHint().height());
}

// Defined here, where TProfileXML is a complete type, as destroying the unique_ptr requires.
TfFormReportCatalogParams::~TfFormReportCatalogParams() = default;

void TfFormReportCatalogParams::LoadParams(const QString& templateFileName)
{
    m_fileName = CatalogSelectionFileName(templateFileName);
    m_profiles = std::make_unique<TProfileXML>();
    try {
        m_profiles->LoadFromFile(m_fileName);
    } catch (const std::exception&) {
        // an unreadable side file counts as a missing one
        m_profiles = std::make_unique<TProfileXML>();
    }
    // The reads below and the writes in aOKExecute use profile 0, so an empty or unreadable file
    // gets one first.
    if (m_profiles->Count() == 0)
        m_profiles->AddProfile(QString(), 0);
    m_profiles->CurrentIndex = 0;

    TPickList& items = EditSort->PickList();
    items.Clear();
    if (TAttrSetupListPtr list = GetAttrSetupList(Connection()))
        for (int i = 0; i < list->Count(); ++i) {
            const TAttrSetupItem* item = list->GetItem(i);
            // Group entries are not offered for sorting, nor are attributes whose data type orders
            // before adtAmount.
            if (item->AttrKind != atGroup && item->DataType >= adtAmount)
                items.AddItem(item->Title, item->FieldName);
        }
    // Follows the filling of the list so that the stored field can be matched to an item; FNUMBER
    // is used when none was saved.
    EditSort->SetItemValue(m_profiles->GetValue(QStringLiteral("sort-field"), QStringLiteral("FNUMBER")));

    // A repeated call replaces the tree of the previous one; deleting null on the first call does
    // nothing.
    delete Tree;
    Tree = CreateCategoryPickFrame(PCATEGORYTREE, Connection(), 0, {}, true);
    Tree->CatalogVariantID = -1; // every category, none checked
    AlignChild(Tree, TAlign::alClient, {0, 0, 0, 0});
    // The nodes have to be loaded before FindNodeByID can look up the saved categories.
    Tree->Reload();
    TCategoryTreeModel* model = Tree->Model();
    // Switched on before the marks are restored, so that parents take their state from the
    // children checked below.
    model->SetMarksFollowChildren(true);
    const QStringList entries =
        m_profiles->GetValue(QStringLiteral("category-list"), QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString& entry : entries) {
        bool ok = false;
        const int id = entry.trimmed().toInt(&ok);
        if (!ok) // "^" entries check nothing: the tree derives partly checked parents
            continue;
        const QModelIndex node = Tree->FindNodeByID(id);
        // A saved category that is no longer in the tree is passed over.
        if (node.isValid())
            model->setData(node, Qt::Checked, Qt::CheckStateRole);
    }
}

QString TfFormReportCatalogParams::CheckedCategoryList() const
{
    QStringList entries;
    if (!Tree)
        return {};
    TCategoryTreeModel* model = Tree->Model();
    // A std::function, because the lambda has to call itself by name. It visits a parent before
    // its children: if 5 is partly checked, its child 6 checked and its child 7 unchecked, the
    // result is "^5,6". When this is read back, "^5" is skipped and checking 6 makes 5 partly
    // checked again.
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int r = 0; r < model->rowCount(parent); ++r) {
            const QModelIndex node = model->index(r, 0, parent);
            const int id = model->data(node, TCategoryTreeModel::IdRole).toInt();
            const int state = model->data(node, Qt::CheckStateRole).toInt();
            if (state == Qt::Checked)
                entries << QString::number(id);
            else if (state == Qt::PartiallyChecked && id != 0)
                entries << QStringLiteral("^") + QString::number(id);
            walk(node);
        }
    };
    walk({});
    return entries.join(QLatin1Char(','));
}

void TfFormReportCatalogParams::aOKExecute()
{
    SetAccepted(true);
    // Both values go into the object that LoadParams read, so whatever else the side file held is
    // saved along with them.
    m_profiles->SetValue(QStringLiteral("sort-field"), EditSort->ItemValue());
    m_profiles->SetValue(QStringLiteral("category-list"), CheckedCategoryList());
    m_profiles->SaveToFile(m_fileName);
    accept();
}

void TfFormReportCatalogParams::aCancelExecute()
{
    reject();
}

bool ShowReportCatalogParams(TNativeConnection* connection, const QString& templateFileName)
{
    TfFormReportCatalogParams form(connection);
    form.LoadParams(templateFileName);
    // The form lives only for this call; its result is read after the dialog has closed and before
    // the form is destroyed.
    form.ShowDialog();
    return form.Accepted();
}

} // namespace kv::report
