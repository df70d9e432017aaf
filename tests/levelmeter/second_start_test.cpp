/*
 * Checks that starting the meter while a copy already runs wakes that copy and ends quietly. The
 * first test plays the running copy itself, with a SingleInstanceServer on the meter's pipe name,
 * and runs CSonaluxApp in the same process. The fixture tests start the built program as child
 * processes that share one environment, so both copies and the test's own probe meet at the same
 * socket. Those tests wait for the first copy to listen before they start the second.
 */
#include "levelmeter/SonaluxApp.h"

#include "MeterTestSupport.h"
#include "levelmeter/SonaluxDlg.h"
#include "levelmeter/WakePipe.h"
#include "platform/SingleInstance.h"
#include "support/FakeWaveInput.h"
#include "support/MessageBoxRecorder.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <vector>

namespace {

using testsupport::waitUntil;

TEST(SonaluxSecondStart, WakesTheRunningCopyWithTheWakeUpTextAndShowsNoWindow)
{
    testsupport::ScopedMessageBoxRecorder boxes;
    platform::SingleInstanceServer running(sonaluxPipeName());
    ASSERT_TRUE(running.listen());
    QSignalSpy received(&running, &platform::SingleInstanceServer::messageReceived);

    testsupport::FakeWaveInput input;
    CSonaluxApp app(input);
    EXPECT_FALSE(app.InitInstance());

    ASSERT_TRUE(waitUntil([&] {
        QCoreApplication::processEvents();
        return received.count() == 1;
    }));
    // Seven letters, each followed by a zero byte as in little-endian UTF-16, make 14 bytes with
    // no terminator. The length has to be given, because a plain C string would end at the first
    // zero and leave only the T.
    const QByteArray expected("T\0o\0b\0r\0i\0s\0k\0", 14);
    EXPECT_EQ(received.at(0).at(0).toByteArray(), expected);
    // topLevelWidgets() lists hidden windows too, so a dialog that was created but not shown would
    // also fail here.
    for (QWidget* widget : QApplication::topLevelWidgets())
        EXPECT_EQ(qobject_cast<CSonaluxDlg*>(widget), nullptr);
    EXPECT_EQ(input.openCount(), 0);
    EXPECT_TRUE(boxes->texts().isEmpty());
}

// The real program, started twice.
class SonaluxProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_program = QStringLiteral(STATION_DIR "/sonalux");
        ASSERT_TRUE(QFileInfo(m_program).isExecutable()) << "build the sonalux target first: " << qPrintable(m_program);
        m_environment = QProcessEnvironment::systemEnvironment();
        m_environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), metertest::runtimeFolder());
    }
    void TearDown() override
    {
        if (m_first.state() != QProcess::NotRunning) {
            m_first.terminate();
            if (!m_first.waitForFinished(20000)) {
                m_first.kill();
                m_first.waitForFinished(20000);
            }
        }
    }

    // Connects and drops the connection again without sending anything. True means that a process
    // listens on the meter's socket; the wait for it is at most a second.
    bool firstCopyListens() const
    {
        QLocalSocket probe;
        probe.connectToServer(platform::localSocketName(sonaluxPipeName()));
        return probe.waitForConnected(1000);
    }

    QString m_program;
    QProcessEnvironment m_environment;
    QProcess m_first;
};

TEST_F(SonaluxProgramTest, SecondStartEndsAtOnceAndLeavesTheFirstRunning)
{
    m_first.setProcessEnvironment(m_environment);
    m_first.start(m_program, {});
    ASSERT_TRUE(m_first.waitForStarted(20000));
    // Also ends when the program has exited, so a failed start shows up in the next check with its
    // error output instead of as a timeout.
    ASSERT_TRUE(waitUntil([&] { return firstCopyListens() || m_first.state() == QProcess::NotRunning; }));
    ASSERT_EQ(m_first.state(), QProcess::Running) << m_first.readAllStandardError().constData();

    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(m_program, {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second copy did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    EXPECT_EQ(m_first.state(), QProcess::Running);
    EXPECT_TRUE(firstCopyListens()) << "the first copy still owns the socket";
}

TEST_F(SonaluxProgramTest, FloodsAndIdleConnectionsNeitherEndTheFirstNorLetASecondRun)
{
    // The common limit of 1,024 descriptors, which 1,025 idle peers used to exhaust.
    m_first.setChildProcessModifier([] {
        // Runs in the child before the program is loaded, so only the first copy gets this limit.
        // The test process keeps its own, which must have room for the 1,100 sockets opened below.
        const rlimit limit { 1024, 1024 };
        ::setrlimit(RLIMIT_NOFILE, &limit);
    });
    m_first.setProcessEnvironment(m_environment);
    m_first.start(m_program, {});
    ASSERT_TRUE(m_first.waitForStarted(20000));
    ASSERT_TRUE(waitUntil([&] { return firstCopyListens() || m_first.state() == QProcess::NotRunning; }));

    const QByteArray socketPath = QFile::encodeName(platform::localSocketName(sonaluxPipeName()));
    std::vector<int> idle;
    for (int i = 0; i < 1100; ++i) {
        // Blocking, so each one waits for its turn in the server's short accept queue.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        const timeval wait { 2, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
        // The result does not matter: a connect that times out after the two seconds set above is
        // simply one idle peer fewer.
        static_cast<void>(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
        idle.push_back(fd);
    }
    // Oversized messages: each one a read error, of which only the first may open a box.
    for (int i = 0; i < 300; ++i)
        platform::wakeRunningInstance(sonaluxPipeName(), QByteArray(4096, 'x'));

    QProcess second;
    second.setProcessEnvironment(m_environment);
    second.start(m_program, {});
    ASSERT_TRUE(second.waitForFinished(30000)) << "the second copy did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);

    for (const int fd : idle)
        ::close(fd);
    EXPECT_EQ(m_first.state(), QProcess::Running) << m_first.readAllStandardError().constData();
    // Polled, unlike in the test above, since the first copy may still be working through the
    // closed connections.
    EXPECT_TRUE(waitUntil([&] { return firstCopyListens(); })) << "the first copy still owns the socket";
}

} // namespace
