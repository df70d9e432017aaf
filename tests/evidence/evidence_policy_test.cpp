/*
 * Checks the two ways stored data is kept from view: dialled digits are cut down by a policy, and
 * a data folder's modes are narrowed to the owner. The digit cases are plain text in and text out.
 * The folder test builds a small tree with wide modes, narrows the top folder first and its
 * contents second, and reads the modes back. Run as root, it then tries the same paths as another
 * user.
 */
#include "recorder/evidence/DigitsPolicy.h"
#include "recorder/evidence/PrivateFolder.h"

#include "EvidenceTestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace evidence;

namespace {

TEST(DigitsPolicy, WhatIsNotKeptIsGoneAndTheDialledNumberStays)
{
    struct Case {
        DigitsPolicy policy;
        const char* dtmf;
        const char* callee;
        const char* kept;
    };
    // The callee is matched at the head of the digits and stays; the policy works on the rest.
    // With "5551234411111111111234" and callee "5551234", the rest ends in 1234, so KeepLastFour
    // gives "5551234" + "1234". A rest shorter than four digits, such as "12", stays whole.
    const Case cases[] = {
        { DigitsPolicy::KeepAll, "5551234411111111111111", "5551234", "5551234411111111111111" },
        { DigitsPolicy::KeepLastFour, "5551234411111111111234", "5551234", "55512341234" },
        { DigitsPolicy::KeepNone, "5551234411111111111111", "5551234", "5551234" },
        { DigitsPolicy::KeepLastFour, "4111111111111234", "", "1234" },
        { DigitsPolicy::KeepLastFour, "12", "", "12" },
        { DigitsPolicy::KeepNone, "4111111111111234", "", "" },
        // A callee that is not the digits' head is no part of them.
        { DigitsPolicy::KeepNone, "4111", "5551234", "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dtmf);
        EXPECT_EQ(keptDigits(c.dtmf, c.callee, c.policy), QString::fromLatin1(c.kept));
    }
    for (DigitsPolicy p : { DigitsPolicy::KeepAll, DigitsPolicy::KeepLastFour, DigitsPolicy::KeepNone })
        EXPECT_EQ(digitsPolicyFrom(digitsPolicyText(p)), p);
    // Text that names no policy falls back to KeepAll, so digits are dropped only on an explicit
    // setting.
    EXPECT_EQ(digitsPolicyFrom(""), DigitsPolicy::KeepAll);
    EXPECT_EQ(digitsPolicyFrom("whatever"), DigitsPolicy::KeepAll);
}

mode_t modeOf(const QString& path)
{
    // lstat looks at a link itself, not at its target. The mask drops the file type but keeps the
    // setuid, setgid and sticky bits, so a stray one would show in a comparison.
    struct stat info { };
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

TEST(PrivateFolder, AWideFolderIsNarrowedAndAnotherUserReadsNothing)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(folder + "/RecData/2024-03-05"));
    for (const char* name : { "DOraData.fdb", "recsys.log", "RecData/2024-03-05/call.mp3", "program" })
        ASSERT_TRUE(storetest::writeFile(folder + "/" + name, "private"));
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // chmod sets these modes whatever the umask was, so previousMode can be compared with 0755.
    // The temporary parent is opened as well, because QTemporaryDir makes it for its owner alone
    // and would block the other user by itself.
    for (const char* name : { "", "/RecData", "/RecData/2024-03-05" })
        ::chmod(QFile::encodeName(folder + name).constData(), 0755);
    for (const char* name : { "/DOraData.fdb", "/recsys.log", "/RecData/2024-03-05/call.mp3" })
        ::chmod(QFile::encodeName(folder + name).constData(), 0644);
    ::chmod(QFile::encodeName(folder + "/program").constData(), 0755);

    const FolderNarrowing narrowing = narrowFolder(folder);
    EXPECT_TRUE(narrowing.narrowed);
    EXPECT_EQ(narrowing.previousMode, 0755u);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_FALSE(narrowFolder(folder).narrowed) << "said once";
    // Six entries change: two folders, three data files and the program. The top folder is already
    // 0700 and does not count, and a second pass finds nothing left to change.
    EXPECT_EQ(narrowTree(folder), 6);
    EXPECT_EQ(narrowTree(folder), 0);
    EXPECT_EQ(modeOf(folder + "/DOraData.fdb"), 0600u);
    EXPECT_EQ(modeOf(folder + "/RecData/2024-03-05/call.mp3"), 0600u);
    EXPECT_EQ(modeOf(folder + "/RecData"), 0700u);
    EXPECT_EQ(modeOf(folder + "/program"), 0700u) << "a program there stays runnable";

    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can look as another user";
    // Another local account, even with the folder itself opened to it again, reads no file.
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    // With the folder at 0755 the path can be walked, so only the 0600 mode of the files can
    // refuse the read.
    for (const char* name : { "/DOraData.fdb", "/recsys.log" }) {
        const evidencetest::ToolRun read = evidencetest::run("runuser", { "-u", "nobody", "--", "cat", folder + name });
        EXPECT_NE(read.exitCode, 0) << read.output.toStdString();
        EXPECT_TRUE(read.output.contains("Permission denied")) << read.output.toStdString();
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    const evidencetest::ToolRun list = evidencetest::run("runuser", { "-u", "nobody", "--", "ls", folder });
    EXPECT_NE(list.exitCode, 0) << list.output.toStdString();
}

} // namespace
