/*
 * Turns the stored layout rows into view objects and gives them out by index, ID or title while
 * other threads read. LoadFromDatabase builds a complete new set without holding the list lock,
 * then takes it to swap the set in. SameView decides which old objects live on; the replaced ones
 * move to m_retired, so pointers from GetItem keep working. Each view also works out once, under a
 * lock of its own, which query fields its columns and their cell templates need.
 */
#include "app/data/uvtgridviewport.h"

#include "app/data/recordchanges.h"
#include "app/data/unativesql.h"
#include "app/data/unativesqlfirebird.h"

#include <QHash>

namespace kv {

namespace {

// LoadFromDatabase searches this text for ",FDOCTYPE," with both commas and no blank before the
// second; changing that spot here stops its replacement from matching.
const char* const kViewsSql =
    "SELECT FID,FTYPE,FORDER,FSORTCHANGE, FTITLE,FCOMMENTS,FHEIGHT,fcollines, frowlines,FHEIGHTFIXED,FDOCTYPE, "
    "FACCESSEDITOR,FACCESSCLIENT FROM TPRODVIDLIST  ORDER BY FORDER";

// The outer join keeps columns without an attribute, whose name then comes from FINTFIELDNAME.
// Within a view the rows arrive in FORDER, which becomes the column order because AddColumn only
// appends.
const char* const kColumnsSql =
    "SELECT PVD.FID,PVD.FSORTORDER,PVD.FIDPRODVIDLIST,PVD.FIDATTRSETUP,PVD.FORDER,PVD.FISHTML,PVD.FTYPE, "
    "PVD.FALIGN,PVD.FCALCTOTAL,PVD.FTITLE,PVD.FWIDTH,PVD.FWIDTHFIXED,PVD.FSCRIPT, PVD.FFILTERCOLUMN, "
    "CASE WHEN ATS.ffieldname is null THEN PVD.FINTFIELDNAME  ELSE ATS.ffieldname END as ffieldname  ,   "
    "ATS.fimageindex, ATS.FATTRTYPE , ATS.FDATATYPE , ATS.FACCESSCLIENT  FROM TPRODVIDDATA PVD LEFT OUTER "
    "JOIN tattrsetup ATS ON  ATS.fid=PVD.fidattrsetup ORDER BY PVD.FIDPRODVIDLIST, PVD.FORDER";

// Stored FALIGN (0 left, 1 centre, 2 right) to the in-memory order.
int AlignmentFromStored(int stored)
{
    // The two numberings swap centre and right: stored 1 becomes 2 and stored 2 becomes 1, so a
    // plain cast would be wrong. Any other value means left.
    switch (stored) {
    case 1: return taCenter;
    case 2: return taRightJustify;
    default: return taLeftJustify;
    }
}

} // namespace

QString TVTGridViewportColumn::GetFieldName()
{
    // The hook gets a copy, so a substituted name never alters FieldName. Owner is null until the
    // column is added to a view.
    QString name = FieldName;
    if (Owner && Owner->OnGetFieldName)
        Owner->OnGetFieldName(Owner, this, name);
    return name;
}

QString TVTGridViewportColumn::GetScriptLine() const
{
    QString line = Script;
    line.remove(u'\r');
    line.remove(u'\n');
    return line;
}

bool TVTGridViewportColumn::ShowsQuantity() const
{
    // The name FQTY counts only for a fixed field; an attribute of that name is judged by its data
    // type alone.
    return DataType == adtQty
           || (AttrSetupID == 0 && FieldName.compare(QLatin1String("FQTY"), Qt::CaseInsensitive) == 0);
}

void TVTGridViewport::AddColumn(TVTGridViewportColumn* column)
{
    // Add columns before the first GetFieldNames call: names already built are not extended.
    column->Owner = this;
    m_columns.emplace_back(column);
}

void TVTGridViewport::Clear()
{
    // Deletes the columns, so pointers obtained from GetColumn end here.
    m_columns.clear();
}

QStringList TemplateFieldNames(const QString& scriptLine)
{
    QStringList names;
    bool marker = false;
    QString pending;
    // For "[@FPRICE:2]", '@' starts collecting, ':' stores FPRICE and stops, '2' is skipped, and
    // ']' finds nothing pending. A name that no ':' or ']' closes is dropped.
    for (QChar c : scriptLine) {
        if (c == u'@') {
            marker = true;
        } else if (c == u':' || c == u']') {
            marker = false;
            if (!pending.isEmpty())
                names.append(pending);
            pending.clear();
        } else if (marker) {
            pending.append(c);
        }
    }
    return names;
}

QStringList TVTGridViewport::GetFieldNames()
{
    // Held during the whole build, including the OnGetFieldName calls, so that hook must not call
    // GetFieldNames on the same view: the mutex is not recursive.
    std::lock_guard<std::mutex> lock(m_namesLock);
    if (!m_namesBuilt) {
        for (const auto& column : m_columns) {
            const QString line = column->GetScriptLine();
            // "[@VALUE]" stands for the column's own value, so it asks for the column's field and
            // not for one called VALUE.
            if (!column->IsHTML || SameTextAscii(line, QStringLiteral("[@VALUE]"))) {
                const QString name = column->GetFieldName();
                if (!name.isEmpty())
                    m_names.append(name);
            } else {
                m_names.append(TemplateFieldNames(line));
            }
        }
        m_namesBuilt = true;
    }
    return m_names;
}

void TVTGridViewportList::Add(TVTGridViewport* view)
{
    std::lock_guard guard(m_lock);
    m_views.emplace_back(view);
}

TVTGridViewport* TVTGridViewportList::GetItem(int index) const
{
    std::lock_guard guard(m_lock);
    // An index out of range, negative included, throws from at(). An index holds only until the
    // list next changes; the pointer stays usable longer.
    return m_views.at(static_cast<size_t>(index)).get();
}

int TVTGridViewportList::Count() const
{
    std::lock_guard guard(m_lock);
    return static_cast<int>(m_views.size());
}

void TVTGridViewportList::Clear()
{
    std::lock_guard guard(m_lock);
    // Retired rather than deleted, as callers may still hold pointers from GetItem.
    for (auto& view : m_views)
        m_retired.push_back(std::move(view));
    m_views.clear();
}

int TVTGridViewportList::IndexOfID(int id) const
{
    std::lock_guard guard(m_lock);
    for (size_t i = 0; i < m_views.size(); ++i)
        if (m_views[i]->ID == id)
            return int(i);
    return -1;
}

int TVTGridViewportList::IndexOfName(const QString& title) const
{
    std::lock_guard guard(m_lock);
    for (size_t i = 0; i < m_views.size(); ++i)
        if (SameTextAscii(m_views[i]->Title, title))
            return int(i);
    return -1;
}

namespace {

bool SameColumn(const TVTGridViewportColumn& a, const TVTGridViewportColumn& b)
{
    // Covers every column field that LoadFromDatabase fills. A newly loaded field must be added
    // here, or a change to it alone would leave the old object in use.
    return a.FieldName == b.FieldName && a.AttrSetupID == b.AttrSetupID && a.DataType == b.DataType
           && a.Title == b.Title && a.Alignment == b.Alignment && a.Width == b.Width && a.UserWidth == b.UserWidth
           && a.CalcTotal == b.CalcTotal && a.IsHTML == b.IsHTML && a.Script == b.Script
           && a.ValuesType == b.ValuesType && a.Sorted == b.Sorted && a.SortDirection == b.SortDirection;
}

bool SameView(TVTGridViewport& a, TVTGridViewport& b)
{
    // Equal counts are checked first, so the loop below can index both views. Columns are compared
    // by position, so a changed order counts as a difference.
    if (a.ID != b.ID || a.DocType != b.DocType || a.Title != b.Title || a.RowHeight != b.RowHeight
        || a.RowLines != b.RowLines || a.ColLines != b.ColLines || a.SortChange != b.SortChange
        || a.Count() != b.Count())
        return false;
    for (int i = 0; i < a.Count(); ++i)
        if (!SameColumn(*a.GetColumn(i), *b.GetColumn(i)))
            return false;
    return true;
}

} // namespace

void TVTGridViewportList::LoadFromDatabase(TNativeConnection* connection)
{
    // FDOCTYPE comes with the schema upgrade; before it every view is a product view (-1).
    auto probe = CreateNativeQuery(connection);
    probe->SetSQL(QStringLiteral("SELECT 1 FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                                 "'TPRODVIDLIST' AND RDB$FIELD_NAME = 'FDOCTYPE'"));
    probe->Open();
    const bool hasDocType = !probe->Eof();
    probe->Close();

    QString viewsSql = QString::fromUtf8(kViewsSql);
    // The alias keeps the result column's name, so the reading loop is the same for both schemas.
    if (!hasDocType)
        viewsSql.replace(QStringLiteral(",FDOCTYPE,"), QStringLiteral(",-1 AS FDOCTYPE,"));

    std::vector<std::unique_ptr<TVTGridViewport>> views;
    QHash<int, TVTGridViewport*> byID;
    auto q = CreateNativeQuery(connection);
    q->SetSQL(viewsSql);
    q->Open();
    while (!q->Eof()) {
        auto view = std::make_unique<TVTGridViewport>();
        view->ID = q->FieldAsInteger(QStringLiteral("FID"));
        view->DocType = q->FieldAsInteger(QStringLiteral("FDOCTYPE"));
        view->Title = q->FieldAsString(QStringLiteral("FTITLE"));
        view->RowHeight = q->FieldAsInteger(QStringLiteral("FHEIGHT"));
        view->RowLines = q->FieldAsInteger(QStringLiteral("FROWLINES")) == 1;
        view->ColLines = q->FieldAsInteger(QStringLiteral("FCOLLINES")) == 1;
        view->SortChange = q->FieldAsInteger(QStringLiteral("FSORTCHANGE")) == 1;
        // Registered before the move empties `view`. The raw pointer stays good because only the
        // owning pointer moves, not the object.
        byID.insert(view->ID, view.get());
        views.push_back(std::move(view));
        q->Next();
    }
    q->Close();

    // Every view's columns in one statement: a statement per view made each start prepare as
    // many statements as there are views.
    q->SetSQL(QString::fromUtf8(kColumnsSql));
    q->Open();
    while (!q->Eof()) {
        TVTGridViewport* view = byID.value(q->FieldAsInteger(QStringLiteral("FIDPRODVIDLIST")));
        // A column row whose view was not read is skipped; without Next() here the loop would
        // never end.
        if (!view) {
            q->Next();
            continue;
        }
        auto* column = new TVTGridViewportColumn;
        column->AttrSetupID = q->FieldAsInteger(QStringLiteral("FIDATTRSETUP"));
        column->FieldName = q->FieldAsString(QStringLiteral("FFIELDNAME"));
        // A fixed field has no attribute, and so no stored type: read as 0, adtString.
        column->DataType = CheckedAttrDataType(q->FieldAsInteger(QStringLiteral("FDATATYPE")));
        column->Alignment = AlignmentFromStored(q->FieldAsInteger(QStringLiteral("FALIGN")));
        column->Width = q->FieldAsInteger(QStringLiteral("FWIDTH"));
        column->Title = q->FieldAsString(QStringLiteral("FTITLE"));
        column->UserWidth = true;
        column->CalcTotal = q->FieldAsInteger(QStringLiteral("FCALCTOTAL")) == 1;
        column->IsHTML = q->FieldAsInteger(QStringLiteral("FISHTML")) == 1;
        column->Script = q->FieldAsString(QStringLiteral("FSCRIPT"));
        column->ValuesType = q->FieldAsInteger(QStringLiteral("FFILTERCOLUMN")) != 0 ? 1 : 0;
        // Any value but 1 and 2 leaves the column unsorted, as constructed.
        switch (q->FieldAsInteger(QStringLiteral("FSORTORDER"))) {
        case 1:
            column->Sorted = 1;
            column->SortDirection = 0;
            break;
        case 2:
            column->Sorted = 1;
            column->SortDirection = 1;
            break;
        default:
            break;
        }
        view->AddColumn(column);
        q->Next();
    }
    q->Close();
    std::lock_guard guard(m_lock);
    // A view read the same as before stays the object it was; only one that changed is replaced,
    // and kept (a thread may still read it).
    QHash<int, std::unique_ptr<TVTGridViewport>*> before;
    // Points at the slots of m_views, which therefore must not be resized until the matching below
    // is done.
    for (auto& view : m_views)
        before.insert(view->ID, &view);
    for (auto& view : views) {
        std::unique_ptr<TVTGridViewport>* old = before.value(view->ID);
        // `old` is null for a new ID, and `*old` is null once an earlier view with the same ID
        // took the object.
        if (old && *old && SameView(**old, *view))
            view = std::move(*old);
    }
    // Slots emptied above are skipped. If views 1, 2 and 3 were held, 2 was edited and 3 deleted,
    // then 1 keeps its object and the old 2 and 3 are retired.
    for (auto& view : m_views)
        if (view)
            m_retired.push_back(std::move(view));
    m_views = std::move(views);
}

TVTGridViewportList& VTGridViewports()
{
    static TVTGridViewportList list;
    return list;
}

// Each call adds another connection, so a second call would read the list twice per change. The
// lambda keeps the bare `connection` pointer, which must stay valid until `context` is destroyed.
void KeepStoredViewsCurrent(QObject* context, TNativeConnection* connection)
{
    // Connected before any window listens, so the windows hear of the change once the list holds it.
    QObject::connect(TRecordChanges::Instance(), &TRecordChanges::RecordChanged, context,
                     [connection](const QString& table, qint64, TRecordChange) {
                         if (table != u"TPRODVIDLIST" && table != u"TPRODVIDDATA")
                             return;
                         // A failed read must not throw out of the slot into the code that emitted
                         // the signal.
                         try {
                             VTGridViewports().LoadFromDatabase(connection);
                         } catch (const std::exception&) {
                             // The list stays as it was; the next change reads it again.
                         }
                     });
}

} // namespace kv
