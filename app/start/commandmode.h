#pragma once

#include <QString>
#include <QStringList>

namespace kv {

class TCommandLineReader;

// The application title; the window caption is built on it.
inline constexpr const char16_t* kAppTitle = u"kovrel - торвелл 10.0";

// Option names of the program's command line.
inline constexpr const char* kOptionLoadOrders = "loadorders";
inline constexpr const char* kOptionImportPrice = "importprice";
inline constexpr const char* kOptionMinimizeToTray = "minimizetotray";
inline constexpr const char* kOptionHelp = "help";
inline constexpr const char* kOptionLogFile = "logfile";

// True in windowed mode, false in command mode; set once by the entry before any window
// exists. Everything that must not wait for a person reads it.
extern bool GuiMode;

// The command log file (option logfile); empty means no command log.
extern QString CommandLogFileName;

// The process's command-line reader, or nullptr before ReadProgramCommandLine and after
// FreeCommandLine.
TCommandLineReader* CommandLine();

// Makes the reader, declares the program's options, reads `args` (without the program name)
// and takes CommandLogFileName from it. Raises TCommandLineError for an unreadable line;
// the reader is then not kept.
void ReadProgramCommandLine(const QStringList& args);
void FreeCommandLine();

// For a line ReadProgramCommandLine refused: writes `reason` to the log file the line names
// (when its logfile option itself can be read) and tells whether the line asked for a command
// run (a job, the help or a log file) rather than the window.
bool ReportRefusedCommandLine(const QStringList& args, const QString& reason);

// Whether a window the program shows can be seen: a display server is named in the environment
// and the platform chosen (QT_QPA_PLATFORM) is one that shows windows on it. A scheduled run
// without a desktop has none, and nobody would answer a dialog.
bool DisplayAvailable();
// Whether the program's window can open at all: a platform without a display server
// (QT_QPA_PLATFORM=offscreen) is set, or a display server is named in the environment. Without
// one the toolkit would end the process with its own English abort.
bool WindowPlatformAvailable();

bool IsCommandMode();
bool ReadCommandFlag(const QString& name);
bool IsMinimizeToTray();
bool HasImportPriceOption();
bool HasLoadOrdersOption();

// The profile of importprice as given: a profile name or a position (from 1); empty without
// the option.
QString ImportPriceProfile();

// Appends one line in the form of the command log and errors.txt (LogLine) to `path`, created
// when missing, opening and closing the file for the line. False when it cannot be written.
bool AppendLogLine(const QString& path, const QString& text);

// Appends `text` to the command log; nothing without a reader, a log file name or a text.
void WriteCommandLog(const QString& text);

} // namespace kv
