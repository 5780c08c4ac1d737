/*
 * Edits the quantity and price of one document line and stores them on OK. EditCartLine hands in
 * the line's values, then calls Prepare, which reads the pack sizes from the grid's focused row
 * and switches the field handlers on. Changes of quantity, price and pack count end in
 * SetQuantity, which checks the pack rule and gives ShowTotal an amount or -1; aOKUpdate then
 * decides whether OK is available. m_quantity and m_price hold the last accepted numbers, and
 * these are what is saved.
 */
#include "documents/card/fdialogaddtocart.h"

#include "app/config/appconst.h"
#include "app/shownnumbers.h"
#include "controls/alignlayout.h"
#include "controls/speedbuttonex.h"
#include "controls/udialoghtml.h"
#include "controls/ueditbtnex.h"
#include "controls/ushtmllabel.h"
#include "documents/data/documentdataclass.h"
#include "grid/gridroutines.h"
#include "grid/uvtgrid.h"
#include "grid/vtgriddataclass.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kv {

namespace {

constexpr int kRowHeight = 30;
constexpr int kCaptionWidth = 110;

// A pack size as the lines use it: a whole number, 1 when the text is not one.
int PackSizeOf(const QString& text)
{
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    return ok ? size : 1;
}

// A quantity as the whole-number editor holds it (a fraction stored earlier is rounded).
int WholeQuantity(double quantity)
{
    // Halves round away from zero, so 2.5 becomes 3. The clamp turns negatives into 0 and keeps
    // large values within the range of int.
    return int(std::clamp<double>(std::llround(quantity), 0, std::numeric_limits<std::int32_t>::max()));
}

QWidget* MakeRow(QWidget* owner, const char* name)
{
    auto* row = new QWidget(owner);
    row->setObjectName(QLatin1String(name));
    // Prepare adds up these fixed heights to size the dialog.
    row->setFixedHeight(kRowHeight);
    AlignChild(row, TAlign::alTop, {8, 0, 8, 0});
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->setSpacing(6);
    return row;
}

QLabel* AddCaption(QWidget* row, const QString& caption)
{
    auto* label = new QLabel(caption, row);
    label->setFixedWidth(kCaptionWidth);
    row->layout()->addWidget(label);
    return label;
}

} // namespace

// "6/12/box" gives "6" and "12"; empty pieces and words are dropped. Pieces keep their spaces,
// which PackSizeOf trims. A fraction such as "2.5" passes here, but PackSizeOf reads it as 1.
QStringList PackSizesFromText(const QString& text)
{
    QStringList sizes;
    for (const QString& piece : text.split(QLatin1Char('/'))) {
        bool ok = false;
        piece.trimmed().toDouble(&ok);
        if (ok)
            sizes << piece;
    }
    return sizes;
}

// Answers whether the quantity fills whole packs of at least one of the sizes. Zero does for any
// list, a negative quantity for none, and an empty list sets no rule.
bool IsPackMultipleOf(double quantity, const QStringList& packSizes)
{
    // Counting in whole hundredths avoids remainders of binary fractions. For a pack of 6, 12
    // gives 1200 % 600 = 0 and passes, while 7.5 gives 750 % 600 = 150 and fails.
    const long long hundredths = std::llround(quantity * 100);
    if (hundredths == 0)
        return true;
    if (hundredths < 0)
        return false;
    if (packSizes.isEmpty())
        return true;
    for (const QString& item : packSizes) {
        const long long size = PackSizeOf(item);
        // A pack of nothing holds no quantity: no multiple of it exists.
        if (size > 0 && hundredths % (size * 100) == 0)
            return true;
    }
    return false;
}

TfDialogAddToCart::TfDialogAddToCart(TNativeConnection* connection) : TfBaseModalForm(connection)
{
    setObjectName(QStringLiteral("fDialogAddToCart"));
    setWindowTitle(QStringLiteral("Изменить кол-во и сумму"));
    resize(420, 200);

    aOK = new QAction(QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    aOK->setIcon(ImageListIcon(GridImages().Toolbar16, 28));
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    aCancel->setIcon(ImageListIcon(GridImages().Toolbar16, 13));
    aCancel->setShortcut(QKeySequence(Qt::Key_Escape));
    addActions({aOK, aCancel});
    connect(aOK, &QAction::triggered, this, &TfDialogAddToCart::aOKExecute);
    connect(aCancel, &QAction::triggered, this, &QDialog::reject);

    pHeader = new QWidget(this);
    pHeader->setObjectName(QStringLiteral("pHeader"));
    pHeader->setFixedHeight(8);
    AlignChild(pHeader, TAlign::alTop);
    HeaderLabel = new TsHtmlLabel(pHeader);
    AlignChild(HeaderLabel, TAlign::alClient);

    pQuantity = MakeRow(this, "pQuantity");
    AddCaption(pQuantity, QStringLiteral("Количество"));
    // Lines are counted in whole pieces.
    eQuantity = new TKVSpinEdit(pQuantity);
    eQuantity->setObjectName(QStringLiteral("eQuantity"));
    eQuantity->setRange(0, std::numeric_limits<std::int32_t>::max());
    pQuantity->layout()->addWidget(eQuantity);

    pPrice = MakeRow(this, "pPrice");
    AddCaption(pPrice, QStringLiteral("Цена"));
    ePrice = new TKVFloatSpinEdit(pPrice);
    ePrice->setObjectName(QStringLiteral("ePrice"));
    ePrice->setDecimals(2);
    ePrice->setRange(0, 1000000000000.0);
    pPrice->layout()->addWidget(ePrice);

    pTotal = MakeRow(this, "pTotal");
    lTotal = AddCaption(pTotal, QStringLiteral("Сумма"));
    lTotal->setObjectName(QStringLiteral("lTotal"));
    lTotalValue = new QLabel(pTotal);
    lTotalValue->setObjectName(QStringLiteral("lTotalValue"));
    pTotal->layout()->addWidget(lTotalValue);
    lPackError = new TsHtmlLabel(pTotal);
    lPackError->setObjectName(QStringLiteral("lPackError"));
    lPackError->SetImages(GridImages().Icons16);
    lPackError->SetLayout(TsHtmlLabel::tlCenter);
    lPackError->SetCaption(QStringLiteral(
        "<img src=\"idx:21\"/> <font size=\"9\">Количество должно быть кратно количеству в упаковке!</font>"));
    lPackError->SetAutoSize(false);
    lPackError->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    static_cast<QHBoxLayout*>(pTotal->layout())->addWidget(lPackError, 1);
    lNumberError = new TsHtmlLabel(pTotal);
    lNumberError->setObjectName(QStringLiteral("lNumberError"));
    lNumberError->SetImages(GridImages().Icons16);
    lNumberError->SetLayout(TsHtmlLabel::tlCenter);
    lNumberError->SetAutoSize(false);
    lNumberError->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    lNumberError->hide();
    static_cast<QHBoxLayout*>(pTotal->layout())->addWidget(lNumberError, 1);
    static_cast<QHBoxLayout*>(pTotal->layout())->addStretch();

    pPack = MakeRow(this, "pPack");
    AddCaption(pPack, QStringLiteral("Упаковка"));
    cbPack = new QComboBox(pPack);
    cbPack->setObjectName(QStringLiteral("cbPack"));
    pPack->layout()->addWidget(cbPack);
    auto* packs = new QLabel(QStringLiteral("Кол-во упаковок"), pPack);
    pPack->layout()->addWidget(packs);
    ePackQuantity = new TKVSpinEdit(pPack);
    ePackQuantity->setObjectName(QStringLiteral("ePackQuantity"));
    ePackQuantity->setRange(0, 100);
    pPack->layout()->addWidget(ePackQuantity);

    // Options are not kept for document lines here: the area stays hidden.
    pOptions = new QWidget(this);
    pOptions->setObjectName(QStringLiteral("pOptions"));
    pOptions->hide();

    pFooter = new QWidget(this);
    pFooter->setObjectName(QStringLiteral("pFooter"));
    pFooter->setFixedHeight(34);
    AlignChild(pFooter, TAlign::alBottom, {8, 0, 8, 6});
    auto* footer = new QHBoxLayout(pFooter);
    footer->setContentsMargins(0, 0, 0, 0);
    footer->addStretch();
    for (QAction* a : {aOK, aCancel}) {
        auto* button = new TSpeedButtonEx(pFooter);
        button->SetAction(a);
        button->SetShowCaption(true);
        button->setMinimumWidth(90);
        footer->addWidget(button);
    }

    // Until Prepare sets the flag, a change in either field leaves m_quantity and m_price alone.
    connect(eQuantity, &QSpinBox::valueChanged, this, [this] {
        if (m_handlersAttached)
            eQuantityChange();
    });
    connect(ePrice, &QDoubleSpinBox::valueChanged, this, [this] {
        if (m_handlersAttached)
            ePriceChange();
    });
    // OK follows every keystroke: a text that is no number makes it unavailable.
    for (QAbstractSpinBox* field : std::initializer_list<QAbstractSpinBox*>{eQuantity, ePrice})
        connect(field->findChild<QLineEdit*>(), &QLineEdit::textChanged, this, &TfDialogAddToCart::aOKUpdate);
    // These two have no such guard, so code that fills the pack fields blocks their signals
    // itself.
    connect(ePackQuantity, &QSpinBox::valueChanged, this, &TfDialogAddToCart::ePackQuantityChange);
    connect(cbPack, &QComboBox::currentIndexChanged, this, &TfDialogAddToCart::cbPackChange);

    ShowTotal(0);
    SetPrice(0);
    // A quantity of 0 leaves OK unavailable until a line's values are set.
    SetQuantity(0);
}

// The enabled flag is tested rather than visibility, because isVisible() stays false until the
// dialog itself is on screen.
bool TfDialogAddToCart::PackInUse() const
{
    // A hidden pack panel (no sizes, or the single size 1) sets no rule on the quantity.
    return cbPack->count() > 0 && pPack->isEnabled();
}

// All listed sizes count, not just the one chosen in the box. With packs out of use the list stays
// empty, and only a negative quantity fails.
bool TfDialogAddToCart::IsPackMultiple(double x) const
{
    QStringList sizes;
    if (PackInUse())
        for (int i = 0; i < cbPack->count(); ++i)
            sizes << cbPack->itemText(i);
    return IsPackMultipleOf(x, sizes);
}

void TfDialogAddToCart::SetQuantity(double x)
{
    if (PackInUse() && !IsPackMultiple(x)) {
        // A refused quantity is not taken over. With pack size 6 and price 10, 12 shows 120;
        // typing 13 then leaves m_quantity at 12, and the pack error makes OK unavailable.
        ShowTotal(-1);
        return;
    }
    m_quantity = x;
    ShowTotal(x * m_price);
}

void TfDialogAddToCart::SetPrice(double x)
{
    if (x == m_price)
        return;
    {
        // Blocked so that the field's signal does not send the price through ePriceChange as well.
        const QSignalBlocker block(ePrice);
        ePrice->setValue(x);
    }
    // The exact x is taken, not the field's value, which is rounded to two decimals.
    TakePrice(x);
}

void TfDialogAddToCart::TakePrice(double x)
{
    m_price = x;
    SetQuantity(m_quantity);
}

void TfDialogAddToCart::ShowTotal(double v)
{
    m_total = v;
    // -1 stands for a pack error. Both fields start at 0, so numbers typed there cannot give it as
    // a real total.
    m_packError = v == -1;
    lPackError->setHidden(!m_packError);
    lTotal->setHidden(m_packError);
    lTotalValue->setHidden(m_packError);
    if (!m_packError)
        lTotalValue->setText(ShownMoneyText(v, AppConst().BaseCurrencyShortName));
    // After the text: the label takes the width of what it now shows.
    pTotal->layout()->activate();
    // Comes last because it reads m_packError and may hide again the labels shown above when a
    // typed text is no number.
    aOKUpdate();
}

void TfDialogAddToCart::aOKUpdate()
{
    const bool numbers = ePrice->TypedNumberValid() && eQuantity->TypedNumberValid();
    // No total is shown for a price or quantity that is no number: it would be the last one's.
    // The words why stand in its place, the field's red frame alone would not say it.
    QString error;
    if (const QString quantity = TypedNumberError(eQuantity); !quantity.isEmpty())
        error = QStringLiteral("Количество: ") + quantity;
    else if (const QString price = TypedNumberError(ePrice); !price.isEmpty())
        error = QStringLiteral("Цена: ") + price;
    // The two messages share one row, and the pack error goes first. Among number errors the
    // quantity's is shown before the price's.
    const bool showError = !error.isEmpty() && !m_packError;
    // The caption is read as markup, so the message is escaped before it goes in.
    if (showError)
        lNumberError->SetCaption(QStringLiteral("<img src=\"idx:21\"/> <font size=\"9\">%1</font>")
                                     .arg(error.toHtmlEscaped()));
    lNumberError->setHidden(!showError);
    // Typing calls this method directly, without ShowTotal, so the visibility of the total is
    // settled here too.
    lTotal->setHidden(m_packError || showError);
    lTotalValue->setHidden(m_packError || !numbers);
    pTotal->layout()->activate();
    // A price of 0 is accepted, a quantity of 0 is not.
    aOK->setEnabled(m_quantity > 0 && !m_packError && numbers);
}

void TfDialogAddToCart::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Enter saves from whichever field passes the key on, not only from the OK button.
        aOKExecute();
        return;
    }
    TfBaseModalForm::keyPressEvent(event);
}

void TfDialogAddToCart::ApplyPackText(const QString& text)
{
    m_packText = text;
    if (!text.isEmpty()) {
        // Clearing and filling the box moves its current index, which would run cbPackChange on a
        // half-filled list.
        const QSignalBlocker block(cbPack);
        cbPack->clear();
        cbPack->addItems(PackSizesFromText(text));
    }
    // No size, or the single size 1, restricts nothing. Disabling the panel is what switches the
    // rule off, since PackInUse reads that flag.
    if (cbPack->count() == 0 || (cbPack->count() == 1 && cbPack->itemText(0) == QLatin1String("1"))) {
        pPack->hide();
        pPack->setEnabled(false);
        return;
    }
    pPack->show();
    pPack->setEnabled(true);
    {
        // The signal would not come if index 0 were already current, so it is blocked and
        // cbPackChange is called once by hand.
        const QSignalBlocker block(cbPack);
        cbPack->setCurrentIndex(0);
    }
    cbPackChange();
    // With a single size the packs already in the quantity can be counted: 25 pieces in packs of 6
    // give trunc(4.17) = 4 packs, a pack part of 24 and one loose piece. With several sizes the
    // split is unknown and the count stays 0.
    if (m_quantity > 0 && cbPack->count() == 1 && m_packSize > 0) {
        const int packs = int(std::trunc(m_quantity / m_packSize));
        const QSignalBlocker block(ePackQuantity);
        ePackQuantity->setValue(packs);
        // Read back because the field stops at 100: 1500 pieces in packs of 10 would be 150 packs,
        // but 100 are shown and the pack part is 1000.
        m_packCount = ePackQuantity->value();
        m_packPart = double(m_packCount) * m_packSize;
    }
}

void TfDialogAddToCart::cbPackChange()
{
    const int index = cbPack->currentIndex();
    m_packSize = index < 0 ? 1 : PackSizeOf(cbPack->itemText(index));
    // After a change of size the whole quantity counts as loose pieces. eQuantity is left as it
    // is; only the count of packs starts again from 0.
    m_packPart = 0;
    m_packCount = 0;
    const QSignalBlocker block(ePackQuantity);
    ePackQuantity->setValue(0);
}

void TfDialogAddToCart::ePackQuantityChange()
{
    const int packs = ePackQuantity->value();
    const double fromPacks = double(packs) * m_packSize;
    // Only the share that came from packs is exchanged, and loose pieces stay. With size 6,
    // quantity 25 and pack part 24, going from 4 to 5 packs gives 30 + 25 - 24 = 31.
    const double quantity = fromPacks + eQuantity->value() - m_packPart;
    // The new share must be remembered, or the next change would subtract the wrong number of
    // pieces.
    m_packPart = fromPacks;
    m_packCount = packs;
    // This sets off eQuantityChange, which checks the pack rule and refreshes the total.
    eQuantity->setValue(WholeQuantity(quantity));
}

void TfDialogAddToCart::eQuantityChange()
{
    SetQuantity(eQuantity->value());
}

void TfDialogAddToCart::ePriceChange()
{
    // The field keeps what is typed: its value is taken, never written back into it.
    TakePrice(ePrice->value());
}

// Runs after the grid, price and quantity are set and before the dialog is shown. The height is
// summed from the rows in use, with the pack row added only when it applies.
void TfDialogAddToCart::Prepare()
{
    int height = pHeader->height() + pPrice->height() + pTotal->height() + pQuantity->height();
    TVTGridDataClass* row = Grid ? Grid->FocusedRow() : nullptr;
    // A grid without the FPACK field, or no grid at all, means no pack rule.
    if (!Grid || Grid->FieldIndexByName(QStringLiteral("FPACK")) < 0) {
        pPack->hide();
        pPack->setEnabled(false);
    } else {
        const int index = row ? row->FieldIndexByName(QStringLiteral("FPACK")) : -1;
        // Without a focused row the text is empty; a box with no sizes in it then hides the pack
        // row.
        ApplyPackText(index >= 0 ? row->GetAsString(index) : QString());
        if (pPack->isEnabled())
            height += pPack->height();
    }
    pOptions->hide();
    resize(width(), height + pFooter->height() + 12);
    {
        // Filling the field must not count as an edit. The handlers are switched on only after
        // this.
        const QSignalBlocker block(eQuantity);
        eQuantity->setValue(WholeQuantity(m_quantity));
    }
    m_handlersAttached = true;
    // The quantity stored before the pack sizes were known is checked against them now.
    SetQuantity(m_quantity);
}

void TfDialogAddToCart::aOKExecute()
{
    // Enter calls this method directly and so passes by the action, whose own disabled state would
    // not stop it.
    if (!aOK->isEnabled())
        return;
    // Only the line's quantity and price change; a line another program deleted or changed in
    // the same value is refused in words and the dialog keeps what was typed.
    if (!SaveGuarded([&] { m_stored = ChangeOrderLine(Connection(), DocumentId, LineId, Read, {m_quantity, m_price}); }))
        return;
    m_total = m_stored.amount;
    // Reached only after a successful save, so cancelling after a refused one is reported to the
    // caller as no change.
    m_ok = true;
    SetAccepted(true);
    accept();
}

// Answers true only when the line was stored. The quantity, price and amount then come from what
// was stored, not from the fields; otherwise the caller's variables stay untouched. The base price
// and the option are handed in but not written back, and totals may be null.
bool EditCartLine(TNativeConnection* connection, int /*mode*/, TVTGrid* grid, int lineId, int productId,
                  int documentId, double& qty, double& basePrice, double& price, double& amount, int& optionId,
                  QString& optionName, TDocumentTotals* totals)
{
    TfDialogAddToCart dialog(connection);
    dialog.Grid = grid;
    dialog.DocumentId = documentId;
    dialog.LineId = lineId;
    // The values as the caller knew them, passed along with the save as the state the edit started
    // from.
    dialog.Read = {qty, price};
    dialog.ProductId = productId;
    dialog.BasePrice = basePrice;
    dialog.SetPrice(price);
    // Must come before Prepare: with no pack sizes loaded the quantity is accepted as it is. Were
    // sizes of 6 already known, a stored 13 would be refused here and m_quantity would stay 0.
    dialog.SetQuantity(qty);
    dialog.OptionId = optionId;
    dialog.OptionName = optionName;
    dialog.Prepare();
    dialog.ShowDialog();
    if (!dialog.OK())
        return false;
    qty = dialog.Stored().line.qty;
    price = dialog.Stored().line.price;
    amount = dialog.Stored().amount;
    if (totals)
        *totals = dialog.Stored().totals;
    return true;
}

} // namespace kv
