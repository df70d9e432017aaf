/*
 * Tests changing, switching and completing language files. withLangValue works on bytes in memory,
 * setLangFileValue and switchLanguage store to a path, and what they stored is read back with
 * ReadLangFile into a local table. The last test goes through the process-wide table instead,
 * since completeLangTableFrom adds to that one. lockFolder and unlockFolder make a folder refuse
 * writes for the failure test and have to be used as a pair, because a folder left locked could
 * not be removed with the temporary one around it.
 */
#include "recorder/common/LanguageFiles.h"

#include "LangTestFiles.h"
#include "recorder/common/LangTable.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QTemporaryDir>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using langtest::kUtf16Mark;
using langtest::kUtf8Mark;
using langtest::utf16Le;

// A file that cannot be opened looks like an empty one, so compare the result only with contents
// that are not empty.
QByteArray readBytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class LanguageFilesTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes gtest skip the test's body, so no test runs without its
    // folder.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QHash<QString, QString> table(const QString& file) const
    {
        QHash<QString, QString> t;
        EXPECT_TRUE(ReadLangFile(file, t));
        return t;
    }

    QTemporaryDir m_dir;
};

// Only the key's lines change; the rest of the file stays byte for byte.
TEST_F(LanguageFilesTest, SettingAValueKeepsEncodingMarkLineEndsAndEveryOtherLine)
{
    struct Case {
        const char* name;
        QByteArray before;
        QByteArray after;
    };
    // The key must match exactly and every line that carries it is changed. A missing key is added
    // at the end in the file's own line ends, and an unfinished last line is closed first: "X=y"
    // becomes "X=y\nVL=320\n". "MAIN_TITLE=A = B" must keep its second = although the table would
    // end the text there, so a file cannot be rebuilt from its table.
    const Case cases[] = {
        { "UTF-8, LF", kUtf8Mark + "; level\nVL=150\nMAIN_TITLE=A = B\n",
            kUtf8Mark + "; level\nVL=320\nMAIN_TITLE=A = B\n" },
        { "UTF-8, CRLF, indented", kUtf8Mark + "[Recorder]\r\n  VL = 9\r\nVL=150\r\n",
            kUtf8Mark + "[Recorder]\r\n  VL = 9\r\nVL=320\r\n" }, // "VL " is another key
        { "every line of the key", kUtf8Mark + "VL=1\nX=y\nVL=2\n", kUtf8Mark + "VL=320\nX=y\nVL=320\n" },
        { "no key yet, no last line end", kUtf8Mark + "X=y", kUtf8Mark + "X=y\nVL=320\n" },
        { "no key yet, CRLF", kUtf8Mark + "X=y\r\n", kUtf8Mark + "X=y\r\nVL=320\r\n" },
        { "empty file", QByteArray(), kUtf8Mark + "VL=320\n" },
        { "UTF-16", kUtf16Mark + utf16Le(QStringLiteral("标题=录音\r\nVL=150\r\n")),
            kUtf16Mark + utf16Le(QStringLiteral("标题=录音\r\nVL=320\r\n")) },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(withLangValue(c.before, QStringLiteral("VL"), QStringLiteral("320")), c.after);
    }
}

TEST_F(LanguageFilesTest, AStoredValueIsWhatTheTableReads)
{
    const QString file = path("lang.ini");
    langtest::writeFile(file, kUtf8Mark + "MAIN_TITLE=Recorder\nVL=150\n");
    ASSERT_TRUE(setLangFileValue(file, QStringLiteral("VL"), QStringLiteral("88")));
    // Read back through ReadLangFile and not compared as bytes: what counts here is that the
    // writer and the reader agree.
    EXPECT_EQ(table(file).value("VL"), "88");
    EXPECT_EQ(table(file).value("MAIN_TITLE"), "Recorder");

    // A missing file is made, readable with its mark.
    const QString fresh = path("fresh.ini");
    ASSERT_TRUE(setLangFileValue(fresh, QStringLiteral("VL"), QStringLiteral("60")));
    EXPECT_EQ(table(fresh).value("VL"), "60");
}

TEST_F(LanguageFilesTest, SwitchingLanguageTakesTheTextsAndKeepsTheLevel)
{
    langtest::writeFile(path("lang_en.ini"), kUtf8Mark + "LANG_NAME=English\nMAIN_TITLE=Recorder\nVL=150\n");
    langtest::writeFile(path("lang_zh_CN.ini"), kUtf8Mark + "LANG_NAME=中文\nMAIN_TITLE=录音\nVL=150\n");
    langtest::writeFile(path("lang_xx.ini"), kUtf8Mark + "MAIN_TITLE=no name\n"); // not offered
    langtest::writeFile(path("lang.ini"), kUtf8Mark + "LANG_NAME=English\nMAIN_TITLE=Recorder\nVL=95\n");

    const QList<LanguageFile> languages = availableLanguages(m_dir.path());
    // Four files lie in the folder but two are offered: lang_xx.ini has no LANG_NAME, and lang.ini
    // has one but is the file in use, not a choice. Fatal on failure, because the list is indexed
    // below.
    ASSERT_EQ(languages.size(), 2);
    EXPECT_EQ(languages[0].name, "English");
    EXPECT_EQ(languages[1].name, QStringLiteral("中文"));
    EXPECT_EQ(languageNameOf(path("lang.ini")), "English");

    // The chosen language comes first and the file to replace second. The levels differ on
    // purpose, 95 in lang.ini and 150 in the language, so the result shows which one was kept.
    ASSERT_TRUE(switchLanguage(languages[1].path, path("lang.ini")));
    const QHash<QString, QString> now = table(path("lang.ini"));
    EXPECT_EQ(now.value("MAIN_TITLE"), QStringLiteral("录音"));
    EXPECT_EQ(now.value("VL"), "95") << "the station's level is not the language's";
    EXPECT_EQ(languageNameOf(path("lang.ini")), QStringLiteral("中文"));
    EXPECT_EQ(table(languages[1].path).value("VL"), "150") << "the shipped file stays as shipped";

    // Without a level of its own, lang.ini takes the language's.
    langtest::writeFile(path("lang.ini"), kUtf8Mark + "MAIN_TITLE=edited by hand\n");
    ASSERT_TRUE(switchLanguage(languages[0].path, path("lang.ini")));
    EXPECT_EQ(table(path("lang.ini")).value("VL"), "150");
}

// A folder nothing can be written into: read-only, and immutable where the process is root.
bool lockFolder(const QString& folder, bool on)
{
    const QByteArray name = QFile::encodeName(folder);
    // Takes the write permission from everyone, the owner included. Unlocking needs no more than
    // this step and returns below.
    if (chmod(name.constData(), on ? 0555 : 0755) != 0)
        return false;
    // Root passes the write check whatever the mode says. If access already refuses, the mode is
    // enough; otherwise the immutable flag has to do it.
    if (!on || access(name.constData(), W_OK) != 0)
        return true;
    const int fd = open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first because setting them writes the whole set back; starting from zero
    // would clear the others. A file system without such flags, or a process without the right to
    // set them, ends in false.
    const bool done
        = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && ioctl(fd, FS_IOC_SETFLAGS, &(flags |= FS_IMMUTABLE_FL)) == 0;
    close(fd);
    return done;
}

void unlockFolder(const QString& folder)
{
    const QByteArray name = QFile::encodeName(folder);
    const int fd = open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        // The flag has to go before the mode is put back, since an immutable folder refuses chmod
        // even from root. Where it was never set, nothing is written.
        if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_IMMUTABLE_FL))
            ioctl(fd, FS_IOC_SETFLAGS, &(flags &= ~FS_IMMUTABLE_FL));
        close(fd);
    }
    lockFolder(folder, false);
}

TEST_F(LanguageFilesTest, AFailedWriteLeavesTheFileAsItWas)
{
    const QString folder = path("locked");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/lang.ini";
    const QByteArray before = kUtf8Mark + "VL=150\n";
    langtest::writeFile(file, before);
    if (!lockFolder(folder, true)) {
        // A failed attempt may already have changed the mode to 0555, so the folder is unlocked
        // before the test is skipped too.
        unlockFolder(folder);
        GTEST_SKIP() << "no way to make a folder unwritable here";
    }
    QString error;
    const bool stored = setLangFileValue(file, QStringLiteral("VL"), QStringLiteral("10"), &error);
    // The file is its own source here, so there is a readable language to take and the locked
    // folder is what stands in the way.
    const bool switched = switchLanguage(file, file, &error);
    // Unlocked before the results are checked, so the temporary folder can be removed however the
    // checks end.
    unlockFolder(folder);
    EXPECT_FALSE(stored);
    EXPECT_FALSE(switched);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(readBytes(file), before);
}

} // namespace

namespace {

// A lang.ini from an earlier version lacks the texts added since: the installed language of
// the same name gives them, while the user's own texts and level stay.
TEST_F(LanguageFilesTest, AnOlderLangIniIsCompletedFromTheInstalledLanguage)
{
    // Plays the installed folder and is kept apart from m_dir, where the user's own lang.ini lies.
    QTemporaryDir shipped;
    ASSERT_TRUE(shipped.isValid());
    langtest::writeFile(shipped.filePath("lang_zh_CN.ini"),
        langtest::kUtf8Mark
            + QStringLiteral("LANG_NAME=中文\nVL=150\nMAIN_TITLE=录音系统\nNEW_TEXT=新文字\n").toUtf8());
    langtest::writeFile(shipped.filePath("lang_en.ini"),
        langtest::kUtf8Mark + QByteArray("LANG_NAME=English\nVL=150\nMAIN_TITLE=Recording\nNEW_TEXT=New text\n"));
    const QString old = m_dir.filePath("lang.ini");
    langtest::writeFile(
        old, langtest::kUtf8Mark + QStringLiteral("LANG_NAME=中文\nVL=77\nMAIN_TITLE=我的标题\n").toUtf8());
    LoadLangFile(old);
    // Loading alone does not fill the gap; the text appears only after the call below.
    EXPECT_EQ(GetLangText("NEW_TEXT"), "*");
    // The result counts the texts added. Of the four keys in the Chinese file, LANG_NAME, VL and
    // MAIN_TITLE are already in the table, which leaves NEW_TEXT.
    EXPECT_EQ(completeLangTableFrom(shipped.path()), 1);
    EXPECT_EQ(GetLangText("NEW_TEXT"), QStringLiteral("新文字")) << "the same language's";
    EXPECT_EQ(GetLangText("MAIN_TITLE"), QStringLiteral("我的标题")) << "the user's own text stays";
    EXPECT_EQ(GetLangText("VL"), "77");

    // A file naming no shipped language gains nothing.
    langtest::writeFile(old, langtest::kUtf8Mark + QByteArray("LANG_NAME=Klingon\nMAIN_TITLE=x\n"));
    LoadLangFile(old);
    EXPECT_EQ(completeLangTableFrom(shipped.path()), 0);
    EXPECT_EQ(GetLangText("NEW_TEXT"), "*");
    LoadLangFile(QString());
}

} // namespace
