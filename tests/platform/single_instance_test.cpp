/*
 * Tests how a second start of a program finds the first one. A Windows-style pipe name is mapped
 * to a socket file in a user-only folder under XDG_RUNTIME_DIR; the server listens there,
 * wakeRunningInstance sends it bytes, and a lock file beside the socket decides who is the first
 * copy. The fixture points XDG_RUNTIME_DIR at a temporary folder, so a copy already running for
 * the user is not reached. Server and clients share one thread, so the tests pump the event loop
 * before they expect a message.
 */
#include "platform/SingleInstance.h"

#include "support/EventLoop.h"
#include "support/MessageBoxRecorder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

namespace {

// Escaped for C++: the name itself is \\.\Pipe\Sonalux, and its part after the last backslash
// becomes the socket's file name.
const QString kPipe = QStringLiteral("\\\\.\\Pipe\\Sonalux");

using testsupport::pumpUntil;

using namespace std::chrono_literals;

// A connected client that says nothing; closed with the object.
class IdleClient {
public:
    explicit IdleClient(const QString& path)
    {
        // Non-blocking, so a full queue at the server makes connect() return EAGAIN at once
        // instead of halting the thread that also has to run the server.
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        const QByteArray name = QFile::encodeName(path);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // The address starts zeroed and its last byte is never filled, so the path stays
        // zero-terminated; a longer path is cut off.
        std::memcpy(address.sun_path, name.constData(), std::min(size_t(name.size()), sizeof(address.sun_path) - 1));
        // EAGAIN keeps the descriptor: the server's queue was full, which is no refusal. After
        // another error m_fd is -1, and connected() reports false.
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 && errno != EAGAIN) {
            ::close(m_fd);
            m_fd = -1;
        }
    }
    ~IdleClient()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    IdleClient(const IdleClient&) = delete;
    IdleClient& operator=(const IdleClient&) = delete;

    bool connected() const { return m_fd >= 0; }
    // True once the server has closed its end.
    bool closedByServer() const
    {
        // recv() gives 0 when the peer has closed its end, and -1 with EAGAIN while the connection
        // is open and silent; MSG_DONTWAIT keeps it from blocking.
        char byte;
        return m_fd >= 0 && ::recv(m_fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
    // True once its connection is gone, closed or reset (a server that stopped listening
    // before accepting it resets it).
    bool dropped() const
    {
        char byte;
        // A client without a descriptor counts as dropped, since it takes the same 0 as a peer's
        // close. ECONNRESET counts too; EAGAIN means still connected.
        const ssize_t got = m_fd >= 0 ? ::recv(m_fd, &byte, 1, MSG_DONTWAIT) : 0;
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int m_fd = -1;
};

// Each test gets its own runtime folder, not created yet.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        // A null array means the variable was not set, which differs from set but empty; TearDown
        // uses that to choose between removing and restoring it.
        m_savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        m_runtime = m_temp.path() + QStringLiteral("/run");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_runtime));
    }
    void TearDown() override
    {
        if (m_savedRuntime.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_savedRuntime);
    }

    QString ownFolder() const { return m_runtime + QStringLiteral("/ZEV100RS"); }
    QString socketPath() const { return ownFolder() + QStringLiteral("/Sonalux"); }

    QTemporaryDir m_temp;
    QString m_runtime;
    QByteArray m_savedRuntime;
};

TEST_F(SingleInstanceTest, SocketLivesInAUserOnlyFolderOfItsOwnUnderThePipesLastName)
{
    // This call also makes the folders that the loop below looks at.
    EXPECT_EQ(platform::localSocketName(kPipe), socketPath());
    EXPECT_EQ(platform::localSocketName(QStringLiteral("\\\\.\\Pipe\\DOraSystemPipe")),
        ownFolder() + QStringLiteral("/DOraSystemPipe"));
    // A runtime folder that was missing is made the user's alone, and so is the one of our own.
    for (const QString& path : { m_runtime, ownFolder() }) {
        SCOPED_TRACE(path.toStdString());
        const QFileInfo folder(path);
        ASSERT_TRUE(folder.isDir());
        // Qt's permission flags use one hex digit for each class, so this mask is hexadecimal:
        // 0x0070 is the group, 0x0007 the others.
        EXPECT_EQ(folder.permissions() & 0x0077, QFileDevice::Permissions()); // nothing for group or others
    }

    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(QFileInfo(socketPath()).permissions() & 0x0077, QFileDevice::Permissions());
}

// lstat() looks at a link itself and not at its target. The mask keeps the sticky bit next to the
// permissions; a failure gives a value that no masked mode equals.
mode_t modeOf(const QString& path)
{
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : mode_t(-1);
}

TEST_F(SingleInstanceTest, TheRuntimeFolderIsLeftAsItIsAndOnlyTheFolderOfOurOwnIsMadeUserOnly)
{
    struct Case {
        const char* name;
        mode_t runtime; // as the user or the system left it
        mode_t own; // the folder of our own from an earlier run; 0: none yet
    };
    const Case cases[] = {
        { "shared with everyone, sticky (/tmp)", 01777, 0 },
        { "readable by the group", 0750, 0 },
        { "the user's alone", 0700, 0 },
        { "our folder opened up by hand", 0755, 0777 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(m_runtime).removeRecursively() || !QFileInfo::exists(m_runtime));
        ASSERT_TRUE(QDir().mkpath(m_runtime));
        if (c.own) {
            ASSERT_TRUE(QDir().mkpath(ownFolder()));
            ASSERT_EQ(::chmod(QFile::encodeName(ownFolder()).constData(), c.own), 0);
        }
        // chmod comes last: it sets the mode exactly, free of the umask, and the folder of our own
        // is made before the outer one changes.
        ASSERT_EQ(::chmod(QFile::encodeName(m_runtime).constData(), c.runtime), 0);

        EXPECT_EQ(platform::localSocketName(kPipe), socketPath());
        platform::SingleInstanceServer server(kPipe);
        ASSERT_TRUE(server.listen());
        EXPECT_EQ(modeOf(m_runtime), c.runtime) << std::oct << modeOf(m_runtime);
        EXPECT_EQ(modeOf(ownFolder()), mode_t(0700)) << std::oct << modeOf(ownFolder());
    }
}

TEST_F(SingleInstanceTest, ARuntimeFolderOfSomeoneElseOrALinkUnderOurNameIsRefusedWithAClearMessage)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    // A QTemporaryDir is made 0700, so 0755 is set to make a change visible: tightening the folder
    // through the link would turn it into 0700.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    struct Case {
        const char* name;
        std::function<bool()> make;
        const char* says;
    };
    const Case cases[] = {
        { "another user's runtime folder",
            [&] {
                // Giving a folder to another user id needs root rights; without them chown fails
                // with EPERM and the loop skips this case.
                return QDir().mkpath(m_runtime) && ::chown(QFile::encodeName(m_runtime).constData(), 65534, 65534) == 0;
            },
            "belongs to" },
        { "a link planted under our name",
            [&] { return QDir().mkpath(m_runtime) && QFile::link(elsewhere.path(), ownFolder()); },
            "is not a folder of" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(QDir(m_runtime).removeRecursively() || !QFileInfo::exists(m_runtime));
        if (!c.make()) {
            ASSERT_EQ(errno, EPERM) << "only giving a folder away may be denied (not root)";
            continue;
        }
        const mode_t before = modeOf(m_runtime);
        testsupport::ScopedMessageBoxRecorder boxes;
        EXPECT_TRUE(platform::localSocketName(kPipe).isEmpty());
        platform::SingleInstanceServer server(kPipe);
        EXPECT_FALSE(server.listen());
        // The start goes on unguarded, and the operator reads why.
        auto lock = platform::claimFirstCopy(kPipe, platform::wakeUpText(), 300ms);
        // A lock object that is not held lets the start go on; null would mean that another copy
        // runs.
        ASSERT_NE(lock, nullptr);
        EXPECT_FALSE(lock->isHeld());
        // The recorder was in place before localSocketName and listen() failed, so one text in all
        // means that those two stay silent and claimFirstCopy alone reports.
        ASSERT_EQ(boxes->texts().size(), 1);
        EXPECT_TRUE(boxes->texts().first().contains(m_runtime)) << boxes->texts().first().toStdString();
        EXPECT_TRUE(boxes->texts().first().contains(QLatin1String(c.says))) << boxes->texts().first().toStdString();
        EXPECT_EQ(modeOf(m_runtime), before);
        EXPECT_EQ(modeOf(elsewhere.path()), mode_t(0755)) << "nothing changed where the link leads";
        EXPECT_TRUE(QDir(elsewhere.path()).isEmpty());
    }
}

TEST_F(SingleInstanceTest, NoServerMeansFirstCopy)
{
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::NoServer);
}

TEST_F(SingleInstanceTest, MessagesUpTo128BytesArriveWholeLongerOnesFailTheRead)
{
    struct Case {
        const char* name;
        QByteArray message;
        bool delivered;
    };
    const QString tobrisk = QStringLiteral("Tobrisk");
    // Each UTF-16 unit takes two bytes, so the seven letters give 14; the size is passed because
    // the zero bytes would otherwise end the text.
    const QByteArray utf16(reinterpret_cast<const char*>(tobrisk.utf16()), tobrisk.size() * 2);
    const Case cases[] = {
        { "one byte", QByteArray("x"), true },
        { "wake-up text in UTF-16", utf16, true },
        { "binary with zeros", QByteArray(40, '\0'), true },
        { "exactly 128 bytes", QByteArray(128, 'a'), true },
        { "129 bytes", QByteArray(129, 'b'), false },
        { "4096 bytes", QByteArray(4096, 'c'), false },
    };

    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);
    QSignalSpy failed(&server, &platform::SingleInstanceServer::readFailed);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        failed.clear();
        // Sent says that the bytes went out, not that they were accepted: it is expected for the
        // 129-byte message too, whose refusal shows at the server as readFailed.
        EXPECT_EQ(platform::wakeRunningInstance(kPipe, c.message), platform::WakeResult::Sent);
        if (c.delivered) {
            ASSERT_TRUE(pumpUntil([&] { return received.count() == 1; }));
            EXPECT_EQ(received.at(0).at(0).toByteArray(), c.message);
            EXPECT_EQ(failed.count(), 0);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return failed.count() == 1; }));
            EXPECT_EQ(received.count(), 0);
        }
    }
}

TEST_F(SingleInstanceTest, AnEmptyConnectionIsNeitherAMessageNorAFailure)
{
    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);
    QSignalSpy failed(&server, &platform::SingleInstanceServer::readFailed);

    EXPECT_EQ(platform::wakeRunningInstance(kPipe, QByteArray()), platform::WakeResult::Sent);
    // A second copy's probe and listen() also connect without writing.
    platform::SingleInstanceServer second(kPipe);
    EXPECT_FALSE(second.listen());
    // Sent last as a marker: once it has arrived, signals from the silent connections before it
    // should have shown, and no fixed wait is needed.
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "end"), platform::WakeResult::Sent);

    ASSERT_TRUE(pumpUntil([&] { return received.count() >= 1; }));
    EXPECT_EQ(received.count(), 1);
    EXPECT_EQ(received.at(0).at(0).toByteArray(), QByteArray("end"));
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(SingleInstanceTest, StaleSocketOfAKilledCopyIsReplaced)
{
    // What a killed copy leaves: a bound socket file that nobody listens on.
    ASSERT_FALSE(platform::localSocketName(kPipe).isEmpty());
    const QByteArray path = QFile::encodeName(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    ASSERT_LT(size_t(path.size()), sizeof(address.sun_path));
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // bind() makes the socket file and close() does not remove it. With no listen() in between, a
    // connect to it is refused, which has to read as NoServer.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(socketPath()));

    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::NoServer);

    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::Sent);
    EXPECT_TRUE(pumpUntil([&] { return received.count() == 1; }));
}

TEST_F(SingleInstanceTest, SecondServerCannotTakeTheNameWhileTheFirstRuns)
{
    auto first = std::make_unique<platform::SingleInstanceServer>(kPipe);
    ASSERT_TRUE(first->listen());
    QSignalSpy received(first.get(), &platform::SingleInstanceServer::messageReceived);

    platform::SingleInstanceServer second(kPipe);
    EXPECT_FALSE(second.listen());
    EXPECT_FALSE(second.isListening());

    // The first still owns the name.
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::Sent);
    EXPECT_TRUE(pumpUntil([&] { return received.count() == 1; }));

    // Once it has ended the name is free again.
    first.reset();
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::NoServer);
    // The same object that failed above can try again; a refused listen() does not spoil it.
    EXPECT_TRUE(second.listen());
}

TEST_F(SingleInstanceTest, WakeUpTextIsTobriskInUtf16)
{
    const QByteArray text = platform::wakeUpText();
    // The length is given because the literal holds zeros: 7 letters of two bytes, low byte first,
    // are 14, with no zero unit at the end.
    EXPECT_EQ(text, QByteArray("T\0o\0b\0r\0i\0s\0k\0", 14));
}

TEST_F(SingleInstanceTest, TheLockDecidesEvenWhenNoSocketAnswers)
{
    testsupport::ScopedMessageBoxRecorder boxes;
    auto first = platform::claimFirstCopy(kPipe, platform::wakeUpText(), 300ms);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isHeld());
    EXPECT_TRUE(QFileInfo::exists(socketPath() + QStringLiteral(".lock")));

    // The first copy has no socket (still starting, or it lost it): a second start must
    // not run beside it.
    EXPECT_EQ(platform::claimFirstCopy(kPipe, platform::wakeUpText(), 300ms), nullptr);
    EXPECT_EQ(boxes->texts(), QStringList { QStringLiteral("未能打开管道!") });

    // With the socket up, the second start wakes the first and says nothing.
    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);
    // Null again, as the lock is held, but the message gets through this time, so the box count
    // below stays at 1.
    EXPECT_EQ(platform::claimFirstCopy(kPipe, platform::wakeUpText(), 300ms), nullptr);
    ASSERT_TRUE(pumpUntil([&] { return received.count() == 1; }));
    EXPECT_EQ(received.at(0).at(0).toByteArray(), platform::wakeUpText());
    EXPECT_EQ(boxes->texts().size(), 1);

    // Once the first copy has ended, the next start is a first copy again.
    first.reset();
    // The server above still listens, yet the lock can be had: it depends on the first copy's lock
    // alone, not on the socket.
    auto next = std::make_unique<platform::InstanceLock>(kPipe);
    EXPECT_EQ(next->tryAcquire(), platform::InstanceLock::State::Held);
}

TEST_F(SingleInstanceTest, TheLockIsNotHandedToStartedPrograms)
{
    platform::InstanceLock lock(kPipe);
    ASSERT_EQ(lock.tryAcquire(), platform::InstanceLock::State::Held);
    // Stays false when the lock's descriptor is not found, so the test cannot pass without having
    // looked at it.
    bool closeOnExec = false;
    // The links in /proc/self/fd show resolved paths, so the lock's path is resolved too before
    // comparing.
    const QString lockPath = QFileInfo(socketPath() + QStringLiteral(".lock")).canonicalFilePath();
    for (const QFileInfo& fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files)) {
        if (fd.symLinkTarget() != lockPath)
            continue;
        closeOnExec = ::fcntl(fd.fileName().toInt(), F_GETFD) & FD_CLOEXEC;
    }
    EXPECT_TRUE(closeOnExec) << "the level meter started from the recorder would hold the recorder's lock";
}

TEST_F(SingleInstanceTest, ReadErrorsWhileOneIsBeingReportedAreOnlyCounted)
{
    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    QSignalSpy again(&server, &platform::SingleInstanceServer::readFailedAgain);
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);

    // Of 30 failures the first is reported and the other 29 only counted, hence the kFlood - 1
    // below.
    constexpr int kFlood = 30;
    int reports = 0;
    int depth = 0;
    int deepest = 0;
    // A modal box runs a loop of its own until dismissed: the rest of the flood is read inside it.
    QObject::connect(&server, &platform::SingleInstanceServer::readFailed, [&] {
        ++reports;
        // depth goes up for each handler entered and not yet left; a second report inside the
        // first would make deepest 2.
        deepest = std::max(deepest, ++depth);
        pumpUntil([&] { return again.count() >= kFlood - 1; }, std::chrono::seconds(10));
        --depth;
    });
    for (int i = 0; i < kFlood; ++i)
        ASSERT_EQ(platform::wakeRunningInstance(kPipe, QByteArray(4096, 'x')), platform::WakeResult::Sent);
    // The sum has to reach 30, so a failure that is neither reported nor counted shows here.
    ASSERT_TRUE(pumpUntil([&] { return reports + again.count() == kFlood; }));
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(deepest, 1) << "boxes must not pile up";

    // Once the box is gone the next failure is reported again, and a wake-up still works.
    ASSERT_EQ(platform::wakeRunningInstance(kPipe, QByteArray(200, 'y')), platform::WakeResult::Sent);
    // The handler runs again, but 29 counted failures already satisfy its wait, so it has nothing
    // to wait for.
    ASSERT_TRUE(pumpUntil([&] { return reports == 2; }));
    ASSERT_EQ(platform::wakeRunningInstance(kPipe, platform::wakeUpText()), platform::WakeResult::Sent);
    EXPECT_TRUE(pumpUntil([&] { return received.count() == 1; }));
}

TEST_F(SingleInstanceTest, IdleConnectionsAreDroppedAndCannotCrowdOutAWakeUp)
{
    platform::SingleInstanceServer::Limits limits;
    limits.maxConnections = 4;
    limits.readTimeout = 300ms;
    platform::SingleInstanceServer server(kPipe, limits);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);
    QSignalSpy failed(&server, &platform::SingleInstanceServer::readFailed);

    std::vector<std::unique_ptr<IdleClient>> idle;
    // With 40 clients and four places, 36 to 39 are the last to be held, so 35 is the newest one
    // that has to make way.
    for (int i = 0; i < 40; ++i) {
        idle.push_back(std::make_unique<IdleClient>(socketPath()));
        ASSERT_TRUE(idle.back()->connected());
    }
    // Served at most four at a time: the older ones are let go as new ones come.
    ASSERT_TRUE(pumpUntil([&] { return idle[35]->closedByServer(); }));

    ASSERT_EQ(platform::wakeRunningInstance(kPipe, platform::wakeUpText()), platform::WakeResult::Sent);
    ASSERT_TRUE(pumpUntil([&] { return received.count() == 1; }));

    // The newest idle ones time out instead of being held forever; silence is no read error.
    EXPECT_TRUE(pumpUntil([&] { return idle.back()->closedByServer(); }));
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(SingleInstanceTest, AServerThatRanOutOfDescriptorsListensAgain)
{
    platform::SingleInstanceServer::Limits limits;
    limits.listenCheck = 300ms;
    platform::SingleInstanceServer server(kPipe, limits);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);
    // All is well: nothing looks at the server once a period.
    for (const QTimer* timer : server.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive());

    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const int open = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System | QDir::Files).size());
    rlimit tight = saved;
    // Only the soft limit is lowered, which can be raised again without special rights. With 20
    // descriptors counted it becomes 22, and the clients below use up what is left.
    tight.rlim_cur = rlim_t(open) + 2;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    std::vector<std::unique_ptr<IdleClient>> clients;
    // Clients past the limit get no descriptor and stay unconnected, which is why only the first
    // one is checked.
    while (clients.size() < 8)
        clients.push_back(std::make_unique<IdleClient>(socketPath()));
    ASSERT_TRUE(clients.front()->connected());
    // Accepting now fails for want of a descriptor, and the toolkit gives up its server: the
    // connection it never accepted is reset. It may be listening on a new socket again (the
    // one it closed freed a descriptor) by the time this looks.
    const bool gaveUp
        = pumpUntil([&] { return !server.isListening() || clients.front()->dropped(); }, std::chrono::seconds(5));
    // Restored before the assertion on gaveUp: a fatal failure leaves the test at once, and later
    // tests in this process would run under the tight limit.
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    ASSERT_TRUE(gaveUp) << "the descriptors did not run out: nothing was tested";
    clients.clear();

    // Nothing here calls listen() again; the server has to come back by itself.
    ASSERT_TRUE(pumpUntil([&] { return server.isListening(); }));
    ASSERT_EQ(platform::wakeRunningInstance(kPipe, platform::wakeUpText()), platform::WakeResult::Sent);
    EXPECT_TRUE(pumpUntil([&] { return received.count() == 1; }));
    for (const QTimer* timer : server.findChildren<QTimer*>())
        EXPECT_FALSE(timer->isActive()) << "listening again, the server rests again";
}

} // namespace
