/*
 * Edits the pricing conditions of one product, which the caller's edit control holds as a single
 * text. Init splits that text into five code fields and two price limits, and pressing OK joins
 * them again and puts the result into the same control. The dialog writes to that control alone,
 * so storing the new text is left to whoever owns it. EditProductPricing runs the steps in the
 * order they need: build, Init, show, then read the result.
 */
#include "catalog/editor/uformproductpricing.h"

#include "controls/alignlayout.h"
#include "controls/ueditbtnex.h"
#include "controls/ukvborderpanel.h"
#include "documents/data/customerpricing.h"

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace kv {

TfFormProductPricing::TfFormProductPricing(QWidget* owner) : TfBaseModalForm(nullptr)
{
    // The base is built without a parent and attached here with its present window flags. The
    // one-argument setParent would reset those flags and turn the dialog into a plain child widget
    // inside the owner. A null owner leaves it a top-level window.
    if (owner)
        setParent(owner, windowFlags());
    setObjectName(QStringLiteral("fFormProductPricing"));
    setWindowTitle(QStringLiteral("Ценовая политика товара"));
    resize(420, 390);
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("PCONTAINER"));
    AlignChild(container, TAlign::alClient);

    auto* bottom = new QFrame(container);
    bottom->setObjectName(QStringLiteral("PBOTTOM"));
    // The height is the sum of its contents: 2 for the bevel, then 5 + 25 + 5 for a button with
    // its margins, 37 in all. Change them together.
    bottom->setFixedHeight(37);
    AlignChild(bottom, TAlign::alBottom);
    auto* bevel = new QFrame(bottom);
    bevel->setObjectName(QStringLiteral("Bevel3"));
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    bevel->setFixedHeight(2);
    AlignChild(bevel, TAlign::alTop);
    aOK = new QAction(QStringLiteral("ОК"), this);
    aOK->setObjectName(QStringLiteral("aOK"));
    connect(aOK, &QAction::triggered, this, [this] { aOKExecute(); });
    aCancel = new QAction(QStringLiteral("Отмена"), this);
    aCancel->setObjectName(QStringLiteral("aCancel"));
    connect(aCancel, &QAction::triggered, this, [this] { reject(); });
    ButtonCancel = new QPushButton(aCancel->text(), bottom);
    ButtonCancel->setObjectName(QStringLiteral("ButtonCancel"));
    ButtonOK = new QPushButton(aOK->text(), bottom);
    ButtonOK->setObjectName(QStringLiteral("ButtonOK"));
    ButtonOK->setDefault(true);
    // Clicks go through the actions, so a button and its action run the same code. The captions
    // were copied once, and a later change of an action's text does not reach its button.
    connect(ButtonOK, &QPushButton::clicked, aOK, &QAction::trigger);
    connect(ButtonCancel, &QPushButton::clicked, aCancel, &QAction::trigger);
    for (QPushButton* b : {ButtonCancel, ButtonOK}) {
        b->setFixedSize(80, 25);
        AlignChild(b, TAlign::alRight, {0, 5, 6, 5});
    }

    auto addLabel = [](QWidget* parent, const char* name, const QString& caption) {
        auto* label = new QLabel(caption, parent);
        label->setObjectName(QLatin1String(name));
        label->setFixedHeight(18);
        AlignChild(label, TAlign::alTop, {8, 6, 8, 0});
    };
    // A label and its edit take 6 + 18 + 2 + 23 = 49 pixels, so the five pairs below fill 245. A
    // button width of 0 leaves plain text entry.
    auto addEdit = [&](const char* labelName, const QString& caption, const char* name) {
        addLabel(container, labelName, caption);
        auto* edit = new TEditButtonEx(container);
        edit->setObjectName(QLatin1String(name));
        edit->SetButtonWidth(0);
        edit->setFixedHeight(23);
        AlignChild(edit, TAlign::alTop, {8, 2, 8, 0});
        return edit;
    };
    EditPriceGroup = addEdit("LabelPriceGroup", QStringLiteral("Cписок типов цен"), "EditPriceGroup");
    EditNumber = addEdit("LabelNumber", QStringLiteral("Код товара"), "EditNumber");
    EditNumberGroup = addEdit("LabelNumberGroup", QStringLiteral("Код группы товаров"), "EditNumberGroup");
    EditBrand = addEdit("LabelBrand", QStringLiteral("Код бренда"), "EditBrand");
    EditCategory = addEdit("LabelCategory", QStringLiteral("Код номенклатурной группы"), "EditCategory");

    auto* prices = new QWidget(container);
    prices->setObjectName(QStringLiteral("PPRICES"));
    prices->setFixedHeight(50);
    AlignChild(prices, TAlign::alTop, {8, 8, 8, 0});
    // The same 49 pixels fit the 50 of the price row, and two panels of 190 + 8 take 396 of the
    // 404 left inside a 420 wide window.
    auto addSpin = [&](const char* panelName, const char* labelName, const QString& caption, const char* name) {
        auto* panel = new TKVBorderPanel(prices);
        panel->setObjectName(QLatin1String(panelName));
        panel->setFixedWidth(190);
        AlignChild(panel, TAlign::alLeft, {0, 0, 8, 0});
        addLabel(panel, labelName, caption);
        auto* spin = new TKVFloatSpinEdit(panel);
        spin->setObjectName(QLatin1String(name));
        spin->setRange(0, kMaxPrice);
        spin->setFixedHeight(23);
        AlignChild(spin, TAlign::alTop, {8, 2, 8, 0});
        return spin;
    };
    EditMin = addSpin("KVBorderPanel1", "LabelPricing5", QStringLiteral("Минимальная цена"), "EditMin");
    EditMax = addSpin("KVBorderPanel2", "LabelPricing6", QStringLiteral("Максимальная цена"), "EditMax");
}

// Must run before the dialog is shown. A null editor is read as an empty text, and both limits
// start from 0 before the parse.
void TfFormProductPricing::Init(int productId, TEditButtonEx* editor)
{
    m_productId = productId;
    m_editor = editor;
    double min = 0, max = 0;
    QString priceTypes, number, numberGroup, brand, category;
    ReadPricingText(editor ? editor->Text() : QString(), min, max, priceTypes, number, numberGroup, brand, category);
    EditPriceGroup->SetText(priceTypes);
    EditNumber->SetText(number);
    EditNumberGroup->SetText(numberGroup);
    EditBrand->SetText(brand);
    EditCategory->SetText(category);
    EditMin->setValue(min);
    EditMax->setValue(max);
}

void TfFormProductPricing::aOKExecute()
{
    // A refusal leaves the dialog open, with the result flag and the caller's control untouched.
    // It has to come before the values are read below.
    if (RefuseTypedNonNumbers(this))
        return;
    m_result = true;
    // The arguments keep the order Init reads them in. Five of them are strings, so two swapped by
    // mistake would still compile and would store one code as another.
    const QString text = WritePricingText(EditMin->value(), EditMax->value(), EditPriceGroup->Text(),
                                          EditNumber->Text(), EditNumberGroup->Text(), EditBrand->Text(),
                                          EditCategory->Text());
    // The in-place editor may have gone with its grid while the dialog was open.
    if (m_editor)
        m_editor->SetText(text);
    SetAccepted(true);
    accept();
}

// The dialog lives on the stack and is gone on return. By then OK has already put the new text
// into the editor, while Cancel only rejects and leaves the text as it was.
bool EditProductPricing(QWidget* owner, int productId, TEditButtonEx* editor)
{
    TfFormProductPricing dialog(owner);
    dialog.Init(productId, editor);
    dialog.ShowDialog();
    return dialog.Result();
}

} // namespace kv
