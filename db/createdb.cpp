// Creates a database file from a schema script: kovrel10-createdb <schema.sql> <target.fdb>
// The file is built under a temporary name and moved into place only when every statement
// succeeded, so a failed run never leaves a half-made database behind.

#include "app/data/fbembedded.h"
#include "app/data/sqlscript.h"

#include <firebird/Interface.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

using namespace Firebird;

namespace {

std::string StatusText(IUtil* util, IStatus* status)
{
    char buf[2048];
    util->formatStatus(buf, sizeof buf, status);
    return buf;
}

// Answers 0 on success and 1 on failure. The script is read and split before anything is made, so
// an unreadable script leaves the disk untouched.
int Run(const std::filesystem::path& scriptPath, const std::filesystem::path& target)
{
    std::ifstream in(scriptPath, std::ios::binary);
    if (!in) {
        std::cerr << "cannot read " << scriptPath << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const auto statements = kv::SplitSqlScript(text.str());

    // The temporary file sits beside the target, shop.fdb.part for shop.fdb, so the final move
    // stays within one directory.
    const std::filesystem::path temp = target.string() + ".part";
    std::error_code ec;
    // Creating a database over an existing file fails, so a leftover is removed first; the error
    // code is ignored because usually there is none.
    std::filesystem::remove(temp, ec);

    IMaster* master = kv::fb::Master();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper status(master->getStatus());
    IProvider* provider = master->getDispatcher();
    // These live outside the try block for the handler's sake: a pointer that is not null there
    // marks something still open.
    IAttachment* att = nullptr;
    ITransaction* tra = nullptr;
    size_t current = 0;
    int rc = 0;
    try {
        IXpbBuilder* dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_config, kv::fb::kEmbeddedProviders);
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        dpb->insertInt(&status, isc_dpb_page_size, 16384);
        dpb->insertInt(&status, isc_dpb_sql_dialect, 3);
        dpb->insertString(&status, isc_dpb_set_db_charset, "UTF8");
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        att = provider->createDatabase(&status, temp.c_str(), dpb->getBufferLength(&status),
                                       dpb->getBuffer(&status));
        dpb->dispose();
        for (current = 0; current < statements.size(); ++current) {
            // Each statement commits on its own: later statements see the tables made before.
            tra = att->startTransaction(&status, 0, nullptr);
            // Length 0 tells the engine that the text ends at its null character; 3 is the SQL
            // dialect, the same as the database's.
            att->execute(&status, tra, 0, statements[current].c_str(), 3, nullptr, nullptr,
                         nullptr, nullptr);
            tra->commit(&status);
            // A successful commit releases the transaction. Clearing the pointer keeps the handler
            // from rolling back a finished one.
            tra = nullptr;
        }
        att->detach(&status);
        att = nullptr;
    } catch (const FbException& e) {
        std::cerr << "kovrel10-createdb: " << StatusText(util, e.getStatus()) << "\n";
        if (current < statements.size())
            std::cerr << "in statement " << current + 1 << ":\n" << statements[current] << "\n";
        rc = 1;
        // This wrapper does not throw, so a failing rollback or drop cannot escape from the
        // handler.
        CheckStatusWrapper quiet(master->getStatus());
        if (tra)
            tra->rollback(&quiet);
        if (att)
            att->dropDatabase(&quiet);
        quiet.dispose();
    }
    provider->release();
    status.dispose();
    // The engine is shut down before the file is moved or removed.
    kv::fb::ShutdownEngine();
    if (rc == 0) {
        // The move replaces a file already at the target, so an older database stays in place
        // until every statement has succeeded.
        std::filesystem::rename(temp, target, ec);
        if (ec) {
            std::cerr << "cannot move the database into place: " << ec.message() << "\n";
            rc = 1;
        }
    } else {
        std::filesystem::remove(temp, ec);
    }
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    // A wrong call answers 2, apart from the 1 of a failed run.
    if (argc != 3) {
        std::cerr << "usage: kovrel10-createdb <schema.sql> <target.fdb>\n";
        return 2;
    }
    return Run(argv[1], argv[2]);
}
