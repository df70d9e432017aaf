/*
 * Turns the argument list into a CommandLine in one pass from left to right, then answers those
 * that end the program early. A caller runs commandArguments(), parseCommandLine() and
 * answerCommandLine() in that order and goes on only when the last returns nullopt. The same
 * ProgramUsage must go to both parsing and answering, since its flags decide which options are
 * accepted as well as which the help text lists.
 */
#include "platform/CommandLine.h"

#include <QFile>
#include <QTextStream>

namespace platform {

namespace {

const QString kDataDir = QStringLiteral("--data-dir");
const QString kBox = QStringLiteral("--box");
const QString kBoxName = QStringLiteral("--box-name");

// "--option VALUE" or "--option=VALUE" at arguments[i]; nullopt when it is another argument.
std::optional<QString> optionValue(const QStringList& arguments, qsizetype& i, const QString& option, bool& missing)
{
    const QString& argument = arguments[i];
    missing = false;
    if (argument == option) {
        if (i + 1 >= arguments.size()) {
            // Returns an empty string rather than nullopt, so the caller knows its option was
            // named and can report the lack of a value.
            missing = true;
            return QString();
        }
        // Moves the caller's index too, or the loop would read the value as an argument of its
        // own. The value is taken whatever it looks like: "--box --help" gives the box "--help".
        return arguments[++i];
    }
    // The '=' is part of the match, so "--box-name=A=B" is not taken for "--box". For "--box=X"
    // the value starts at index 6, which leaves "X".
    if (argument.startsWith(option + QLatin1Char('=')))
        return argument.mid(option.size() + 1);
    return std::nullopt;
}

CommandLine failed(QString error)
{
    // Starts from a fresh CommandLine, so nothing read before the mistake reaches the caller.
    CommandLine line;
    line.action = CommandLine::Action::Fail;
    line.error = std::move(error);
    return line;
}

} // namespace

CommandLine parseCommandLine(const QStringList& arguments, const ProgramUsage& usage)
{
    CommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // Returns at once: this replaces the action of an earlier --verify, and whatever follows
        // goes unchecked.
        if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            line.action = CommandLine::Action::ShowHelp;
            return line;
        }
        if (argument == QLatin1String("--version")) {
            line.action = CommandLine::Action::ShowVersion;
            return line;
        }
        // For a program that does not take this option the test fails and the argument falls
        // through to the unknown option error at the end of the loop.
        if (usage.takesDataDir && (argument == kDataDir || argument.startsWith(kDataDir + QLatin1Char('=')))) {
            QString folder;
            if (argument == kDataDir) {
                if (i + 1 >= arguments.size())
                    return failed(QStringLiteral("option '--data-dir' needs a folder"));
                folder = arguments[++i];
            } else {
                folder = argument.mid(kDataDir.size() + 1);
            }
            if (folder.isEmpty())
                return failed(QStringLiteral("option '--data-dir' needs a folder, not an empty name"));
            line.dataDir = folder;
            continue;
        }
        if (usage.takesBox) {
            bool missing = false;
            if (const std::optional<QString> box = optionValue(arguments, i, kBox, missing)) {
                if (missing || box->isEmpty())
                    return failed(QStringLiteral("option '--box' needs the identity of a recorder box"));
                line.box = *box;
                continue;
            }
            if (const std::optional<QString> named = optionValue(arguments, i, kBoxName, missing)) {
                // Refuses both a missing '=' (index -1) and an empty identity (index 0). "=Desk"
                // fails, while "ID=" passes with an empty name.
                if (missing || named->indexOf(QLatin1Char('=')) <= 0)
                    return failed(QStringLiteral("option '--box-name' needs IDENTITY=NAME"));
                line.boxNames << *named;
                continue;
            }
        }
        if (usage.takesVerify && argument == QLatin1String("--verify")) {
            // Marks the action and reads on, so a later mistake or --help still decides. A folder
            // given here and one from --data-dir share dataDir, and the last one read stays.
            line.action = CommandLine::Action::Verify;
            // The folder is optional: the data folder the program would use otherwise.
            if (i + 1 < arguments.size() && !arguments[i + 1].startsWith(QLatin1Char('-'))) {
                // An empty argument does not start with '-', so it is taken here and then refused.
                // A folder whose name starts with '-' has to be written as a path, such as
                // "./-old".
                line.dataDir = arguments[++i];
                if (line.dataDir.isEmpty())
                    return failed(QStringLiteral("option '--verify' needs a folder, not an empty name"));
            }
            continue;
        }
        // A lone "-" is not treated as an option; it is reported below as an unexpected argument,
        // as an empty one is.
        if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1)
            return failed(QStringLiteral("unknown option '%1'").arg(argument));
        return failed(QStringLiteral("unexpected argument '%1'").arg(argument));
    }
    return line;
}

QString usageText(const ProgramUsage& usage)
{
    // One arg() call fills all four places together, so a "%1" inside the program name or summary
    // is left as it stands.
    QString text
        = QStringLiteral("Usage: %1%2%3\n%4\n\nOptions:\n")
              .arg(usage.program, usage.takesDataDir ? QStringLiteral(" [--data-dir DIR]") : QString(),
                  usage.takesBox ? QStringLiteral(" [--box ID] [--box-name ID=NAME]...") : QString(), usage.summary);
    if (usage.takesDataDir)
        text += QStringLiteral("  --data-dir DIR  keep the recordings, database, event log and language file in DIR\n");
    if (usage.takesBox)
        text += QStringLiteral("  --box ID        open the recorder box with this identity first\n"
                               "  --box-name ID=NAME\n"
                               "                  call that box NAME (repeatable)\n");
    if (usage.takesVerify)
        text += QStringLiteral(
            "  --verify [DIR]  check the recordings, the evidence chain and the signed manifests of the\n"
            "                  data folder (or DIR), print what differs and exit non-zero if anything does\n");
    text += QStringLiteral("  -h, --help      show this help and exit\n"
                           "  --version       show the version and exit\n");
    return text;
}

std::optional<int> answerCommandLine(
    const CommandLine& line, const ProgramUsage& usage, QTextStream& out, QTextStream& err)
{
    switch (line.action) {
    case CommandLine::Action::Run:
    // Verify also yields nullopt, so a program that accepts it must look at line.action itself
    // before it runs normally.
    case CommandLine::Action::Verify:
        return std::nullopt;
    case CommandLine::Action::ShowHelp:
        out << usageText(usage);
        out.flush();
        return 0;
    case CommandLine::Action::ShowVersion:
        out << usage.program << ' ' << usage.version << '\n';
        out.flush();
        return 0;
    case CommandLine::Action::Fail:
        // Leaves the switch for the error output below, the one path that writes to err and
        // returns a non-zero code.
        break;
    }
    err << usage.program << ": " << line.error << "\n\n" << usageText(usage);
    err.flush();
    return kUsageExitCode;
}

QStringList commandArguments(int argc, char** argv)
{
    QStringList arguments;
    // Starts at 1 to skip the program's own name; with no further arguments the list is empty,
    // which parses as a plain Run.
    for (int i = 1; i < argc; ++i)
        arguments << QFile::decodeName(argv[i]);
    return arguments;
}

} // namespace platform
