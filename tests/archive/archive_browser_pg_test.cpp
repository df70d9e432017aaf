// The dialog's way into the archive: answers arrive as signals on the GUI thread.

#include "recorder/archive/ArchiveBrowser.h"
#include "recorder/archive/ArchiveClient.h"

#include "archive/ArchiveTestSupport.h"
#include "support/EventLoop.h"

#include <QFile>
#include <QTemporaryFile>
#include <QThread>

#include <gtest/gtest.h>

using namespace archive;
using testsupport::pumpUntil;

namespace {

TEST(ArchiveBrowserTest, SearchesAndFetchesWithoutHoldingUpTheWindow)
{
    archivetest::ScratchDatabase scratch;
    ArchiveClient::Upload u;
    u.recording.key = RecordingKey { QStringLiteral("desk-9"), 5, 1714989600 };
    u.recording.format = QStringLiteral("wav");
    u.audio = archivetest::audioBytes(5, 3000);
    {
        // The sender lives in its own block, so its connection is gone before the browser opens
        // one to the same database.
        ArchiveClient sender;
        ASSERT_TRUE(sender.open(scratch.connection()));
        ASSERT_TRUE(sender.upsert({ u }));
    }

    ArchiveBrowser browser(scratch.connection());
    QList<ArchivedRecording> found;
    // Success is reported with an empty problem text, so an empty start value could not tell "no
    // answer yet" from "answered well".
    QString searchProblem = QStringLiteral("<none yet>");
    std::shared_ptr<QTemporaryFile> file;
    QString fetchProblem = QStringLiteral("<none yet>");
    // With the browser as context object, Qt runs the slot on the browser's thread even if the
    // signal is raised on another one.
    QObject::connect(&browser, &ArchiveBrowser::searched, &browser,
        [&](int, const QList<ArchivedRecording>& rows, const QString& problem) {
            EXPECT_EQ(QThread::currentThread(), browser.thread());
            found = rows;
            searchProblem = problem;
        });
    QObject::connect(&browser, &ArchiveBrowser::fetched, &browser,
        [&](int, std::shared_ptr<QTemporaryFile> f, const QString& problem) {
            file = std::move(f);
            fetchProblem = problem;
        });

    // Both ends of the range are the recording's own start time, which works because the search
    // includes its ends.
    const int request
        = browser.search(SearchCriteria { 1714989600, 1714989600, QStringLiteral("desk-9"), false, {}, {}, 10 });
    EXPECT_GT(request, 0);
    // The answer needs a running event loop to be delivered, so the test pumps it instead of
    // blocking.
    ASSERT_TRUE(pumpUntil([&] { return searchProblem != QStringLiteral("<none yet>"); }));
    EXPECT_TRUE(searchProblem.isEmpty()) << searchProblem.toStdString();
    ASSERT_EQ(found.size(), 1);

    browser.fetch(found.front().key);
    ASSERT_TRUE(pumpUntil([&] { return fetchProblem != QStringLiteral("<none yet>"); }));
    ASSERT_TRUE(file) << fetchProblem.toStdString();
    // The file is opened by name through a second handle while the shared pointer keeps the
    // temporary file on disk.
    QFile played(file->fileName());
    ASSERT_TRUE(played.open(QIODevice::ReadOnly));
    EXPECT_EQ(played.readAll(), u.audio);
    EXPECT_EQ(file->thread(), browser.thread());

    // The last answer left this text empty. Unless it is set back, the next wait would end at once
    // on the old result.
    fetchProblem = QStringLiteral("<none yet>");
    // Only the number differs from the stored key, 6 instead of 5.
    browser.fetch(RecordingKey { QStringLiteral("desk-9"), 6, 1714989600 });
    ASSERT_TRUE(pumpUntil([&] { return fetchProblem != QStringLiteral("<none yet>"); }));
    EXPECT_EQ(fetchProblem, QStringLiteral("the recording is not in the archive"));
}

} // namespace
