/*
 * Sends desktop notes over a private message bus to a fake notification server and checks what
 * arrives there. The DesktopNotifications object is created for the bus address; notify returns at
 * once whether the note was sent, and the outcome follows later as a delivered or notifyFailed
 * signal. These signals need a running event loop, so the tests wait with pumpUntil. The fixture
 * gives each test its own bus, so a server registered in one test is not seen in another.
 */
#include "platform/DesktopNotifications.h"

#include "support/EventLoop.h"
#include "support/bus/NotificationBus.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using platform::DesktopNotifications;
using testsupport::FakeNotificationServer;
using testsupport::pumpUntil;

// The first text arrives as the application's name; the repeated one arrives both as the icon and
// as the desktop-entry hint.
const DesktopNotifications::Identity kIdentity { "Station", "com.example.Station", "com.example.Station" };

class DesktopNotificationsTest : public ::testing::Test {
protected:
    // A fatal check in SetUp keeps the test body from running when the bus did not start.
    void SetUp() override { ASSERT_FALSE(m_bus.address().isEmpty()) << m_bus.error().toStdString(); }

    // A server that is up, with or without markup in bodies.
    std::unique_ptr<FakeNotificationServer> startServer(QStringList capabilities = { "body" })
    {
        auto server = std::make_unique<FakeNotificationServer>(m_bus.address(), std::move(capabilities));
        EXPECT_TRUE(server->registerService());
        return server;
    }

    testsupport::PrivateBus m_bus;
};

TEST_F(DesktopNotificationsTest, NoteReachesTheServerAsTheDesktopExpectsIt)
{
    // The server registers before the notes object is made, so isAvailable can be checked without
    // waiting.
    const auto server = startServer();
    const auto notes = DesktopNotifications::onBus(m_bus.address(), kIdentity);
    ASSERT_TRUE(notes->isAvailable());
    // The spy is connected before the note is sent, so that the signal cannot be missed.
    QSignalSpy delivered(notes.get(), &DesktopNotifications::delivered);

    EXPECT_TRUE(notes->notify("Event Report", "2024-3-7 9:5:1 \r\nRecycle Finished.", 10000));
    ASSERT_TRUE(pumpUntil([&] { return delivered.count() == 1; }));
    const QList<FakeNotificationServer::Note> got = server->notes();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].appName, "Station");
    EXPECT_EQ(got[0].replacesId, 0u) << "every event is a note of its own";
    EXPECT_EQ(got[0].icon, "com.example.Station");
    EXPECT_EQ(got[0].summary, "Event Report");
    EXPECT_EQ(got[0].body, "2024-3-7 9:5:1 \nRecycle Finished.") << "a line break as the desktop writes one";
    EXPECT_EQ(got[0].timeoutMs, 10000);
    EXPECT_EQ(got[0].hints.value("desktop-entry").toString(), "com.example.Station");
    EXPECT_EQ(delivered.at(0).at(0).toUInt(), 1u);
}

TEST_F(DesktopNotificationsTest, BodyIsEscapedOnlyForAServerThatReadsMarkup)
{
    struct Case {
        QStringList capabilities;
        QString body;
    };
    // With body-markup, the characters &, < and > in the path must become entities, or the server
    // would read "<1>" as a tag. Without it the same text must go out untouched, since the
    // entities would be shown literally.
    const Case cases[] = {
        { { "body", "body-markup" }, "kept as file: /calls/a&amp;b/&lt;1&gt;.wav" },
        { { "body" }, "kept as file: /calls/a&b/<1>.wav" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capabilities.join(',').toStdString());
        auto server = startServer(c.capabilities);
        const auto notes = DesktopNotifications::onBus(m_bus.address(), kIdentity);
        QSignalSpy delivered(notes.get(), &DesktopNotifications::delivered);
        // The capabilities' answer comes before the first note's, so the second note knows them.
        ASSERT_TRUE(notes->notify("first", "first", 1000));
        ASSERT_TRUE(pumpUntil([&] { return delivered.count() == 1; }));
        // One question has been put to the server by now; the first note's body has nothing to
        // escape, so it does not depend on the answer.
        EXPECT_EQ(server->capabilityQuestions(), 1);
        ASSERT_TRUE(notes->notify("Event", "kept as file: /calls/a&b/<1>.wav", 1000));
        ASSERT_TRUE(pumpUntil([&] { return delivered.count() == 2; }));
        EXPECT_EQ(server->notes().at(1).body, c.body);
        // Ends this server before the next case registers its own on the same bus.
        server.reset();
    }
}

TEST_F(DesktopNotificationsTest, WithoutAServerNothingIsSent)
{
    const auto onEmptyBus = DesktopNotifications::onBus(m_bus.address(), kIdentity);
    EXPECT_FALSE(onEmptyBus->isAvailable());
    EXPECT_FALSE(onEmptyBus->notify("Event", "nobody shows this", 1000));

    // Nothing listens at this address, so the connection itself is missing, not just the server.
    // Both cases look alike to the caller: notify returns false.
    const auto withoutBus = DesktopNotifications::onBus("unix:path=/nonexistent/bus", kIdentity);
    EXPECT_FALSE(withoutBus->isAvailable());
    EXPECT_FALSE(withoutBus->notify("Event", "nobody shows this", 1000));
}

TEST_F(DesktopNotificationsTest, FollowsTheServerComingAndGoing)
{
    // Created before any server exists, so the object has to notice the later arrival by itself.
    const auto notes = DesktopNotifications::onBus(m_bus.address(), kIdentity);
    EXPECT_FALSE(notes->isAvailable());
    const auto server = startServer();
    EXPECT_TRUE(pumpUntil([&] { return notes->isAvailable(); }, 10s)) << "a desktop's server started later";
    // Only the service name goes away; the server object stays, so its list can still be checked
    // for the note that must not arrive.
    server->unregisterService();
    EXPECT_TRUE(pumpUntil([&] { return !notes->isAvailable(); }, 10s)) << "the server ended";
    EXPECT_FALSE(notes->notify("Event", "nobody shows this", 1000));
    EXPECT_TRUE(server->notes().isEmpty());
}

TEST_F(DesktopNotificationsTest, RefusedNoteIsHandedBackToTheCaller)
{
    const auto server = startServer();
    server->setRefusing(true);
    const auto notes = DesktopNotifications::onBus(m_bus.address(), kIdentity);
    QSignalSpy failed(notes.get(), &DesktopNotifications::notifyFailed);
    // Returns true although the server will refuse: the note did go out, and the refusal comes
    // back as a signal.
    ASSERT_TRUE(notes->notify("Event Report", "line 1\r\nline 2", 1000));
    ASSERT_TRUE(pumpUntil([&] { return failed.count() == 1; }));
    EXPECT_EQ(failed.at(0).at(0).toString(), "Event Report");
    // The line break is still "\r\n" here, although a note sent to the server carries "\n".
    EXPECT_EQ(failed.at(0).at(1).toString(), "line 1\r\nline 2") << "the text as given, for the caller to show";
}

} // namespace
