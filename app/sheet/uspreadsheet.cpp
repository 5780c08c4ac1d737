/*
 * Reads and writes spreadsheet files through one worksheet in memory, a TSheetModel owned by
 * TSpreadSheetRW. Open tells the format mainly from the content, lets the matching reader fill a
 * fresh model and keeps that model once reading has succeeded. SaveToFile goes by the extension
 * and has the writer fill a temporary file, which then replaces the target. The cell methods pass
 * rows and columns on to the model; without one they return empty values or do nothing. Dates are
 * day numbers counted from 30.12.1899. Standard exceptions from readers and writers reach the
 * caller as ESpreadSheetError.
 */
#include "app/sheet/uspreadsheet.h"

#include "app/sheet/sheetmodel.h"

#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace kv::sheet {

// Finds the used size by looking in each row for its last non-empty cell. Empty rows between
// filled ones count, trailing empty rows and cells do not: with text only in row 4, column 2, the
// size is 5 rows by 3 columns. The result is kept until m_dirty is set again, so a change to the
// cells that leaves m_dirty false would leave the old size standing.
void TSheetModel::Measure() const
{
    if (!m_dirty)
        return;
    m_dirty = false;
    m_rowCount = 0;
    m_colCount = 0;
    for (size_t r = 0; r < m_rows.size(); ++r) {
        const auto& row = m_rows[r];
        for (size_t c = row.size(); c > 0; --c) {
            if (row[c - 1].kind != CellKind::Empty) {
                m_rowCount = int(r) + 1;
                m_colCount = std::max(m_colCount, int(c));
                break;
            }
        }
    }
}

// Converts the text to UTF-8 straight into the arena and gives the cell its offset and byte
// length. Empty text clears the cell instead of storing an empty string.
void TSheetModel::SetTextUtf16(int row, int col, const char16_t* text, size_t length)
{
    if (length == 0) {
        Clear(row, col);
        return;
    }
    const size_t at = m_arena.size();
    // Room for the worst case: one UTF-16 unit gives at most 3 bytes, and a surrogate pair gives 4
    // for its two units. The pointer is taken after the resize, because growing may move the
    // arena.
    m_arena.resize(at + length * 3 + 1);
    char* out = m_arena.data() + at;
    char* p = out;
    for (size_t i = 0; i < length; ++i) {
        uint32_t cp = text[i];
        // A high surrogate followed by a low one makes one code point, and the second unit is
        // consumed by the ++i: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000)
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
        else if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xFFFD;                    // a lone surrogate has no UTF-8 form
        if (cp < 0x80) {
            *p++ = char(cp);
        } else if (cp < 0x800) {
            *p++ = char(0xC0 | (cp >> 6));
            *p++ = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            *p++ = char(0xE0 | (cp >> 12));
            *p++ = char(0x80 | ((cp >> 6) & 0x3F));
            *p++ = char(0x80 | (cp & 0x3F));
        } else {
            *p++ = char(0xF0 | (cp >> 18));
            *p++ = char(0x80 | ((cp >> 12) & 0x3F));
            *p++ = char(0x80 | ((cp >> 6) & 0x3F));
            *p++ = char(0x80 | (cp & 0x3F));
        }
    }
    *p = '\0';
    const size_t bytes = size_t(p - out);
    // Gives back the unused reserve but keeps the terminating zero, which the stored length does
    // not count.
    m_arena.resize(at + bytes + 1);
    SetTextRef(row, col, at, uint32_t(bytes));
}

std::string TSheetModel::CellText(int row, int col) const
{
    const Cell* c = At(row, col);
    if (!c)
        return {};
    switch (c->kind) {
    case CellKind::Text:
        return std::string(TextOf(*c));
    case CellKind::Number:
        // For a number, aux is an index into dateStyles; one past its end means an ordinary
        // number. Values from 0 up to 1 have no day part and show as a time alone: 0.5 gives
        // "12:00:00", 1.5 gives "31.12.1899 12:00:00". GetCellType makes the same style test, so
        // change both together.
        if (c->aux < dateStyles.size() && dateStyles[c->aux])
            return FormatDayNumber(c->number, c->number < 1 && c->number >= 0);
        return FormatNumber(c->number);
    case CellKind::Date:
        return FormatDayNumber(c->number, c->number < 1 && c->number >= 0);
    case CellKind::Bool:
        return c->number != 0 ? "TRUE" : "FALSE";
    // An unreadable cell looks empty here; UnreadableText tells what it holds.
    case CellKind::Unreadable:
    case CellKind::Empty:
        break;
    }
    return {};
}

std::string FormatNumber(double value)
{
    if (std::isnan(value))
        return "NaN";
    // Also catches negative zero, which would otherwise come out as "-0".
    if (value == 0)
        return "0";
    char buf[64];
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 gives "0.3". The decimal sign
    // is a point whatever the locale, and large values turn to exponent form: 1e15 gives "1e+15".
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
    if (ec != std::errc())
        return {};
    return std::string(buf, end);
}

namespace {

// Days since 1.1.1970 of a civil date, and back (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d)
{
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls at a year's end.
    y -= m <= 2;
    // Division truncates towards zero, so negative years are shifted first to round down: year -1
    // must land in era -1, not 0.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: 0, 31,
    // 61, 92 and so on.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (long long)doe - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d)
{
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters on the final day of
    // the 400 years: 146096 - 100 + 4 - 1 = 145999 gives year 399, while without the 1 it would
    // give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long yy = (long long)yoe + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    // Months 10 and 11 counted from March are January and February, which belong to the next
    // calendar year.
    y = int(yy + (m <= 2));
}

// Works out to -25569. Adding it turns a day number into days since 1970, subtracting it does the
// reverse.
const long long kEpochShift = DaysFromCivil(1899, 12, 30);   // day 0 of the day numbers

} // namespace

double DayNumber(int year, int month, int day, int hour, int minute, double second)
{
    // Expects a month from 1 to 12; nothing is checked here. The time is simply added as a
    // fraction of a day, so 1.1.1900 12:00 gives 2.5 and hour 24 gives the next day.
    const long long days = DaysFromCivil(year, unsigned(month), unsigned(day)) - kEpochShift;
    return double(days) + (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
}

std::string FormatDayNumber(double dayNumber, bool timeOnly)
{
    // The floor and integer conversions below need a finite value.
    if (!std::isfinite(dayNumber))
        return FormatNumber(dayNumber);
    // Floor, not truncation, keeps the time part positive before day 0: -0.25 becomes day -1 with
    // 0.75 left, shown as "29.12.1899 18:00:00".
    double whole = std::floor(dayNumber);
    long long seconds = std::llround((dayNumber - whole) * 86400.0);
    // Rounding to whole seconds can reach a full day, which has to carry over or the hour would
    // show as 24: 1.999999 becomes day 2 at midnight, "01.01.1900".
    if (seconds >= 86400) {
        whole += 1;
        seconds -= 86400;
    }
    char buf[48];
    const int hh = int(seconds / 3600), mm = int(seconds / 60 % 60), ss = int(seconds % 60);
    if (timeOnly) {
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", hh, mm, ss);
        return buf;
    }
    int y, m, d;
    CivilFromDays((long long)whole + kEpochShift, y, m, d);
    // Midnight is shown as the bare date, so a date with the time 00:00:00 looks the same as one
    // without a time.
    if (seconds == 0)
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", d, m, y);
    else
        std::snprintf(buf, sizeof buf, "%02d.%02d.%04d %02d:%02d:%02d", d, m, y, hh, mm, ss);
    return buf;
}

// Goes by the number alone, with both ends of each range included: 22 is a date format, 23 is not.
// A format given as a code string is for IsDateFormatCode.
bool IsDateFormatId(int id)
{
    return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47)
           || (id >= 50 && id <= 58);
}

// Looks for the first date or time letter that is not literal text. "dd.mm.yyyy" is a date at its
// first character, while in 0.00" m" the m is quoted and the answer is no.
bool IsDateFormatCode(std::string_view code)
{
    bool inQuote = false;
    for (size_t i = 0; i < code.size(); ++i) {
        const char ch = code[i];
        if (inQuote) {
            inQuote = ch != '"';
            continue;
        }
        switch (ch) {
        case '"':
            inQuote = true;
            break;
        // Without the skip, the d in 0\d would pass for a day. At the end of the code the extra
        // step just ends the loop.
        case '\\':
        case '_':
        case '*':
            ++i;                            // the next character is shown as it is
            break;
        case '[': {
            // [h], [mm], [ss] are elapsed times; colours, conditions and locales are not.
            const size_t close = code.find(']', i);
            if (close == std::string_view::npos)
                return false;
            const std::string_view inner = code.substr(i + 1, close - i - 1);
            // Every character has to be one of these letters: [hh] is an elapsed time, but
            // [Magenta] only begins with m. Such a bracket is then jumped over whole, so that its
            // letters are not taken for date parts.
            if (!inner.empty() && std::strchr("hHmMsS", inner[0]) && inner.find_first_not_of("hHmMsS") == std::string_view::npos)
                return true;
            i = close;
            break;
        }
        case 'd': case 'D': case 'm': case 'M': case 'y': case 'Y': case 'h': case 'H':
        case 's': case 'S':
            return true;
        default:
            break;
        }
    }
    return false;
}

// Takes the errno value as an argument, so a caller can save it right after the failed call,
// before other calls change it.
std::string FileAccessText(const std::string& path, int error)
{
    std::string why;
    switch (error) {
    case ENOENT:
        why = "файл не найден. Проверьте путь к файлу.";
        break;
    case EACCES:
    case EPERM:
        why = "нет права читать файл. Дайте пользователю право на чтение файла и его папки.";
        break;
    case EISDIR:
        why = "это папка, а не файл.";
        break;
    default:
        why = std::string("файл не читается (") + std::strerror(error) + ").";
        break;
    }
    return "Не удается открыть файл \"" + path + "\": " + why;
}

} // namespace kv::sheet

using namespace kv::sheet;

namespace {

// The C library and libzip take byte strings, so names pass through Qt's file name encoding.
// Messages use the QString instead.
std::string LocalPath(const QString& fileName)
{
    return QFile::encodeName(fileName).toStdString();
}

// Writes through a temporary file beside the target and renames it over the target at the
// end, so a failed save leaves an existing file as it was.
void SaveReplacing(const QString& fileName, const std::function<void(const std::string&)>& write)
{
    const QFileInfo info(fileName);
    const std::string target = LocalPath(info.absoluteFilePath());
    // The same folder keeps both names on one file system, where rename can replace the target in
    // one step; across file systems it fails.
    std::string tmpl = LocalPath(info.absolutePath()) + "/." + LocalPath(info.fileName()) + ".XXXXXX";
    // Fills in the XXXXXX in place, so from here on tmpl holds the real name.
    const int fd = mkstemp(tmpl.data());
    if (fd < 0)
        throw ESpreadSheetError(QStringLiteral("Не удается создать файл \"%1\": %2")
                                    .arg(fileName, QString::fromLocal8Bit(std::strerror(errno)))
                                    .toStdString());
    struct stat st {};
    // mkstemp creates the file readable by its owner alone. An existing target passes on its
    // permission bits, the mask dropping the file type; a new file gets 0644.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    ::fchmod(fd, mode);
    ::close(fd);
    try {
        // The descriptor is already closed, so the writer has to open the file by this name. If it
        // throws, the temporary file is removed and the target stays untouched.
        write(tmpl);
    } catch (...) {
        ::unlink(tmpl.c_str());
        throw;
    }
    if (std::rename(tmpl.c_str(), target.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int err = errno;
        ::unlink(tmpl.c_str());
        throw ESpreadSheetError(QStringLiteral("Не удается записать файл \"%1\": %2")
                                    .arg(fileName, QString::fromLocal8Bit(std::strerror(err)))
                                    .toStdString());
    }
}

// %1 takes the file's name and %2 the reason.
inline constexpr const char16_t* sDamagedFile =
    u"Файл \"%1\" повреждён (%2). Сохраните его заново в программе, где он сделан, или запросите у поставщика новый.";

// Checks just the first four bytes, so an archive cut off further on still counts; ZipOpens tells
// the two apart. A file that does not open or is shorter gives false.
bool IsZipContainer(const QString& fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4);
}

bool ZipOpens(const QString& fileName)
{
    int error = 0;
    // A zip archive's directory stands at its end, so a truncated archive fails here although it
    // begins correctly.
    zip_t* za = zip_open(LocalPath(fileName).c_str(), ZIP_RDONLY, &error);
    if (za)
        zip_discard(za);
    return za != nullptr;
}

// Runs a format's reader or writer, giving its failures the file's name.
template <typename F>
void Translating(const QString& message, const QString& fileName, F work)
{
    try {
        work();
    } catch (const ESpreadSheetError&) {
        // Passed on unchanged. ESpreadSheetError is itself a std::exception, so without this
        // handler the last one would wrap a finished message in a second.
        throw;
    } catch (const std::bad_alloc&) {
        throw ESpreadSheetError(message.arg(fileName, QStringLiteral("недостаточно памяти")).toStdString());
    } catch (const std::exception& e) {
        // Both places are filled by one arg call, so a "%2" inside the file's name is not taken
        // for a placeholder.
        throw ESpreadSheetError(message.arg(fileName, QString::fromUtf8(e.what())).toStdString());
    }
}

} // namespace

TSpreadSheetRW::TSpreadSheetRW() = default;
// Defined here because the header only declares TSheetModel, and destroying the unique_ptr needs
// the complete type.
TSpreadSheetRW::~TSpreadSheetRW() = default;

std::unique_ptr<TSpreadSheetRW> TSpreadSheetRW::CreateReader()
{
    // The constructor is private, which rules out make_unique. The reader starts without a model,
    // so the setters do nothing until an Open succeeds.
    return std::unique_ptr<TSpreadSheetRW>(new TSpreadSheetRW);
}

std::unique_ptr<TSpreadSheetRW> TSpreadSheetRW::CreateWriter()
{
    std::unique_ptr<TSpreadSheetRW> rw(new TSpreadSheetRW);
    rw->m_model = std::make_unique<TSheetModel>();
    rw->m_model->name = "Export";
    return rw;
}

TSpreadSheetRW::Format TSpreadSheetRW::FormatFromExtension(const QString& fileName)
{
    // Only the part after the last dot counts, in any letter case: "prices.old.XLSX" is Xlsx. The
    // file need not exist.
    const QString ext = QFileInfo(fileName).suffix().toLower();
    if (ext == QLatin1String("xlsx"))
        return Format::Xlsx;
    if (ext == QLatin1String("ods"))
        return Format::Ods;
    if (ext == QLatin1String("xls"))
        return Format::Xls;
    if (ext == QLatin1String("csv") || ext == QLatin1String("txt"))
        return Format::Csv;
    if (ext == QLatin1String("dbf"))
        return Format::Dbf;
    return Format::Unknown;
}

TSpreadSheetRW::Format TSpreadSheetRW::DetectFormat(const QString& fileName)
{
    QFile file(fileName);
    // A file that cannot be opened is judged by its name.
    if (!file.open(QIODevice::ReadOnly))
        return FormatFromExtension(fileName);
    const QByteArray head = file.read(8);
    file.close();
    static const char kCompound[] = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
    // The length is given because the literal has a closing zero as well. No look is taken inside:
    // any compound file counts as Xls and is left to ReadXls.
    if (head == QByteArray(kCompound, 8))
        return Format::Xls;
    if (head.startsWith("PK\x03\x04")) {
        int error = 0;
        zip_t* za = zip_open(LocalPath(fileName).c_str(), ZIP_RDONLY, &error);
        if (!za)
            return Format::Unknown;
        // Stays Unknown when none of the names below is in the archive; Open then reports a zip
        // file that holds no workbook.
        Format f = Format::Unknown;
        if (zip_name_locate(za, "content.xml", 0) >= 0)
            f = Format::Ods;
        else if (zip_name_locate(za, "xl/workbook.xml", 0) >= 0
                 || zip_name_locate(za, "[Content_Types].xml", 0) >= 0)
            f = Format::Xlsx;
        zip_discard(za);
        return f;
    }
    // So plain text named prices.xlsx is Unknown, while the same bytes named prices.csv are Csv.
    const Format byName = FormatFromExtension(fileName);
    // Binary and zip formats were checked above; only text can still be what the name says.
    return byName == Format::Csv || byName == Format::Dbf ? byName : Format::Unknown;
}

void TSpreadSheetRW::Open(const QString& fileName)
{
    // Dropped before anything can fail, so a failed Open never leaves the previous file's cells
    // behind.
    m_model.reset();
    if (!QFileInfo(fileName).isFile())
        throw ESpreadSheetError(
            QStringLiteral("Файл \"%1\" не найден").arg(fileName).toStdString());
    auto model = std::make_unique<TSheetModel>();
    model->name.clear();
    const std::string path = LocalPath(fileName);
    Translating(QStringLiteral("Ошибка чтения файла \"%1\": %2"), fileName, [&] {
        const Format format = DetectFormat(fileName);
        switch (format) {
        case Format::Xlsx:
        case Format::Ods:
            // Catches the reader's exception here to report a damaged file; being an
            // ESpreadSheetError, the new one passes through Translating unchanged.
            try {
                format == Format::Xlsx ? ReadXlsx(path, *model) : ReadOds(path, *model);
            } catch (const std::exception& e) {
                // The package opened but a part of it does not read: a damaged or cut-off file.
                throw ESpreadSheetError(QString::fromUtf16(sDamagedFile).arg(fileName, QString::fromUtf8(e.what()))
                                            .toStdString());
            }
            break;
        case Format::Xls: ReadXls(path, *model); break;
        case Format::Csv: ReadCsv(path, m_csvDelimiter, *model); break;
        case Format::Dbf: ReadDbf(path, *model); break;
        case Format::Unknown:
            // A zip container that does not open is a spreadsheet damaged on its way, not some
            // other format; one that opens holds no workbook.
            if (IsZipContainer(fileName) && ZipOpens(fileName))
                throw ESpreadSheetError(
                    QStringLiteral("Файл \"%1\" — архив ZIP, но не книга XLSX или ODS: в нём нет листа таблицы.")
                        .arg(fileName)
                        .toStdString());
            // Reached only when the archive did not open, since the test above has already thrown
            // for one that does.
            if (IsZipContainer(fileName))
                throw ESpreadSheetError(
                    QString::fromUtf16(sDamagedFile).arg(fileName, QStringLiteral("архив ZIP не читается")).toStdString());
            throw ESpreadSheetError(
                QStringLiteral("Формат файла \"%1\" не распознан").arg(fileName).toStdString());
        }
    });
    // Reached only after a complete read; a half-filled model goes away with the exception.
    m_model = std::move(model);
}

void TSpreadSheetRW::SaveToFile(const QString& fileName)
{
    const Format format = FormatFromExtension(fileName);
    // Refused before SaveReplacing makes its temporary file. The .txt test is separate because
    // FormatFromExtension gives Csv for it, which is meant for reading here.
    if (format == Format::Unknown || format == Format::Dbf
        || QFileInfo(fileName).suffix().toLower() == QLatin1String("txt"))
        throw ESpreadSheetError(QStringLiteral("Формат файла \"%1\" не поддерживается для записи")
                                    .arg(fileName)
                                    .toStdString());
    // Without a worksheet an empty one is written, not an error raised.
    TSheetModel empty;
    const TSheetModel& model = m_model ? *m_model : empty;
    const char delimiter = m_csvDelimiter;
    SaveReplacing(fileName, [&](const std::string& path) {
        // Errors name the file the caller asked for, not the temporary one. They leave through
        // SaveReplacing, which deletes the temporary file on the way.
        Translating(QStringLiteral("Ошибка записи файла \"%1\": %2"), fileName, [&] {
            switch (format) {
            case Format::Xlsx: WriteXlsx(path, model); break;
            case Format::Ods: WriteOds(path, model); break;
            case Format::Xls: WriteXls(path, model); break;
            case Format::Csv: WriteCsv(path, delimiter, model); break;
            // Both were refused above; they are listed to keep the switch complete.
            case Format::Dbf:
            case Format::Unknown: break;
            }
        });
    });
}

int TSpreadSheetRW::RowCount() const
{
    return m_model ? m_model->RowCount() : 0;
}

int TSpreadSheetRW::ColCount() const
{
    return m_model ? m_model->ColCount() : 0;
}

int TSpreadSheetRW::RowWidth(int row) const
{
    if (!m_model || row < 0 || size_t(row) >= m_model->Rows().size())
        return 0;
    // A row may store empty cells past the sheet's used width, hence the cap: 10 stored cells in a
    // sheet 4 wide give 4, and 2 stored cells give 2.
    return std::min(int(m_model->Rows()[size_t(row)].size()), m_model->ColCount());
}

QString TSpreadSheetRW::GetCellText(int row, int col) const
{
    if (!m_model)
        return {};
    return QString::fromStdString(m_model->CellText(row, col));
}

void TSpreadSheetRW::SetCellText(int row, int col, const QString& text)
{
    // A position outside the sheet's limits is ignored without an error. Empty text within them
    // clears the cell.
    if (!m_model || row < 0 || col < 0 || row >= TSheetModel::kMaxRows || col >= TSheetModel::kMaxCols)
        return;
    m_model->SetTextUtf16(row, col, reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()));
}

void TSpreadSheetRW::SetCellNumber(int row, int col, double value, int decimals)
{
    // NaN and infinities are ignored too, and the cell keeps what it had.
    if (!m_model || row < 0 || col < 0 || row >= TSheetModel::kMaxRows || col >= TSheetModel::kMaxCols
        || !std::isfinite(value))
        return;
    m_model->SetNumber(row, col, value);
    // Two decimals make the format code "0.00", none make "0" without a point; a negative count
    // selects style 0. The value itself is not rounded.
    if (decimals >= 0)
        m_model->SetStyle(row, col, m_model->FormatStyle(decimals == 0 ? "0" : "0." + std::string(size_t(decimals), '0')));
    else
        m_model->SetStyle(row, col, 0);
}

void TSpreadSheetRW::SetCellDate(int row, int col, double dayNumber)
{
    if (!m_model || row < 0 || col < 0 || row >= TSheetModel::kMaxRows || col >= TSheetModel::kMaxCols
        || !std::isfinite(dayNumber))
        return;
    m_model->SetDate(row, col, dayNumber);
}

TSpreadSheetRW::CellType TSpreadSheetRW::GetCellType(int row, int col) const
{
    const Cell* c = m_model ? m_model->At(row, col) : nullptr;
    if (!c)
        return CellType::Empty;
    switch (c->kind) {
    case CellKind::Text:
        return CellType::Text;
    case CellKind::Number:
        // A number counts as a date by its style alone, under the same test that CellText uses to
        // choose the text.
        return c->aux < m_model->dateStyles.size() && m_model->dateStyles[c->aux] ? CellType::Date : CellType::Number;
    case CellKind::Date:
        return CellType::Date;
    case CellKind::Bool:
        return CellType::Bool;
    case CellKind::Unreadable:
        return CellType::Unreadable;
    case CellKind::Empty:
        break;
    }
    return CellType::Empty;
}

QString TSpreadSheetRW::UnreadableText(int row, int col) const
{
    const Cell* c = m_model ? m_model->At(row, col) : nullptr;
    // The description is stored as the cell's text, so without the kind check an ordinary text
    // cell would be returned as unreadable.
    if (!c || c->kind != CellKind::Unreadable)
        return {};
    return QString::fromStdString(std::string(m_model->TextOf(*c)));
}

QList<TSpreadSheetRW::TUnreadableCell> TSpreadSheetRW::UnreadableCells() const
{
    QList<TUnreadableCell> cells;
    if (!m_model)
        return cells;
    // Walks the stored rows directly, so the positions come out in row order and count from 0.
    const auto& rows = m_model->Rows();
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            if (rows[r][c].kind == CellKind::Unreadable)
                cells.push_back({int(r), int(c), QString::fromStdString(std::string(m_model->TextOf(rows[r][c])))});
    return cells;
}

QStringList TSpreadSheetRW::ReadNotes() const
{
    QStringList notes;
    // The notes belong to the model, so the next Open discards them, even if it fails.
    if (m_model)
        for (const std::string& note : m_model->notes)
            notes << QString::fromStdString(note);
    return notes;
}

QString TSpreadSheetRW::SheetName() const
{
    // An empty result can also mean a worksheet without a name; HasSheet tells the difference.
    return m_model ? QString::fromStdString(m_model->name) : QString();
}
