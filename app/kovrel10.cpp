// Program entry. For now the program opens its data folder's database and shows its main
// window frame; the full start-up sequence grows around this.

#include "app/data/fbembedded.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QDir>
#include <QMainWindow>
#include <QMessageBox>
#include <QStandardPaths>

namespace {

QString DataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/kovrel10");
}

// Attaches to the database once to prove it is there and readable; returns an error text.
QString ProbeDatabase(const QString& path)
{
    using namespace Firebird;
    if (!QFileInfo::exists(path))
        return QStringLiteral("Не найден файл базы данных %1").arg(path);
    IMaster* master = kv::fb::Master();
    IUtil* util = master->getUtilInterface();
    ThrowStatusWrapper status(master->getStatus());
    IProvider* provider = master->getDispatcher();
    QString error;
    try {
        IXpbBuilder* dpb = util->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&status, isc_dpb_config, kv::fb::kEmbeddedProviders);
        dpb->insertString(&status, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&status, isc_dpb_lc_ctype, "UTF8");
        const QByteArray file = QFile::encodeName(path);
        IAttachment* att = provider->attachDatabase(&status, file.constData(),
                                                    dpb->getBufferLength(&status), dpb->getBuffer(&status));
        dpb->dispose();
        att->detach(&status);
    } catch (const FbException& e) {
        char buf[1024];
        util->formatStatus(buf, sizeof buf, e.getStatus());
        error = QString::fromUtf8(buf);
    }
    provider->release();
    status.dispose();
    return error;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("kovrel10"));

    const QString dbPath = DataFolder() + QStringLiteral("/data.fdb");
    const QString error = ProbeDatabase(dbPath);
    if (!error.isEmpty()) {
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"), error);
        kv::fb::ShutdownEngine();
        return 1;
    }

    QMainWindow window;
    window.setObjectName(QStringLiteral("fMain"));
    window.setWindowTitle(QStringLiteral("kovrel10"));
    window.resize(1024, 700);
    window.show();
    const int rc = app.exec();
    kv::fb::ShutdownEngine();
    return rc;
}
