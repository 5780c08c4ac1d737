#pragma once

// The category tree as a record source: every category of TDIRECTORIES read at once, put in
// tree order (each category followed by its subtree, siblings by FORDER), with levels,
// optional path texts and optional catalog-variant marks, served like any query.

#include "app/data/unativesql.h"
#include "catalog/data/ucategorydata.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace kv {

class TNativeQueryCategoryTree : public TNativeQuery {
public:
    TNativeQueryCategoryTree();
    explicit TNativeQueryCategoryTree(TNativeConnection* connection);
    ~TNativeQueryCategoryTree() override;

    void SetPathSeparator(const QString& separator);
    // The statement Open runs with the current options.
    QString BuildSQL() const;

    // Reads and orders the rows; an open source is closed first.
    void Open() override;
    void Close() override;
    bool GetEof() override;
    int GetFieldCount() override;
    QString GetFieldName(int index) override;
    TFieldKind GetFieldKind(int index) override;
    void First() override;
    void Next() override;
    int GetRecordCount() override;
    QString GetFieldString(int index) override;
    int GetFieldInteger(int index) override;
    double GetFieldFloat(int index) override;

    // The id of the category of a path text's last part under parentId, creating the missing
    // levels (a created category is added to the loaded rows). 0 for an empty path. The
    // source must be open.
    int FindOrCreateCategoryPath(const QString& pathText, int parentId, QChar delimiter);

    int CheckVariantID = -1;       // not -1: check_state from that catalog variant's links
    bool WithPathNames = false;    // fill fpathname
    QString PathSeparator = QStringLiteral("\\");
    QString SelectPrefix;          // right after "SELECT "
    QSet<QString> IDFilter;        // not empty: only these ids (decimal) with their ancestors listed
    std::vector<std::unique_ptr<TCategoryDataClass>> Rows;

    // Column indexes (-1 while closed).
    int IndexName = -1, IndexID = -1, IndexParent = -1, IndexLevel = -1, IndexPathName = -1, IndexSubIdList = -1,
        IndexDirType = -1, IndexTag = -1, IndexCheckState = -1;

private:
    void OrderAsTree();
    void BuildPathNames();
    const TCategoryDataClass* Current() const;
    // (parent, level, folded name) -> row index, built on first use.
    struct NameKey {
        int parent;
        int level;
        QString folded;
        bool operator==(const NameKey&) const = default;
        friend size_t qHash(const NameKey& key, size_t seed) { return qHashMulti(seed, key.parent, key.level, key.folded); }
    };
    void IndexNames();
    // Inserts a category and adds its row; answers its id.
    int CreateCategory(const QString& name, int parent, int level);

    std::unique_ptr<TNativeQuery> m_inner;
    int m_position = 0;
    QHash<NameKey, int> m_byName;
    QHash<int, int> m_byId;
    bool m_namesIndexed = false;
};

// Splits at every delimiter, keeping empty parts and blanks; an empty text gives no part.
QStringList SplitCategoryPathText(QChar delimiter, const QString& text);

} // namespace kv
