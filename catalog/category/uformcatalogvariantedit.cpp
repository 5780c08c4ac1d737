#include "catalog/category/uformcatalogvariantedit.h"

#include "app/config/applicationuser.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/window/uframecategory.h"
#include "catalog/editor/editorparts.h"
#include "controls/alignlayout.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace kv {

namespace {


// Every fully ticked node below parent, parents and children alike.
void CollectTicked(const QAbstractItemModel* model, const QModelIndex& parent, QList<int>& ids)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if (model->data(index, Qt::CheckStateRole).toInt() == Qt::Checked)
            if (const int id = model->data(index, TCategoryTreeModel::IdRole).toInt(); id > 0)
                ids << id;
        CollectTicked(model, index, ids);
    }
}

} // namespace

TfFormCatalogVariantEdit::TfFormCatalogVariantEdit(TNativeConnection* connection) : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fFormCatalogVariantEdit"));
    setWindowTitle(QStringLiteral("Редактирование варианта каталога"));
    resize(405, 301);
    SetResizable(true);
    m_readOnly = !AppUser().HasRight(kRightCategories, rmModify, false);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("PTOP"));
    top->setFixedHeight(31);
    AlignChild(top, TAlign::alTop);
    auto* label = new QLabel(QStringLiteral("Наименование:"), top);
    label->setObjectName(QStringLiteral("LabelName"));
    label->setFixedWidth(label->sizeHint().width() + 6);
    AlignChild(label, TAlign::alLeft, {8, 4, 0, 4});
    CatalogVariantName = new QLineEdit(top);
    CatalogVariantName->setObjectName(QStringLiteral("CatalogVariantName"));
    CatalogVariantName->setReadOnly(m_readOnly);
    AlignChild(CatalogVariantName, TAlign::alClient, {0, 4, 8, 4});

    aOK = new QAction(QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aOK->setEnabled(!m_readOnly);
    connect(aOK, &QAction::triggered, this, [this] {
        SaveVariant();
        SetAccepted(true);
        accept();
    });
    aClose = new QAction(QStringLiteral("Закрыть"), this);
    aClose->setObjectName(QStringLiteral("aClose"));
    connect(aClose, &QAction::triggered, this, [this] { reject(); });
    AddButtonBar(this, {aClose, aOK}, aOK);
}

void TfFormCatalogVariantEdit::LoadVariant(int variantId)
{
    m_variantId = variantId;
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select * from tcatalogvariant WHERE FID=") + QString::number(variantId));
    q->Open();
    if (!q->Eof())
        CatalogVariantName->setText(q->FieldAsString(QStringLiteral("FNAME")));
    q->Close();
    CategoryFrame = CreateCategoryFrame(this, Connection(), nullptr, true);
    CategoryFrame->SetShowProductCount(false);
    CategoryFrame->CatalogVariantID = variantId;
    AlignChild(CategoryFrame, TAlign::alClient);
    CategoryFrame->Reload();
    CategoryFrame->setEnabled(!m_readOnly);
}

void TfFormCatalogVariantEdit::SaveVariant()
{
    // A save without the right (the dialog is read-only then) writes nothing.
    if (m_readOnly || !AppUser().HasRight(kRightCategories, rmModify, true))
        return;
    const QString id = QString::number(m_variantId);
    QList<int> ticked;
    if (CategoryFrame)
        CollectTicked(CategoryFrame->Model(), QModelIndex(), ticked);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    // The old rows stay unless the whole new set is written.
    TNativeTransaction transaction(Connection());
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("delete from tcv_directories  WHERE fidcatalogvariant=") + id);
    q->ExecSQL();
    q->SetSQL(QStringLiteral("update  tcatalogvariant set FNAME=:PNAME WHERE FID=") + id);
    q->SetParamStringByName(QStringLiteral("PNAME"), CatalogVariantName->text());
    q->ExecSQL();
    {
        TBatchSQL batch(Connection());
        const int insert = batch.AddStatement(QStringLiteral(
            "insert into tcv_directories (fiddirectories,fidcatalogvariant,fcv_checked) values (:a,:b,1)"));
        for (int category : ticked)
            batch.AddExec2(insert, QString::number(category), id);
        batch.Flush(-1);
    }
    transaction.Commit();
}

bool CreateCatalogVariant(TNativeConnection* connection, int& variantId, QString& name)
{
    if (!AppUser().HasRight(kRightCategories, rmInsert, true))
        return false;
    const qint64 id = connection->GetNextValue(QStringLiteral("TCATALOGVARIANT"));
    if (id == -1)
        return false;
    variantId = int(id);
    name = QStringLiteral("Новый вариант каталога ") + QString::number(id);
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("INSERT INTO TCATALOGVARIANT(FID,FNAME) VALUES(:FID,:FNAME)"));
    q->SetParamIntegerByName(QStringLiteral("FID"), id);
    q->SetParamStringByName(QStringLiteral("FNAME"), name);
    q->ExecSQL();
    return true;
}

bool EditCatalogVariant(TNativeConnection* connection, int variantId, QString& name)
{
    TfFormCatalogVariantEdit dialog(connection);
    dialog.LoadVariant(variantId);
    dialog.ShowDialog();
    name = dialog.CatalogVariantName->text();
    return dialog.Accepted();
}

} // namespace kv
