/*
 * Checks how recording files are named, moved and measured. RecordIdPath and Mp3PathFor are tried
 * on text alone, while the rename and size cases work on real files in temporary folders. A rename
 * must return the path where the recording really is, moved or not, because that path is what a
 * row will hold.
 */
#include "recorder/station/RecordFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A short write counts as a failure too. The file is closed when f goes out of scope, so its bytes
// can be read back as soon as this returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A file that cannot be opened reads as empty, so compare the result with content that is not
// empty, as the tests here do.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

TEST(RecordIdPath, KeepsFolderAndPutsIdBeforeTheFirstDot)
{
    struct Case {
        const char* path;
        std::int64_t id;
        const char* expected;
    };
    // The first dot is looked for after the last slash: a.b.wav becomes a_ID3.b.wav, but the dots
    // of dir.with.dots stay untouched. Without a dot the ID goes at the end.
    const Case cases[] = {
        { "RecData/20240131/20240131_235959.wav", 7, "RecData/20240131/20240131_235959_ID7.wav" },
        { "RecData/20240131/20240131_235959.mp3", 123456, "RecData/20240131/20240131_235959_ID123456.mp3" },
        { "/abs/dir/a.b.wav", 3, "/abs/dir/a_ID3.b.wav" },
        { "20240131_000000.wav", 1, "20240131_000000_ID1.wav" },
        { "dir.with.dots/name.wav", 2, "dir.with.dots/name_ID2.wav" },
        { "dir/noext", 9, "dir/noext_ID9" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(RecordIdPath(QString::fromUtf8(c.path), c.id), QString::fromUtf8(c.expected));
    }
}

TEST(Mp3PathFor, ReplacesTheExtension)
{
    EXPECT_EQ(Mp3PathFor("RecData/20240131/20240131_235959.wav"), "RecData/20240131/20240131_235959.mp3");
}

class RenameWithRecordIdTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QTemporaryDir m_dir;
};

TEST_F(RenameWithRecordIdTest, MovesTheFileAndReturnsTheNewPath)
{
    ASSERT_TRUE(writeFile(path("20240101_120000.wav"), "RIFFdata"));
    const QString moved = RenameWithRecordId(path("20240101_120000.wav"), 42);
    EXPECT_EQ(moved, path("20240101_120000_ID42.wav"));
    EXPECT_FALSE(QFile::exists(path("20240101_120000.wav")));
    EXPECT_EQ(readFile(moved), "RIFFdata");
}

TEST_F(RenameWithRecordIdTest, FailedMoveKeepsThePathOfTheFileThatExists)
{
    // The target name is taken: nothing may be replaced, and the row must point at the recording.
    ASSERT_TRUE(writeFile(path("20240101_120000.wav"), "recording"));
    ASSERT_TRUE(writeFile(path("20240101_120000_ID42.wav"), "someone else"));
    EXPECT_EQ(RenameWithRecordId(path("20240101_120000.wav"), 42), path("20240101_120000.wav"));
    EXPECT_EQ(readFile(path("20240101_120000.wav")), "recording");
    EXPECT_EQ(readFile(path("20240101_120000_ID42.wav")), "someone else");
}

TEST(FileSizeOrZero, SizeOfAFileAndZeroOtherwise)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath("f"), QByteArray(1234, 'x')));
    EXPECT_EQ(FileSizeOrZero(dir.filePath("f")), 1234);
    EXPECT_EQ(FileSizeOrZero(dir.filePath("missing")), 0);
    // A folder exists and may have a size of its own, but it must count as 0 as well.
    EXPECT_EQ(FileSizeOrZero(dir.path()), 0);
}
