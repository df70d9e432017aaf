/*
 * Pins down how the lines of a language file become the table that GetLangText reads: splitting,
 * trimming, encodings, reloading and the default path. The tests write bytes into a temporary
 * folder, load them with LoadLangFile and look keys up, where "*" stands for a key that is not
 * there. The table belongs to the whole process, so each test leaves it empty by loading a path
 * that does not exist.
 */
#include "recorder/common/LangTable.h"

#include "LangTestFiles.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

namespace {

class LangTableTest : public ::testing::Test {
protected:
    void TearDown() override { LoadLangFile(m_dir.filePath("does-not-exist.ini")); }

    // No mark is added here: callers put it in front of their bytes, which lets one test leave it
    // out and another use the UTF-16 mark.
    QString write(const QByteArray& bytes, const QString& name = QStringLiteral("lang.ini"))
    {
        const QString path = m_dir.filePath(name);
        langtest::writeFile(path, bytes);
        return path;
    }

    QTemporaryDir m_dir;
};

// A text of "*" states that the key must be absent from the table.
struct Lookup {
    QString key;
    QString text;
};

struct LineCase {
    const char* name;
    QString content; // written as UTF-8 with the mark
    std::vector<Lookup> lookups;
};

TEST_F(LangTableTest, LinesAreSplitAtTheFirstEqualsSignsAndTrimmedOnlyOfSpacesAndLineEnds)
{
    // Together the rows describe a tokenizer: = signs at the start are skipped, the key runs to
    // the next =, a run of = counts as one, and the text ends at another = or the line's end. So
    // "=WORD" names the key WORD with an empty text. In "KEY=h =" the space survives, because
    // trimming works on the whole line and its last character is the =.
    const std::vector<LineCase> cases = {
        { "plain", "KEY=value", { { "KEY", "value" } } },
        { "space before = belongs to the key", "KEY =value", { { "KEY", "*" }, { "KEY ", "value" } } },
        { "space after = belongs to the text", "KEY= value", { { "KEY", " value" } } },
        { "second = ends the text", "KEY=text=more", { { "KEY", "text" } } },
        { "== after the key is one delimiter", "KEY==text", { { "KEY", "text" } } },
        { "nothing after = is an empty text", "KEY=", { { "KEY", "" } } },
        { "a trailing = keeps a trailing space", "KEY=h =", { { "KEY", "h " } } },
        { "leading = is skipped", "=WORD", { { "WORD", "" } } },
        { "later line wins", "KEY=first\nKEY=second", { { "KEY", "second" } } },
        { "keys are case-sensitive", "Key=lower\nKEY=upper",
            { { "Key", "lower" }, { "KEY", "upper" }, { "key", "*" } } },
        { "spaces and CR at both ends are trimmed", "   KEY=text   \r\n", { { "KEY", "text" } } },
        { "tabs are not trimmed", "\tKEY=text\t", { { "KEY", "*" }, { "\tKEY", "text\t" } } },
        { "inner spaces stay", "KEY=a  b c", { { "KEY", "a  b c" } } },
        { "lines without = are ignored", "[Section]\n; comment\nKEY=v",
            { { "[Section]", "*" }, { "; comment", "*" }, { "KEY", "v" } } },
        { "a line of only = names no key", "===\n=", { { "", "*" } } },
        { "blank lines are ignored", "\n   \n\r\nKEY=v\n\n", { { "KEY", "v" } } },
        { "non-Latin texts", "TRAY_EXIT=退出系统\nUP=上", { { "TRAY_EXIT", "退出系统" }, { "UP", "上" } } },
        { "a missing key reads *", "KEY=v", { { "OTHER", "*" } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads a new table in place of the last one, so a key from an earlier row
        // cannot answer a lookup in this one.
        LoadLangFile(write(langtest::kUtf8Mark + c.content.toUtf8()));
        for (const auto& lookup : c.lookups) {
            SCOPED_TRACE(lookup.key.toStdString());
            EXPECT_EQ(GetLangText(lookup.key), lookup.text);
        }
    }
}

TEST_F(LangTableTest, MissingFileEmptiesTheTable)
{
    LoadLangFile(write(langtest::kUtf8Mark + "MAIN_TITLE=Recorder\nVL=150\n"));
    // Proves the table was filled; without it, the "*" answers below would also come from a first
    // load that had failed.
    ASSERT_EQ(GetLangText("MAIN_TITLE"), "Recorder");

    LoadLangFile(m_dir.filePath("missing.ini"));
    EXPECT_EQ(GetLangText("MAIN_TITLE"), "*");
    EXPECT_EQ(GetLangText("VL"), "*");
}

TEST_F(LangTableTest, ReloadDropsKeysTheNewFileLacks)
{
    LoadLangFile(write(langtest::kUtf8Mark + "A=1\nB=2\n", "first.ini"));
    LoadLangFile(write(langtest::kUtf8Mark + "B=3\n", "second.ini"));
    EXPECT_EQ(GetLangText("A"), "*");
    EXPECT_EQ(GetLangText("B"), "3");
}

TEST_F(LangTableTest, DefaultFileIsLangIniInTheWorkingDirectory)
{
    write(langtest::kUtf8Mark + "MAIN_TITLE=From the working directory\n");
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(m_dir.path()));
    LoadLangFile();
    // The working directory belongs to the whole process, so it is put back right after the load
    // and before the check.
    QDir::setCurrent(previous);
    EXPECT_EQ(GetLangText("MAIN_TITLE"), "From the working directory");
}

TEST_F(LangTableTest, Utf16AndUtf8FilesGiveTheSameTexts)
{
    // The emoji lies outside the 16-bit range: it takes a surrogate pair in UTF-16 and four bytes
    // in UTF-8, and both have to end as the same text.
    const QString content = QStringLiteral("[Main]\r\nMAIN_TITLE=ZEV100 电话录音系统\r\nINFO_DISCON= 未连接\r\n"
                                           "UP=上\r\nEMOJI=\U0001F4DE call\r\nKEY=a=b\r\n");
    const QStringList keys = { "MAIN_TITLE", "INFO_DISCON", "UP", "EMOJI", "KEY", "[Main]" };

    LoadLangFile(write(langtest::kUtf16Mark + langtest::utf16Le(content), "utf16.ini"));
    QStringList fromUtf16;
    for (const auto& key : keys)
        fromUtf16 << GetLangText(key);

    QString lfOnly = content;
    lfOnly.remove(QLatin1Char('\r'));
    LoadLangFile(write(langtest::kUtf8Mark + lfOnly.toUtf8(), "utf8.ini"));
    QStringList fromUtf8;
    for (const auto& key : keys)
        fromUtf8 << GetLangText(key);

    // Equality alone would also hold if both loads gave "*" throughout, so the next check compares
    // with the texts themselves: " 未连接" keeps its space and "a=b" ends at the second =.
    EXPECT_EQ(fromUtf16, fromUtf8);
    EXPECT_EQ(fromUtf8, (QStringList { "ZEV100 电话录音系统", " 未连接", "上", "\U0001F4DE call", "a", "*" }));
}

TEST_F(LangTableTest, Utf8FileWithoutMarkKeepsItsFirstLine)
{
    // The first line is the one at risk: a reader that dropped three bytes for a mark without
    // looking would leave "150" of "VL=150", and the key would be lost.
    LoadLangFile(write("VL=150\nMAIN_TITLE=Recorder\n"));
    EXPECT_EQ(GetLangText("VL"), "150");
    EXPECT_EQ(GetLangText("MAIN_TITLE"), "Recorder");
}

TEST_F(LangTableTest, VeryLongTextIsStoredWhole)
{
    // Each of these characters takes three bytes in UTF-8, so the line holds about 15000 bytes.
    // The key B after it shows that reading goes on at the right place.
    const QString text(5000, QChar(0x5F55)); // 录
    LoadLangFile(write(langtest::kUtf8Mark + "A=short\nLONG=" + text.toUtf8() + "\nB=after\n"));
    EXPECT_EQ(GetLangText("LONG"), text);
    EXPECT_EQ(GetLangText("B"), "after");
}

} // namespace
