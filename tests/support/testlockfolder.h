#pragma once

// The engine's lock folder of a test process and of the programs it starts, made for the process
// (unless the environment names one) and removed when it ends: a test that kills a program while
// it holds a lock of the engine can stop no other test's programs.

#include <QTemporaryDir>

#include <optional>

namespace kvtest {

class TestLockFolder {
public:
    TestLockFolder();

private:
    std::optional<QTemporaryDir> m_folder;
};

} // namespace kvtest
