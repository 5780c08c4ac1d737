// Makes the two databases the tests copy, once per build:
//   kovrel10-testdbs <template.fdb> <base.fdb> <current.fdb>
// base.fdb is the template as delivered (version 800), current.fdb the same after the
// program's own upgrade. Both have forced writes off: a test's copy is thrown away after it,
// so waiting for every commit to reach the disk would only slow the tests down. Each file is
// built under a temporary name and moved into place only when it is complete.

#include "app/config/appconst.h"
#include "app/data/fbembedded.h"
#include "app/data/unativesqlfirebird.h"
#include "app/start/appexceptionhandler.h"
#include "app/start/schemaupgrade.h"
#include "app/uattrsetup.h"

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QFile>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using namespace Firebird;

// Attaching with isc_dpb_force_write set to 0 stores the setting in the database header.
void SwitchForcedWritesOff(const QString& path)
{
    IMaster* master = kv::fb::Master();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper status(master->getStatus());
    IProvider* provider = master->getDispatcher();
    std::string error;
    try {
        IXpbBuilder* dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_config, kv::fb::kEmbeddedProviders);
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        dpb->insertInt(&status, isc_dpb_force_write, 0);
        const QByteArray file = QFile::encodeName(path);
        IAttachment* att = provider->attachDatabase(&status, file.constData(), dpb->getBufferLength(&status),
                                                    dpb->getBuffer(&status));
        dpb->dispose();
        att->detach(&status);
    } catch (const FbException& e) {
        char buf[2048];
        util->formatStatus(buf, sizeof buf, e.getStatus());
        error = buf;
    }
    provider->release();
    status.dispose();
    if (!error.empty())
        throw std::runtime_error(error);
}

QString Part(const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    return part;
}

void CopyTo(const QString& from, const QString& to)
{
    if (!QFile::copy(from, to))
        throw std::runtime_error("cannot copy " + from.toStdString() + " to " + to.toStdString());
    QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

void MoveIntoPlace(const QString& part, const QString& target)
{
    QFile::remove(target);
    if (!QFile::rename(part, target))
        throw std::runtime_error("cannot move " + part.toStdString() + " into place");
}

void Make(const QString& templ, const QString& base, const QString& current)
{
    const QString basePart = Part(base);
    CopyTo(templ, basePart);
    SwitchForcedWritesOff(basePart);

    const QString currentPart = Part(current);
    CopyTo(basePart, currentPart);
    {
        kv::TNativeConnectionFirebird connection;
        connection.Params()[kv::kParamDatabase] = currentPart;
        connection.Connect();
        kv::TAppConst store(&connection);
        store.Load();
        kv::FreeAttrSetupList();
        if (store.SchemaVersion != kv::kLastUpgradeStep + 1)
            throw std::runtime_error("the upgrade stopped at " + std::to_string(store.SchemaVersion));
    }
    MoveIntoPlace(basePart, base);
    MoveIntoPlace(currentPart, current);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: kovrel10-testdbs <template.fdb> <base.fdb> <current.fdb>\n", stderr);
        return 2;
    }
    QCoreApplication app(argc, argv);
    kv::KeepCNumberRules(); // the upgrade runs in the engine as in the program
    int rc = 0;
    try {
        Make(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kovrel10-testdbs: %s\n", e.what());
        rc = 1;
    }
    kv::fb::ShutdownEngine();
    return rc;
}
