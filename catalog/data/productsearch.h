#pragma once

// What the catalog search asks of the database, without widgets: the words of a typed text,
// the condition appended to the product SELECT for a word or a condition search, and the
// search templates of the current user ("catalogsearch.prof") as a record source.

#include "catalog/data/textrowsquery.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace kv {

class TAttrSetupList;
class TIDList;

// The text trimmed and cut at blanks; a run of blanks separates like one.
QStringList SplitSearchWords(const QString& text);

// " AND (...)": every word CONTAINING in one column, :pValue1...:pValueN in word order, over the
// product number and product name attributes in list order (P.FNUMBER and P.FNAME when the list
// has neither); empty without words.
// The longest search word bound (the longest text a Firebird UTF8 VARCHAR holds).
inline constexpr int kSearchWordLimit = 8191;
QString ProductSearchWordsSQL(const TAttrSetupList& attributes, int wordCount);
// Binds the words to that condition's parameters.
void SetProductSearchParams(TNativeQuery& query, const QStringList& words);

// The fields a search condition may use (new, top, picture, marks, category, the attributes).
void FillProductSearchFields(TIDList& fields, const TAttrSetupList& attributes);

// One search template: its name and its condition text.
struct TProfileData {
    int Index = 0;
    QString Title;
    QString Value;
};

// The current user's templates file.
QString SearchTemplatesFile();
// The templates in file order; none when the file is missing or unreadable.
std::vector<TProfileData> LoadSearchTemplates(const QString& fileName);
// Writes the templates over the file, one profile each with the keys "title" and "value".
void SaveSearchTemplates(const QString& fileName, const std::vector<TProfileData>& templates);

// The templates as rows "_id" (position from 0, the only integer column), "title", "value",
// read from the file at each Open.
class TNativeQueryProfilesList : public TNativeQueryTextRows {
public:
    explicit TNativeQueryProfilesList(const QString& fileName);
    ~TNativeQueryProfilesList() override;

    void Open() override;

private:
    QString m_fileName;
};

} // namespace kv
