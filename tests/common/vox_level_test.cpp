/*
 * Tests how the VL level is read from a language file and how a bad one is reported. readVoxLevel
 * turns a path into a level and a problem text, which stays empty when the level is used as
 * written. VoxLevelToUse returns just the level and reports a problem through the log and a
 * message box, remembering between calls what it has reported. The fixture sends the log to a
 * temporary folder and records the boxes, so both can be counted.
 */
#include "recorder/common/VoxLevel.h"

#include "LangTestFiles.h"
#include "recorder/common/EventLog.h"
#include "support/MessageBoxRecorder.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class VoxLevelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        SetLogPath(m_dir.filePath("recsys.log"));
    }
    // Runs before m_dir is destroyed, so the log path no longer points into the folder when that
    // is removed.
    void TearDown() override { SetLogPath(QString()); }

    QString write(const QByteArray& content, const QString& name = QStringLiteral("lang.ini"))
    {
        const QString path = m_dir.filePath(name);
        langtest::writeFile(path, langtest::kUtf8Mark + content);
        return path;
    }
    int logLines() const
    {
        QFile log(m_dir.filePath("recsys.log"));
        // Counts line ends. A log that cannot be opened counts as no lines, which is the state
        // before anything is reported.
        return log.open(QIODevice::ReadOnly) ? int(log.readAll().count('\n')) : 0;
    }

    QTemporaryDir m_dir;
    testsupport::ScopedMessageBoxRecorder m_boxes;
};

TEST_F(VoxLevelTest, UsableLevelsAreTakenAndBadOnesFallBackWithAReason)
{
    struct Case {
        const char* content; // nullptr: no file at all
        int level;
        bool problem;
    };
    // The two ends of the range are treated differently: 900 is held to kVoxLevelMax, while 0, -5,
    // a word or a missing key give kVoxLevelDefault. Either way the problem text must be set,
    // since the level is not the one written.
    const Case cases[] = {
        { "VL=150\n", 150, false },
        { "VL=1\n", 1, false },
        { "VL=500\n", 500, false },
        { "VL=  +220abc\n", 220, false }, // read as the table reads a leading integer
        { "VL=90\nVL=120\n", 120, false }, // the last line counts, as in the table
        { "MAIN_TITLE=x\n", kVoxLevelDefault, true }, // no VL
        { "VL=\n", kVoxLevelDefault, true },
        { "VL=loud\n", kVoxLevelDefault, true },
        { "VL=0\n", kVoxLevelDefault, true }, // 0 would record the line's hiss
        { "VL=-5\n", kVoxLevelDefault, true },
        { "VL=900\n", kVoxLevelMax, true }, // held to the largest
        { nullptr, kVoxLevelDefault, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content ? c.content : "no file");
        const QString path = c.content ? write(c.content) : m_dir.filePath("missing.ini");
        const VoxLevelReading reading = readVoxLevel(path);
        EXPECT_EQ(reading.level, c.level);
        EXPECT_EQ(!reading.problem.isEmpty(), c.problem) << reading.problem.toStdString();
    }
}

TEST_F(VoxLevelTest, AUtf16FileReadsLikeItsUtf8Twin)
{
    const QString path = m_dir.filePath("lang16.ini");
    langtest::writeFile(path, langtest::kUtf16Mark + langtest::utf16Le("MAIN_TITLE=x\r\nVL=275\r\n"));
    EXPECT_EQ(readVoxLevel(path).level, 275);
    EXPECT_TRUE(readVoxLevel(path).problem.isEmpty());
}

// The level the recorder gets: a bad one is logged and shown once, not at every reconnection.
TEST_F(VoxLevelTest, ABadLevelIsReportedOnceAndAFixedOneQuietly)
{
    const QString path = write("VL=7000\n", QStringLiteral("report.ini"));
    for (int reconnection = 0; reconnection < 3; ++reconnection)
        EXPECT_EQ(VoxLevelToUse(path), kVoxLevelMax);
    // Fatal on failure, because front() below needs at least one box.
    ASSERT_EQ(m_boxes->texts().size(), 1);
    EXPECT_TRUE(m_boxes->texts().front().contains("VL=7000")) << m_boxes->texts().front().toStdString();
    EXPECT_EQ(logLines(), 1);

    // The same path now holds a usable level: the new value is taken at once, and the box count
    // stays at one.
    write("VL=180\n", QStringLiteral("report.ini"));
    EXPECT_EQ(VoxLevelToUse(path), 180);
    EXPECT_EQ(m_boxes->texts().size(), 1);

    // Another problem is a new one.
    QFile::remove(path);
    EXPECT_EQ(VoxLevelToUse(path), kVoxLevelDefault);
    EXPECT_EQ(m_boxes->texts().size(), 2);
    EXPECT_EQ(logLines(), 2);
}

} // namespace
