#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>

namespace {

const QString kPipe = QStringLiteral("\\\\.\\Pipe\\Sonalux");

bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

// Each test gets its own runtime folder, not created yet.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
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

    QString socketPath() const { return m_runtime + QStringLiteral("/Sonalux"); }

    QTemporaryDir m_temp;
    QString m_runtime;
    QByteArray m_savedRuntime;
};

TEST_F(SingleInstanceTest, SocketLivesInAUserOnlyRuntimeFolderUnderThePipesLastName)
{
    EXPECT_EQ(platform::localSocketName(kPipe), socketPath());
    EXPECT_EQ(platform::localSocketName(QStringLiteral("\\\\.\\Pipe\\DOraSystemPipe")),
        m_runtime + QStringLiteral("/DOraSystemPipe"));
    const QFileInfo folder(m_runtime);
    ASSERT_TRUE(folder.isDir());
    EXPECT_EQ(folder.permissions() & 0x0077, QFileDevice::Permissions()); // nothing for group or others

    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    EXPECT_EQ(QFileInfo(socketPath()).permissions() & 0x0077, QFileDevice::Permissions());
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
        EXPECT_EQ(platform::wakeRunningInstance(kPipe, c.message), platform::WakeResult::Sent);
        if (c.delivered) {
            ASSERT_TRUE(waitUntil([&] { return received.count() == 1; }));
            EXPECT_EQ(received.at(0).at(0).toByteArray(), c.message);
            EXPECT_EQ(failed.count(), 0);
        } else {
            ASSERT_TRUE(waitUntil([&] { return failed.count() == 1; }));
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
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "end"), platform::WakeResult::Sent);

    ASSERT_TRUE(waitUntil([&] { return received.count() >= 1; }));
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
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(socketPath()));

    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::NoServer);

    platform::SingleInstanceServer server(kPipe);
    ASSERT_TRUE(server.listen());
    QSignalSpy received(&server, &platform::SingleInstanceServer::messageReceived);
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::Sent);
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));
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
    EXPECT_TRUE(waitUntil([&] { return received.count() == 1; }));

    // Once it has ended the name is free again.
    first.reset();
    EXPECT_EQ(platform::wakeRunningInstance(kPipe, "Tobrisk"), platform::WakeResult::NoServer);
    EXPECT_TRUE(second.listen());
}

} // namespace
