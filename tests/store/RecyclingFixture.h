/*
 * Gives each test a throwaway program folder with an open database, a RecData tree and an event
 * log. A recording is a pair, a file of a set size and a row that names it, and one serial number
 * shared by the helpers keeps the file names apart. Rows are read back over a separate plain
 * connection, so tests see what has reached the database file and not what the store object
 * believes. Day folders can be locked to make deleting fail, and these locks must be undone before
 * the temporary folder is removed.
 */
#pragma once

#include "recorder/common/EventLog.h"
#include "recorder/store/RecordDatabase.h"
#include "store/StoreTestSupport.h"
#include "support/MessageBoxRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

namespace storetest {

// 64 bits wide, so that 5000 * kMB, about 5.2 billion, doesn't overflow an int.
inline constexpr std::int64_t kMB = 1048576;

// A program folder: the database copied from the built template, RecData beside it and the
// event log, with helpers to make recordings (file and row) and to read what happened.
class RecyclingFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("DOraData.fdb"));
        ASSERT_TRUE(QFile::copy(builtTemplate(), m_path));
        ASSERT_TRUE(m_db.Open(m_path));
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("RecData")));
        SetLogPath(m_dir.filePath(QStringLiteral("recsys.log")));
    }

    void TearDown() override
    {
        // Runs before m_dir removes the folder, which would fail on immutable files or in a
        // read-only folder. The log path is set outside the fixture and would otherwise keep
        // pointing into a folder that is gone.
        for (const std::string& file : m_immutable)
            setImmutable(file, false);
        for (const QString& folder : m_locked)
            chmod(QFile::encodeName(folder).constData(), 0755);
        SetLogPath(QString());
    }

    QString recData() const { return m_dir.filePath(QStringLiteral("RecData")); }
    QString full(const QString& relative) const { return m_dir.filePath(relative); }

    // A recording of the given size under RecData/<day>/; returns its row id.
    int addRecording(const QString& day, std::int64_t bytes, const QString& name = {})
    {
        // With day 20261215, no name and the first serial this gives RecData/20261215/rec_ID1.mp3.
        // The number is the serial, not the row id; the two part ways as soon as a row is added
        // through addRow alone.
        const QString relative = QStringLiteral("RecData/%1/%2_ID%3.mp3")
                                     .arg(day, name.isEmpty() ? QStringLiteral("rec") : name)
                                     .arg(++m_serial);
        QDir().mkpath(QFileInfo(full(relative)).path());
        QFile file(full(relative));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Sets the length without writing any data, so even large recordings are made quickly.
        EXPECT_TRUE(file.resize(bytes));
        return addRow(relative);
    }

    // Many recordings of one size in one day folder, their rows in one transaction.
    void addRecordings(const QString& day, int count, std::int64_t bytes)
    {
        QDir().mkpath(full(QStringLiteral("RecData/") + day));
        // One transaction spares a commit to disk for every row. Other writers to the file have to
        // wait until COMMIT. The day goes into the SQL text as it stands, so it must not contain a
        // single quote.
        RawConnection raw(m_path);
        raw.exec("BEGIN");
        for (int i = 0; i < count; ++i) {
            const QString relative = QStringLiteral("RecData/%1/many_%2.mp3").arg(day).arg(++m_serial);
            QFile file(full(relative));
            EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(bytes));
            raw.exec("INSERT INTO RecordData (nChannel, strStartTime, strFile) VALUES (1, '2026-12-15 08:00:00', '"
                + relative.toStdString() + "')");
        }
        raw.exec("COMMIT");
    }

    int addRow(const QString& relative)
    {
        // Makes only the row. Called directly, it gives a recording whose file need not exist.
        CRecordData r;
        r.nChannel = 1;
        r.strStartTime = QStringLiteral("2026-12-15 08:00:00");
        r.strFile = relative;
        int id = -1;
        EXPECT_TRUE(m_db.InsertRecord(r, id));
        return id;
    }

    // Takes text, so a test can also store a value that is no number. A failed ASSERT leaves only
    // this helper, and the test goes on.
    void setDeleteMB(const QString& value) { ASSERT_TRUE(m_db.SetSystemValue(QStringLiteral("Delete"), value)); }

    std::vector<int> rowIds()
    {
        RawConnection raw(m_path);
        std::vector<int> ids;
        // The column comes as "1; 2; 3; ", and skipping empty parts drops the piece after the last
        // separator.
        for (const QString& id : QString::fromStdString(raw.column("SELECT nID FROM RecordData ORDER BY nID", 0))
                                     .split(QStringLiteral("; "), Qt::SkipEmptyParts))
            ids.push_back(id.toInt());
        return ids;
    }

    QString fileOf(int id)
    {
        RawConnection raw(m_path);
        return full(
            QString::fromStdString(raw.text("SELECT strFile FROM RecordData WHERE nID = " + std::to_string(id))));
    }

    // The log's lines; each ends with its message.
    QStringList logLines() const
    {
        QFile file(m_dir.filePath(QStringLiteral("recsys.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts))
            lines << line.trimmed();
        return lines;
    }

    int logCount(const QString& text) const
    {
        int n = 0;
        // Compares the end of the line, so the time before the message doesn't matter. A text of
        // "1 files" would also count a line ending in "11 files"; give enough of the message to be
        // unique.
        for (const QString& line : logLines())
            n += line.endsWith(text) ? 1 : 0;
        return n;
    }

    // Makes the files of a day folder impossible to delete: a read-only folder, and where the
    // process may write there anyway (root), the files made immutable as well. False when
    // neither can be done here.
    bool lockDay(const QString& day)
    {
        const QString folder = full(QStringLiteral("RecData/") + day);
        const QByteArray name = QFile::encodeName(folder);
        // Deleting a file needs write permission on its folder, not on the file itself. The folder
        // must already exist.
        if (chmod(name.constData(), 0555) != 0)
            return false;
        // Noted at once, so TearDown restores the folder even when a later step fails.
        m_locked << folder;
        // Root passes this check in spite of mode 0555, and only then are the files made
        // immutable. That covers the files present now, not those added later.
        if (access(name.constData(), W_OK) != 0)
            return true;
        for (const QString& entry : QDir(folder).entryList(QDir::Files)) {
            const std::string file = QFile::encodeName(folder + u'/' + entry).toStdString();
            if (!setImmutable(file, true))
                return false;
            m_immutable.push_back(file);
        }
        return true;
    }

    static bool setImmutable(const std::string& file, bool on)
    {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        int flags = 0;
        // The flags are read first and only one bit is changed, so the file keeps its others.
        // Setting this flag needs privileges and a file system that knows it; otherwise the result
        // is false.
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (ok) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        close(fd);
        return ok;
    }

    testsupport::ScopedMessageBoxRecorder m_boxes;
    QTemporaryDir m_dir;
    QString m_path;
    // Declared after m_dir, so the database is closed before its folder is removed.
    CRecordDatabase m_db;

private:
    int m_serial = 0;
    QStringList m_locked;
    std::vector<std::string> m_immutable;
};

} // namespace storetest
