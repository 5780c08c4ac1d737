/*
 * Shows one product's set group in a button field and writes a new choice to the product as soon
 * as it is picked. Two keys are kept apart: the field's "tag" property holds the group shown, and
 * m_readSetGroup the value last read from or written to the product. LoadProduct fills both and
 * must run before a pick, because the write uses its product id and compares against the value it
 * read.
 */
#include "catalog/options/uframeproductsetedit.h"

#include "catalog/data/uproductdata.h"

#include "app/config/applicationuser.h"
#include "app/data/guardedupdate.h"
#include "app/data/unativesqlfirebird.h"
#include "catalog/options/optionsui.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "grid/uvocab.h"

#include <QLabel>

namespace kv {

namespace {

const QString stitleselectsetgroup = QStringLiteral("Выбор вида комплекта");
// The document of the set-group picker: one at a time.
constexpr int kSetGroupPickerDocument = 7103;

} // namespace

TfFrameProductSetEdit::TfFrameProductSetEdit(QWidget* parent, TNativeConnection* connection)
    : TfFrameBase(parent), m_connection(connection)
{
    setObjectName(QStringLiteral("fFrameProductSetEdit"));
    auto* row = new QWidget(this);
    row->setFixedHeight(26);
    AlignChild(row, TAlign::alTop, {6, 8, 6, 0});
    Caption_CategoryName = new QLabel(QStringLiteral("Вид комплекта:"), row);
    Caption_CategoryName->setObjectName(QStringLiteral("Caption_CategoryName"));
    // The label is as wide as its text in the current font plus 10 pixels, so a larger font does
    // not cut it off.
    Caption_CategoryName->setFixedWidth(Caption_CategoryName->fontMetrics().horizontalAdvance(
                                            Caption_CategoryName->text()) + 10);
    AlignChild(Caption_CategoryName, TAlign::alLeft);
    EditSetGroup = new TEditButtonEx(row);
    EditSetGroup->setObjectName(QStringLiteral("EditSetGroup"));
    ShowPickButton(EditSetGroup);
    EditSetGroup->setMaximumWidth(400);
    EditSetGroup->OnButtonClick = [this](QObject*) { EditSetGroupButtonClick(); };
    AlignChild(EditSetGroup, TAlign::alClient);
}

// Before the first load the property is unset, and an invalid QVariant converts to 0, so the
// result is then 0 as it is for a product with no group.
int TfFrameProductSetEdit::SetGroupID() const
{
    return EditSetGroup->property("tag").toInt();
}

void TfFrameProductSetEdit::LoadProduct(int productId)
{
    m_productId = productId;
    EditSetGroup->SetText(QString());
    EditSetGroup->setProperty("tag", 0);
    auto q = CreateNativeQuery(m_connection);
    // Reset before the query so that a product not found leaves 0 here and not the key of the
    // product shown before.
    m_readSetGroup = 0;
    // The product's own value is what a choice is later written against, shown or not.
    q->SetSQL(QStringLiteral("SELECT FIRST 1 P.FIDSETGROUP, pst.FID as FSETGROUPID, pst.FNAME as FSETGROUP FROM "
                             "TPRODUCTS P left join TPROD_SET_GROUP pst on  (pst.fid=P.FIDSETGROUP) WHERE P.fid=")
              + QString::number(productId));
    q->Open();
    if (!q->Eof()) {
        m_readSetGroup = q->FieldAsInteger(QStringLiteral("FIDSETGROUP"));
        // The joined key is empty when the product's FIDSETGROUP has no row in TPROD_SET_GROUP. If
        // the product holds 9 and group 9 does not exist, the field stays blank with tag 0, while
        // m_readSetGroup is 9 and the next choice is compared against 9.
        if (!q->FieldAsString(QStringLiteral("FSETGROUPID")).isEmpty()) {
            EditSetGroup->SetText(q->FieldAsString(QStringLiteral("FSETGROUP")));
            EditSetGroup->setProperty("tag", q->FieldAsInteger(QStringLiteral("FIDSETGROUP")));
        }
    }
}

void TfFrameProductSetEdit::SetReadOnly(bool value)
{
    m_readOnly = value;
    EditSetGroup->Button()->setEnabled(!value);
}

void TfFrameProductSetEdit::EditSetGroupButtonClick()
{
    if (m_readOnly || !AppUser().HasRight(kRightProducts, rmModify, true))
        return;
    QPointer<TfFrameProductSetEdit> self(this);
    ShowNamePicker(m_connection, QStringLiteral("SelectProductSetGroup"), stitleselectsetgroup,
                   QStringLiteral("select fid,fnumber,fname from TPROD_SET_GROUP where fid<>0 order by fname"),
                   kSetGroupPickerDocument,
                   [self](QObject*, int code, const QString& title, const QString&, const QString&, const QString&) {
                       if (self)
                           self->SetGroupSelected(code, title);
                   });
}

void TfFrameProductSetEdit::SetGroupSelected(int groupId, const QString& groupName)
{
    // Tested again although the button click tested it, since the frame can become read-only while
    // the picker is open.
    if (m_readOnly)
        return;
    EditSetGroup->SetText(groupName);
    EditSetGroup->setProperty("tag", groupId);
    // Never over a kind another program gave the product since it was read, nor to a deleted
    // product: the choice then stays in the field and the user reads why it was not written.
    try {
        WriteProductColumn(m_connection, m_productId, {"FIDSETGROUP", u"Вид комплекта", TGuardKind::Integer},
                           m_readSetGroup, groupId);
    } catch (const std::exception& failure) {
        // The dialog shows HTML, so the group name and the reason are escaped; a name containing <
        // would otherwise be taken for markup.
        HtmlMsgError(QStringLiteral("Вид комплекта «%1» не назначен товару. ").arg(groupName).toHtmlEscaped()
                     + SaveRefusalText(failure, QString()).toHtmlEscaped());
        return;
    }
    // The written value becomes the base of the next choice. After a change from 3 to 5, a pick of
    // 7 must be compared with 5; against the old 3 it would look like another program's change. A
    // refused write leaves the base as it was.
    m_readSetGroup = groupId;
}

TfFrameProductSetEdit* CreateProductSetFrame(QWidget* parent, TNativeConnection* connection)
{
    auto* frame = new TfFrameProductSetEdit(parent, connection);
    if (parent)
        AlignChild(frame, TAlign::alClient);
    return frame;
}

} // namespace kv
