/*
 * Expands a cell template in one pass over its text, copying plain text and acting on each
 * bracketed tag as its closing bracket is met. A small state machine carries a condition or
 * calculation from tag to tag, so these tags work only in a fixed order. Placeholders take their
 * values from the cell, the row, the query or the shared globals, and calculations go to the
 * script engine. The globals form an immutable snapshot behind a lock, replaced as a whole, so an
 * expansion that has fetched one keeps using it. The picture helpers turn a product number or a
 * picture list into a file name.
 */
#include "grid/uiff.h"

#include "app/start/filesupdatepro.h"
#include "app/routines.h"

#include "grid/scr_lexan.h"
#include "grid/scr_parse.h"
#include "grid/templatefieldsource.h"
#include "grid/templatenumbers.h"

#include <QString>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <mutex>
#include <vector>

namespace kv {

// The globals with an open handle of the images folder: picture lists are checked file by
// file while painting, and looking names up relative to the folder saves walking its path
// for every one of them.
struct TTemplateGlobalsState {
    TTemplateGlobals Globals;
    // Below 0 when no folder is set or it could not be opened; lookups then go by full path.
    int FolderHandle = -1;

    explicit TTemplateGlobalsState(TTemplateGlobals globals) : Globals(std::move(globals))
    {
        // O_PATH gives a handle that serves only as a starting point for lookups, which is all
        // fstatat needs.
        if (!Globals.ProductImagesFolder.empty())
            FolderHandle = ::open(Globals.ProductImagesFolder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    ~TTemplateGlobalsState()
    {
        if (FolderHandle >= 0)
            ::close(FolderHandle);
    }
    // A copy would hold the same descriptor, and the second destructor would close it again.
    TTemplateGlobalsState(const TTemplateGlobalsState&) = delete;
    TTemplateGlobalsState& operator=(const TTemplateGlobalsState&) = delete;
};

namespace {

// Guards the pointer only; the state behind it is const and is read without the lock.
std::mutex gGlobalsLock;
// Starts with an empty state, so readers can dereference the pointer before SetTemplateGlobals has
// run.
std::shared_ptr<const TTemplateGlobalsState> gGlobals = std::make_shared<TTemplateGlobalsState>(TTemplateGlobals{});

// The returned copy shares ownership, so the state and its folder handle outlive a replacement for
// as long as the caller holds it.
std::shared_ptr<const TTemplateGlobalsState> CurrentGlobals()
{
    const std::lock_guard lock(gGlobalsLock);
    return gGlobals;
}

// IfEqual to IfBetween must stay adjacent, because IsCondition tests them as a range.
enum class ETagKind {
    Begin, End, IfEqual, IfNotEqual, IfGreater, IfLess, IfContaining, IfNotContaining, IfBetween,
    Store, Calc, ExpEnd, Placeholder
};

// A condition runs AwaitField, AwaitLower (If Between only), AwaitStore, AwaitBegin, then Text or
// Skip. A calculation runs AwaitField, AwaitExpression, Expression, then Text.
enum class EState { Text, AwaitField, AwaitLower, AwaitStore, AwaitBegin, Skip, AwaitExpression, Expression };

bool StartsWithAscii(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

// Words are compared whole and without regard to ASCII case. An unknown word such as [b] counts as
// a placeholder, for which ExpandField returns an empty text, so it vanishes from the output.
ETagKind KindOf(std::string_view tag)
{
    if (tag.empty() || tag.front() == '@')
        return ETagKind::Placeholder;
    static const std::pair<std::string_view, ETagKind> kWords[] = {
        {"Begin", ETagKind::Begin},
        {"End", ETagKind::End},
        {"If Equal", ETagKind::IfEqual},
        {"If Not Equal", ETagKind::IfNotEqual},
        {"If Greater", ETagKind::IfGreater},
        {"If Less", ETagKind::IfLess},
        {"If Containing", ETagKind::IfContaining},
        {"If Not Containing", ETagKind::IfNotContaining},
        {"If Between", ETagKind::IfBetween},
    };
    for (const auto& [word, kind] : kWords)
        if (SameTextAscii(tag, word))
            return kind;
    // Only the prefix is compared, since the rest of the tag is the stored operand, which Execute
    // cuts off after these six characters.
    if (StartsWithAscii(tag, "Store:"))
        return ETagKind::Store;
    if (SameTextAscii(tag, "Calc"))
        return ETagKind::Calc;
    if (SameTextAscii(tag, "ExpEnd"))
        return ETagKind::ExpEnd;
    return ETagKind::Placeholder;
}

// Conditions read numbers with either decimal separator; no number counts as 0.
double NumberOf(const std::string& text)
{
    return StrToFloatAnySep(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool IsCondition(ETagKind kind) { return kind >= ETagKind::IfEqual && kind <= ETagKind::IfBetween; }

bool IsAscii(std::string_view text)
{
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// Plain ASCII is converted in place, which spares the round trip through QString; other text needs
// Qt's Unicode case rules.
std::string UpperUnicode(std::string_view text)
{
    if (IsAscii(text)) {
        std::string out(text);
        for (char& c : out)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

std::string InFolder(const std::string& folder, std::string_view name);

bool FileExists(const std::string& path)
{
    // A NUL inside the name would end the C string early, and stat would then check a different,
    // shorter path.
    if (path.empty() || path.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// `name` is a bare file name (no separators).
bool FileExistsInFolder(const TTemplateGlobalsState& state, std::string_view name)
{
    if (state.FolderHandle < 0)
        return FileExists(InFolder(state.Globals.ProductImagesFolder, name));
    // A string_view need not end with NUL, so the name is copied before it goes to the system
    // call.
    const std::string bare(name);
    struct stat info {};
    return ::fstatat(state.FolderHandle, bare.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode);
}

// Adds a slash only where the folder lacks a separator: "img" and "a.jpg" give "img/a.jpg". An
// empty folder leaves the bare name.
std::string InFolder(const std::string& folder, std::string_view name)
{
    std::string path = folder;
    if (!path.empty() && path.back() != '/' && path.back() != '\\')
        path.push_back('/');
    path.append(name);
    return path;
}

// The name begins with "PICTURE" after Unicode upper-casing (so also with "pıcture").
bool StartsWithPicture(std::string_view name)
{
    const std::string_view head = name.substr(0, 7);
    if (IsAscii(head))
        return SameTextAscii(head, "PICTURE");
    // Seven UTF-8 characters take at most 28 bytes, so 32 bytes hold the whole prefix, and a
    // character split by the cut lies behind it.
    return UpperUnicode(name.substr(0, std::min<size_t>(name.size(), 32))).starts_with("PICTURE");
}

// Keeps what follows the last slash or backslash, so "x/y.jpg" gives "y.jpg". The result is empty
// for "x/", ".", ".." and names with a NUL, and callers treat empty as no usable name.
std::string_view BareFileName(std::string_view name)
{
    const size_t cut = name.find_last_of("/\\");
    if (cut != std::string_view::npos)
        name = name.substr(cut + 1);
    if (name == "." || name == ".." || name.find('\0') != std::string_view::npos)
        return {};
    return name;
}

// A non-empty list decides alone: when it has no entry for the index the result is empty, with no
// fallback to the product number. The `onlyExisting` flag matters only for lists.
std::string ProductFileName(const TTemplateGlobalsState& state, std::string_view number, int index,
                            std::string_view filesText, bool withFolder, bool onlyExisting)
{
    const TTemplateGlobals& globals = state.Globals;
    if (!filesText.empty()) {
        TFilesUpdatePro list;
        list.LoadFromText(QString::fromUtf8(filesText.data(), static_cast<qsizetype>(filesText.size())));
        int taken = 0;
        for (int i = 0; i < list.Count(); ++i) {
            const std::string entry = list.GetItem(i)->Name.toStdString();
            const std::string_view name = BareFileName(entry);
            if (name.empty() || (onlyExisting && !FileExistsInFolder(state, name)))
                continue;
            // Counts accepted names only. With a.jpg missing and b.jpg and c.jpg present, index 2
            // gives c.jpg when `onlyExisting` is set and b.jpg otherwise. An index below 1 never
            // matches.
            if (++taken == index)
                return withFolder ? InFolder(globals.ProductImagesFolder, name) : std::string(name);
        }
        return {};
    }
    std::string name(number);
    if (index > 1) {
        name.push_back('.');
        name += std::to_string(index - 1);
    }
    name += globals.PictureSuffix;
    // Runs before the folder is added, so a slash in the number cannot name a subfolder. Number
    // "A/1", index 3 and suffix ".jpg" give "A-1.2.jpg".
    name = MakeSafeFileName(name);
    if (BareFileName(name).empty())
        return {};
    return withFolder ? InFolder(globals.ProductImagesFolder, name) : name;
}

// The whole text must be a number within int range: "2" gives 2, while "2x", an empty text or an
// overflowing number gives the fallback.
int IntegerOr(std::string_view text, int fallback)
{
    int value = 0;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars accepts a minus sign but no plus sign.
    if (begin != end && *begin == '+')
        ++begin;
    const auto [stop, ec] = std::from_chars(begin, end, value);
    return ec == std::errc() && stop == end && begin != end ? value : fallback;
}

} // namespace

void SetTemplateGlobals(std::string noImagePicture, std::string currencyName, std::string pictureSuffix,
                        std::string imagesFolder)
{
    // Built before the lock is taken, so readers do not wait while the folder is being opened.
    auto globals = std::make_shared<const TTemplateGlobalsState>(TTemplateGlobals{
        std::move(noImagePicture), std::move(currencyName), std::move(pictureSuffix), std::move(imagesFolder)});
    const std::lock_guard lock(gGlobalsLock);
    gGlobals = std::move(globals);
}

std::shared_ptr<const TTemplateGlobals> TemplateGlobals()
{
    auto state = CurrentGlobals();
    // Points at the inner Globals but shares ownership of the whole state, which therefore lives
    // as long as the returned pointer.
    return std::shared_ptr<const TTemplateGlobals>(state, &state->Globals);
}

// The replaced characters are all ASCII, so multi-byte UTF-8 characters stay intact and the length
// does not change.
std::string MakeSafeFileName(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        switch (c) {
        case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
            c = '-';
            break;
        default:
            break;
        }
    }
    return out;
}

std::string GetProductFileName(std::string_view number, int index, std::string_view filesText, bool withFolder,
                               bool onlyExisting)
{
    return ProductFileName(*CurrentGlobals(), number, index, filesText, withFolder, onlyExisting);
}

// EScriptError is not caught here; TIFFParse::Execute turns it into the cell's text.
TScriptValue TScriptExec::Execute()
{
    TScriptLexAn compiler;
    compiler.Row = Row;
    compiler.SetProgramText(ScriptSource);
    return compiler.Run();
}

// FText starts as the template and is consumed by Execute, which leaves the result in its place;
// FSource keeps the original.
TIFFParse::TIFFParse(const TCellTemplateContext& context, std::string_view source)
    : FContext(context), FSource(source), FText(source)
{
}

// Fetched at first use and then kept, so one expansion does not mix old and new globals and takes
// the lock at most once.
const TTemplateGlobalsState& TIFFParse::Globals()
{
    if (!FGlobals)
        FGlobals = CurrentGlobals();
    return *FGlobals;
}

// Read on first need and remembered, because many templates contain no number format.
const std::string& TIFFParse::DecimalSeparator()
{
    if (!FDecimalRead) {
        FDecimal = SystemNumberSeparators().Decimal;
        FDecimalRead = true;
    }
    return FDecimal;
}

// The format is the picture's position, so [@PICTURE:2] asks for the second existing picture; a
// missing or unreadable number means the first. FContext.Row must be set, which ExpandField checks
// before calling.
std::string TIFFParse::PictureValue(std::string_view format)
{
    const TTemplateFieldSource& row = *FContext.Row;
    const int n = format.empty() ? 1 : IntegerOr(format, 1);
    std::string files;
    int index = row.TemplateFieldIndex("fimages");
    // FPICTURE is consulted only when the row has no fimages field, not when that field is empty.
    if (index < 0)
        index = row.TemplateFieldIndex("FPICTURE");
    if (index >= 0)
        files = row.TemplateFieldText(index);
    std::string value;
    if (!TrimBlanks(files).empty()) {
        const int numberIndex = row.TemplateFieldIndex("FNUMBER");
        const std::string number = numberIndex >= 0 ? row.TemplateFieldText(numberIndex) : std::string();
        value = ProductFileName(Globals(), number, n, files, true, true);
        // Passes the outcome on to the test below: a list without an n-th existing file leaves
        // this empty, and the no-image picture takes over.
        files = value;
    }
    if (files.empty() && FileExists(Globals().Globals.NoImagePicture))
        value = Globals().Globals.NoImagePicture;
    return value;
}

// Returns the value of a tag of the form @name:format and puts the bare name into `name`, which
// Execute uses as the result field of a calculation. A tag without "@" gives an empty value and an
// empty name.
std::string TIFFParse::ExpandField(std::string_view tag, std::string& name)
{
    name.clear();
    bool prefixed = false;
    const size_t at = tag.find('@');
    // Text in front of the "@" is dropped, so "x@FNUMBER" reads FNUMBER.
    if (at != std::string_view::npos && at > 0) {
        tag = tag.substr(at);
        prefixed = true;
    }
    std::string_view format;
    bool hasFormat = false;
    const size_t colon = tag.find(':');
    if (colon != std::string_view::npos && colon > 0) {
        format = tag.substr(colon + 1);
        hasFormat = true;
        tag = tag.substr(0, colon);
    }
    if (tag.size() <= 1 || tag.front() != '@')
        return {};
    name.assign(tag.substr(1));
    // Only the prefixed form has these characters replaced: "x@A/B" looks up "A_B", while "@A/B"
    // is looked up unchanged.
    if (prefixed)
        for (char& c : name)
            if (c == '*' || c == '/')
                c = '_';

    const TTemplateFieldSource* row = FContext.Row;
    std::string value;
    bool picture = false;
    // The built-in names are tested before the fields, so they win over a field of the same name.
    // CELLWIDTH and CELLHEIGHT without a size fall through to the field lookup.
    if (SameTextAscii(name, "VALUE")) {
        value.assign(FContext.CellValue);
    } else if (row && StartsWithPicture(name)) {
        picture = true;
        value = PictureValue(hasFormat ? format : std::string_view());
    } else if (SameTextAscii(name, "CELLWIDTH") && FContext.ColumnWidth >= 0) {
        value = std::to_string(FContext.ColumnWidth);
    } else if (SameTextAscii(name, "CELLHEIGHT") && FContext.GridNodeHeight >= 0) {
        value = std::to_string(FContext.GridNodeHeight - 2);
    } else if (SameTextAscii(name, "FCURSNAME") && row) {
        const int index = row->TemplateFieldIndex("FCURSNAME");
        // The default stands in for a missing field only; a field with an empty text stays empty.
        value = index >= 0 ? row->TemplateFieldText(index) : Globals().Globals.DefaultCurrencyName;
    } else {
        // The row is asked first, and the query only for names the row does not have. A name
        // unknown to both gives an empty value.
        int index = row ? row->TemplateFieldIndex(name) : -1;
        if (index >= 0) {
            value = row->TemplateFieldText(index);
        } else if (FContext.Query && (index = FContext.Query->TemplateFieldIndex(name)) >= 0) {
            value = FContext.Query->TemplateFieldText(index);
        }
    }
    // Pictures are left out because their format is a position. In "f0.00" the pattern after the
    // letter is "0.00", which makes 12.5 into 12.50 with a point as separator; a lone "f" is
    // ignored.
    if (!picture && format.size() > 1 && (format.front() == 'f' || format.front() == 'F')) {
        double number = 0;
        // A value that is no number is formatted as 0.
        TryReadNumber(value, DecimalSeparator(), number);
        TNumberSeparators separators;
        separators.Decimal = DecimalSeparator();
        separators.Group = SystemNumberSeparators().Group;
        value = FormatFloatPattern(number, format.substr(1), separators);
    }
    return value;
}

void TIFFParse::Execute()
{
    FError.clear();
    // Moved to a local because the output is built in FText itself. Tags are views into this
    // string, so it must stay unchanged during the loop.
    const std::string source = std::move(FText);
    std::string& out = FText;
    out.clear();
    out.reserve(source.size() + 64);

    EState state = EState::Text;
    ETagKind condition = ETagKind::IfEqual;
    std::string value;
    std::string compareValue;
    std::string lowerValue;
    std::string resultField;   // named by the placeholder after [Calc]
    std::string name;
    size_t expressionStart = 0;

    const size_t len = source.size();
    size_t literal = 0;                       // start of the text not yet copied
    size_t open = std::string::npos;          // the last "[" since the last tag
    for (size_t pos = 0; pos < len; ++pos) {
        const char c = source[pos];
        if (c == '[') {
            // A later "[" replaces an earlier one, so in "[a[b]" the tag is "b" and "[a" stays as
            // text.
            open = pos;
            continue;
        }
        if (c != ']' || open == std::string::npos)
            continue;
        // A tag: the text before it stays (unless a dropped block swallows it), the tag goes.
        if (state != EState::Skip)
            out.append(source, literal, open - literal);
        const std::string_view tag(source.data() + open + 1, pos - open - 1);
        literal = pos + 1;
        open = std::string::npos;
        const ETagKind kind = KindOf(tag);

        // Outside a dropped block these tags start afresh from any state, giving up an unfinished
        // condition or calculation. Within one they are ignored.
        if (state != EState::Skip && (IsCondition(kind) || kind == ETagKind::Calc)) {
            condition = kind;
            state = EState::AwaitField;
            continue;
        }
        // The text collected since expressionStart is the script; it is cut from the output and
        // its result put in its place.
        if (kind == ETagKind::ExpEnd && state == EState::Expression) {
            TScriptExec script;
            script.Row = FContext.Row;
            script.ScriptSource = out.substr(expressionStart);
            out.resize(expressionStart);
            std::string result;
            try {
                result = script.Execute().ToText();
            } catch (const EScriptError& e) {
                FError = e.what();
                // The error replaces everything expanded so far, and the rest of the template is
                // not read.
                FText = FError;
                return;
            }
            out += result;
            // The result also goes to the row's field named after [Calc]; when the row has no such
            // field it appears in the text only.
            if (FContext.Row && !resultField.empty()) {
                const int index = FContext.Row->TemplateFieldIndex(resultField);
                if (index >= 0)
                    FContext.Row->StoreTemplateResult(index, result);
            }
            state = EState::Text;
            continue;
        }
        switch (state) {
        // Only placeholders produce output here. Other tags disappear, among them the [End] of a
        // block that was kept.
        case EState::Text:
            if (kind == ETagKind::Placeholder)
                out += ExpandField(tag, name);
            break;
        case EState::AwaitField:
            // A tag out of order ends the condition and is itself dropped; the text that follows
            // is handled as ordinary text.
            if (kind != ETagKind::Placeholder) {
                state = EState::Text;
            } else {
                // The value is kept for the comparison and not written. After [Calc] only the name
                // matters.
                value = ExpandField(tag, name);
                if (condition == ETagKind::Calc) {
                    resultField = name;
                    state = EState::AwaitExpression;
                } else {
                    state = condition == ETagKind::IfBetween ? EState::AwaitLower : EState::AwaitStore;
                }
            }
            break;
        case EState::AwaitLower:
            if (kind == ETagKind::Store) {
                lowerValue.assign(tag.substr(6));
                state = EState::AwaitStore;
            } else {
                state = EState::Text;
            }
            break;
        case EState::AwaitStore:
            if (kind == ETagKind::Store) {
                // For If Between this is the upper bound, as the lower one was stored by the step
                // before.
                compareValue.assign(tag.substr(6));
                state = EState::AwaitBegin;
            } else {
                state = EState::Text;
            }
            break;
        case EState::AwaitBegin: {
            if (kind != ETagKind::Begin) {
                state = EState::Text;
                break;
            }
            bool holds = false;
            switch (condition) {
            // Equality compares the exact text, so case counts and "1" differs from "1.0"; the
            // greater, less and between tests compare numbers.
            case ETagKind::IfEqual: holds = value == compareValue; break;
            case ETagKind::IfNotEqual: holds = value != compareValue; break;
            case ETagKind::IfGreater: holds = NumberOf(value) > NumberOf(compareValue); break;
            case ETagKind::IfLess: holds = NumberOf(value) < NumberOf(compareValue); break;
            case ETagKind::IfBetween: {
                const double v = NumberOf(value);
                // Both bounds belong to the range: with 1 and 5 stored, the value 5 holds.
                holds = NumberOf(lowerValue) <= v && v <= NumberOf(compareValue);
                break;
            }
            case ETagKind::IfContaining:
            case ETagKind::IfNotContaining: {
                // An empty search text counts as not occurring, although find would report it at
                // position 0. If Containing then fails and If Not Containing holds.
                const bool occurs = !compareValue.empty() &&
                                    UpperUnicode(value).find(UpperUnicode(compareValue)) != std::string::npos;
                holds = condition == ETagKind::IfContaining ? occurs : !occurs;
                break;
            }
            default: break;
            }
            // A kept block needs no state of its own: its content is expanded as ordinary text.
            state = holds ? EState::Text : EState::Skip;
            break;
        }
        // Blocks are not counted, so the first [End] finishes the dropped one.
        case EState::Skip:
            if (kind == ETagKind::End)
                state = EState::Text;
            break;
        case EState::AwaitExpression:
            state = EState::Expression;
            // The text before this tag has already been copied, so it stays outside the script.
            expressionStart = out.size();
            break;
        // Tags inside a script are dropped without being expanded, while the text around them is
        // collected. Without [ExpEnd] that text simply stays in the output.
        case EState::Expression:
            break;
        }
    }
    // The rest is text; a dropped block without [End] drops it.
    if (state != EState::Skip)
        out.append(source, literal, std::string::npos);
}

std::string ExpandCellTemplate(std::string_view cellTemplate, const TCellTemplateContext& context, std::string* error)
{
    // Cleared before the early return, so a caller reusing one string does not see an older error.
    if (error)
        error->clear();
    if (cellTemplate.empty())
        return {};
    TIFFParse parse(context, cellTemplate);
    parse.Execute();
    if (error)
        *error = parse.Error();
    return parse.Text();
}

} // namespace kv
