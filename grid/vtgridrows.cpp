// Row operations of the grid: walking, finding, reading and writing the focused row by field
// name, reloading one row, appending, deleting, copying a cell and the text export.

#include "grid/uvtgrid.h"

#include "grid/vtgrideditlink.h"
#include "grid/vtgridmodel.h"

#include "app/applog.h"
#include "app/data/unativesql.h"
#include "app/routines.h"
#include "app/shownnumbers.h"

#include <QApplication>
#include <QClipboard>
#include <QFile>

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <stdexcept>

namespace {

// Tied to a scope, so the normal cursor returns also when the work throws, as ToWindows1251 can.
struct TBusyCursor {
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
};

// A value of the export: quoted (inner quotes doubled) when it holds the separator, a quote
// or a line break, so a reader always finds the same columns.
QString CsvValue(const QString& value)
{
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('"')) && !value.contains(QLatin1Char('\r'))
        && !value.contains(QLatin1Char('\n')))
        return value;
    QString quoted = value;
    // Inner quotes are doubled before the outer ones are added, or the outer ones would be doubled
    // too. The value 3"x becomes "3""x".
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// UTF-8 to Windows-1251; a character the code page lacks becomes "?" and is counted.
QByteArray ToWindows1251(const QByteArray& utf8, int& replaced)
{
    iconv_t cd = iconv_open("WINDOWS-1251", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        throw std::runtime_error("iconv: WINDOWS-1251 is not available");
    // Windows-1251 takes one byte a character and UTF-8 at least one, so the output never outgrows
    // the input. The replacement marks fit as well, one for each skipped sequence.
    QByteArray out(utf8.size() + 16, '\0');
    char* in = const_cast<char*>(utf8.constData());
    size_t inLeft = static_cast<size_t>(utf8.size());
    char* o = out.data();
    size_t outLeft = static_cast<size_t>(out.size());
    while (inLeft > 0) {
        // On success the whole input is consumed. On a character it cannot convert, iconv stops
        // with `in` standing on it and what came before already written, so the loop replaces that
        // one and goes on.
        if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1))
            break;
        if (errno == EILSEQ || errno == EINVAL) {
            // Skip the whole UTF-8 sequence of the character.
            const auto lead = static_cast<unsigned char>(*in);
            // The first byte tells the length of the sequence: an emoji starting with F0 moves the
            // input on by 4 bytes and puts one question mark in the output.
            size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
            // A sequence cut off at the end of the input must not take inLeft below zero: it is
            // unsigned and would wrap to a huge count.
            length = std::min(length, inLeft);
            in += length;
            inLeft -= length;
            *o++ = '?';
            --outLeft;
            ++replaced;
            continue;
        }
        iconv_close(cd);
        throw std::runtime_error("iconv failed");
    }
    iconv_close(cd);
    // Cuts the unused tail: 10 input bytes get a buffer of 26, and with 10 bytes written outLeft
    // is 16, so 10 remain.
    out.resize(out.size() - static_cast<qsizetype>(outLeft));
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Reading

TVTGridDataClass* TVTGrid::FirstRow()
{
    // The walk's position is a member of the grid, so one walk can run at a time: a FirstRow
    // inside a loop over NextRow restarts the outer loop. Rows hidden by a filter are walked too.
    FWalkNode = FModel->NodeCount() > 0 ? 0 : -1;
    return FWalkNode < 0 ? nullptr : FModel->Row(0);
}

TVTGridDataClass* TVTGrid::NextRow()
{
    if (FWalkNode < 0)
        return nullptr;
    ++FWalkNode;
    if (FWalkNode >= FModel->NodeCount()) {
        FWalkNode = -1;
        return nullptr;
    }
    TVTGridDataClass* row = FModel->Row(FWalkNode);
    // The position is dropped with the last row already. Of three rows, FirstRow gives node 0,
    // NextRow nodes 1 and 2, and the call after that null.
    if (FWalkNode == FModel->NodeCount() - 1)
        FWalkNode = -1;
    return row;
}

TVTGridDataClass* TVTGrid::FindRowByID(int id) const
{
    // Looks at the rows one by one, hidden ones included; with equal IDs the first in the present
    // order is returned.
    for (int node = 0; node < FModel->NodeCount(); ++node)
        if (FModel->Row(node)->ID == id)
            return FModel->Row(node);
    return nullptr;
}

QString TVTGrid::GetValueAsString(const QString& fieldName) const
{
    const int field = FieldIndexByName(fieldName);
    // An unknown field, no focused row and data not loaded all give an empty text, which the
    // caller cannot tell from an empty value.
    if (!FDataLoaded || !FFocusedRow || field == -1)
        return {};
    return FFocusedRow->GetAsString(field);
}

int TVTGrid::GetValueAsInteger(const QString& fieldName) const
{
    const int field = FieldIndexByName(fieldName);
    // Zero likewise means either a stored 0 or nothing to read.
    if (!FDataLoaded || !FFocusedRow || field == -1)
        return 0;
    return FFocusedRow->GetAsInteger(field);
}

double TVTGrid::GetValueAsFloat(const QString& fieldName) const
{
    const int field = FieldIndexByName(fieldName);
    if (!FDataLoaded || !FFocusedRow || field == -1)
        return 0;
    return FFocusedRow->GetAsFloat(field);
}

// ---------------------------------------------------------------------------------------
// Writing

void TVTGrid::SetValueAsString(const QString& fieldName, const QString& text)
{
    const int field = FieldIndexByName(fieldName);
    // Without a focused row or with an unknown field the value is silently dropped. The write goes
    // to the row alone; this method neither repaints the cell nor recounts the totals.
    if (FDataLoaded && FFocusedRow && field != -1)
        FFocusedRow->SetAsString(field, text);
}

void TVTGrid::SetValueAsInteger(const QString& fieldName, int value)
{
    const int field = FieldIndexByName(fieldName);
    if (FDataLoaded && FFocusedRow && field != -1)
        FFocusedRow->SetAsInteger(field, value);
}

void TVTGrid::SetValueAsFloat(const QString& fieldName, double value)
{
    const int field = FieldIndexByName(fieldName);
    if (FDataLoaded && FFocusedRow && field != -1)
        FFocusedRow->SetAsFloat(field, value);
}

bool TVTGrid::RefreshRow(TVTGridDataClass* row)
{
    // With no handler there is nothing to reload from, and the row counts as still present.
    if (!OnRefreshNativeQuery)
        return true;
    if (!row)
        row = FFocusedRow;
    if (!row)
        return true;
    bool found = true;
    kv::TNativeQuery* query = nullptr;
    OnRefreshNativeQuery(query, row->ID);
    if (query) {
        // The handler hands over ownership of the query, so it is freed also when Open or a field
        // read throws.
        std::unique_ptr<kv::TNativeQuery> owned(query);
        owned->Open();
        // Eof() runs the query's calculated columns (a list's prices), as the loading thread does.
        found = !owned->Eof();
        if (found) {
            // The values are rebuilt by position, so each definition must add exactly one, in the
            // order of FFieldDefs; a skipped one would shift every later field. When the query has
            // no record, the old values stay and false is returned.
            row->ClearValues();
            for (const TVTGridData_FieldDef& def : FFieldDefs) {
                switch (def.FieldType) {
                case ftInteger: {
                    const int value = owned->GetFieldInteger(def.Index);
                    row->AddInteger(value);
                    // The row's ID is kept apart from its values and has to follow the key field.
                    if (def.IsKey)
                        row->SetID(value);
                    break;
                }
                case ftFloat:
                    row->AddFloat(owned->GetFieldFloat(def.Index));
                    break;
                case ftDateTime:
                    // Kept as a date-time, so the row still sorts and filters as its column.
                    row->AddDateTime(owned->GetFieldFloat(def.Index), def.DateKind);
                    break;
                default:
                    row->AddString(owned->GetFieldString(def.Index));
                    break;
                }
            }
        }
        owned->Close();
        // The footer follows the row's new values (a row just appended was not counted yet).
        if (found)
            CalcColumnTotals();
    }
    viewport()->update();
    return found;
}

TVTGridDataClass* TVTGrid::AppendRow(int id)
{
    const int focusedNode = FModel->NodeOf(FFocusedRow);
    // The new row goes right below the focused one, after node 4 to node 5, or to the end when no
    // row is focused.
    const int node = focusedNode >= 0 ? focusedNode + 1 : FModel->NodeCount();
    auto* row = new TVTGridDataClass(this);
    // One value for each definition, in the same order as RefreshRow adds them. A field without a
    // column has an empty default text.
    for (const TVTGridData_FieldDef& def : FFieldDefs) {
        const int columnIndex = FindGridColumnIndex(this, def.Name);
        const QString d = columnIndex >= 0 ? FColumns[columnIndex]->DefaultValue() : QString();
        switch (def.FieldType) {
        case ftInteger:
            if (def.IsKey) {
                row->SetID(id);
                row->AddInteger(id);
            } else {
                bool ok = false;
                // A default that is no whole number gives 0.
                const int value = d.trimmed().toInt(&ok);
                row->AddInteger(ok ? value : 0);
            }
            break;
        case ftFloat: {
            // A column's default, written with either decimal mark: the same on every desktop.
            row->AddFloat(kv::ReadShownNumber(d));
            break;
        }
        case ftDateTime: {
            // A date-time position holds a date-time, the default text read as one when it is.
            double day = 0;
            if (!d.trimmed().isEmpty()) {
                try {
                    day = kvgrid::ParseDateTimeText(d.trimmed());
                } catch (...) {
                    day = 0;
                }
            }
            row->AddDateTime(day, def.DateKind);
            break;
        }
        default:
            row->AddString(d);
            break;
        }
    }
    // From here on the model owns the row and numbers it.
    FModel->Insert(node, row, Qt::Unchecked);
    // Set before OnNewRecord is called, so that a handler writing by field name through
    // SetValueAsString and its kin reaches the new row. FocusRow then moves the view's focus,
    // after the handler has filled the row.
    FFocusedRow = row;
    if (OnNewRecord)
        OnNewRecord(this, row);
    FocusRow(row, false);
    return row;
}

void TVTGrid::DeleteFocusedRow()
{
    RemoveRow(FFocusedRow);
}

void TVTGrid::RemoveRow(TVTGridDataClass* row)
{
    // The edit must end while its row still exists.
    if (FEditLink && row == FFocusedRow)
        FEditLink->CancelEdit();
    setUpdatesEnabled(false);
    const int node = row ? FModel->NodeOf(row) : -1;
    if (node >= 0) {
        // Only a focused row hands the focus on: to the next shown row, else the one before.
        TVTGridDataClass* next = nullptr;
        const bool focused = row == FFocusedRow;
        // Of five rows, with node 2 removed and node 3 filtered out, the focus goes to 4; with 4
        // filtered out as well it goes back to 1. For a row without the focus neither loop runs.
        for (int i = node + 1; focused && i < FModel->NodeCount() && !next; ++i)
            if (IsNodeVisible(i))
                next = FModel->Row(i);
        for (int i = node - 1; focused && i >= 0 && !next; --i)
            if (IsNodeVisible(i))
                next = FModel->Row(i);
        // The search match is a pointer to the row and would be left pointing at freed memory.
        if (FSearchNode == row) {
            FSearchText.clear();
            ResetSearchMatch();
        }
        // The focus moves away before the removal, so that focus handling never meets a deleted
        // row.
        if (next) {
            FocusRow(next, false);
        } else if (focused) {
            FFocusedNode = nullptr;
            FFocusedRow = nullptr;
            clearSelection();
        }
        // Removing shifts the numbers of the rows below, so a walk under way ends here.
        FWalkNode = -1;
        FModel->Remove(node);
        // Cleared a second time because the view may choose a new current row by itself during the
        // removal.
        if (focused && !next) {
            FFocusedNode = nullptr;
            FFocusedRow = nullptr;
        }
    }
    // Totals and the handler run also when the row was not found in the model.
    CalcColumnTotals();
    if (OnAfterDataDelete)
        OnAfterDataDelete(this);
    setUpdatesEnabled(true);
}

void TVTGrid::CopyCellToClipboard()
{
    const int column = FocusedColumnIndex();
    if (!FFocusedRow || column < 0)
        return;
    QGuiApplication::clipboard()->setText(GetFocusedCellText(column));
}

bool TVTGrid::SaveToTextFile(const QString& fileName)
{
    if (FModel->NodeCount() == 0)
        return false;
    QByteArray bytes;
    int replaced = 0;
    {
        TBusyCursor busy;
        QString text;
        QStringList values;
        // Neither this loop nor the one over the rows asks about visibility: hidden columns and
        // rows filtered out are exported too.
        for (const TVTGridColumn* column : FColumns)
            values << CsvValue(column->Text());
        text += values.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        for (int node = 0; node < FModel->NodeCount(); ++node) {
            const TVTGridDataClass* row = FModel->Row(node);
            values.clear();
            for (int i = 0; i < ColumnCount(); ++i)
                values << CsvValue(GetCellText(row, i));
            text += values.join(QLatin1Char(';')) + QStringLiteral("\r\n");
        }
        // The text is converted before the file is opened, so a failed conversion leaves an
        // existing file as it was.
        bytes = ToWindows1251(text.toUtf8(), replaced);
    }
    QFile file(fileName);
    // write can succeed into the buffer alone; flush brings a full disk to light while it can
    // still be reported.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush())
        throw std::runtime_error("Cannot write file " + fileName.toStdString() + ": " + file.errorString().toStdString());
    file.close();
    if (replaced > 0)
        kv::AppLog().Add(QStringLiteral("Экспорт в %1: символы, которых нет в кодировке Windows-1251, записаны как \"?\"")
                             .arg(fileName));
    return true;
}
