/*
 * Runs SQL on test databases through Firebird's interface, in two ways. SqlRows and SqlExec both
 * go through Run, which gives each statement a transaction of its own and either attaches anew or
 * borrows the file's kept attachment from a shared map under one lock. HeldTransaction instead
 * owns an attachment and leaves its transaction open until Commit, Rollback or its destructor.
 * Whatever replaces, removes or needs the file alone must first end the kept attachments, as
 * SetDatabaseReadOnly does.
 */
#include "tests/support/tempdb.h"
#include "tests/support/keptattachments.h"

#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"

#include <firebird/Interface.h>
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <sys/stat.h>

namespace kvtest {

QString SchemaTemplate(Schema schema)
{
    return schema == Schema::Current ? QStringLiteral(KOVREL_TEST_CURRENT_DB) : QStringLiteral(KOVREL_TEST_BASE_DB);
}

TempDatabase::TempDatabase(Schema schema)
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    m_path = m_dir.filePath(QStringLiteral("data.fdb"));
    if (!QFile::copy(SchemaTemplate(schema), m_path))
        throw std::runtime_error("cannot copy the test database " + SchemaTemplate(schema).toStdString());
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
}

namespace {

using namespace Firebird;

// The statements' attachments kept between calls, one per database file (keptattachments.h).
struct TKeptAttachment {
    // Both pointers are references the holder of the struct owns; they move between the map and a
    // running call and are given up in Detach.
    IProvider* provider = nullptr;
    IAttachment* attachment = nullptr;
    dev_t device = 0;
    ino_t inode = 0;
};

// Off until KeepSqlAttachments; nothing here turns it off again. A call keeps its attachment only
// with this set and besideAProgram clear.
std::atomic<bool> keepAttachments{false};
std::atomic<bool> besideAProgram{false};   // until the test's end: one attachment per call
// The lock and the map are allocated and never deleted, so no destructor runs on them at process
// exit, in whatever order other statics go.
std::mutex& keptLock = *new std::mutex;
QHash<QString, TKeptAttachment>& kept = *new QHash<QString, TKeptAttachment>;

// Errors are swallowed, since callers are cleaning up. Resetting the struct at the end makes a
// second call on it do nothing.
void Detach(TKeptAttachment& k)
{
    CheckStatusWrapper quiet(kv::fb::Master()->getStatus());
    if (k.attachment)
        k.attachment->detach(&quiet);
    // A successful detach gives up the reference itself; only after a failed one is it still ours
    // to release.
    if (k.attachment && (quiet.getState() & IStatus::STATE_ERRORS))
        k.attachment->release();
    quiet.dispose();
    if (k.provider)
        k.provider->release();
    k = {};
}

// The file `path` names now, as a key for its kept attachment: a file replaced under the name
// (an upgrade's copy put back) is another database.
bool FileId(const QString& path, dev_t& device, ino_t& inode)
{
    // With no file under the name the answer is false and the caller's device and inode stay as
    // they were.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    device = st.st_dev;
    inode = st.st_ino;
    return true;
}

// As the program does: the embedded engine, then a local server that holds the file.
IAttachment* Attach(IProvider* provider, IUtil* util, ThrowStatusWrapper& status, const QString& path)
{
    std::optional<FbException> embeddedError;
    const QByteArray file = QFile::encodeName(path);
    // The first pass tries the embedded engine and stores its error, the second the loopback
    // server. If both fail, the first error is thrown, as it tells why the file could not be
    // opened directly.
    for (const char* providers : {kv::fb::kEmbeddedProviders, kv::fb::kLoopbackProviders}) {
        IXpbBuilder* dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_config, providers);
        dpb->insertString(&status, isc_dpb_user_name, kv::kDefaultDbUser);
        dpb->insertString(&status, isc_dpb_password, kv::kDefaultDbPassword);
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        try {
            IAttachment* att = provider->attachDatabase(&status, file.constData(), dpb->getBufferLength(&status),
                                                        dpb->getBuffer(&status));
            dpb->dispose();
            return att;
        } catch (const FbException& e) {
            dpb->dispose();
            if (providers == kv::fb::kLoopbackProviders)
                throw *embeddedError;   // no server holds it: the embedded engine's reason
            embeddedError.emplace(e);
        }
    }
    // Not reached: the second pass either returns or throws.
    return nullptr;
}

// Runs one statement in its own transaction and commits it. With `fetch` it returns the rows as
// text, else an empty list. An engine error is turned into text, the transaction is rolled back
// and the attachment closed, and only then is std::runtime_error thrown with the SQL added.
std::vector<QStringList> Run(const QString& path, const QString& sql, bool fetch)
{
    IMaster* master = kv::fb::Master();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper status(master->getStatus());
    // One statement at a time, whatever the thread: the kept attachment serves one call.
    std::unique_lock<std::mutex> keptGuard(keptLock, std::defer_lock);
    TKeptAttachment mine;
    // Read once, so a flag changed by another thread midway does not alter how this call ends.
    // Without it neither the lock nor the map is touched.
    const bool keep = keepAttachments && !besideAProgram;
    if (keep) {
        keptGuard.lock();
        dev_t device = 0;
        ino_t inode = 0;
        const bool there = FileId(path, device, inode);
        auto it = kept.find(path);
        if (it != kept.end()) {
            // The same path is not enough: a file put in its place has another inode, and the old
            // attachment would still read the replaced one.
            if (there && it->device == device && it->inode == inode)
                mine = *it;
            else
                Detach(*it);
            // Taken out of the map while in use and put back only after a commit, so a failed call
            // leaves no doubtful attachment for the next.
            kept.erase(it);
        }
        mine.device = device;
        mine.inode = inode;
    }
    IProvider* provider = mine.provider ? mine.provider : master->getDispatcher();
    IAttachment* att = mine.attachment;
    ITransaction* tra = nullptr;
    std::vector<QStringList> rows;
    std::string error;
    try {
        if (!att)
            att = Attach(provider, util, status, path);
        tra = att->startTransaction(&status, 0, nullptr);
        const QByteArray text = sql.toUtf8();
        if (!fetch) {
            // A length of 0 tells the engine to read up to the terminating zero, which QByteArray
            // always supplies.
            att->execute(&status, tra, 0, text.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        } else {
            IStatement* stmt = att->prepare(&status, tra, 0, text.constData(), 3,
                                            IStatement::PREPARE_PREFETCH_METADATA);
            IMessageMetadata* meta = stmt->getOutputMetadata(&status);
            const unsigned count = meta->getCount(&status);
            // Every column comes back as UTF-8 text of ample length: a text column's own length in
            // any character set (at most four bytes a character), 64 bytes for a number or a
            // moment, 32000 for a text blob. Not 32000 for every column: a row of many columns
            // would be a megabyte to clear and map anew at each call.
            IMetadataBuilder* builder = meta->getBuilder(&status);
            for (unsigned i = 0; i < count; ++i) {
                // The lowest bit of an SQL type code only marks the column as nullable: 449
                // becomes 448, SQL_VARYING.
                const unsigned type = meta->getType(&status, i) & ~1u;
                const unsigned own = meta->getLength(&status, i);
                // For text, a length of 10 gives 40 and is raised to 64, 100 gives 400, and 10000
                // gives 40000 and is cut to 32000.
                const unsigned length = type == SQL_TEXT || type == SQL_VARYING ? std::min(std::max(own * 4, 64u), 32000u)
                                        : type == SQL_BLOB                     ? 32000u
                                                                               : 64u;
                // With every column asked for as varying text the engine does the conversions, and
                // the loop below needs only one way to read a value.
                builder->setType(&status, i, SQL_VARYING);
                builder->setCharSet(&status, i, 4 /* UTF8 */);
                builder->setLength(&status, i, length);
                builder->setScale(&status, i, 0);
            }
            IMessageMetadata* out = builder->getMetadata(&status);
            builder->release();
            meta->release();
            // Holds one row and is overwritten by each fetch, so values are copied out before the
            // next.
            std::vector<unsigned char> buffer(out->getMessageLength(&status));
            IResultSet* rs = stmt->openCursor(&status, tra, nullptr, nullptr, out, 0);
            while (rs->fetchNext(&status, buffer.data()) == IStatus::RESULT_OK) {
                QStringList row;
                for (unsigned i = 0; i < count; ++i) {
                    const auto* nullFlag = reinterpret_cast<const short*>(
                        buffer.data() + out->getNullOffset(&status, i));
                    // A non-zero flag means NULL, returned as a null QString.
                    if (*nullFlag) {
                        row << QString();
                        continue;
                    }
                    const unsigned char* p = buffer.data() + out->getOffset(&status, i);
                    // A varying value starts with its length in two bytes, counted in bytes rather
                    // than characters; the text follows at p + 2. Trimming drops the padding of
                    // CHAR columns, and also blanks at either end of the stored text.
                    const unsigned short len = *reinterpret_cast<const unsigned short*>(p);
                    row << QString::fromUtf8(reinterpret_cast<const char*>(p + 2), len)
                               .trimmed();
                }
                rows.push_back(row);
            }
            rs->close(&status);
            out->release();
            stmt->free(&status);
        }
        tra->commit(&status);
        // Cleared so that an error in the detach below does not make the handler roll back a
        // transaction already committed.
        tra = nullptr;
        if (keep) {
            // Provider and attachment now belong to the map, hence the return that skips the
            // release below. The lock is held until then.
            kept.insert(path, TKeptAttachment{provider, att, mine.device, mine.inode});
            status.dispose();
            return rows;
        }
        att->detach(&status);
        att = nullptr;
    } catch (const FbException& e) {
        char buf[2048];
        // Formatted here but thrown only after the clean-up, so the provider and the status are
        // released on the error path too.
        util->formatStatus(buf, sizeof buf, e.getStatus());
        error = buf;
        CheckStatusWrapper quiet(master->getStatus());
        if (tra)
            tra->rollback(&quiet);
        if (att)
            att->detach(&quiet);
        quiet.dispose();
    }
    // A keeping call gets here only after a failure; its entry is already out of the map, so the
    // next call attaches anew.
    provider->release();
    status.dispose();
    if (!error.empty())
        throw std::runtime_error(error + "\nin: " + sql.toStdString());
    return rows;
}

} // namespace

void KeepSqlAttachments()
{
    keepAttachments = true;
}

void AttachAnewUntilTheTestEnds()
{
    // Set before the ending, so a call starting in between makes its own attachment and leaves
    // none behind.
    besideAProgram = true;
    EndSqlAttachments();
}

void SqlAttachmentsTestEnded()
{
    EndSqlAttachments();
    besideAProgram = false;
}

// An empty path ends them all. Keys are compared as spelled, so give the path exactly as the
// statements did. Taking the lock waits for a keeping call to finish; the mutex is not recursive,
// so never call this with it held.
void EndSqlAttachments(const QString& path)
{
    std::lock_guard<std::mutex> guard(keptLock);
    for (auto it = kept.begin(); it != kept.end();) {
        if (path.isEmpty() || it.key() == path) {
            Detach(*it);
            it = kept.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<QStringList> SqlRows(const QString& path, const QString& sql)
{
    return Run(path, sql, true);
}

void SqlExec(const QString& path, const QString& sql)
{
    Run(path, sql, false);
}

struct HeldTransaction::Parts {
    // End sets each pointer to null once it has dealt with it, which is what lets it be called
    // repeatedly.
    IProvider* provider = nullptr;
    IAttachment* attachment = nullptr;
    ITransaction* transaction = nullptr;
};

namespace {

// The exception carries its own copy of the status, so callers may dispose of their wrapper first.
[[noreturn]] void ThrowFormatted(const FbException& e, const QString& what)
{
    char buf[2048];
    kv::fb::Master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    throw std::runtime_error(std::string(buf) + "\nin: " + what.toStdString());
}

} // namespace

// Attaches through the embedded engine only, with no second try through a server, and never shares
// the kept attachments, so statements run by SqlRows or SqlExec are in other transactions than
// this one.
HeldTransaction::HeldTransaction(const QString& path) : m_parts(new Parts)
{
    IMaster* master = kv::fb::Master();
    ThrowStatusWrapper status(master->getStatus());
    m_parts->provider = master->getDispatcher();
    try {
        IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_config, kv::fb::kEmbeddedProviders);
        dpb->insertString(&status, isc_dpb_user_name, kv::kDefaultDbUser);
        dpb->insertString(&status, isc_dpb_password, kv::kDefaultDbPassword);
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        const QByteArray file = QFile::encodeName(path);
        m_parts->attachment = m_parts->provider->attachDatabase(&status, file.constData(),
                                                                dpb->getBufferLength(&status), dpb->getBuffer(&status));
        dpb->dispose();
        m_parts->transaction = m_parts->attachment->startTransaction(&status, 0, nullptr);
    } catch (const FbException& e) {
        status.dispose();
        // The destructor does not run for an object whose constructor throws, so the attachment
        // and provider are given up here.
        End(false);
        ThrowFormatted(e, path);
    }
    status.dispose();
}

HeldTransaction::~HeldTransaction()
{
    // Rolls back what was not committed; after Commit or Rollback it finds nothing left to end.
    End(false);
    delete m_parts;
}

// Usable only until Commit or Rollback, which null the attachment and transaction. A failing
// statement throws but leaves the transaction open.
void HeldTransaction::Exec(const QString& sql)
{
    ThrowStatusWrapper status(kv::fb::Master()->getStatus());
    try {
        const QByteArray text = sql.toUtf8();
        m_parts->attachment->execute(&status, m_parts->transaction, 0, text.constData(), 3, nullptr, nullptr, nullptr,
                                     nullptr);
    } catch (const FbException& e) {
        status.dispose();
        ThrowFormatted(e, sql);
    }
    status.dispose();
}

void HeldTransaction::Commit()
{
    if (!End(true))
        throw std::runtime_error("the held transaction did not commit");
}

void HeldTransaction::Rollback()
{
    End(false);
}

// Ends the transaction, then the attachment, then the provider, each only if still there. The
// result speaks of the transaction alone, and is true when there was none left, so a second Commit
// reports success without doing anything.
bool HeldTransaction::End(bool commit)
{
    CheckStatusWrapper status(kv::fb::Master()->getStatus());
    bool ended = true;
    if (m_parts->transaction) {
        if (commit)
            m_parts->transaction->commit(&status);
        else
            m_parts->transaction->rollback(&status);
        // Read before the detach, which uses the same status and would overwrite the outcome of
        // the commit.
        ended = !(status.getState() & IStatus::STATE_ERRORS);
        m_parts->transaction = nullptr;
    }
    if (m_parts->attachment) {
        m_parts->attachment->detach(&status);
        m_parts->attachment = nullptr;
    }
    if (m_parts->provider) {
        m_parts->provider->release();
        m_parts->provider = nullptr;
    }
    status.dispose();
    return ended;
}

void SetDatabaseReadOnly(const QString& path)
{
    // The engine changes this property only when nobody else is attached, so the kept attachments
    // go first.
    EndSqlAttachments();
    IMaster* master = kv::fb::Master();
    ThrowStatusWrapper st(master->getStatus());
    IProvider* provider = master->getDispatcher();
    IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_config, kv::fb::kEmbeddedProviders);
    dpb->insertString(&st, isc_dpb_user_name, kv::kDefaultDbUser);
    // The attach itself makes the change, which is stored in the database file and stays after the
    // detach. An engine error leaves this function as FbException, not as std::runtime_error.
    dpb->insertInt(&st, isc_dpb_set_db_readonly, 1);
    IAttachment* attachment =
        provider->attachDatabase(&st, QFile::encodeName(path).constData(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
    attachment->detach(&st);
    dpb->dispose();
    provider->release();
    st.dispose();
}

} // namespace kvtest
