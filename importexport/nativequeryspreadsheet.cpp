#include "importexport/nativequeryspreadsheet.h"

#include "app/routines.h"
#include "app/sheet/uspreadsheet.h"

#include <QFileInfo>

namespace kv {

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
    if (!QFileInfo(m_fileName).isFile())
        return;
    m_reader->SetCsvDelimiter(m_delimiter);
    m_reader->Open(m_fileName);
    m_rowCount = m_reader->RowCount();
    m_colCount = m_reader->ColCount();
    BuildFieldDefs();
}

void TNativeQuerySpreadSheet::Close()
{
    m_row = 0;
    m_rowCount = 0;
    m_colCount = 0;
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
    for (int k = 0; k <= m_colCount; ++k)
        FieldDefs().Add(new TNativeFieldDef(QStringLiteral("S%1").arg(k), fkText));
    return true;
}

QString TNativeQuerySpreadSheet::GetFieldString(int index)
{
    if (index == 0)
        return QString::number(m_row + 1);
    if (index >= 1 && index <= m_colCount && m_row < m_rowCount)
    {
        // A NUL (a binary cell of an old workbook) would end the value in the database's text.
        QString text = m_reader->GetCellText(m_row, index - 1);
        text.remove(QChar(0));
        return text.trimmed();
    }
    return TNativeQuery::GetFieldString(index);
}

int TNativeQuerySpreadSheet::RowWidth() const
{
    return m_row < m_rowCount ? m_reader->RowWidth(m_row) : 0;
}

QStringList TNativeQuerySpreadSheet::ReadNotes() const
{
    return m_reader ? m_reader->ReadNotes() : QStringList();
}

int TNativeQuerySpreadSheet::GetFieldInteger(int index)
{
    return index == 0 ? m_row + 1 : 0;
}

double TNativeQuerySpreadSheet::GetFieldFloat(int index)
{
    return index == 0 ? m_row + 1 : StrToFloatAnySep(GetFieldString(index));
}

} // namespace kv
