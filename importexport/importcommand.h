#pragma once

// The scheduled price-list import of command mode: one profile of the user's import.xml run
// to its end without a window.

#include <QString>

#include <functional>

namespace kv {

class TNativeConnection;

namespace import {

// Writes one line to the command log.
using TImportLogLine = std::function<void(const QString& line)>;

// Runs profile `profile` of the profile file (by its title, ignoring case, else by position
// from 1) on its price-list file and returns once the worker has sent its end. A missing
// profile file, profile or source file and a source that cannot be read are written as error
// lines; false then, and false too when the worker ended without writing all it should have.
bool RunImportProfile(TNativeConnection* connection, const QString& profilesFile, const QString& profile,
                      const TImportLogLine& log);
// Installs the job above as command mode's importprice, on the user's import.xml and the
// message log.
void InstallImportCommandJob();

} // namespace import
} // namespace kv
