#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

namespace platform {

// What a program tells about itself on its command line.
struct ProgramUsage {
    QString program; // the name it is started by
    QString version;
    QString summary; // one line: what it does
    bool takesDataDir = false; // accepts --data-dir DIR
    bool takesVerify = false; // accepts --verify [DATADIR]
    bool takesBox = false; // accepts --box IDENTITY and --box-name IDENTITY=NAME (repeated)
};

// The command line as read before any window exists and before the single-instance check,
// so --help and --version work without a display and beside a running copy.
struct CommandLine {
    enum class Action { Run, ShowHelp, ShowVersion, Verify, Fail };
    Action action = Action::Run;
    QString dataDir; // --data-dir as given (or the folder after --verify); empty when absent
    QString box; // --box: the recorder box to open first, by its identity; empty when absent
    QStringList boxNames; // each --box-name as given, "IDENTITY=NAME"
    QString error; // Fail: what was wrong, for the user
};

inline constexpr int kUsageExitCode = 2;

// arguments: without the program's own name. Read left to right; the first of --help,
// --version or a mistake decides. The programs take no other arguments.
CommandLine parseCommandLine(const QStringList& arguments, const ProgramUsage& usage);
QString usageText(const ProgramUsage& usage);
// Prints what the command line asked for (help, version, or the mistake and the usage)
// and returns the exit code; nullopt when the program is to run.
std::optional<int> answerCommandLine(
    const CommandLine& line, const ProgramUsage& usage, QTextStream& out, QTextStream& err);
// argv[1..], decoded as the file system decodes names.
QStringList commandArguments(int argc, char** argv);

} // namespace platform
