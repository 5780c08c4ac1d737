#pragma once

// A spreadsheet file written by the program's own writer, as the tests' price lists.

#include "app/sheet/uspreadsheet.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kvtest {

// Rows of texts at `file` (its suffix picks the format); returns the file.
inline QString WriteSheet(const QString& file, const std::vector<QStringList>& rows)
{
    auto writer = TSpreadSheetRW::CreateWriter();
    for (size_t r = 0; r < rows.size(); ++r)
        for (int c = 0; c < rows[r].size(); ++c)
            writer->SetCellText(int(r), c, rows[r][c]);
    writer->SaveToFile(file);
    return file;
}

} // namespace kvtest
