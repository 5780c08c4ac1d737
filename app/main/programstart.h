#pragma once

// The program's start, shared by its entry and the journey tests, which start the real
// program in their own process.

namespace kv {

// The whole program: command line, data folder, single instance, then the window or the
// command-mode jobs. Returns the exit code.
int RunProgram(int argc, char** argv);

// The windowed start, once the application object exists and the folders are laid out: the
// dialogs' routes, every hook the libraries need, the data module and the main window, shown.
// False when the start failed (the user has been told).
bool StartWindowedProgram();
// Its end: the main window (which stops the workers and closes the connection), then the rest.
void EndWindowedProgram();

} // namespace kv
