/*
 * Builds small folder trees and checks the bytes, folders and files that GetFolderSize counts in
 * them, with and without going into subfolders.
 */
#include "recorder/store/FolderSize.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class FolderSizeTest : public ::testing::Test {
protected:
    // A failure here keeps the test body from running.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    void file(const QString& relative, qint64 bytes)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(bytes));
    }

    QTemporaryDir m_dir;
};

TEST_F(FolderSizeTest, CountsFilesInEveryDayFolderAndTheFoldersThemselves)
{
    file(QStringLiteral("top.wav"), 5);
    file(QStringLiteral("20261214/a.mp3"), 1000);
    file(QStringLiteral("20261214/b.mp3"), 0);
    file(QStringLiteral("20261215/c.wav"), 1048576);
    file(QStringLiteral("20261215/deep/d.wav"), 7);
    QDir(m_dir.path()).mkpath(QStringLiteral("empty"));
    // A link counts as a file but adds nothing and is not followed, even to a folder.
    ASSERT_EQ(symlink(QFile::encodeName(m_dir.path()).constData(),
                  QFile::encodeName(m_dir.filePath(QStringLiteral("20261215/loop"))).constData()),
        0);

    // Started at -1, so that a count the call fails to write would show, even where 0 is expected.
    std::int64_t folders = -1, files = -1;
    EXPECT_EQ(GetFolderSize(m_dir.path(), true, folders, files), 5 + 1000 + 1048576 + 7);
    // The two day folders, deep and empty make 4; the folder asked about is not counted.
    EXPECT_EQ(folders, 4);
    // Five real files, the one of 0 bytes included, and the link make 6.
    EXPECT_EQ(files, 6);

    // Without subfolders only top.wav is left.
    EXPECT_EQ(GetFolderSize(m_dir.path(), false, folders, files), 5);
    EXPECT_EQ(folders, 0);
    EXPECT_EQ(files, 1);
}

TEST_F(FolderSizeTest, NothingThereGivesZero)
{
    const FolderSizeCount missing = GetFolderSize(m_dir.filePath(QStringLiteral("RecData")));
    EXPECT_EQ(missing.bytes, 0);
    EXPECT_EQ(missing.files, 0);
    file(QStringLiteral("plain"), 10);
    EXPECT_EQ(GetFolderSize(m_dir.filePath(QStringLiteral("plain"))).bytes, 0) << "a file is no folder";
    EXPECT_EQ(GetFolderSize(m_dir.path()).bytes, 10);
}

} // namespace
