#pragma once

// A temporary installation with the plug-in host wired in as the program wires it, real
// menus and a real plug-in toolbar, and copies of the test module in its plugins folder.

#include "app/start/appexceptionhandler.h"
#include "app/config/appfolders.h"
#include "app/applog.h"
#include "app/data/unativesqlfirebird.h"
#include "app/main/dmdata.h"
#include "grid/gridroutines.h"
#include "plugins/host/pluginmanager.h"
#include "plugins/host/pluginservices.h"
#include "plugins/host/toolbarprovider.h"
#include "tests/support/tempdatafolder.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>

#include <dlfcn.h>

#include <memory>
#include <ostream>

// Readable texts in failure messages.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace kvtest {

inline void ProcessEvents(int rounds = 3)
{
    for (int i = 0; i < rounds; ++i) {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A scenario of the test module: its name and arguments, separated by tabs.
inline QString Tab(std::initializer_list<QString> parts) { return QStringList(parts).join(QLatin1Char('\t')); }

// Whether the library file is mapped in the process now.
inline bool LibraryMapped(const QString& path)
{
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

class PluginHostTest : public ::testing::Test {
public:
    // Tests that open no database run where leaks are detected.
    virtual bool WithDatabase() const { return true; }
    // The schema of that database: the one the program starts from unless a test needs more.
    virtual kvtest::Schema DatabaseSchema() const { return kvtest::Schema::Base; }

    void SetUp() override
    {
        m_folder = std::make_unique<kvtest::TempDataFolder>(WithDatabase(), DatabaseSchema());
        kv::InitAppHelpers(folder().programDir() + "/kovrel10");
        if (WithDatabase()) {
            kv::AppConnection->Params()[kv::kParamDatabase] = folder().database();
            kv::AppConnection->Connect();
        }
        kv::dmData = new kv::TdmData();
        kv::SetGridImageSource([] {
            kv::TGridImages images;
            images.Toolbar16 = kv::dmData->Toolbar16;
            images.LoadingImages = kv::dmData->LoadingImages;
            images.Toolbar32 = kv::dmData->Toolbar32;
            images.Icons16 = kv::dmData->Icons16;
            images.CheckImages = kv::dmData->CheckImages;
            return images;
        });
        fileMenu = new QMenu(QStringLiteral("Файл"));
        serviceMenu = new QMenu(QStringLiteral("Сервис"));
        serviceMenu->addAction(QStringLiteral("Справочник производителей"));
        toolbar = new kv::TPluginTabToolbar();
        toolbar->resize(220, 300);
        kv::dmData->FileMenu = fileMenu;
        kv::dmData->ServiceMenu = serviceMenu;
        kv::dmData->PluginToolbar = toolbar;
        kv::AppExceptionHandler().SetErrorDialog([this](const QString& text) { shown << text; });
        kv::AppLog().SetHandler([this](const QString& text, int, int) { logged << text; });
        QDir().mkpath(PluginsDir());
    }
    void TearDown() override
    {
        kv::Plugins().UnloadAll();
        ProcessEvents();
        delete toolbar;
        delete fileMenu;
        delete serviceMenu;
        kv::SetGridImageSource(nullptr);
        delete kv::dmData;
        kv::dmData = nullptr;
        kv::AppExceptionHandler().SetErrorDialog(nullptr);
        kv::AppLog().SetHandler(nullptr);
        kv::FreeAppHelpers();
        m_folder.reset();
    }

    const kvtest::TempDataFolder& folder() const { return *m_folder; }
    QString PluginsDir() const { return folder().programDir() + "/plugins"; }

    // The test module as plugins/<file>, with the identity lines of its side file.
    QString AddModule(const QString& file, const QByteArray& identity = {})
    {
        const QString path = PluginsDir() + "/" + file;
        EXPECT_TRUE(QFile::copy(QStringLiteral(KOVREL_TEST_PLUGIN), path));
        if (!identity.isEmpty()) {
            QFile side(PluginsDir() + "/" + file.left(file.lastIndexOf('.')) + ".id");
            EXPECT_TRUE(side.open(QIODevice::WriteOnly));
            side.write(identity);
        }
        return path;
    }
    static QByteArray Identity(int n, const char* kind = "test", bool settings = true)
    {
        return QStringLiteral("guid=6B1F0D3A-8C2E-4F51-9A7D-2E4C5B6A7D%1\nname=Модуль %2\nversion=1.%2\nkind=%3\n"
                              "author=Автор %2\nsettings=%4\n")
            .arg(n, 2, 10, QChar('0'))
            .arg(n)
            .arg(QLatin1String(kind))
            .arg(settings ? 1 : 0)
            .toUtf8();
    }

    // Loads the folder the way the program does at start, with the data module's constants
    // and progress and the services over this fixture's menus and toolbar.
    void Load()
    {
        const kv::TPluginHostWindow window{[this] { return fileMenu; }, [this] { return serviceMenu; },
                                           [this] { return toolbar; }};
        kv::LoadPluginFolder(
            PluginsDir(),
            [window](kv::TPlugin* plugin, const kv::KvGUID& iid, void** out) {
                *out = kv::CreatePluginService(iid, plugin, window);
                return *out != nullptr;
            },
            [](const QString& name, QString& value, int& found) { kv::dmData->ConstLookup(name, value, found); },
            [](const QString& text, int& state) { kv::dmData->PluginProgress(text, state); },
            [] { return std::int64_t(1); });
    }

    // Runs a scenario of the test module at `index`; its outcome comes back in the parameter.
    QString Run(int index, const QString& scenario)
    {
        kv::TPlugin* plugin = kv::Plugins().GetPlugin(index);
        if (!plugin)
            return QStringLiteral("no plug-in %1").arg(index);
        QString param = scenario;
        plugin->ExecuteGlobalAction(QStringLiteral("kvtest"), param, 0);
        return param;
    }

    // The window scenarios of the first module: "form-…" as given, a control operation through
    // Ctl; answers are the value and the error report, "value|err=0|".
    QString R(std::initializer_list<QString> parts) { return Run(0, Tab(parts)); }
    QString Ctl(std::initializer_list<QString> parts)
    {
        QStringList all{QStringLiteral("ctl")};
        all << QStringList(parts);
        return Run(0, all.join('\t'));
    }
    static QString Ok(const QString& value = {}) { return value + QStringLiteral("|err=0|"); }

    std::unique_ptr<kvtest::TempDataFolder> m_folder;
    QMenu* fileMenu = nullptr;
    QMenu* serviceMenu = nullptr;
    kv::TPluginTabToolbar* toolbar = nullptr;
    QStringList shown;
    QStringList logged;
};

} // namespace kvtest
