/*
 * Loads a sheet through the reader in Open and serves it row by row, cleaning each cell's text
 * every time it is read. File name, delimiter and column cap take effect only in Open, so they
 * have to be set before it. Under a cap, the rows are measured before the fields are defined,
 * because measuring narrows the column count that the fields follow. Cells the reader could not
 * take travel as marked text, which the first three functions build, recognise and unpack.
 */
#include "importexport/nativequeryspreadsheet.h"

#include "app/routines.h"
#include "app/sheet/uspreadsheet.h"

#include <QFileInfo>

#include <algorithm>

namespace kv {

namespace {

// A zero-width no-break space: invisible in the preview, and never the first character of a
// cell read from a file (a byte-order mark leaked into a cell is dropped).
constexpr QChar kUnreadableMark(0xFEFF);
const QString kUnreadableOpen = QStringLiteral("‹не прочитано: ");
const QString kUnreadableClose = QStringLiteral("›");

} // namespace

QString UnreadableCellText(const QString& what)
{
    // The mark must come first, since IsUnreadableCellText looks at nothing but the first
    // character.
    return kUnreadableMark + kUnreadableOpen + what + kUnreadableClose;
}

bool IsUnreadableCellText(const QString& text)
{
    return text.startsWith(kUnreadableMark);
}

QString UnreadableCellWhat(const QString& text)
{
    if (!IsUnreadableCellText(text))
        return QString();
    // Drops the mark, then each part of the wrapping if it is there, so a marked text without the
    // wrapping still gives its words.
    QString what = text.mid(1);
    if (what.startsWith(kUnreadableOpen))
        what.remove(0, kUnreadableOpen.size());
    if (what.endsWith(kUnreadableClose))
        what.chop(kUnreadableClose.size());
    return what;
}

TNativeQuerySpreadSheet::TNativeQuerySpreadSheet() : m_reader(TSpreadSheetRW::CreateReader()) {}

TNativeQuerySpreadSheet::~TNativeQuerySpreadSheet() = default;

void TNativeQuerySpreadSheet::SetFileName(const QString& fileName)
{
    if (fileName != m_fileName)
        m_fileName = fileName;
}

void TNativeQuerySpreadSheet::Open()
{
    Close();
    // Close has already run, so a missing file leaves no rows of the file read before.
    if (!QFileInfo(m_fileName).isFile())
        return;
    // The reader needs the delimiter before it opens the file, as it splits the text by it.
    m_reader->SetCsvDelimiter(m_delimiter);
    m_reader->Open(m_fileName);
    m_rowCount = m_reader->RowCount();
    m_colCount = m_reader->ColCount();
    if (m_maxColumns > 0)
        MeasureRows();
    BuildFieldDefs();
}

void TNativeQuerySpreadSheet::SetMaxColumns(int count, std::shared_ptr<std::atomic<int>> widest)
{
    // A negative count becomes 0, which means no cap. Rows are not measured then, and the shared
    // counter is never written.
    m_maxColumns = std::max(0, count);
    m_widest = std::move(widest);
}

QString TNativeQuerySpreadSheet::CellText(int row, int col) const
{
    if (m_reader->GetCellType(row, col) == TSpreadSheetRW::CellType::Unreadable)
        return UnreadableCellText(m_reader->UnreadableText(row, col));
    // A NUL (a binary cell of an old workbook) would end the value in the database's text.
    QString text = m_reader->GetCellText(row, col);
    text.remove(QChar(0));
    text = text.trimmed();
    // A loop, because further marks may follow the first, with spaces between them. One left at
    // the front would make an ordinary cell pass for an unreadable one.
    while (text.startsWith(kUnreadableMark))
        text = text.mid(1).trimmed();
    return text;
}

void TNativeQuerySpreadSheet::MeasureRows()
{
    m_rowValues.assign(size_t(m_rowCount), 0);
    int shown = 0, widest = 0;
    for (int r = 0; r < m_rowCount; ++r) {
        // With a cap of 3 and values only in columns 0 and 5, the width is 6 and the row is cut to
        // 3. Columns 2 and 1 are empty, so 1 value is kept, while the widest width still reports
        // 6.
        int width = m_reader->RowWidth(r);
        while (width > 0 && CellText(r, width - 1).isEmpty())
            --width;
        widest = std::max(widest, width);
        const int kept = std::min(width, m_maxColumns);
        int values = kept;
        if (kept < width) {
            // The cut row may have no value left of the cut.
            while (values > 0 && CellText(r, values - 1).isEmpty())
                --values;
        }
        m_rowValues[size_t(r)] = values;
        shown = std::max(shown, values);
    }
    // At least one column, as a sheet of empty cells has, so that it reads as one without values.
    m_colCount = std::min(m_colCount, std::max(shown, 1));
    if (m_widest)
        m_widest->store(widest);
}

int TNativeQuerySpreadSheet::GetRowFieldCount()
{
    // Without a cap m_rowValues is empty, and past the last row it has no element, so neither case
    // may index it.
    if (m_maxColumns <= 0 || m_row >= m_rowCount)
        return GetFieldCount();
    // The added 1 is the "id" field: a row with 2 values has 3 fields.
    return 1 + std::min(m_rowValues[size_t(m_row)], m_colCount);
}

void TNativeQuerySpreadSheet::Close()
{
    m_row = 0;
    m_rowCount = 0;
    m_colCount = 0;
    m_rowValues.clear();
    TNativeQuery::Close();
}

bool TNativeQuerySpreadSheet::GetEof()
{
    return m_row >= m_rowCount;
}

bool TNativeQuerySpreadSheet::BuildFieldDefs()
{
    if (m_colCount < 1 || FieldDefs().Count() > 0)
        return false;
    FieldDefs().Add(new TNativeFieldDef(QStringLiteral("id"), fkInteger));
    // The limit is inclusive to make the extra empty field: 3 columns give "id" and S0 to S3.
    for (int k = 0; k <= m_colCount; ++k)
        FieldDefs().Add(new TNativeFieldDef(QStringLiteral("S%1").arg(k), fkText));
    return true;
}

QString TNativeQuerySpreadSheet::GetFieldString(int index)
{
    if (index == 0)
        return QString::number(m_row + 1);
    // Index 1 is column 0. The extra field, one past m_colCount, fails this test and is left to
    // the base class.
    if (index >= 1 && index <= m_colCount && m_row < m_rowCount)
        return CellText(m_row, index - 1);
    return TNativeQuery::GetFieldString(index);
}

int TNativeQuerySpreadSheet::RowWidth() const
{
    // This is the reader's own width, which the column cap does not reduce.
    return m_row < m_rowCount ? m_reader->RowWidth(m_row) : 0;
}

QStringList TNativeQuerySpreadSheet::ReadNotes() const
{
    return m_reader ? m_reader->ReadNotes() : QStringList();
}

int TNativeQuerySpreadSheet::GetFieldInteger(int index)
{
    // Only the row number is an integer; a cell gives 0 even when it holds digits.
    return index == 0 ? m_row + 1 : 0;
}

double TNativeQuerySpreadSheet::GetFieldFloat(int index)
{
    return index == 0 ? m_row + 1 : StrToFloatAnySep(GetFieldString(index));
}

} // namespace kv
