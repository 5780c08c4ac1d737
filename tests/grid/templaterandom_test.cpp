// Bounded random input: templates, scripts and number patterns put together from fragments of
// the languages and arbitrary bytes must never crash, hang or throw past their callers.

#include "grid/scr_parse.h"
#include "grid/templatenumbers.h"
#include "grid/uiff.h"
#include "tests/grid/templatetestrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

namespace {

using kvtest::TTextRow;

// Feeds the template expander, the script interpreter and the number formatter with generated
// input, 20000 rounds per test. The fragments are valid pieces of the template language mixed with
// broken ones, and Compose joins them in random order with raw bytes in between, so nesting and
// endings are mostly wrong. The tests check no particular result, only that errors come back in
// the agreed way. The generators have fixed seeds, so a failing input turns up again on the next
// run.
const char* const kTemplateFragments[] = {
    "[", "]", "[If Equal]", "[If Not Equal]", "[If Greater]", "[If Less]", "[If Between]", "[If Containing]",
    "[If Not Containing]", "[Store:1]", "[Store:]", "[Store:-2,5]", "[Begin]", "[End]", "[Calc]", "[ExpEnd]",
    "[@A]", "[@B]", "[@VALUE]", "[@PICTURE:2]", "[@Picture:0]", "[@CELLWIDTH]", "[@CELLHEIGHT]", "[@FCURSNAME]",
    "[@A:f0.00]", "[@B:f#,##0.0#E+00;(0);z]", "[x@A:f]", "[@]", "[@:]", "RESULT = ", "@A", "@B", " * ", " + ",
    " - ", " / ", "(", ")", "ROUND(", ", ", "rsMid", "IF ", " THEN ", " ELSE ", " AND ", " OR ", " <> ", "'",
    "\"", "1.5", "12,5", "\xD0\xA6", "\xFF", ";", "<b>", "</b>", " ",
};

// Single tokens rather than whole constructs, with malformed ones among them: an unclosed quote, a
// number with two points and a lone carriage return.
const char* const kScriptFragments[] = {
    "RESULT", "=", "IF", "THEN", "ELSE", "ROUND", "(", ")", "[", "]", ",", ";", ":", "-", "+", "*", "/", "<",
    ">", "<=", ">=", "<>", "AND", "OR", "&", "|", "@A", "@B", "@N", "rsMin", "rsMax", "x", "1", "0", "2.5",
    "1.2.3", "'t'", "\"u", "'", "\r", "!", "\xD0\xA6", " ",
};

// Covers all byte values, zero included; push_back keeps a zero byte as part of the text.
std::string RandomBytes(std::mt19937& rng, int count)
{
    std::string s;
    for (int i = 0; i < count; ++i)
        s.push_back(static_cast<char>(rng() & 0xFF));
    return s;
}

// N comes from the array itself, so the index stays in range. maxFragments is exclusive and must
// be above zero: 40 gives 0 to 39 pieces, about one in ten of them being 1 to 3 random bytes.
template <size_t N>
std::string Compose(std::mt19937& rng, const char* const (&fragments)[N], int maxFragments)
{
    std::string s;
    const int count = static_cast<int>(rng() % maxFragments);
    for (int i = 0; i < count; ++i) {
        if (rng() % 10 == 0)
            s += RandomBytes(rng, 1 + static_cast<int>(rng() % 3));
        else
            s += fragments[rng() % N];
    }
    return s;
}

TEST(TemplateRandomInput, TemplatesNeverThrow)
{
    kv::SetTemplateGlobals("/nonexistent/no_image.jpg", "руб.", ".jpg", "/nonexistent/");
    std::mt19937 rng(20261214);
    // The values are awkward on purpose: B holds template syntax, N is not a number and fimages
    // lists two files, one with a parent folder.
    const TTextRow row{{"A", "3"}, {"B", "[If Equal]x"}, {"N", "abc"}, {"fimages", "a.jpg;../b.jpg"}};
    kv::TCellTemplateContext context;
    context.Row = &row;
    context.Query = &row;
    context.ColumnWidth = 10;
    context.GridNodeHeight = 20;
    for (int i = 0; i < 20000; ++i) {
        const std::string tmpl = Compose(rng, kTemplateFragments, 40);
        std::string error;
        std::string out;
        ASSERT_NO_THROW(out = kv::ExpandCellTemplate(tmpl, context, &error)) << tmpl;
        // On failure the expander returns the error text as its output, so the two must be equal.
        if (!error.empty()) {
            ASSERT_EQ(out, error) << tmpl;
        }
    }
    // The globals outlast the test, so they are emptied for whatever runs next in this process.
    kv::SetTemplateGlobals("", "", "", "");
}

TEST(TemplateRandomInput, ScriptsEndWithAValueOrAScriptError)
{
    std::mt19937 rng(4242);
    const TTextRow row{{"A", "7"}, {"B", "-1,5"}, {"N", "abc"}};
    for (int i = 0; i < 20000; ++i) {
        std::string script;
        const int count = static_cast<int>(rng() % 30);
        for (int j = 0; j < count; ++j) {
            script += kScriptFragments[rng() % std::size(kScriptFragments)];
            if (rng() % 3)
                script.push_back(' ');
        }
        // About one script in twenty is replaced by up to 63 raw bytes, with no language token
        // intended.
        if (rng() % 20 == 0)
            script = RandomBytes(rng, static_cast<int>(rng() % 64));
        kv::TScriptExec exec;
        exec.Row = &row;
        exec.ScriptSource = script;
        try {
            // ToText stays inside the try because turning the result into text must also raise
            // nothing but EScriptError.
            exec.Execute().ToText();
        } catch (const kv::EScriptError&) {
        } catch (...) {
            FAIL() << "unexpected exception for " << script;
        }
    }
}

TEST(TemplateRandomInput, NumberPatternsAndTexts)
{
    std::mt19937 rng(77);
    const char fragments[] = "0#.,;E+-e'\"x ";
    const double specials[] = {0.0, -0.0, 1e-300, -1e300, 1e17, 9.999999999999999e17, 1e18, 0.5, -0.5, 123456.789,
                                std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN(),
                                std::numeric_limits<double>::denorm_min()};
    const kv::TNumberSeparators separators;
    for (int i = 0; i < 20000; ++i) {
        std::string pattern;
        const int len = static_cast<int>(rng() % 16);
        for (int j = 0; j < len; ++j)
            pattern.push_back(fragments[rng() % (sizeof fragments - 1)]);
        // A third of the values are edge cases; the others are a signed 32-bit integer scaled by a
        // power of two from -60 to 59, giving both tiny and huge numbers.
        double value = 0;
        if (rng() % 3 == 0)
            value = specials[rng() % std::size(specials)];
        else
            value = std::ldexp(static_cast<double>(static_cast<int32_t>(rng())), static_cast<int>(rng() % 120) - 60);
        ASSERT_NO_THROW(kv::FormatFloatPattern(value, pattern, separators)) << pattern;
        ASSERT_NO_THROW(kv::FloatToGeneralText(value, ","));
        double read = 0;
        const std::string text = Compose(rng, kScriptFragments, 4);
        // The return value is ignored because random text may or may not be a number; either way
        // the result must not be NaN.
        kv::TryReadNumber(text, ",", read);
        ASSERT_FALSE(std::isnan(read));
    }
}

} // namespace
