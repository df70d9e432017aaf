// The built ZEV100RS's wake-up socket under abuse: idle peers by the thousand and messages
// far too long, while the station goes on recording and a second start still ends at once.
#include "StationProgram.h"
#include "support/VirtualBox.h"

#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace shelltest;

namespace {

constexpr int kIdlePeers = 1100; // past the station's 1,024 descriptors
constexpr int kOversized = 300;

// A blocking peer, so each one waits for its turn in the server's short accept queue.
int connectPeer(const QByteArray& path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const timeval wait { 2, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::min(sizeof address.sun_path - 1, size_t(path.size())));
    // A refused or timed-out connect still counts as abuse; the descriptor is kept either way.
    static_cast<void>(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address));
    return fd;
}

class WakeSocketTest : public StationProgramTest {
protected:
    void TearDown() override
    {
        for (const int fd : m_peers)
            ::close(fd);
        m_peers.clear();
        StationProgramTest::TearDown();
    }

    bool listens() const
    {
        QLocalSocket probe;
        probe.connectToServer(m_folder.filePath("run/ZEV100RS/DOraSystemPipe"));
        return probe.waitForConnected(2000);
    }

    std::vector<int> m_peers;
};

TEST_F(WakeSocketTest, IdlePeersAndOverlongMessagesNeitherEndTheStationNorStopItsWork)
{
    // This test's own descriptors must hold all the peers; raise the soft limit if it can be.
    rlimit own {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    const rlim_t needed = kIdlePeers + 200;
    if (own.rlim_cur < needed && own.rlim_max >= needed) {
        own.rlim_cur = needed;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    }
    if (own.rlim_cur < needed)
        GTEST_SKIP() << "this process may open only " << own.rlim_cur << " descriptors";

    // The common limit of 1,024 for the station: the peers are more than it could ever hold.
    m_station.setChildProcessModifier([] {
        const rlimit limit { 1024, 1024 };
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    ASSERT_TRUE(m_folder.makeDatabase());
    ASSERT_TRUE(m_folder.sql("UPDATE DOraConfig SET nRecStopDelaySec = 1"));
    startStation();
    const qint64 pid = m_station.processId();
    const QStringList shownBefore = windowsOf(pid, true);
    ASSERT_TRUE(listens());

    // A call goes on while the socket is abused.
    std::vector<std::int16_t> call
        = testsupport::speechSamples("This call is recorded while the wake up socket is flooded.");
    const std::vector<std::int16_t> silence = testsupport::silenceSamples(3000);
    call.insert(call.end(), silence.begin(), silence.end());
    ASSERT_TRUE(testsupport::vboxPlay(call, false));

    const QByteArray path = QFile::encodeName(m_folder.filePath("run/ZEV100RS/DOraSystemPipe"));
    int mostBoxes = 0;
    auto countBoxes = [&] {
        int boxes = 0;
        for (const QString& id : windowsOf(pid, true))
            boxes += shownBefore.contains(id) ? 0 : 1;
        mostBoxes = std::max(mostBoxes, boxes);
    };
    for (int i = 0; i < kIdlePeers; ++i) {
        const int fd = connectPeer(path);
        ASSERT_GE(fd, 0) << "peer " << i;
        m_peers.push_back(fd);
        if (i % 100 == 0)
            countBoxes();
    }
    const QByteArray overlong(4096, 'x');
    for (int i = 0; i < kOversized; ++i) {
        const int fd = connectPeer(path);
        ASSERT_GE(fd, 0);
        // A peer the server already dropped refuses the write: that is no failure here.
        static_cast<void>(::send(fd, overlong.constData(), size_t(overlong.size()), MSG_NOSIGNAL));
        ::close(fd);
        if (i % 50 == 0)
            countBoxes();
    }
    ASSERT_EQ(m_station.state(), QProcess::Running);

    // The first failed read shows its box; those while it is up are only logged.
    EXPECT_TRUE(pumpUntil([&] {
        countBoxes();
        return m_folder.logCount("Srv:Read data failed again while its box is shown") > 0;
    })) << "the later failed reads were not logged";
    countBoxes();
    EXPECT_EQ(mostBoxes, 1) << "read-error boxes piled up (or none came)";

    EXPECT_TRUE(pumpUntil([&] { return m_folder.sqlNumber("SELECT count(*) FROM RecordData") == 1; }, 120s))
        << "the call made during the flood was not stored";

    // A second start, with the idle peers still connected, wakes the first and ends.
    QProcess second;
    ASSERT_NO_FATAL_FAILURE(startCopy(second));
    const qint64 secondPid = second.processId();
    bool secondWindow = false;
    const bool ended = pumpUntil([&] {
        secondWindow = secondWindow || !windowsOf(secondPid, false).isEmpty();
        return second.state() == QProcess::NotRunning;
    });
    if (!ended)
        stopProcess(second);
    ASSERT_TRUE(ended) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_FALSE(secondWindow) << "the second start showed a window";
    EXPECT_EQ(m_folder.logCount("Set VOX Level to: 150"), 1) << "the second copy started capturing";

    for (const int fd : m_peers)
        ::close(fd);
    m_peers.clear();
    EXPECT_EQ(m_station.state(), QProcess::Running);
    EXPECT_TRUE(pumpUntil([&] { return listens(); })) << "the station no longer listens for a second start";
}

} // namespace
