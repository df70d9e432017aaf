/*
 * Checks the event log by writing through WriteLog and reading the file back as raw bytes. The log
 * path and the time zone are state of the whole process, so the fixture sets both before a test
 * and restores or clears them after it. Most checks go through lines(), which insists on CR LF,
 * and then kLine, which splits a line into its time stamp and message. The tests cover the stamp,
 * failed writes, appending, the length limit, escaping and two threads writing at once.
 */
#include "recorder/common/EventLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

namespace {

// The log in a temporary folder, with a known local time zone (not UTC, so a
// stamp in UTC would show).
class EventLog : public ::testing::Test {
protected:
    // "JST-9" means nine hours ahead of UTC, as the sign in TZ counts the other way round. tzset
    // makes the C library take up the new value.
    EventLog()
    {
        // Copied into a string because setenv may invalidate the pointer from getenv. An empty
        // m_zone records that TZ was not set, so the destructor unsets it instead of giving it an
        // empty value.
        if (const char* zone = std::getenv("TZ"))
            m_zone = zone;
        ::setenv("TZ", "JST-9", 1);
        ::tzset();
        path = dir.filePath("recsys.log");
        SetLogPath(path);
    }
    ~EventLog() override
    {
        // The path is cleared while dir still exists, as members are destroyed after this body.
        // Later writes then cannot aim at the removed folder.
        SetLogPath({});
        if (m_zone)
            ::setenv("TZ", m_zone->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

    // A missing file and an empty one both give an empty array; tests that care about the
    // difference ask QFile::exists.
    QByteArray contents() const
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Lines without their "\r\n"; fails the test on a bare "\n".
    QList<QByteArray> lines() const
    {
        const QByteArray all = contents();
        EXPECT_EQ(all.count('\n'), all.count("\r\n")) << "every line ends in CR LF";
        QList<QByteArray> result = all.split('\n');
        // Splitting "a\r\nb\r\n" gives "a\r", "b\r" and an empty piece after the last line feed.
        // That piece is dropped, and the loop then cuts the CR from the others.
        if (!result.isEmpty() && result.last().isEmpty())
            result.removeLast();
        for (QByteArray& line : result)
            line.chop(1);
        return result;
    }

    QTemporaryDir dir;
    QString path;

private:
    std::optional<std::string> m_zone;
};

// Groups 1 to 6 are month, day, year, hour, minute and second; group 7 is the message. The anchors
// make the match cover the whole line, so stray text before the stamp fails it.
const QRegularExpression kLine(QStringLiteral(R"(^test_common:  (\d\d)/(\d\d)/(\d{4}) (\d\d):(\d\d):(\d\d) : (.*)$)"));

TEST_F(EventLog, LineHoldsProgramLocalTimeAndMessage)
{
    const std::time_t before = std::time(nullptr);
    WriteLog("Set VOX Level to: %d", 42);
    WriteLog("%s : file missed, clear database record.", "RecData/20261215/a.wav");
    const std::time_t after = std::time(nullptr);

    const auto written = lines();
    ASSERT_EQ(written.size(), 2);
    const QRegularExpressionMatch match = kLine.match(QString::fromUtf8(written[0]));
    ASSERT_TRUE(match.hasMatch()) << written[0].toStdString();
    EXPECT_EQ(match.captured(7), "Set VOX Level to: 42");
    EXPECT_TRUE(kLine.match(QString::fromUtf8(written[1])).hasMatch());
    EXPECT_TRUE(written[1].endsWith(" : RecData/20261215/a.wav : file missed, clear database record."));

    std::tm stamp {};
    // std::tm counts months from 0 and years from 1900: 12/15/2026 is stored as 11, 15 and 126.
    stamp.tm_mon = match.captured(1).toInt() - 1;
    stamp.tm_mday = match.captured(2).toInt();
    stamp.tm_year = match.captured(3).toInt() - 1900;
    stamp.tm_hour = match.captured(4).toInt();
    stamp.tm_min = match.captured(5).toInt();
    stamp.tm_sec = match.captured(6).toInt();
    // A negative value lets mktime work out daylight saving time itself.
    stamp.tm_isdst = -1;
    const std::time_t logged = std::mktime(&stamp); // read back as local time
    // A stamp written in UTC would read back nine hours, or 32400 seconds, too early and fall
    // below before.
    EXPECT_GE(logged, before);
    EXPECT_LE(logged, after);
}

TEST_F(EventLog, NothingIsWrittenWithoutAPathOrFormat)
{
    struct Case {
        const char* name;
        QString logPath;
        const char* format;
    };
    // Each row lacks one thing only. The null format comes with a usable path, and the missing
    // folder must not be created by the log.
    const Case cases[] = {
        { "path not set yet", QString(), "MAIN_MSG: SYSTEM ZEV Disconnect" },
        { "null format", path, nullptr },
        { "folder missing", dir.filePath("missing/recsys.log"), "Reconnect..." },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetLogPath(c.logPath);
        // The format comes from the table on purpose (a null one among them).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
        WriteLog(c.format);
#pragma GCC diagnostic pop
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
    }
    // Logging has to work again once the path is good, and the single line shows that the refused
    // messages were not kept for later.
    SetLogPath(path);
    WriteLog("Connected !");
    const auto written = lines();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].endsWith(" : Connected !"));
}

TEST_F(EventLog, AppendsToWhatIsThereAndRecreatesADeletedFile)
{
    {
        // The inner block closes the file, so its bytes are on disk before WriteLog appends to it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept\r\n");
    }
    WriteLog("Reconnect...");
    ASSERT_EQ(lines().size(), 2);
    EXPECT_EQ(lines()[0], "kept");

    // The path is unchanged, so the next write must make a new file there. One line, not three,
    // shows that it starts empty.
    ASSERT_TRUE(QFile::remove(path));
    WriteLog("MAIN_MSG: Start Reconnect...");
    const auto written = lines();
    ASSERT_EQ(written.size(), 1);
    EXPECT_TRUE(written[0].endsWith(" : MAIN_MSG: Start Reconnect..."));
}

TEST_F(EventLog, LongMessageIsCutTo2999Characters)
{
    struct Case {
        int length;
        int written;
    };
    // The limit counts the message alone, not the stamp before it. 2999 is the longest message
    // that is kept whole; 3500 loses its last 501 characters.
    const Case cases[] = { { 3500, 2999 }, { 2999, 2999 }, { 100, 100 } };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        ASSERT_TRUE(!QFile::exists(path) || QFile::remove(path));
        std::string message;
        // The running alphabet makes a shifted or wrongly cut message differ from the expected
        // start, which a single repeated letter would hide.
        for (int i = 0; i < c.length; ++i)
            message += char('a' + i % 26);
        WriteLog("%s", message.c_str());
        const auto written = lines();
        ASSERT_EQ(written.size(), 1);
        const QRegularExpressionMatch match = kLine.match(QString::fromUtf8(written[0]));
        ASSERT_TRUE(match.hasMatch());
        EXPECT_EQ(match.captured(7).toStdString(), message.substr(0, std::size_t(c.written)));
    }
}

TEST_F(EventLog, NoOutsideTextMakesOrBreaksALine)
{
    struct Case {
        const char* name;
        QString text; // what came from outside: a setting, the line, a server
        const char* shown;
    };
    const Case cases[] = {
        { "a station name forging a line", QStringLiteral("desk-1\r\nrecsys:  01/01/2024 00:00:00 : MAIN_MSG: forged"),
            "desk-1\\r\\nrecsys:  01/01/2024 00:00:00 : MAIN_MSG: forged" },
        { "a caller's name with a tab and an escape sequence", QStringLiteral("ALICE\tSMITH\x1b[2J"),
            "ALICE\\tSMITH\\x1b[2J" },
        { "a server's message over several lines", QStringLiteral("connection failed\n\tIs the server running?"),
            "connection failed\\n\\tIs the server running?" },
        { "the Unicode line breaks", QStringLiteral("a") + QChar(0x85) + u'b' + QChar(0x2028) + u'c' + QChar(0x2029),
            "a\\x85b\\u2028c\\u2029" },
        { "a DEL", QStringLiteral("x\x7fy"), "x\\x7fy" },
        { "text without control characters", QStringLiteral("Zoë 张伟 \\ 100%"), "Zoë 张伟 \\ 100%" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(!QFile::exists(path) || QFile::remove(path));
        // The outside text is an argument and not the format, so the "100%" in the last row is not
        // read as a conversion.
        WriteLog("[Archive] connected as station %s", qUtf8Printable(c.text));
        const auto written = lines();
        ASSERT_EQ(written.size(), 1);
        const QRegularExpressionMatch match = kLine.match(QString::fromUtf8(written[0]));
        ASSERT_TRUE(match.hasMatch()) << written[0].toStdString();
        EXPECT_EQ(match.captured(7), QStringLiteral("[Archive] connected as station ") + QString::fromUtf8(c.shown));
    }
    // A memo's excerpt with a NUL, which a %s argument would cut off: escaped beforehand.
    EXPECT_EQ(EscapeLogText(QString::fromUtf16(u"A\0BC", 4)), QByteArray("A\\x00BC"));
}

TEST_F(EventLog, ConcurrentWritersProduceWholeLinesInTheirOwnOrder)
{
    constexpr int kPerThread = 200;
    // Long lines make it likelier that two writers who are not kept apart would mix their text.
    const std::string padding(1500, '.');
    auto writer = [&](char name) {
        for (int i = 0; i < kPerThread; ++i)
            WriteLog("%c %04d %s", name, i, padding.c_str());
    };
    std::thread first(writer, 'A');
    std::thread second(writer, 'B');
    // Both threads must end before the file is read, and they use padding and writer by reference.
    first.join();
    second.join();

    const auto written = lines();
    ASSERT_EQ(written.size(), 2 * kPerThread);
    // Lines of A and B may alternate in any way, but each writer's numbers must rise from 0
    // without a gap. Index 0 is for A, 1 for B.
    int next[2] = { 0, 0 };
    for (const QByteArray& line : written) {
        const QRegularExpressionMatch match = kLine.match(QString::fromUtf8(line));
        ASSERT_TRUE(match.hasMatch()) << line.left(80).toStdString();
        const QString message = match.captured(7);
        // Two characters for the name and a space, four digits, a space and the padding: 1507 in
        // all.
        ASSERT_EQ(message.size(), 2 + 4 + 1 + qsizetype(padding.size()));
        ASSERT_TRUE(message[0] == 'A' || message[0] == 'B');
        ASSERT_TRUE(message.endsWith(QString::fromStdString(padding)));
        int& expected = next[message[0] == 'B'];
        EXPECT_EQ(message.mid(2, 4).toInt(), expected);
        // Continues from the number just read, so one lost line gives one failure and not a
        // failure on every later line.
        expected = message.mid(2, 4).toInt() + 1;
    }
    // Catches lines lost at a writer's end, which leave no gap to notice.
    EXPECT_EQ(next[0], kPerThread);
    EXPECT_EQ(next[1], kPerThread);
}

} // namespace
