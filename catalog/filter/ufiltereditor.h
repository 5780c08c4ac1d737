#pragma once

// Product conditions: the tokenizer of a stored condition text, the rows of the condition
// builder with the WHERE text they make and read back, the field list of the catalog's
// condition owners, and the only way a stored condition reaches a product query. No widgets:
// the builder's window is a view over TFilterRows, and everything here is usable from workers.

#include "catalog/data/textrowsquery.h"

#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace kv {

class TAttrSetupList;

// One entry of a choice list: what the user sees and what is written into the WHERE text.
struct TIDListData {
    QString Caption;
    QString SQLText;
    int ImageIndex = -1;
};

// An ordered list of choice entries; owns them.
class TIDList {
public:
    TIDList() = default;
    TIDList(const TIDList& other);
    TIDList& operator=(const TIDList& other);

    // Appends a new empty entry for the caller to fill.
    TIDListData* AddItem();
    TIDListData* AddItem(const QString& caption, const QString& sqlText, int imageIndex = -1);
    int Count() const { return int(m_items.size()); }
    TIDListData* Item(int index) const { return m_items.at(size_t(index)).get(); }
    // The entry whose SQL text equals `sqlText` without regard to letter case.
    const TIDListData* FindBySQLText(const QString& sqlText) const;
    void Delete(int index);
    void Clear() { m_items.clear(); }

private:
    std::vector<std::unique_ptr<TIDListData>> m_items;
};

// The fields a product condition may use, over the aliases of the product list query (P, BP,
// D, M): new, top, with `withPicture` the picture, the marks, category, then every attribute
// of `attributes` in list order. Every query a category's condition runs in joins the marks
// (BP), so whatever the builder offers runs wherever the category is listed or counted. An
// attribute whose column name is no plain name is left out, so that nothing but a known
// expression can stand in a condition.
void FillProductConditionFields(TIDList& fields, const TAttrSetupList& attributes, bool withPicture);

// Turns a stored condition into SQL over the fields of `fields`: the text is read into rows,
// checked as a sentence and written again from the rows, so only known fields, operators,
// connectors, brackets and quoted values reach the query. A text with anything else (an
// unknown name, a bare number, a sign or separator of its own, an unfinished condition) is
// refused: the answer is empty and `error` says why.
QString ProductConditionSQL(const QString& text, const TIDList& fields, QString* error = nullptr);

namespace ufiltereditor {

enum TTokenKind {
    tkError = 0,
    tkEnd = 1,
    tkSeparator = 2,
    tkString = 3,
    tkInteger = 4,
    tkFloat = 5,
    tkArithmetic = 6,
    tkCompare = 7,
    tkName = 8,
    tkOpenBracket = 9,
    tkCloseBracket = 10,
};

struct TToken {
    int Kind = tkEnd;
    QString Text;
};

// Cuts a condition text into tokens, one per call, until the end token. An error token's text
// is the message with line and column; its character is not consumed, so it comes again.
// Positions count characters; every character past ASCII outside quotes is an error. A string
// ends at the quote that opened it; that quote doubled stands for one quote of the text.
class TLexAnalyst {
public:
    explicit TLexAnalyst(const QString& text);

    void NextToken(TToken& token);
    const TToken& Token() const { return m_token; }

private:
    QString m_text;
    int m_pos = 0; // 0-based index of the next character
    int m_line = 1;
    int m_column = 0;
    TToken m_token;
};

// The entries of a choice list as a record source for the field picker: "title" (caption),
// "fieldname" (SQL text) and "imageindex" (the only integer column). It keeps its own copy of
// the list, so the picker's loading thread never reads the builder's.
class TNativeQueryProductAttrlist : public TNativeQueryTextRows {
public:
    explicit TNativeQueryProductAttrlist(const TIDList& list);
    ~TNativeQueryProductAttrlist() override;

    void Open() override;

private:
    TIDList m_list;
};

} // namespace ufiltereditor

// One row of the condition builder.
struct TFilterRow {
    enum TKind { Connector, Bracket, Condition };
    TKind Kind = Condition;
    std::optional<TIDListData> Choice; // connector row: AND / OR
    QString BracketText;               // "(" or ")"
    std::optional<TIDListData> Field;  // condition row: empty when the field is not in the list
    std::optional<TIDListData> Operator;
    QString Value;
};

// The rows of a product condition and the texts they make.
class TFilterRows {
public:
    TFilterRows();

    TIDList Connectors;
    TIDList Fields;
    TIDList Operators;
    std::vector<TFilterRow> Rows;
    QString DefaultField = QStringLiteral("P.FNAME");
    bool Modified = false;

    // `connector` is "AND", "OR", "(", ")" or empty for a condition row; an empty field is the
    // default one. A condition right after a condition gets an "AND" row first.
    void AddRow(const QString& connector, const QString& field = QString(), const QString& op = QString(),
                const QString& value = QString());
    void DeleteRow(int index);
    void Clear();

    // The WHERE text (each part after a blank); empty without rows or while a condition row
    // lacks its field or operator. Single quotes in values are doubled.
    QString GetWhereText() const;
    // The same sentence in captions, the suggested name of a search template.
    QString GetCaptionText() const;
    // Replaces the rows by those read from the text, as far as it has the builder's shape;
    // Modified afterwards says whether the text needs storing again (older attribute form).
    void SetWhereText(const QString& text);
    // As SetWhereText, but anything the rows cannot hold refuses the whole text: false, with
    // the rows cleared and `error` set.
    bool ReadWhereText(const QString& text, QString* error);
    // Whether the rows make a sentence: every condition complete, connectors between terms,
    // brackets balanced and not empty. `reason` says what is wrong.
    bool CheckSentence(QString* reason) const;

private:
    bool Read(const QString& text, bool strict, QString* error);
    // The rows in SQL texts, or in captions.
    QString Sentence(bool captions) const;
};

// The prefix of the message shown when a condition is refused before saving or searching.
inline constexpr const char16_t* sConditionInvalid = u"Условие отбора составлено неверно: ";
// Said when a stored condition does not read back (%1: why); the stored text stays as it is.
inline constexpr const char16_t* sConditionUnreadable =
    u"Сохраненное условие отбора не удалось прочитать (%1). Оно останется без изменений, пока вы не измените его.";

} // namespace kv
