/*
 * Lets a report template query a SQLite file and use the result as a data set. Open finds the file
 * through DatabaseFile, compiles the SQL of the query element, binds its parameters to values from
 * the evaluate callback and copies the rows into memory, so the database is closed again when Open
 * returns. The query and root elements are held by reference and must outlive the data set.
 */
#include "reports/objects/frxsqlite.h"

#include "app/config/appfolders.h"
#include "app/data/unativesql.h"
#include "reports/frxnativesql.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <memory>

namespace kv::report {

bool IsSqliteComponent(const QString& tag)
{
    return tag.startsWith(QLatin1String("Tfrx")) && tag.contains(QLatin1String("sqlite"), Qt::CaseInsensitive);
}

bool IsSqliteQuery(const QString& tag)
{
    // The suffix tells a query from a database element: TfrxSQLiteQuery passes both tests,
    // TfrxSQLiteDatabase only the first.
    return IsSqliteComponent(tag) && tag.endsWith(QLatin1String("Query"), Qt::CaseInsensitive);
}

TfrxSqliteDataSet::TfrxSqliteDataSet(const TfrxComponent& query, TfrxComponent& root, TEvaluate evaluate)
    : m_query(query), m_root(root), m_evaluate(std::move(evaluate))
{
    SetUserName(query.Attr(QStringLiteral("UserName"), query.Name()));
}

QString TfrxSqliteDataSet::DatabaseFile() const
{
    QString file = m_query.Attr(QStringLiteral("DatabaseName"));
    const QString database = m_query.Attr(QStringLiteral("Database"));
    // The element named by Database wins over the query's own DatabaseName, which stays in force
    // when there is no such element or it has no DatabaseName.
    if (!database.isEmpty())
        if (TfrxComponent* element = m_root.FindByName(database))
            file = element->Attr(QStringLiteral("DatabaseName"), file);
    if (!file.isEmpty() && QFileInfo(file).isRelative() && AppFolders)
        file = QDir(AppFolders->ReportsPath).filePath(file);
    return file;
}

void TfrxSqliteDataSet::Open()
{
    ClearRows();
    QString sql = m_query.Attr(QStringLiteral("SQL.Text"), m_query.Attr(QStringLiteral("SQL")));
    if (sql.trimmed().isEmpty())
        return;
    const QString file = DatabaseFile();
    // an existing file only: a wrong name must not leave an empty database behind
    if (file.isEmpty() || !QFileInfo::exists(file))
        throw EDatabaseError(QStringLiteral("нет файла базы SQLite \"%1\"").arg(file));
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // A failed open usually leaves a handle too, which holds the error text and must still be
    // closed, so it gets its owner before rc is looked at.
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    if (rc != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
    sqlite3_stmt* rawStmt = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.get(), text.constData(), int(text.size()), &rawStmt, nullptr) != SQLITE_OK)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db.get())));
    // Declared after db and so finalized before it: sqlite3_close refuses while a statement is
    // open.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(rawStmt, sqlite3_finalize);
    if (!stmt)
        return; // only a comment
    for (const auto& [name, expression] : QueryParameters(m_query)) {
        const QByteArray key = (QLatin1Char(':') + name).toUtf8();
        // SQLite counts the colon as part of the parameter's name. Index 0 means that the
        // statement does not use it, and the expression is then not evaluated.
        const int index = sqlite3_bind_parameter_index(stmt.get(), key.constData());
        if (index == 0)
            continue;
        // Whole numbers are bound as integers: 5.0 goes in as 5, 2.5 as a double.
        const TfrxValue value = m_evaluate(expression);
        if (value.IsNull())
            sqlite3_bind_null(stmt.get(), index);
        else if (value.IsText()) {
            const QByteArray bytes = value.ToText().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone at the end of this
            // branch.
            sqlite3_bind_text(stmt.get(), index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
        } else if (value.IsNumeric() && double(value.ToInt()) == value.ToFloat())
            sqlite3_bind_int64(stmt.get(), index, value.ToInt());
        else
            sqlite3_bind_double(stmt.get(), index, value.ToFloat());
    }
    const int columns = sqlite3_column_count(stmt.get());
    for (int i = 0; i < columns; ++i)
        m_fields << QString::fromUtf8(sqlite3_column_name(stmt.get(), i)).toUpper();
    int step;
    while ((step = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        std::vector<QVariant> row;
        row.reserve(size_t(columns));
        for (int i = 0; i < columns; ++i) {
            // SQLite types each value, not the column, so the test is made anew for each row.
            switch (sqlite3_column_type(stmt.get(), i)) {
            case SQLITE_INTEGER:
                row.emplace_back(qlonglong(sqlite3_column_int64(stmt.get(), i)));
                break;
            case SQLITE_FLOAT:
                row.emplace_back(sqlite3_column_double(stmt.get(), i));
                break;
            case SQLITE_NULL:
                row.emplace_back(QVariant());
                break;
            default:
                row.emplace_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), i)),
                                                   sqlite3_column_bytes(stmt.get(), i)));
                break;
            }
        }
        m_rows.push_back(std::move(row));
    }
    // The loop also ends on an error; only SQLITE_DONE means that the result is complete.
    if (step != SQLITE_DONE)
        throw EDatabaseError(QString::fromUtf8(sqlite3_errmsg(db.get())));
}

} // namespace kv::report
