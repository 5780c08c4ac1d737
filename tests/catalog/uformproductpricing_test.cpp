// The pricing dialog over a real in-place text field: what it reads, what OK writes back, and
// that Cancel or a vanished field leave things alone.

#include "catalog/editor/uformproductpricing.h"

#include "controls/ueditbtnex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using kv::TfFormProductPricing;

// Runs `act` on the dialog once it is shown (the dialog is modal, so this is queued first).
void WhenShown(std::function<void(TfFormProductPricing*)> act)
{
    // act is copied into the timer's lambda because WhenShown returns before the timer fires. The
    // timer needs a running event loop, which the modal dialog provides once it is open.
    QTimer::singleShot(10, [act] {
        // The visibility test matters as well as the type: a dialog that was only initialised,
        // such as `check` in the OK test below, is also a top-level widget and must not receive
        // act.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<TfFormProductPricing*>(w); d && d->isVisible()) {
                // Returning at once skips the re-queue below, so act runs a single time, and ends
                // the walk over a widget list that act may have made stale by closing the dialog.
                act(d);
                return;
            }
        WhenShown(act);
    });
}

// The member order is relied on twice: Read and the case table both fill this by position. An
// empty initialiser means empty strings and zero prices.
struct Fields {
    QString group, number, numberGroup, brand, category;
    double min = 0, max = 0;
};

Fields Read(TfFormProductPricing* d)
{
    return {d->EditPriceGroup->Text(), d->EditNumber->Text(), d->EditNumberGroup->Text(), d->EditBrand->Text(),
            d->EditCategory->Text(),   d->EditMin->value(),   d->EditMax->value()};
}

TEST(ProductPricingDialog, FieldsComeFromEveryElementPresent)
{
    struct Case {
        const char* name;
        const char* text;
        Fields expected;
    } cases[] = {
        {"all", "<G>opt;rozn</G><PN>A-1</PN><GN>G1</GN><BN>B7</BN><CN>C3</CN><MIN>10.5</MIN><MAX>99</MAX>",
         {"opt;rozn", "A-1", "G1", "B7", "C3", 10.5, 99}},
        {"without price types", "<PN>A-1</PN><BN>B7</BN><MAX>1500.75</MAX>", {"", "A-1", "", "B7", "", 0, 1500.75}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Editor and dialog are new for each case, so a value left out of one text can't be
        // carried over from the case before.
        kv::TEditButtonEx editor;
        editor.SetText(QString::fromUtf8(c.text));
        TfFormProductPricing dialog;
        dialog.Init(5, &editor);
        const Fields f = Read(&dialog);
        EXPECT_EQ(f.group, c.expected.group);
        EXPECT_EQ(f.number, c.expected.number);
        EXPECT_EQ(f.numberGroup, c.expected.numberGroup);
        EXPECT_EQ(f.brand, c.expected.brand);
        EXPECT_EQ(f.category, c.expected.category);
        EXPECT_DOUBLE_EQ(f.min, c.expected.min);
        EXPECT_DOUBLE_EQ(f.max, c.expected.max);
    }
}

TEST(ProductPricingDialog, OkWritesTheTextBackAndCancelKeepsIt)
{
    kv::TEditButtonEx editor;
    const QString original = "<G>opt</G><PN>A-1</PN><MIN>1</MIN><MAX>2</MAX>";

    editor.SetText(original);
    WhenShown([](TfFormProductPricing* d) {
        d->EditNumber->SetText("B-2");
        d->EditMax->setValue(5);
        QDir().mkpath(QStringLiteral(KOVREL_BINARY_DIR "/screenshots"));
        d->grab().save(QStringLiteral(KOVREL_BINARY_DIR "/screenshots/productpricing.png"));
        d->aCancel->trigger();
    });
    EXPECT_FALSE(kv::EditProductPricing(nullptr, 5, &editor));
    EXPECT_EQ(editor.Text(), original) << "Cancel after edits leaves the text";

    // Prices above Qt's default limit of 99.99 are kept.
    WhenShown([](TfFormProductPricing* d) {
        d->EditMax->setValue(1500.75);
        // The minimum is set far above the maximum, and both are expected back unchanged: OK
        // doesn't reorder or clamp the pair. Both numbers are exact in binary, so the comparison
        // hides no rounding.
        d->EditMin->setValue(250000000.5);
        d->aOK->trigger();
    });
    EXPECT_TRUE(kv::EditProductPricing(nullptr, 5, &editor));
    // A second dialog parses what OK wrote, so this covers writing and reading together. The
    // number is still A-1 because B-2 was typed before Cancel.
    TfFormProductPricing check;
    check.Init(5, &editor);
    EXPECT_DOUBLE_EQ(check.EditMax->value(), 1500.75);
    EXPECT_DOUBLE_EQ(check.EditMin->value(), 250000000.5);
    EXPECT_EQ(check.EditNumber->Text(), "A-1");
    EXPECT_DOUBLE_EQ(check.EditMax->maximum(), TfFormProductPricing::kMaxPrice);

    // Emptied fields and zero prices give an empty text.
    WhenShown([](TfFormProductPricing* d) {
        for (kv::TEditButtonEx* e : {d->EditPriceGroup, d->EditNumber, d->EditNumberGroup, d->EditBrand, d->EditCategory})
            e->SetText(QString());
        d->EditMin->setValue(0);
        d->EditMax->setValue(0);
        d->aOK->trigger();
    });
    EXPECT_TRUE(kv::EditProductPricing(nullptr, 5, &editor));
    // A zero price is written as no element at all, which matches reading, where a missing price
    // gives 0.
    EXPECT_EQ(editor.Text(), QString());
}

TEST(ProductPricingDialog, AFieldGoneWhileTheDialogIsOpenIsNotWritten)
{
    // The field is on the heap because the queued action deletes it while the dialog is open; the
    // test must not touch it afterwards.
    auto* editor = new kv::TEditButtonEx();
    editor->SetText("<PN>A-1</PN>");
    WhenShown([editor](TfFormProductPricing* d) {
        delete editor;
        d->aOK->trigger();
    });
    // True tells that OK was pressed, not that a text was written.
    EXPECT_TRUE(kv::EditProductPricing(nullptr, 5, editor));
}

} // namespace
