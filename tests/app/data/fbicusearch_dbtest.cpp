// The engine's search for its ICU library goes past the files no library folder holds without
// the dynamic linker's search, and finds the same ICU as before: for the names the engine tries,
// a load goes to the linker exactly when the linker would find the file, with the system's
// library folders and with one more folder on LD_LIBRARY_PATH that holds the ICU under the names
// of an earlier version.

#include "app/data/fbicusearch.h"
#include "tests/app/data/dbfixture.h"
#include "tests/support/programwait.h"

#include <gtest/gtest.h>

#include <firebird/Interface.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>
#include <dlfcn.h>
#include <link.h>
#include <string>
#include <vector>

namespace {

// The names the engine tries, in its order, for a spread of its versions (4.0 to 80.19): the
// loaded ICU's among them.
std::vector<std::string> EngineIcuNames()
{
    std::vector<std::string> names;
    for (const char* library : {"libicuuc.so.", "libicui18n.so."})
        for (int major = 4; major <= 80; ++major)
            for (int minor : {19, 2, 1, 0})
                for (const std::string& version :
                     {std::to_string(major), std::to_string(major) + '_' + std::to_string(minor),
                      std::to_string(major) + std::to_string(minor)})
                    names.push_back(library + version);
    return names;
}

// The library whose loads are the engine's: its client library.
std::string ClientLibrary()
{
    Dl_info info{};
    return ::dladdr(reinterpret_cast<void*>(&Firebird::fb_get_master_interface), &info) && info.dli_fname ? info.dli_fname
                                                                                                 : std::string();
}

// The path of the ICU library this process has loaded (the one Qt uses).
std::string LoadedIcu()
{
    std::string path;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* slash = info->dlpi_name ? std::strrchr(info->dlpi_name, '/') : nullptr;
            if (slash && std::strncmp(slash + 1, "libicuuc.so.", 12) == 0)
                *static_cast<std::string*>(data) = info->dlpi_name;
            return 0;
        },
        &path);
    return path;
}

class IcuSearchDb : public kvtest::DbTest {};

} // namespace

// A database opened and a text put in capitals in Unicode: the engine found its ICU, and the
// versions before it were answered without the linker's search.
TEST_F(IcuSearchDb, TheEngineFindsItsIcuWithTheLoadsOfAbsentVersionsAnsweredAtOnce)
{
    ASSERT_TRUE(kv::fb::IcuSearchShortened()) << "the engine's loads would not go through the program's dlopen";
    EXPECT_EQ(Scalar("select upper(cast('дрель' as varchar(10) character set utf8)) from rdb$database"),
              QStringLiteral("ДРЕЛЬ"));
    EXPECT_GT(kv::fb::IcuLoadsAnsweredAtOnce(), 100);
}

// For every name the engine tries, its load goes to the linker exactly when the linker finds the
// file. Run again in a process whose LD_LIBRARY_PATH names a folder holding the loaded ICU under
// the names of version 4: those loads, which the linker answers from that folder, go to it too.
TEST(IcuSearch, ALoadGoesToTheLinkerExactlyWhenItWouldFindTheFile)
{
    const std::string requester = ClientLibrary();
    ASSERT_FALSE(requester.empty());
    using Open = void* (*)(const char*, int);
    const auto linker = reinterpret_cast<Open>(::dlsym(RTLD_NEXT, "dlopen"));
    ASSERT_NE(linker, nullptr);
    int found = 0;
    for (const std::string& name : EngineIcuNames()) {
        void* handle = linker(name.c_str(), RTLD_LAZY);
        if (handle) {
            ++found;
            ::dlclose(handle);
        }
        EXPECT_EQ(kv::fb::LoadGoesToLinker(requester.c_str(), name.c_str()), handle != nullptr) << name;
    }
    EXPECT_GE(found, 2) << "the loaded ICU is among the names";
    if (qEnvironmentVariableIsSet("KV_ICU_EXTRA_FOLDER")) {
        EXPECT_GE(found, 4) << "the extra folder's names were not found by the linker";
        return;
    }

    QTemporaryDir extra;
    const std::string icu = LoadedIcu();
    ASSERT_FALSE(icu.empty());
    const QString i18n = QString::fromStdString(icu).replace(QStringLiteral("libicuuc.so."), QStringLiteral("libicui18n.so."));
    ASSERT_TRUE(QFile::link(QString::fromStdString(icu), extra.filePath(QStringLiteral("libicuuc.so.4"))));
    ASSERT_TRUE(QFile::link(i18n, extra.filePath(QStringLiteral("libicui18n.so.4_19"))));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_LIBRARY_PATH"), extra.path());
    env.insert(QStringLiteral("KV_ICU_EXTRA_FOLDER"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=IcuSearch.ALoadGoesToTheLinkerExactlyWhenItWouldFindTheFile")});
    QString why;
    ASSERT_TRUE(kvtest::WaitForEnd(child, {}, &why)) << why.toStdString();
    const QByteArray said = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << said.toStdString();
    EXPECT_TRUE(said.contains("[  PASSED  ] 1 test")) << said.toStdString();
}
