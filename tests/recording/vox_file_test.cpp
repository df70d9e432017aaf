/*
 * Drives the recorder with loud and quiet buffers and checks the wave files, events, log lines and
 * message boxes that come out, both when the disk works and when it fails. A loud buffer starts a
 * file. The stop delay given to listen() ends it: ten quiet 100 ms buffers for listen(1), a single
 * one for listen(0). The finished recording is then taken and the device closed. Failures come
 * from FileFaults, static state that ScopedFileFaults puts between the recording file and the
 * system calls, or from a real file size limit or a plain file blocking a folder. Cases sharing a
 * fixture move the clock or delete their file, because names come from the start second.
 */
#include "vox_test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>

using namespace voxtest;
using namespace std::chrono_literals;

namespace {

using VoxFile = VoxFixture;

// Scripted failures of the recording file's system calls.
struct FileFaults {
    // Used up before writesToFail is looked at, so setting 2 here and 1 there lets two writes
    // through, fails the third and passes the fourth onwards.
    std::atomic<int> writesToPass { 0 }; // writes that succeed before the failures start
    std::atomic<int> writesToFail { 0 };
    std::atomic<long> shortBytes { -1 }; // >= 0: a failing write first writes this much for real
    // -1 switches this off, since no patch is made at a negative offset.
    std::atomic<long> failPwriteAt { -1 }; // the size field offset whose patch fails
    std::atomic<bool> failClose { false };

    // The replaced calls have the system's signatures and no context argument, so they can reach
    // the script only through one static object. Its values outlive a test, which is why
    // ScopedFileFaults resets them.
    static FileFaults& get()
    {
        static FileFaults faults;
        return faults;
    }

    // Stands in for write(). Each call uses up one count, first of the passes, then of the
    // failures; with both at zero everything goes to the system.
    static ssize_t write(int fd, const void* data, std::size_t size)
    {
        FileFaults& f = get();
        if (f.writesToPass > 0) {
            --f.writesToPass;
        } else if (f.writesToFail > 0) {
            --f.writesToFail;
            // A short write is no error to the caller: real bytes land in the file and their count
            // is returned, with errno left alone. The recording file has to notice the shortfall
            // from the count.
            if (f.shortBytes >= 0)
                return ::write(fd, data, std::min<std::size_t>(size, std::size_t(f.shortBytes.load())));
            errno = ENOSPC;
            return -1;
        }
        return ::write(fd, data, size);
    }
    static ssize_t pwrite(int fd, const void* data, std::size_t size, off_t offset)
    {
        // Only the patch at this one offset fails, and nothing is written, so the field keeps its
        // old value while the other size fields are still patched.
        if (offset == get().failPwriteAt) {
            errno = EIO;
            return -1;
        }
        return ::pwrite(fd, data, size, offset);
    }
    static int close(int fd)
    {
        // The descriptor is really closed before the failure is reported; otherwise each scripted
        // failure would leak one.
        const int result = ::close(fd);
        if (get().failClose) {
            errno = EIO;
            return -1;
        }
        return result;
    }
};

// Installs the scripted calls for one test and puts the system's back.
class ScopedFileFaults {
public:
    // Clears what an earlier case left in the static script before routing the calls to it, so a
    // new scope starts with no failures.
    ScopedFileFaults()
    {
        FileFaults& f = FileFaults::get();
        f.writesToPass = 0;
        f.writesToFail = 0;
        f.shortBytes = -1;
        f.failPwriteAt = -1;
        f.failClose = false;
        RecordingFile::setFileOps({ &FileFaults::write, &FileFaults::pwrite, &FileFaults::close });
    }
    // Leaves the script's values as they are: once the system's calls are back, nothing reads
    // them, and the next constructor resets them.
    ~ScopedFileFaults() { RecordingFile::setFileOps(RecordingFile::systemFileOps()); }
    FileFaults* operator->() const { return &FileFaults::get(); }
};

TEST_F(VoxFile, FinishedFileIsHeaderAndEveryBufferWithBothSizes)
{
    // One loud buffer is the shortest recording possible, five a longer one. With the ten quiet
    // buffers that gives 11 and 15 buffers, so 46 + 35200 and 46 + 48000 bytes.
    for (int loud : { 1, 5 }) {
        SCOPED_TRACE(loud);
        clock.set(kTestTime + loud);
        listen(1);
        Samples fed;
        for (int i = 0; i < loud + 10; ++i) {
            const Samples buffer = i < loud ? bufferAt(600 + i, 3) : bufferAt(20, 5);
            appendSamples(fed, buffer);
            feed(buffer);
        }
        // Taken before CloseDevice, so it is the tenth quiet buffer that must have ended the
        // recording, not the closing of the device.
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        // 46 + 3200 n bytes, RIFF size 38 + 3200 n, data length 3200 n, an 18-byte fmt chunk.
        expectWaveFile(finished->currentFile, fed);
        recorder.CloseDevice();
    }
}

TEST_F(VoxFile, DayFolderAndNameComeFromTheLocalStartTime)
{
    struct Case {
        const char* zone;
        std::int64_t start;
        const char* day;
        const char* name;
    };
    // The zones are POSIX strings, whose offset is added to local time to get UTC: EST5 lies five
    // hours behind UTC, JST-9 nine hours ahead. The second start is therefore the first plus 18000
    // s and yields the same local name.
    const Case cases[] = {
        // 23:59:59 local stays in its day although the recording ends the next day.
        { "UTC0", 1797379199, "20261215", "20261215_235959.wav" },
        { "EST5", 1797397199, "20261215", "20261215_235959.wav" },
        // Local midnight while UTC is still on the 15th.
        { "JST-9", 1797346800, "20261216", "20261216_000000.wav" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        ScopedTimeZone zone(c.zone);
        clock.set(c.start);
        listen(1);
        feedLevel(700);
        feedLevel(0, 9);
        // Moved just before the tenth quiet buffer, the one that ends the recording. The expected
        // duration of 11 s can only come from the clock, as the 11 buffers hold 1.1 s of audio.
        clock.set(c.start + 11);
        feedLevel(0);
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->currentFile, folder + "/" + c.day + "/" + c.name);
        EXPECT_EQ(finished->startTime, c.start);
        EXPECT_EQ(finished->lastDuration, 11);
        EXPECT_EQ(QFileInfo(finished->currentFile).size(), 46 + 11 * kBufferBytes);
        // The first two cases share the name 20261215_235959.wav; if the file stayed, the second
        // would get a numbered name instead.
        ASSERT_TRUE(QFile::remove(finished->currentFile));
        recorder.CloseDevice();
    }
}

// With no folder set, the path of the recording stays relative, so it has meaning only against the
// directory that was current while recording.
TEST_F(VoxFile, EmptyFolderPutsTheDayInTheWorkingDirectory)
{
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_EQ(recorder.OpenDevice(), OpenResult::Opened);
    recorder.StartCapture(QString(), 0, 500);
    feedLevel(800);
    feedLevel(0);
    const auto finished = recorder.takeFinishedRecording();
    // Restored before the ASSERT_TRUE below, which would leave the test early and keep the rest of
    // the process in this directory.
    QDir::setCurrent(previous);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->currentFile, "20261215/20261215_101010.wav");
    // The working directory is already the old one, so the relative name has to be resolved
    // against the fixture's folder.
    EXPECT_EQ(QFileInfo(dir.filePath(finished->currentFile)).size(), 46 + 2 * kBufferBytes);
}

TEST_F(VoxFile, TakenNameGetsANumberedSiblingAndTheOldFileIsKept)
{
    ASSERT_TRUE(QDir().mkpath(dayFolder()));
    // The name the recorder would choose itself, as the fixture's clock stands at 10:10:10 on that
    // day.
    const QString taken = dayFolder() + "/20261215_101010.wav";
    {
        QFile existing(taken);
        ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
        existing.write("an earlier recording");
    }
    listen(0);
    QStringList files;
    // The clock does not move, so both recordings want the taken name. The first finds _2 free,
    // the second has to go on to _3.
    for (int i = 0; i < 2; ++i) { // two recordings in the same second
        feedLevel(800);
        feedLevel(0);
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        files << QFileInfo(finished->currentFile).fileName();
        EXPECT_EQ(QFileInfo(finished->currentFile).size(), 46 + 2 * kBufferBytes);
    }
    EXPECT_EQ(files, (QStringList { "20261215_101010_2.wav", "20261215_101010_3.wav" }));
    EXPECT_EQ(readAll(taken), QByteArray("an earlier recording"));
}

TEST_F(VoxFile, FileWhoseHeadersFailIsRemovedAndTheNextLoudBufferRetries)
{
    // The headers go out as four writes ("RIFF" header, "fmt " header, the format, "data"
    // header) and one size patch of the format chunk at offset 16.
    struct Case {
        const char* name;
        int failWrite; // which write fails, -1 none
        long failPwriteAt;
    };
    const Case cases[] = {
        { "RIFF header", 0, -1 },
        { "fmt header", 1, -1 },
        { "format", 2, -1 },
        { "data header", 3, -1 },
        { "fmt size", -1, 16 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFileFaults faults;
        // The case's index times 100 s gives each case its own start time, and so its own file
        // name.
        clock.set(kTestTime + 100 * (&c - cases));
        listen(0);
        // Passing as many writes as the index of the failing one: for "format", index 2, the RIFF
        // and fmt headers go out and the third write fails. An index of -1 gives no passes and no
        // failures, leaving only the size patch to fail.
        faults->writesToPass = std::max(c.failWrite, 0);
        faults->writesToFail = c.failWrite >= 0 ? 1 : 0;
        faults->failPwriteAt = c.failPwriteAt;
        feedLevel(800);
        // A file counts as started only once its headers are complete, so neither the flag nor the
        // event may show this attempt.
        EXPECT_FALSE(recorder.isRecording);
        EXPECT_EQ(events.count(REC_EVENT_STARTED), 0);
        EXPECT_TRUE(QDir(dayFolder()).entryList(QDir::Files).isEmpty()) << "a headless file was left";

        // Only the patch failure has to be lifted by hand; the single write failure was used up by
        // the first loud buffer.
        faults->failPwriteAt = -1;
        feedLevel(800);
        feedLevel(0);
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        // The buffer that met the failure is lost with its file, so the recording begins with the
        // second loud buffer.
        expectWaveFile(finished->currentFile, [] {
            Samples s = bufferAt(800);
            appendSamples(s, bufferAt(0));
            return s;
        }());
        ASSERT_TRUE(QFile::remove(finished->currentFile));
        recorder.CloseDevice();
        events.clear();
    }
}

TEST_F(VoxFile, FailedAppendsLeaveAValidFileOfTheBuffersThatReachedTheDisk)
{
    struct Case {
        const char* name;
        int failing;
        long shortBytes;
    };
    // The last case leaves a single byte behind. If it stayed in the file, every later 16-bit
    // sample would be read one byte off.
    const Case cases[] = {
        { "disk full", 2, -1 },
        { "short write", 1, 1000 },
        { "odd short write", 2, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFileFaults faults;
        clock.set(kTestTime + 100 * (&c - cases));
        listen(1);
        Samples kept;
        // Fed before the failures are scripted, so the headers and one buffer are safely in the
        // file and the failures hit appends only.
        feed(bufferAt(800, 1));
        appendSamples(kept, bufferAt(800, 1));
        faults->writesToFail = c.failing;
        faults->shortBytes = c.shortBytes;
        for (int i = 0; i < c.failing; ++i)
            feed(bufferAt(800, 2 + i)); // lost
        // Two loud buffers, then eight quiet ones: two short of the stop delay, so the recording
        // must still be running afterwards. The two quiet buffers that follow complete the ten and
        // end it.
        for (int i = 0; i < 10; ++i) { // the disk has room again
            const Samples buffer = i < 2 ? bufferAt(800, 10 + i) : bufferAt(30, i);
            feed(buffer);
            appendSamples(kept, buffer);
        }
        ASSERT_TRUE(recorder.isRecording);
        for (int i = 0; i < 2; ++i) {
            feed(bufferAt(30, 20 + i));
            appendSamples(kept, bufferAt(30, 20 + i));
        }
        EXPECT_FALSE(recorder.isRecording);
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        // The lost buffers leave no gap and no silence: what came before and after them is joined,
        // and both sizes count only what was kept.
        expectWaveFile(finished->currentFile, kept);
        recorder.CloseDevice();
    }
}

TEST_F(VoxFile, FileSizeLimitCutsAPartialBufferOffAndLaterBuffersContinue)
{
    // The kernel's own short write and EFBIG, as on a full disk.
    struct sigaction ignore { };
    // By default SIGXFSZ ends the process when a write passes the limit. Ignored, it lets write()
    // fail with EFBIG instead.
    ignore.sa_handler = SIG_IGN;
    struct sigaction previousAction { };
    ASSERT_EQ(::sigaction(SIGXFSZ, &ignore, &previousAction), 0);
    rlimit previousLimit {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    // Changes only the soft limit. The hard one has to stay, because a process without privileges
    // could not raise it again afterwards.
    auto setLimit = [&](rlim_t bytes) {
        rlimit limit = previousLimit;
        limit.rlim_cur = bytes;
        return ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    };

    listen(1);
    // 46 + 6400 + 1000 = 7446 bytes, so the third buffer can get only 1000 of its 3200 bytes into
    // the file.
    ASSERT_TRUE(setLimit(46 + 2 * kBufferBytes + 1000));
    Samples kept;
    for (int i = 0; i < 4; ++i) { // two fit, the third only partly, the fourth not at all
        feed(bufferAt(800, i + 1));
        if (i < 2)
            appendSamples(kept, bufferAt(800, i + 1));
    }
    // Read while the limit still holds, to see that the cut to 6446 bytes is made at the failure
    // and not when the recording is finished.
    const qint64 sizeWhileFull = QFileInfo(recorder.currentFile).size();
    // The limit is lifted before the quiet buffers, which are expected in the file right behind
    // the second loud one.
    ASSERT_TRUE(setLimit(previousLimit.rlim_cur));
    for (int i = 0; i < 10; ++i) {
        feed(bufferAt(30, i + 1));
        appendSamples(kept, bufferAt(30, i + 1));
    }
    ::sigaction(SIGXFSZ, &previousAction, nullptr);

    EXPECT_EQ(sizeWhileFull, 46 + 2 * kBufferBytes) << "the partial buffer must be cut off";
    const auto finished = recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    expectWaveFile(finished->currentFile, kept);
}

TEST_F(VoxFile, FailuresCompletingTheFileAreLoggedAndTheRecorderListensAgain)
{
    struct Case {
        const char* log;
        long failPwriteAt;
        bool failClose;
    };
    // The three steps of completing a file: the data length at offset 42, the RIFF size at offset
    // 4, and the close.
    const Case cases[] = { { "ERROR: S1", 42, false }, { "ERROR: S2", 4, false }, { "ERROR: S3", -1, true } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        ScopedFileFaults faults;
        clock.set(kTestTime + 100 * (&c - cases));
        listen(0);
        feedLevel(800);
        // Set after the first buffer, so the file is created normally and only its completion
        // meets the failure.
        faults->failPwriteAt = c.failPwriteAt;
        faults->failClose = c.failClose;
        // Two seconds on the clock against 0.2 s of audio, so the length checked below must come
        // from the clock. It also gives the next recording a new name.
        clock.set(clock.now() + 2);
        feedLevel(0);
        EXPECT_FALSE(recorder.isRecording);
        EXPECT_EQ(events.codes().back(), REC_EVENT_STOPPED);
        ASSERT_FALSE(logLines().isEmpty());
        EXPECT_TRUE(logLines().last().endsWith(QString(" : ") + c.log)) << logLines().last().toStdString();
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->lastDuration, 2) << "the row gets this recording's length";
        EXPECT_EQ(QFileInfo(finished->currentFile).size(), 46 + 2 * kBufferBytes) << "the audio stays";

        faults->failPwriteAt = -1;
        faults->failClose = false;
        feedLevel(800);
        EXPECT_TRUE(recorder.isRecording) << "the next loud buffer starts a new recording";
        // Closing the device ends the running recording and still hands it over, here with a
        // single loud buffer and no quiet one.
        recorder.CloseDevice();
        const auto next = recorder.takeFinishedRecording();
        ASSERT_TRUE(next);
        expectWaveFile(next->currentFile, bufferAt(800));
        events.clear();
    }
}

TEST_F(VoxFile, UnmakeableFolderIsReportedOnceWhileCaptureGoesOnAndTheNextCallStarts)
{
    struct Case {
        const char* name;
        QString blocker; // a plain file where a folder must go
        QString folder;
        QString failing; // the folder named in the log
    };
    // In the first case the parent of the recordings folder is a file; in the second the
    // recordings folder itself is, so it is the day folder inside it that fails.
    const Case cases[] = {
        { "recordings folder", "blocker", "blocker/RecData", "blocker/RecData" },
        { "day folder", "RecData", "RecData", "RecData/20261215" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString blocker = dir.filePath(c.blocker);
        {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        folder = dir.filePath(c.folder);
        // Boxes and log lines pile up over both cases, so each case compares against the counts it
        // started with.
        const auto boxesBefore = boxes->texts().size();
        const auto logBefore = logLines().size();
        listen(1);
        // The box is only posted: nobody answers it while the loud buffers keep coming.
        feedLevel(800, 5);
        EXPECT_EQ(events.count(REC_EVENT_LEVEL), 5);
        EXPECT_EQ(events.count(REC_EVENT_STARTED), 0);
        // The posted box appears only when the GUI thread's events are processed, which the test
        // does by hand.
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes->texts().mid(boxesBefore), QStringList { "Unable to create directory" });
        EXPECT_EQ(boxes->requests().back().buttons, platform::MessageBoxButtons::Ok);
        const QStringList logged = logLines().mid(logBefore);
        // The level line, one failure and the call it cost, however many buffers came.
        ASSERT_EQ(logged.size(), 3) << logged.join("\n").toStdString();
        EXPECT_TRUE(logged[1].contains("ERROR: Unable to create directory " + dir.filePath(c.failing)))
            << logged[1].toStdString();
        EXPECT_TRUE(logged[2].contains("MAIN_MSG: A call could not be recorded: ")) << logged[2].toStdString();

        ASSERT_TRUE(QFile::remove(blocker));
        // Makes only the parent. The recordings folder and the day folder are left to the
        // recorder, which must try again at the next loud buffer without a new listen().
        ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
        feedLevel(800);
        EXPECT_EQ(events.count(REC_EVENT_STARTED), 1);
        feedLevel(0, 10);
        EXPECT_EQ(events.count(REC_EVENT_STOPPED), 1);
        ASSERT_TRUE(recorder.takeFinishedRecording());

        // A new failure after the folder was made is reported again, once.
        ASSERT_TRUE(QDir(dir.filePath(c.blocker)).removeRecursively());
        {
            QFile file(blocker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // Three more failing buffers add one box to the one from before. The recording made in
        // between is what allows a second report.
        feedLevel(800, 3);
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes->texts().size(), boxesBefore + 2);
        recorder.CloseDevice();
        ASSERT_TRUE(QFile::remove(blocker));
        events.clear();
    }
}

TEST_F(VoxFile, CloseDeviceNeedsNoAnswerToAFolderBox)
{
    // The GUI thread is the one that would show the box. A close that waited for an answer would
    // block itself there, and on another thread would wait for a GUI thread that is not processing
    // events.
    for (const bool fromGuiThread : { true, false }) {
        SCOPED_TRACE(fromGuiThread ? "closed on the GUI thread" : "closed on a heartbeat thread");
        {
            QFile file(dir.filePath("blocker"));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        folder = dir.filePath("blocker/RecData");
        listen(1);
        // Drops the events of opening, so that the list checked below holds only what closing
        // brings.
        events.clear();
        feedLevel(800);
        std::atomic<bool> closed { false };
        if (fromGuiThread) {
            recorder.CloseDevice();
            closed = true;
        } else {
            std::thread heartbeat([&] {
                recorder.CloseDevice();
                closed = true;
            });
            EXPECT_TRUE(testsupport::waitUntil([&] { return closed.load(); }));
            heartbeat.join();
        }
        EXPECT_TRUE(closed);
        // No file was ever started, so no stop may be reported before the close.
        EXPECT_EQ(events.codes(), std::vector<RecorderEvent> { REC_EVENT_CLOSED });
        EXPECT_FALSE(QFileInfo::exists(folder));
        const auto before = boxes->texts().size();
        QCoreApplication::processEvents();
        EXPECT_EQ(boxes->texts().size(), before + 1) << "the box comes once the GUI thread gets to it";
        ASSERT_TRUE(QFile::remove(dir.filePath("blocker")));
    }
}

TEST_F(VoxFile, ACallCutShortByAFullDiskIsAsLongAsWhatItsFileHolds)
{
    struct Case {
        const char* name;
        int heldBuffers; // what reached the disk before it was full
        bool full;
        std::int64_t callSeconds; // on the clock, from the file's start to its end
        std::int32_t length;
    };
    // A call that lost audio gets the whole seconds in its file: 13 buffers are 1.3 s, giving 1,
    // and none gives 0. With nothing lost, the clock's 4 s count although the file holds 2.8 s.
    const Case cases[] = {
        { "1.3 s of a 4 s call kept", 13, true, 4, 1 },
        { "nothing kept of a 13 s call", 0, true, 13, 0 },
        { "nothing lost: the clock's length", 13, false, 4, 4 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedFileFaults faults;
        const std::int64_t start = kTestTime + 100 * (&c - cases);
        clock.set(start);
        listen(1);
        // The four header writes, then the buffers that fit.
        faults->writesToPass = 4 + c.heldBuffers;
        // More failures than the test has writes, so the disk stays full to the end of the call.
        // With 0, the writes after the passes go through as well.
        faults->writesToFail = c.full ? 1000 : 0;
        // Five loud buffers more than fit. In the full cases these and the ten quiet ones are
        // lost, yet the quiet ones still end the recording.
        feedLevel(800, c.heldBuffers + 5);
        clock.set(start + c.callSeconds);
        feedLevel(0, 10);
        ASSERT_FALSE(recorder.isRecording);
        const auto finished = recorder.takeFinishedRecording();
        ASSERT_TRUE(finished);
        EXPECT_EQ(finished->lastDuration, c.length);
        const qsizetype audio = readAll(finished->currentFile).size() - 46;
        // With 13 buffers held, the full disk leaves 41600 bytes; without it all 18 loud and 10
        // quiet buffers are there, 89600 bytes.
        EXPECT_EQ(audio, c.full ? c.heldBuffers * kBufferBytes : (c.heldBuffers + 15) * kBufferBytes);
        recorder.CloseDevice();
    }
}

TEST_F(VoxFile, TheCallsDetailsAreKeptBesideItsFileFromItsStartAndAtEachHeaderRefresh)
{
    std::mutex lock;
    CallDetails details;
    details.nChannel = 2;
    details.strName = QStringLiteral("ZEV100-2");
    int asked = 0;
    // The recorder asks for the details when it needs them and gets a copy made under the lock.
    // The counter shows how often it asked.
    recorder.callDetails = [&] {
        std::lock_guard guard(lock);
        ++asked;
        return details;
    };
    RecordingLimits limits;
    // A refresh is due every 9600 bytes: the second buffer brings the file to 6400 and changes
    // nothing, the third reaches the limit.
    limits.sizeRefreshBytes = 3 * kBufferBytes;
    recorder.setLimits(limits);
    listen(1);
    feedLevel(800);
    // Finds the side file through the one wave file in the day folder, so it works while the
    // recording is still running; without a wave file it gives no details.
    const auto side = [&] {
        const auto running = QDir(dayFolder()).entryList({ "*.wav" });
        return running.isEmpty() ? std::optional<CallDetails>() : readCallSideFile(dayFolder() + "/" + running.first());
    };
    ASSERT_TRUE(side()) << "kept from the start";
    EXPECT_EQ(*side(), details);
    EXPECT_EQ(asked, 1);

    // The caller ID and digits arrive: the next refresh keeps them.
    {
        std::lock_guard guard(lock);
        details.strCallerID = QStringLiteral("5551234567");
        // The line break checks that a value spanning two lines comes back from the side file
        // unchanged.
        details.strCallerName = QStringLiteral("ALICE\nSMITH");
        details.strDTMF = QStringLiteral("12#");
    }
    feedLevel(800);
    EXPECT_NE(side()->strCallerID, details.strCallerID) << "not before the header's refresh";
    feedLevel(800);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(*side(), details);

    // Only the file is the recorder's: the side file stays for its owner to remove with the row.
    feedLevel(0, 10);
    const auto finished = recorder.takeFinishedRecording();
    ASSERT_TRUE(finished);
    EXPECT_EQ(readCallSideFile(finished->currentFile), details);
    EXPECT_EQ(QDir(dayFolder()).entryList(QDir::Files).size(), 1) << "the side file is hidden";
    recorder.CloseDevice();
}

TEST_F(VoxFile, FullDiskIsReportedOncePerFailureWithItsReasonAndNoBox)
{
    ScopedFileFaults faults;
    QStringList reported;
    // A full disk is reported through this callback and the log, unlike a folder that cannot be
    // made, which also posts a box.
    recorder.onFileFailure = [&](const QString& text) { reported << text; };
    auto countLogged = [&](const char* text) {
        int count = 0;
        for (const QString& line : logLines())
            count += line.contains(QLatin1String(text)) ? 1 : 0;
        return count;
    };
    listen(1);

    // No room at all: every loud buffer tries a new file and fails; one report says so.
    faults->writesToFail = 1000;
    // Each of the five buffers fails at the first header write of a new file, but only the first
    // failure is reported.
    feedLevel(800, 5);
    EXPECT_EQ(events.count(REC_EVENT_STARTED), 0);
    ASSERT_EQ(reported.size(), 1);
    EXPECT_TRUE(reported[0].startsWith("Recording file cannot be created: " + dayFolder()))
        << reported[0].toStdString();
    EXPECT_TRUE(reported[0].endsWith(": No space left on device")) << reported[0].toStdString();
    EXPECT_EQ(countLogged("ERROR: Recording file cannot be created"), 1);

    // Room for the headers and a buffer, then none: the call is cut short, said once.
    faults->writesToFail = 0;
    // Four header writes and one buffer.
    faults->writesToPass = 5;
    faults->writesToFail = 1000;
    // The first buffer starts the file and is kept; the other three and the ten quiet ones fail,
    // and together give one report.
    feedLevel(800, 4);
    feedLevel(0, 10);
    EXPECT_EQ(events.count(REC_EVENT_STOPPED), 1);
    ASSERT_EQ(reported.size(), 2);
    EXPECT_TRUE(reported[1].startsWith("Recording file cannot be written, the call is cut short: "))
        << reported[1].toStdString();
    EXPECT_EQ(countLogged("ERROR: Recording file cannot be written"), 1);
    const auto cut = recorder.takeFinishedRecording();
    ASSERT_TRUE(cut);
    // The sizes are patched through pwrite, which is not made to fail here, so even the cut file
    // ends with a correct header.
    expectWaveFile(cut->currentFile, bufferAt(800));

    // Room again: nothing more to say.
    faults->writesToFail = 0;
    feedLevel(800);
    feedLevel(0, 10);
    EXPECT_EQ(events.count(REC_EVENT_STOPPED), 2);
    EXPECT_EQ(reported.size(), 2);
    // Gives a posted box its chance to appear; without this the check below would pass even if one
    // were waiting.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes->texts().isEmpty()) << "a box for a full disk";
    recorder.CloseDevice();
}

} // namespace
