/*
 * Checks how program arguments become a CommandLine and what the program then answers.
 * parseCommandLine reads a list against a ProgramUsage, which decides the options that exist, and
 * yields an action, values and an error text. answerCommandLine turns that result into text on two
 * streams and an optional exit code, where no code means that the program goes on to run. Both
 * steps must be given the same usage, as the answer helper does.
 */
#include "platform/CommandLine.h"

#include <QTextStream>

#include <gtest/gtest.h>

namespace {

using platform::CommandLine;

// The last value says whether the program has a data folder: with true, --data-dir is accepted and
// appears in the help; with false, it is an unknown option.
const platform::ProgramUsage kRecorder { "ZEV100RS", "1.2.3", "Records the line.", true };
const platform::ProgramUsage kMeter { "sonalux", "1.2.3", "Shows the level.", false };

TEST(CommandLineTest, ReadsEachFormLeftToRight)
{
    using Action = CommandLine::Action;
    struct Case {
        const platform::ProgramUsage* usage;
        QStringList arguments;
        Action action;
        QString dataDir;
        QString error;
    };
    // Reading stops at the first deciding argument and keeps what came before it: in "--data-dir a
    // --version --bogus" the folder is "a", the action is ShowVersion, and --bogus is not
    // reported. Otherwise a later value replaces an earlier one, so "a" then "b" gives "b".
    const Case cases[] = {
        { &kRecorder, {}, Action::Run, {}, {} },
        { &kRecorder, { "--help" }, Action::ShowHelp, {}, {} },
        { &kRecorder, { "-h" }, Action::ShowHelp, {}, {} },
        { &kMeter, { "--version" }, Action::ShowVersion, {}, {} },
        { &kRecorder, { "--data-dir", "/srv/calls" }, Action::Run, "/srv/calls", {} },
        { &kRecorder, { "--data-dir=rel/calls" }, Action::Run, "rel/calls", {} },
        // A folder may look like an option; it follows --data-dir, so it is one.
        { &kRecorder, { "--data-dir", "--help" }, Action::Run, "--help", {} },
        { &kRecorder, { "--data-dir", "a", "--data-dir", "b" }, Action::Run, "b", {} },
        // The first of help, version or a mistake decides.
        { &kRecorder, { "--data-dir", "a", "--version", "--bogus" }, Action::ShowVersion, "a", {} },
        { &kRecorder, { "--bogus", "--help" }, Action::Fail, {}, "unknown option '--bogus'" },
        { &kRecorder, { "--data-dir" }, Action::Fail, {}, "option '--data-dir' needs a folder" },
        { &kRecorder, { "--data-dir=" }, Action::Fail, {}, "option '--data-dir' needs a folder, not an empty name" },
        { &kRecorder, { "-platform", "xcb" }, Action::Fail, {}, "unknown option '-platform'" },
        { &kRecorder, { "calls.db" }, Action::Fail, {}, "unexpected argument 'calls.db'" },
        { &kRecorder, { "-" }, Action::Fail, {}, "unexpected argument '-'" },
        // The level meter keeps nothing: it has no data folder to be told.
        { &kMeter, { "--data-dir", "/tmp" }, Action::Fail, {}, "unknown option '--data-dir'" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine line = platform::parseCommandLine(c.arguments, *c.usage);
        EXPECT_EQ(line.action, c.action);
        EXPECT_EQ(line.dataDir, c.dataDir);
        EXPECT_EQ(line.error, c.error);
    }
}

// The level meter is told which box to open and what to call the boxes; the recorder is not.
TEST(CommandLineTest, TheMeterTakesItsBoxAndTheBoxesNames)
{
    // Works on a copy, so that the shared kMeter stays without box options for the other tests.
    platform::ProgramUsage meter = kMeter;
    meter.takesBox = true;
    // The split form and the form with an equals sign may be mixed in any order. Names add up in a
    // list, unlike --data-dir, where the last one counts. An option's value starts after its first
    // equals sign, so "--box-name=usb-2=Back=office" yields "usb-2=Back=office", with the later
    // signs kept.
    const CommandLine told = platform::parseCommandLine(
        { "--box-name", "usb-1=Front desk", "--box", "usb-2", "--box-name=usb-2=Back=office" }, meter);
    EXPECT_EQ(told.action, CommandLine::Action::Run);
    EXPECT_EQ(told.box, "usb-2");
    EXPECT_EQ(told.boxNames, (QStringList { "usb-1=Front desk", "usb-2=Back=office" }));
    // A box name needs an equals sign with an identity before it: "no name" lacks the sign, and
    // "=name" has nothing in front of it.
    const struct {
        QStringList arguments;
        const char* error;
    } mistakes[] = {
        { { "--box" }, "option '--box' needs the identity of a recorder box" },
        { { "--box=" }, "option '--box' needs the identity of a recorder box" },
        { { "--box-name", "no name" }, "option '--box-name' needs IDENTITY=NAME" },
        { { "--box-name", "=name" }, "option '--box-name' needs IDENTITY=NAME" },
    };
    for (const auto& m : mistakes) {
        SCOPED_TRACE(m.arguments.join(' ').toStdString());
        const CommandLine line = platform::parseCommandLine(m.arguments, meter);
        EXPECT_EQ(line.action, CommandLine::Action::Fail);
        EXPECT_EQ(line.error, QString::fromLatin1(m.error));
    }
    // Box options depend on takesBox, which the recorder's usage does not set, so there --box is
    // as unknown as a misspelt option.
    EXPECT_EQ(platform::parseCommandLine({ "--box", "usb-2" }, kRecorder).error, "unknown option '--box'");
}

// An empty exitCode differs from 0: 0 ends the program well, while empty lets it start.
struct Printed {
    std::optional<int> exitCode;
    QString out;
    QString err;
};

Printed answer(const QStringList& arguments, const platform::ProgramUsage& usage)
{
    Printed printed;
    // The streams write straight into the strings of the result, which lets a test check both
    // outputs without starting a process.
    QTextStream out(&printed.out);
    QTextStream err(&printed.err);
    printed.exitCode = platform::answerCommandLine(platform::parseCommandLine(arguments, usage), usage, out, err);
    return printed;
}

TEST(CommandLineTest, HelpAndVersionPrintAndEndWell)
{
    const Printed version = answer({ "--version" }, kRecorder);
    // Comparing the optional with 0 also fails when it is empty, so this proves that the program
    // ends.
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "ZEV100RS 1.2.3\n");
    EXPECT_TRUE(version.err.isEmpty());

    const Printed help = answer({ "--help" }, kRecorder);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: ZEV100RS [--data-dir DIR]\nRecords the line.\n")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--data-dir DIR")) << help.out.toStdString();
    EXPECT_TRUE(help.out.contains("--version")) << help.out.toStdString();

    const Printed meterHelp = answer({ "-h" }, kMeter);
    EXPECT_TRUE(meterHelp.out.startsWith("Usage: sonalux\n")) << meterHelp.out.toStdString();
    EXPECT_FALSE(meterHelp.out.contains("--data-dir")) << meterHelp.out.toStdString();
}

TEST(CommandLineTest, MistakeIsNamedWithTheUsageOnStandardErrorAndExitCode2)
{
    const Printed printed = answer({ "--colour" }, kMeter);
    EXPECT_EQ(printed.exitCode, 2);
    EXPECT_TRUE(printed.out.isEmpty());
    // The message carries the program's name, and an empty line separates it from the full usage
    // text.
    EXPECT_EQ(printed.err, "sonalux: unknown option '--colour'\n\n" + platform::usageText(kMeter));
}

TEST(CommandLineTest, NothingToSayLetsTheProgramRun)
{
    const Printed printed = answer({ "--data-dir", "/srv/calls" }, kRecorder);
    EXPECT_EQ(printed.exitCode, std::nullopt);
    EXPECT_TRUE(printed.out.isEmpty());
    EXPECT_TRUE(printed.err.isEmpty());
}

TEST(CommandLineTest, ArgumentsAreDecodedAsFileNames)
{
    // argv needs writable characters, which data() of a non-const QByteArray gives; the named
    // arrays keep that memory alive during the call.
    QByteArray program("ZEV100RS");
    QByteArray option("--data-dir");
    QByteArray folder("/srv/录音");
    char* argv[] = { program.data(), option.data(), folder.data(), nullptr };
    // The count of 3 leaves out the closing null pointer. The program's own name is dropped, so
    // two arguments remain.
    EXPECT_EQ(platform::commandArguments(3, argv), QStringList({ "--data-dir", QStringLiteral("/srv/录音") }));
}

} // namespace
