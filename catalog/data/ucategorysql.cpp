/*
 * Reads the whole category table through an inner query, copies the rows into memory and serves
 * that copy through the ordinary query interface with a plain row position. Open works in a fixed
 * order: copy the rows, look up the column indexes, arrange the rows as a tree, then fill the path
 * texts if asked, each step using what the earlier ones left. Path lookup builds hash maps on
 * first use that hold positions in Rows, so reordering or removing rows while the source is open
 * would make them point at wrong rows; Close clears rows and maps together.
 */
#include "catalog/data/ucategorysql.h"

#include "app/data/unativesqlfirebird.h"

namespace kv {

TNativeQueryCategoryTree::TNativeQueryCategoryTree() : TNativeQuery() {}

TNativeQueryCategoryTree::TNativeQueryCategoryTree(TNativeConnection* connection) : TNativeQuery(connection) {}

TNativeQueryCategoryTree::~TNativeQueryCategoryTree() = default;

void TNativeQueryCategoryTree::SetPathSeparator(const QString& separator)
{
    if (PathSeparator != separator)
        PathSeparator = separator;
}

QString TNativeQueryCategoryTree::BuildSQL() const
{
    // flevel, ftag and fpathname are selected as constants only to give each row a slot;
    // OrderAsTree and BuildPathNames write the real values in memory.
    QString sql = QStringLiteral("SELECT ") + SelectPrefix
                  + QStringLiteral(
                      "  d.fid, d.fparent, 1 as flevel, 0 as ftag, d.fname, d.FNUMBER, d.FPARENT,d.FDIRTYPE,d.FBEGDATE, "
                      "d.FENDDATE, d.FVISIBLE, d.FORDER, d.FVISIBLE_ESHOP,d.FIMAGEINDEX, d.FPRODVIDLIST, "
                      "d.FESHOPVIDLIST, d.FIDATTRGROUP,d.FIMAGE, d.FVIEWFORMAT, d.FFILTERDATA, d.FSEOURL, d.FSEOTITLE, "
                      "d.FSEOH2, d.FSEOKEYWORDS, d.FSEODESCRIPTION, '' as fpathname, '' as fsubidlist ");
    if (CheckVariantID != -1)
        sql += QStringLiteral(", iif( CVD.FCV_CHECKED = 1, 1, 0 ) as check_state ");
    else
        sql += QStringLiteral(", 0 as check_state ");
    sql += QStringLiteral(" FROM tdirectories d ");
    // The variant is tested in the ON clause, not in WHERE, so a category without a link row stays
    // in the result; its FCV_CHECKED is NULL and check_state becomes 0.
    if (CheckVariantID != -1)
        sql += QStringLiteral(" left outer join TCV_DIRECTORIES CVD on ((d.fid = CVD.FIDDIRECTORIES) and  "
                              "(CVD.FIDCATALOGVARIANT=")
               + QString::number(CheckVariantID) + QStringLiteral(")) ");
    // The order by forder within a parent is what OrderAsTree later keeps among siblings. The row
    // with id 0 is left out because 0 stands for the root there.
    sql += QStringLiteral(" where d.fid<>0  ORDER BY d.fparent, d.forder");
    return sql;
}

void TNativeQueryCategoryTree::Open()
{
    // IndexID is tested as well because a source opened on an empty result has no rows but still
    // has its column indexes set.
    if (!Rows.empty() || IndexID >= 0)
        Close();
    if (!m_inner)
        m_inner = CreateNativeQuery(Connection());
    m_inner->SetSQL(BuildSQL());
    m_inner->Open();
    auto copyDefinitions = [this] {
        FieldDefs().Clear();
        for (int i = 0; i < m_inner->GetFieldCount(); ++i) {
            auto* def = new TNativeFieldDef(m_inner->GetFieldName(i), m_inner->GetFieldKind(i));
            def->SetDateKind(m_inner->GetFieldDateKind(i));
            FieldDefs().Add(def);
        }
    };
    std::vector<TFieldKind> kinds;
    int idColumn = -1;
    while (!m_inner->Eof()) {
        // An empty kinds list means the columns are not described yet, so this block runs for the
        // first row only.
        if (kinds.empty()) {
            copyDefinitions();
            for (int i = 0; i < FieldDefs().Count(); ++i)
                kinds.push_back(FieldDefs().GetItem(i)->Kind());
            idColumn = FieldDefs().IndexOfName(QStringLiteral("fid"));
        }
        auto row = std::make_unique<TCategoryDataClass>(nullptr);
        row->Reserve(int(kinds.size()));
        for (int i = 0; i < int(kinds.size()); ++i) {
            switch (kinds[size_t(i)]) {
            // The id goes into the row twice, as a column value and as row->ID, because the tree
            // walk and the lookups read row->ID.
            case fkInteger: {
                const int v = m_inner->GetFieldInteger(i);
                row->AddInteger(v);
                if (i == idColumn)
                    row->SetID(v);
                break;
            }
            case fkFloat: row->AddFloat(m_inner->GetFieldFloat(i)); break;
            default: row->AddString(m_inner->GetFieldString(i)); break;
            }
        }
        Rows.push_back(std::move(row));
        m_inner->Next();
    }
    // With no rows the loop never described the columns; doing it here gives an empty result its
    // field names and indexes too.
    if (kinds.empty())
        copyDefinitions();
    auto index = [this](const char* name) { return FieldDefs().IndexOfName(QString::fromLatin1(name)); };
    IndexName = index("fname");
    IndexID = index("FID");
    IndexParent = index("FPARENT");
    IndexLevel = index("FLEVEL");
    IndexPathName = index("fpathname");
    IndexSubIdList = index("fsubidlist");
    IndexDirType = index("FDIRTYPE");
    IndexTag = index("FTAG");
    IndexCheckState = index("check_state");
    m_inner->Close();
    // Needs IndexParent, IndexLevel and IndexTag from above, and must run before BuildPathNames,
    // which relies on parents standing before their children.
    OrderAsTree();
    if (WithPathNames)
        BuildPathNames();
    m_position = 0;
}

// Depth first from the root: the rows of each parent in query order (by FORDER), each followed
// by its subtree. Rows whose parent chain does not reach the root, and the subtrees of rows the
// id filter leaves out, are dropped.
void TNativeQueryCategoryTree::OrderAsTree()
{
    QHash<int, std::vector<int>> children; // parent id -> row indexes in query order
    children.reserve(qsizetype(Rows.size()));
    for (int i = 0; i < int(Rows.size()); ++i)
        children[Rows[size_t(i)]->GetAsInteger(IndexParent)].push_back(i);

    std::vector<std::unique_ptr<TCategoryDataClass>> ordered;
    ordered.reserve(Rows.size());
    // The walk keeps its own stack instead of recursing. A frame points at a list inside children,
    // so that hash must not change until the walk ends.
    struct Frame {
        const std::vector<int>* rows;
        size_t next;
    };
    std::vector<Frame> stack;
    // A category without children gets this shared empty list, so its frame is simply popped on
    // the next turn.
    static const std::vector<int> kNone;
    auto childrenOf = [&children](int id) -> const std::vector<int>* {
        auto it = children.constFind(id);
        return it == children.cend() ? &kNone : &it.value();
    };
    stack.push_back({childrenOf(0), 0});
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next >= top.rows->size()) {
            stack.pop_back();
            continue;
        }
        // The position is advanced before the push at the end of the loop, since that push may
        // move the stack's storage and leave top dangling.
        const int i = (*top.rows)[top.next++];
        std::unique_ptr<TCategoryDataClass>& row = Rows[size_t(i)];
        // A row left out gets no frame, so its subtree is never visited. To list category 7 below
        // category 3, the filter must hold both "3" and "7".
        if (!IDFilter.isEmpty() && !IDFilter.contains(QString::number(row->ID)))
            continue;
        // With only the root's frame on the stack a category gets level 1; its children are met
        // with two frames and get level 2.
        const int level = int(stack.size()); // the root's frame counts as level 1
        row->SetAsInteger(IndexLevel, level);
        row->SetAsInteger(IndexTag, 1);
        row->Modified = false;
        // The id is taken before the move, because row is null afterwards.
        const int id = row->ID;
        ordered.push_back(std::move(row));
        stack.push_back({childrenOf(id), 0});
    }
    // Rows the walk did not reach are still owned by the old vector and are destroyed with it
    // here. A closed loop of parents never hangs the walk, as no row in it can be reached from 0.
    Rows = std::move(ordered);
}

// A row's path is its parent's path, the separator and its name; the parent always comes
// before the child in tree order.
void TNativeQueryCategoryTree::BuildPathNames()
{
    QHash<int, int> indexOf;
    indexOf.reserve(qsizetype(Rows.size()));
    std::vector<QString> paths(Rows.size());
    for (int i = 0; i < int(Rows.size()); ++i) {
        TCategoryDataClass* row = Rows[size_t(i)].get();
        const QString name = row->GetAsString(IndexName);
        const int parent = row->GetAsInteger(IndexParent);
        // A top-level row, or one whose parent is not listed, takes its bare name. With the
        // default separator, "Saws" below "Tools" becomes "Tools\Saws", built from the parent's
        // finished path.
        auto it = parent == 0 ? indexOf.cend() : indexOf.constFind(parent);
        paths[size_t(i)] = it == indexOf.cend() ? name : paths[size_t(it.value())] + PathSeparator + name;
        indexOf.insert(row->ID, i);
        row->SetAsString(IndexPathName, paths[size_t(i)]);
        row->Modified = false;
    }
}

void TNativeQueryCategoryTree::Close()
{
    // The indexes go back to -1, which makes the field getters' callers see unknown columns and
    // lets Open tell a closed source from an open one.
    IndexName = IndexID = IndexParent = IndexLevel = IndexPathName = IndexSubIdList = IndexDirType = IndexTag =
        IndexCheckState = -1;
    m_position = 0;
    Rows.clear();
    // Both maps hold positions in Rows, so they must go with the rows, and the flag makes the next
    // path lookup rebuild them.
    m_byName.clear();
    m_byId.clear();
    m_namesIndexed = false;
    if (m_inner)
        m_inner->Close();
    TNativeQuery::Close();
}

const TCategoryDataClass* TNativeQueryCategoryTree::Current() const
{
    if (m_position < 0 || size_t(m_position) >= Rows.size())
        return nullptr;
    return Rows[size_t(m_position)].get();
}

bool TNativeQueryCategoryTree::GetEof()
{
    // A position equal to the row count is the end, so an empty or closed source is at its end at
    // once.
    return size_t(m_position) >= Rows.size();
}

int TNativeQueryCategoryTree::GetFieldCount()
{
    return FieldDefs().Count();
}

QString TNativeQueryCategoryTree::GetFieldName(int index)
{
    if (index < 0 || index >= FieldDefs().Count())
        return QString();
    return FieldDefs().GetItem(index)->Name();
}

TFieldKind TNativeQueryCategoryTree::GetFieldKind(int index)
{
    if (index < 0 || index >= FieldDefs().Count())
        return fkText;
    return FieldDefs().GetItem(index)->Kind();
}

void TNativeQueryCategoryTree::First()
{
    m_position = 0;
    TNativeQuery::First();
}

void TNativeQueryCategoryTree::Next()
{
    TNativeQuery::Next();
    // Moving past the last row is not stopped here; Current then answers null and the field
    // getters give empty text or 0.
    ++m_position;
}

int TNativeQueryCategoryTree::GetRecordCount()
{
    return int(Rows.size());
}

QString TNativeQueryCategoryTree::GetFieldString(int index)
{
    const TCategoryDataClass* row = Current();
    // An index of -1, as for a column that was not found, reads as empty text; the integer and
    // float getters give 0 in the same way.
    return row && index >= 0 ? row->GetAsString(index) : QString();
}

int TNativeQueryCategoryTree::GetFieldInteger(int index)
{
    const TCategoryDataClass* row = Current();
    return row && index >= 0 ? row->GetAsInteger(index) : 0;
}

double TNativeQueryCategoryTree::GetFieldFloat(int index)
{
    const TCategoryDataClass* row = Current();
    return row && index >= 0 ? row->GetAsFloat(index) : 0;
}

namespace {

// Names compare after full case folding: upper case first expands letters such as "ß" to
// "SS". Plain ASCII names, the usual case, are lowered in one pass.
QString FoldName(QStringView name)
{
    bool ascii = true;
    for (QChar c : name)
        ascii = ascii && c.unicode() < 0x80;
    // "Straße" becomes "STRASSE" and then "strasse", the same key as for "STRASSE"; folding alone
    // would not be enough if upper case were skipped for one of them only.
    if (!ascii)
        return name.toString().toUpper().toCaseFolded();
    // The buffer starts uninitialized, so the loop has to write every character.
    QString folded(name.size(), Qt::Uninitialized);
    QChar* out = folded.data();
    for (qsizetype i = 0; i < name.size(); ++i) {
        const char16_t c = name[i].unicode();
        out[i] = QChar(c >= 'A' && c <= 'Z' ? c + 32 : c);
    }
    return folded;
}

} // namespace

void TNativeQueryCategoryTree::IndexNames()
{
    if (m_namesIndexed)
        return;
    m_byName.reserve(qsizetype(Rows.size()));
    for (int i = 0; i < int(Rows.size()); ++i) {
        const TCategoryDataClass* row = Rows[size_t(i)].get();
        // Parent and level are part of the key, so equal names in different branches stay separate
        // categories.
        NameKey key{row->GetAsInteger(IndexParent), row->GetAsInteger(IndexLevel), FoldName(row->GetAsString(IndexName))};
        if (!m_byName.contains(key))
            m_byName.insert(key, i); // the first of equal names is the one found
        if (!m_byId.contains(row->ID))
            m_byId.insert(row->ID, i);
    }
    m_namesIndexed = true;
}

int TNativeQueryCategoryTree::FindOrCreateCategoryPath(const QString& pathText, int parentId, QChar delimiter)
{
    // Returns before anything is looked up, so an empty path creates nothing.
    if (pathText.isEmpty())
        return 0;
    IndexNames();
    int level = 1;
    // A parentId that is not among the rows, such as 0 for the root, leaves the first part at
    // level 1.
    if (auto it = m_byId.constFind(parentId); it != m_byId.cend())
        level = Rows[size_t(it.value())]->GetAsInteger(IndexLevel) + 1;
    int parent = parentId;
    // The parts as SplitCategoryPathText gives them, walked without copying the text.
    qsizetype start = 0;
    for (;;) {
        qsizetype end = pathText.indexOf(delimiter, start);
        const bool last = end < 0;
        if (last)
            end = pathText.size();
        // For "Tools\Saws" under 0 the first turn looks up (0, 1, "tools") and the second (id of
        // Tools, 2, "saws"). An empty part from a doubled or trailing delimiter counts as a
        // category with an empty name.
        const QStringView part = QStringView(pathText).mid(start, end - start);
        NameKey key{parent, level, FoldName(part)};
        auto found = m_byName.constFind(key);
        int id;
        if (found != m_byName.cend()) {
            id = Rows[size_t(found.value())]->ID;
        } else {
            id = CreateCategory(part.toString(), parent, level);
            // CreateCategory appends its row, so the last position is the new one. Without this
            // entry a second lookup of the same path would create the category again.
            m_byName.insert(std::move(key), int(Rows.size()) - 1);
        }
        parent = id;
        ++level;
        if (last)
            break;
        start = end + 1;
    }
    return parent;
}

int TNativeQueryCategoryTree::CreateCategory(const QString& name, int parent, int level)
{
    TCategoryDataClass category;
    category.SetParentID(parent);
    category.SetName(name);
    category.Insert(Connection());
    // The id is read only after Insert, when the category has been given one.
    const int id = category.ID;
    auto row = std::make_unique<TCategoryDataClass>(nullptr);
    row->SetID(id);
    // Values are added strictly in column order, one per column, because the getters address them
    // by index. FPARENT is matched by name since the statement selects it twice.
    for (int i = 0; i < FieldDefs().Count(); ++i) {
        const TFieldKind kind = FieldDefs().GetItem(i)->Kind();
        const QString& column = FieldDefs().GetItem(i)->Name();
        if (i == IndexID)
            row->AddInteger(id);
        else if (column.compare(QLatin1String("FPARENT"), Qt::CaseInsensitive) == 0)
            row->AddInteger(parent);
        else if (i == IndexLevel)
            row->AddInteger(level);
        else if (i == IndexName)
            row->AddString(name);
        else if (kind == fkInteger)
            row->AddInteger(0);
        else if (kind == fkFloat)
            row->AddFloat(0);
        else
            row->AddString(QString());
    }
    // The new row goes to the end and not to its place in the tree; positions already held in the
    // maps therefore stay valid.
    Rows.push_back(std::move(row));
    m_byId.insert(id, int(Rows.size()) - 1);
    return id;
}

QStringList SplitCategoryPathText(QChar delimiter, const QString& text)
{
    // Splitting an empty text would give one empty part, hence the early return. "a\b\" gives "a",
    // "b" and an empty part.
    if (text.isEmpty())
        return {};
    return text.split(delimiter, Qt::KeepEmptyParts);
}

} // namespace kv
