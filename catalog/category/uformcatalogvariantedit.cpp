/*
 * Edits one catalog variant, its name and its set of categories, in a modal dialog, and creates
 * new variants. LoadVariant fills the controls and keeps the name and category rows as it read
 * them. SaveVariant compares that snapshot with the database, writes just the differences in one
 * transaction and then moves the snapshot forward. LoadVariant therefore has to run before the
 * dialog is shown or saved, as EditCatalogVariant does. CreateCatalogVariant works without the
 * dialog and inserts the bare row.
 */
#include "catalog/category/uformcatalogvariantedit.h"

#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/nativetransaction.h"
#include "app/data/ubatchsql.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/window/uframecategory.h"
#include "catalog/editor/editorparts.h"
#include "controls/alignlayout.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>

namespace kv {

namespace {


// Every fully ticked node below parent, parents and children alike.
void CollectTicked(const QAbstractItemModel* model, const QModelIndex& parent, QList<int>& ids)
{
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        // A partly ticked parent is not Qt::Checked and is left out, but the walk still goes down
        // to its ticked children. Nodes without a positive id are no stored categories and are
        // skipped.
        if (model->data(index, Qt::CheckStateRole).toInt() == Qt::Checked)
            if (const int id = model->data(index, TCategoryTreeModel::IdRole).toInt(); id > 0)
                ids << id;
        CollectTicked(model, index, ids);
    }
}

// The variant's category rows as stored: category → its tick (1: belongs to the variant).
std::map<int, int> StoredCategories(TNativeConnection* connection, int variantId)
{
    // A map, so two readings compare equal whatever order the database returns the rows in. If a
    // category came twice, the later row would win.
    std::map<int, int> rows;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(QStringLiteral("select fiddirectories, fcv_checked from tcv_directories where fidcatalogvariant = ")
              + QString::number(variantId));
    q->Open();
    while (!q->Eof()) {
        rows[q->FieldAsInteger(QStringLiteral("FIDDIRECTORIES"))] = q->FieldAsInteger(QStringLiteral("FCV_CHECKED"));
        q->Next();
    }
    q->Close();
    return rows;
}

} // namespace

// Builds the name line and the buttons. The category tree is made in LoadVariant, because it needs
// the variant's id.
TfFormCatalogVariantEdit::TfFormCatalogVariantEdit(TNativeConnection* connection) : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fFormCatalogVariantEdit"));
    setWindowTitle(QStringLiteral("Редактирование варианта каталога"));
    resize(405, 301);
    SetResizable(true);
    // Asked once here to set up the controls; SaveVariant asks again, as the right may change
    // while the dialog is open.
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
        // A save refused (the variant changed or deleted by another program, a name too long)
        // is said, and the dialog stays with what the user chose.
        if (!SaveGuarded([this] { SaveVariant(); }))
            return;
        SetAccepted(true);
        accept();
    });
    aClose = new QAction(QStringLiteral("Закрыть"), this);
    aClose->setObjectName(QStringLiteral("aClose"));
    connect(aClose, &QAction::triggered, this, [this] { reject(); });
    AddButtonBar(this, {aClose, aOK}, aOK);
}

// Call it once per dialog: it makes the category tree, and a second call would add another one.
// The name and category rows it keeps are what SaveVariant later takes as the state the user
// started from.
void TfFormCatalogVariantEdit::LoadVariant(int variantId)
{
    m_variantId = variantId;
    auto q = CreateNativeQuery(Connection());
    q->SetSQL(QStringLiteral("select * from tcatalogvariant WHERE FID=") + QString::number(variantId));
    q->Open();
    if (!q->Eof()) {
        m_readName = q->FieldAsString(QStringLiteral("FNAME"));
        CatalogVariantName->setText(m_readName);
    }
    q->Close();
    m_readCategories = StoredCategories(Connection(), variantId);
    LimitLineToColumn(CatalogVariantName, Connection(), QStringLiteral("TCATALOGVARIANT"), QStringLiteral("FNAME"),
                      QStringLiteral("Наименование"));
    CategoryFrame = CreateCategoryFrame(this, Connection(), nullptr, true);
    CategoryFrame->SetShowProductCount(false);
    // The id is set before Reload, so the tree is read with the ticks of this variant.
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
    // The destructor puts the cursor back on each way out, including the exceptions a conflict
    // raises below.
    struct CursorBack {
        ~CursorBack() { QApplication::restoreOverrideCursor(); }
    } cursorBack;
    // Nothing is written unless all of it is.
    TNativeTransaction transaction(Connection());
    // The name only when the user changed it, never over another program's since it was read; a
    // variant deleted meanwhile is refused before its categories are written.
    const QString name = CatalogVariantName->text();
    TGuardedRow(QStringLiteral("TCATALOGVARIANT"), QStringLiteral("FID"), {{"FNAME", u"Наименование", TGuardKind::Text}},
                m_variantId, {m_readName})
        .Write(Connection(), {name});
    // The categories: only those the user ticked or cleared, and none while another program has
    // changed the variant's set since the dialog read it (the variant's row, locked above, keeps
    // another dialog's save of it out until this one ends).
    if (StoredCategories(Connection(), m_variantId) != m_readCategories)
        throw EEditConflict({QStringLiteral("Категории")});
    // Each ticked category gets the value 1, the same form StoredCategories returns, so after the
    // commit this map can serve as the new snapshot.
    std::map<int, int> wanted;
    for (int category : ticked)
        wanted[category] = 1;
    {
        // The block ends the batch's life before the transaction commits.
        TBatchSQL batch(Connection());
        const int insert = batch.AddStatement(QStringLiteral(
            "insert into tcv_directories (fiddirectories,fidcatalogvariant,fcv_checked) values (:a,:b,1)"));
        const int tick = batch.AddStatement(QStringLiteral(
            "update tcv_directories set fcv_checked = 1 where fiddirectories = :a and fidcatalogvariant = :b"));
        const int remove = batch.AddStatement(
            QStringLiteral("delete from tcv_directories where fiddirectories = :a and fidcatalogvariant = :b"));
        // Example: the rows read are 3→1, 5→0 and 8→1, and the user leaves 3, 5 and 9 ticked. Then
        // 8 is deleted, 5 is updated to 1, 9 is inserted and 3 is not touched. A stored row with
        // tick 0 that stays unticked is deleted as well.
        for (const auto& [category, checked] : m_readCategories)
            if (!wanted.count(category))
                batch.AddExec2(remove, QString::number(category), id);
        for (const auto& [category, checked] : wanted) {
            const auto read = m_readCategories.find(category);
            if (read == m_readCategories.end())
                batch.AddExec2(insert, QString::number(category), id);
            else if (read->second != 1)
                batch.AddExec2(tick, QString::number(category), id);
        }
        batch.Flush(-1);
    }
    transaction.Commit();
    // The snapshot moves only after the commit. A refused save keeps the old one, so the next
    // attempt is again compared with what the user first saw.
    m_readName = name;
    m_readCategories = std::move(wanted);
}

bool CreateCatalogVariant(TNativeConnection* connection, int& variantId, QString& name)
{
    if (!AppUser().HasRight(kRightCategories, rmInsert, true))
        return false;
    // The id is drawn before the insert because it is also part of the default name, which makes
    // that name differ from one new variant to the next. On both early returns variantId and name
    // keep the caller's values.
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
    // Taken from the field even when the dialog was closed without saving, so a caller should use
    // name only when the result is true.
    name = dialog.CatalogVariantName->text();
    return dialog.Accepted();
}

} // namespace kv
