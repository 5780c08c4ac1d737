#pragma once

// The import wizard's rules that need no window: the check of the links before a run and the
// run's job built from what the wizard shows.

#include "importexport/importjob.h"
#include "importexport/nativequeryattrlistsetup.h"

#include <QString>

#include <vector>

namespace kv::import {

inline constexpr const char16_t* sLinkBeyondColumns =
    u"Индекс связанного атрибута превышает количество столбцов таблицы.<br><br><IMG src=\"idx:0\" "
    u"align=\"middle\"></img> <i>Проверьте связи атрибутов.</i>";
inline constexpr const char16_t* sNoLinks =
    u"Не задана связь между атрибутами и столбцами импортируемой таблицы.<br><br><IMG src=\"idx:0\" "
    u"align=\"middle\"></img> <i>Выберите атрибут, выберите столбец таблицы и нажмите кнопку \"Связать.</i>";
inline constexpr const char16_t* sKeyNotLinked = u"Ключевой атрибут не связан со столбцом импортируемой таблицы.";
inline constexpr const char16_t* sNoKey =
    u"Не задан ключевой атрибут.<br><br><IMG src=\"idx:0\" align=\"middle\"></img> <i>Поставьте двойным кликом "
    u"мышки символ \"Ключ\" у атрибута, по которому будет проверяться уникальность позиции.</i>";

// The columns the preview shows at most (every column an XLS sheet can have): a file with a row of
// many thousand cells is previewed without holding them all.
inline constexpr int kPreviewMaxColumns = 256;
// Said when the file's rows are wider than the preview shows.
QString PreviewColumnsLeftOutText(const QString& fileName, int widest);

// The first failing check of the links against a preview of `fieldCount` fields (the row
// number included); empty when the links may run. Only column links count.
QString CheckColumnMapping(const std::vector<TAttrLinkData>& rows, int fieldCount);

inline constexpr const char16_t* sNoRowGetsCategory =
    u"<b>Ни одна строка не получит раздел каталога</b>: новые позиции будут записаны в «Корневой раздел», "
    u"каждая с ошибкой «Не задан раздел каталога для импорта позиций».<br><i>Свяжите столбец с атрибутом "
    u"раздела или выберите импорт в заданный раздел каталога.</i>";

// Whether, in the category mode, some row of the sheet can give new products a category: the
// automatic mode needs the category column linked or a heading row, the hidden mode cmAsk gives
// none; the other modes name the category or make no products.
bool SomeRowGetsCategory(int mode, const std::vector<TAttrLinkData>& rows, const TImportSheet& sheet);

// The category paths the first section rows of the automatic modes give, each once, in
// row order, as "строка N «path»" with the file's row number; at most `limit`. The question
// before a run names them, so a title row that would become a category is seen.
QStringList FirstSections(int mode, const std::vector<TAttrLinkData>& rows, const TImportSheet& sheet, int startRow,
                          int limit = 3);

// The file's row (from 1) holding the column captions among the rows from the start row up to
// the first product, in every mode; 0 when there is none. The run
// skips such a row; the question before it offers to start below it.
int FirstCaptionsRow(int mode, const std::vector<TAttrLinkData>& rows, const TImportSheet& sheet, int startRow);

// The rows a run imports: those from the 1-based start row on.
TImportSheet RowsFromStartRow(const TImportSheet& sheet, int startRow);

// The delimiter of a stored delimiter index; ";" for an index outside 0..4.
char DelimiterOfIndex(int index);

// The job of the current profile over the sheet with the wizard's own rows (headings left out).
TImportJob MakeWizardJob(const TProfileXML& profile, const std::vector<TAttrLinkData>& rows,
                         std::shared_ptr<const TImportSheet> sheet);

} // namespace kv::import
