#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace kv {

// The login name of the user running the process.
QString CurrentUserName();

// The key under which one instance runs: the program file's full path without its extension,
// followed directly by the user name (/opt/kovrel/kovrel10 run by anna: /opt/kovrel/kovrel10anna).
QString SingleInstanceKey(const QString& programFile, const QString& userName);

// The lock file that stands for `key`: the key cannot be a file name itself, so its digest is.
QString SingleInstanceLockFile(const QString& key);

// Holds the instance's lock for its lifetime. A lock left by a process that died is taken
// over, so a crash never blocks the next start.
class TSingleInstance {
public:
    explicit TSingleInstance(const QString& key);
    ~TSingleInstance();

    // True when this process now runs under the key; false when another instance holds it.
    bool Acquire();

private:
    QString m_key;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace kv
