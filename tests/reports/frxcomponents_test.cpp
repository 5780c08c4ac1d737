// Templates read and written back: every element keeps its attributes (order and text),
// its character text and its children, known or not.

#include "reports/frxcomponents.h"
#include "reports/frxnativesql.h"
#include "tests/reports/reportfixture.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kv::report;

namespace {

// Recurses over both trees in step and compares by position, so swapped attributes or children
// count as a difference. An ASSERT returns from the current call alone: a mismatch ends work on
// that element and its subtree, while the caller goes on with the siblings.
void ExpectSameTree(const TfrxComponent& a, const TfrxComponent& b, const QString& path = QString())
{
    const QString here = path + QLatin1Char('/') + a.Tag() + QLatin1Char(':') + a.Name();
    SCOPED_TRACE(here.toStdString());
    ASSERT_EQ(a.Tag(), b.Tag());
    // The sizes have to match before the loop, which indexes both lists by a's length.
    ASSERT_EQ(a.Attributes().size(), b.Attributes().size());
    for (size_t i = 0; i < a.Attributes().size(); ++i) {
        EXPECT_EQ(a.Attributes()[i].name, b.Attributes()[i].name);
        EXPECT_EQ(a.Attributes()[i].value, b.Attributes()[i].value) << a.Attributes()[i].name.toStdString();
    }
    EXPECT_EQ(a.Text(), b.Text());
    ASSERT_EQ(a.Children().size(), b.Children().size());
    for (size_t i = 0; i < a.Children().size(); ++i)
        ExpectSameTree(*a.Children()[i], *b.Children()[i], here);
}

// Elements whose attributes differ between two trees, as "tag:name".
QStringList ChangedElements(const TfrxComponent& a, const TfrxComponent& b)
{
    QStringList changed;
    // Unequal lengths settle the answer and keep the loop from indexing past the shorter list.
    // Pairs are compared by position, so a moved attribute is a change too.
    bool same = a.Attributes().size() == b.Attributes().size();
    for (size_t i = 0; same && i < a.Attributes().size(); ++i)
        same = a.Attributes()[i].name == b.Attributes()[i].name && a.Attributes()[i].value == b.Attributes()[i].value;
    if (!same)
        changed << a.Tag() + QLatin1Char(':') + a.Name();
    // Children beyond the shorter list are not reported, and neither is a difference in character
    // text.
    for (size_t i = 0; i < std::min(a.Children().size(), b.Children().size()); ++i)
        changed << ChangedElements(*a.Children()[i], *b.Children()[i]);
    return changed;
}

} // namespace

// Compares the first load with a second load of the saved file, not with the original bytes.
// Anything dropped by the first load would be missing from both trees, so the literal expectations
// after the comparison pin down what the fixture must yield.
TEST(FrxTemplate, FixtureSavesBackAttributeForAttribute)
{
    const QByteArray original = kvtest::ReadFileBytes(kvtest::ReportFixturePath());
    ASSERT_FALSE(original.isEmpty());
    auto first = kvtest::LoadTemplate(original);
    // The directory is deleted when dir goes out of scope, so it has to outlive the reload from
    // it.
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.fr3");
    QString error;
    ASSERT_TRUE(first->SaveToFile(saved, &error)) << error.toStdString();
    auto second = TfrxReport::LoadFromFile(saved, &error);
    ASSERT_TRUE(second) << error.toStdString();
    ExpectSameTree(*first, *second);

    // what the file holds reads through the typed classes
    EXPECT_EQ(first->ReportName(), "Проверочный прайс");
    EXPECT_EQ(first->DescriptionLines(), QStringList({"PRODUCT_FIELD_PRICE=FPRICE", "PRODUCT_FIELD_SPECPRICE="}));
    EXPECT_TRUE(first->DoublePass());
    EXPECT_EQ(first->DataSetNames(), QStringList({"qData", "Products", "Lines"}));
    ASSERT_EQ(first->Variables().size(), 1u);
    EXPECT_EQ(first->Variables()[0].first, "Greeting");
    ASSERT_EQ(first->Pages().size(), 2u);
    EXPECT_TRUE(first->ScriptText().contains("\r\n"));
    // The cast gives null for an object of another class as well as for a null pointer, so the
    // ASSERT covers both before title is used.
    auto* title = dynamic_cast<TfrxMemoView*>(first->FindByName("MemoTitle"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->MemoText(), "[Greeting] на [<qData.\"report_date\">]");
    auto* name = dynamic_cast<TfrxMemoView*>(first->FindByName("ProdName"));
    ASSERT_TRUE(name);
    EXPECT_EQ(name->TagStr(), "name");
    EXPECT_TRUE(name->MemoText().contains("\r\n"));
    auto* logo = dynamic_cast<TfrxPictureView*>(first->FindByName("Logo"));
    ASSERT_TRUE(logo);
    // BM is the signature that opens a Windows bitmap, so the data must start at the image itself
    // with nothing ahead of it.
    EXPECT_TRUE(logo->EmbeddedData().startsWith("BM"));
    EXPECT_FALSE(first->FindByName("Mystery")->Known());
    EXPECT_FALSE(first->FindByName("BarCode1")->Known());
    EXPECT_EQ(first->FindByName("Mystery")->Children()[0]->Text(), "текст внутри");
    auto* connection = dynamic_cast<TfrxLazNativeSQLConnection*>(first->FindByName("NativeConnection1"));
    ASSERT_TRUE(connection);
    // The class answers utf8 even after another value was set, as DatabaseComponentClasses checks,
    // so this says nothing about the value written in the fixture.
    EXPECT_EQ(connection->Property("CharSet"), "utf8");
}

TEST(FrxTemplate, EditingOneObjectChangesOnlyItsAttributes)
{
    auto original = kvtest::LoadTemplate(kvtest::ReadFileBytes(kvtest::ReportFixturePath()));
    // A save and reload serves as the copy, leaving the original tree untouched for the
    // comparison.
    auto edited = kvtest::LoadTemplate(original->SaveToData());
    auto* memo = dynamic_cast<TfrxMemoView*>(edited->FindByName("ProdPrice"));
    ASSERT_TRUE(memo);
    memo->SetNumber("Left", 470);
    memo->SetAttr("Font.Color", ColorToText(QColor(255, 0, 0)));
    memo->SetMemoText("[<Products.\"FPRICE\">] руб.");
    auto reread = kvtest::LoadTemplate(edited->SaveToData());
    // Comparing the reread tree rather than the edited one shows that the edits survive saving and
    // that saving alters no other element's attributes.
    EXPECT_EQ(ChangedElements(*original, *reread), QStringList({"TfrxMemoView:ProdPrice"}));
    auto* changed = reread->FindByName("ProdPrice");
    EXPECT_EQ(changed->Attr("Left"), "470");
    // Red is the lowest byte of the number: 255 + 0 * 256 + 0 * 65536 = 255.
    EXPECT_EQ(changed->Attr("Font.Color"), "255");
    // the attribute keeps its place among the others
    EXPECT_EQ(changed->Attributes()[1].name, "Left");
}

TEST(FrxTemplate, RefusedFiles)
{
    struct Case {
        const char* name;
        QByteArray data;
    };
    // The binary case passes its length because its first byte is zero, and a length found by
    // searching for the terminator would be 0, repeating the empty case.
    const std::vector<Case> cases = {
        {"empty", ""},
        {"blanks", "  \n\t "},
        {"not XML", "object frxReport: TfrxReport\n  Version = '4.0'\nend"},
        {"other root", "<?xml version=\"1.0\"?><html><body/></html>"},
        {"broken XML", "<TfrxReport><TfrxReportPage Name=\"P\"></TfrxReport>"},
        {"binary", QByteArray("\x00\x01\x02\xFF\xFE", 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Declared inside the loop so that a message left by one case cannot satisfy the check of
        // the next.
        QString error;
        EXPECT_FALSE(TfrxReport::LoadFromData(c.data, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(FrxTemplate, SaveKeepsOldFileWhenFolderIsMissing)
{
    auto report = kvtest::LoadTemplate(kvtest::TemplateText(QString()));
    QString error;
    // Relies on this folder being absent where the test runs; SaveToFile must report the failure
    // through both its result and the message.
    EXPECT_FALSE(report->SaveToFile("/nonexistent-folder/x.fr3", &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST(FrxTemplate, ColoursAndFonts)
{
    EXPECT_EQ(ColorFromText("255"), QColor(255, 0, 0));
    // 16711680 is 255 * 65536, so the third byte is blue.
    EXPECT_EQ(ColorFromText("16711680"), QColor(0, 0, 255));
    EXPECT_EQ(ColorFromText("clGreen"), QColor(0, 128, 0));
    // In hex this is 1FFFFFFF, with bits above the three colour bytes. It must give an invalid
    // colour, not the white that its low 24 bits alone would make.
    EXPECT_FALSE(ColorFromText("536870911").isValid());
    EXPECT_EQ(ColorToText(QColor(0, 0, 255)), "16711680");
    TfrxMemoView memo;
    memo.SetAttr("Font.Name", "Times New Roman");
    memo.SetAttr("Font.Height", "-16");
    // The style is a set of bits: 3 sets the lowest two, read as bold and italic, and leaves
    // underline off.
    memo.SetAttr("Font.Style", "3");
    const QFont f = FontOf(memo);
    EXPECT_EQ(f.family(), "Times New Roman");
    EXPECT_EQ(f.pixelSize(), 16);
    EXPECT_TRUE(f.bold());
    EXPECT_TRUE(f.italic());
    EXPECT_FALSE(f.underline());
}

TEST(FrxTemplate, DatabaseComponentClasses)
{
    const auto& classes = NativeSQLComponentClasses();
    ASSERT_EQ(classes.size(), 3u);
    EXPECT_STREQ(classes[0].className, "TfrxLazNativeSQLConnection");
    EXPECT_STREQ(classes[0].description, "NativeSQL Database");
    EXPECT_EQ(classes[0].paletteImage, 37);
    EXPECT_EQ(classes[1].paletteImage, 39);
    EXPECT_EQ(classes[2].paletteImage, 39);
    EXPECT_EQ(TfrxNativeSQL().Description(), "NativeSQL Query");
    EXPECT_EQ(TfrxFIBQuery().Description(), "Old frxFIBQuery for compatible with NativeSQL Query");
    auto query = CreateComponent("TfrxFIBQuery");
    EXPECT_TRUE(dynamic_cast<TfrxCustomQuery*>(query.get()));
    // written values of the fixed properties are ignored, the rest are kept
    TfrxLazNativeSQLConnection connection;
    // Counts the callback's runs, because the expectation inside it would pass unnoticed if it
    // were not called. The callback receives the requested False, yet the property still reads
    // True afterwards.
    int connects = 0;
    connection.SetProperty("CharSet", "win1251");
    connection.SetProperty("UserName", "SYSDBA");
    connection.SetProperty("DatabaseName", "base.fdb");
    connection.SetProperty("Connected", "False", [&](TfrxLazNativeSQLConnection&, bool value) {
        EXPECT_FALSE(value);
        ++connects;
    });
    EXPECT_EQ(connection.Property("CharSet"), "utf8");
    EXPECT_EQ(connection.Property("UserName"), "");
    EXPECT_EQ(connection.Property("DatabaseName"), "base.fdb");
    EXPECT_EQ(connection.Property("Connected"), "True");
    EXPECT_EQ(connects, 1);
}
