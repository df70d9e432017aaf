/*
 * Checks the line reader by writing exact bytes to a file and comparing the lines that come back.
 * The mark at the start of the file selects UTF-16 or UTF-8, and without one the code page given
 * to the reader applies. Most tests go through write() and readAll(); those about opening,
 * refusing and reopening handle a reader directly.
 */
#include "recorder/common/StdioFileEx.h"

#include "LangTestFiles.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using langtest::kUtf16Mark;
using langtest::kUtf8Mark;
using langtest::utf16Le;

class LineReaderTest : public ::testing::Test {
protected:
    QString write(const QByteArray& bytes)
    {
        // A new number for each call, so a test can hold several files at once without overwriting
        // one.
        const QString path = m_dir.filePath(QStringLiteral("file%1.txt").arg(++m_files));
        langtest::writeFile(path, bytes);
        return path;
    }

    // Every line of the file, read with a UTF-8 reader (the language file's settings).
    QStringList readAll(const QString& path, int codePage = CStdioFileEx::kCodePageUtf8)
    {
        CStdioFileEx file(codePage);
        EXPECT_TRUE(file.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText));
        QStringList lines;
        QString line;
        while (file.ReadString(line))
            lines << line;
        // Reads once more after the end: the call must fail again and leave line empty, not
        // holding the last text.
        EXPECT_FALSE(file.ReadString(line)) << "end of file is sticky";
        EXPECT_TRUE(line.isEmpty());
        file.Close();
        return lines;
    }

    QTemporaryDir m_dir;
    int m_files = 0;
};

struct BytesCase {
    const char* name;
    QByteArray bytes;
    QStringList lines;
};

TEST_F(LineReaderTest, LineEndsMarksAndLastLines)
{
    // A CR is removed only directly before a LF, and only one: "a\r\r\n" gives "a\r", and a final
    // "b\r" stays whole. UTF-16 has to be split by character and not by byte, since U+4E0A is
    // stored as 0A 4E and U+0A00 as 00 0A. An odd byte at the end, as in 41 00 42, is half a
    // character and is dropped.
    const std::vector<BytesCase> cases = {
        { "LF", kUtf8Mark + "a\nb\n", { "a", "b" } },
        { "CR LF", kUtf8Mark + "a\r\nb\r\n", { "a", "b" } },
        { "last line without LF", kUtf8Mark + "a\nb", { "a", "b" } },
        { "last line without LF keeps its CR", kUtf8Mark + "a\nb\r", { "a", "b\r" } },
        { "only one CR is removed", kUtf8Mark + "a\r\r\n", { "a\r" } },
        { "lone CR is not a line end", kUtf8Mark + "a\rb\n", { "a\rb" } },
        { "empty lines", kUtf8Mark + "a\n\n\nb\n", { "a", "", "", "b" } },
        { "just a line feed", kUtf8Mark + "\n", { "" } },
        { "only the UTF-8 mark", kUtf8Mark, {} },
        { "empty file", QByteArray(), {} },
        { "UTF-8 without mark keeps its first line", "KEY=v\nX=y\n", { "KEY=v", "X=y" } },
        { "one byte", "A", { "A" } },
        { "mark only at the start is skipped", kUtf8Mark + "a\n" + kUtf8Mark + "b\n",
            { "a", QChar(0xFEFF) + QString("b") } },
        { "UTF-16 only the mark", kUtf16Mark, {} },
        { "UTF-16 CR LF", kUtf16Mark + utf16Le("a\r\nb\r\n"), { "a", "b" } },
        { "UTF-16 last line without LF", kUtf16Mark + utf16Le("a\nb"), { "a", "b" } },
        { "UTF-16 0x0A byte inside a character", kUtf16Mark + utf16Le("上下\n\u0A00一\n"), { "上下", "\u0A00一" } },
        { "UTF-16 lone last byte is dropped", kUtf16Mark + utf16Le("A") + "B", { "A" } },
        { "UTF-16 surrogate pair", kUtf16Mark + utf16Le("\U0001F4DE\n"), { "\U0001F4DE" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readAll(write(c.bytes)), c.lines);
    }
}

TEST_F(LineReaderTest, EncodingIsTakenFromTheMark)
{
    // One reader opens three files in a row without Close, so what it found out about one file
    // must not carry over to the next.
    CStdioFileEx file;
    ASSERT_TRUE(file.Open(write(kUtf16Mark + utf16Le("x\n")), CStdioFileEx::modeRead));
    EXPECT_TRUE(file.IsFileUnicodeText());
    ASSERT_TRUE(file.Open(write(kUtf8Mark + "x\n"), CStdioFileEx::modeRead));
    EXPECT_FALSE(file.IsFileUnicodeText());
    // The stream is binary whatever the caller asked.
    ASSERT_TRUE(file.Open(write("x"), CStdioFileEx::modeRead | CStdioFileEx::typeText));
    EXPECT_EQ(
        file.Flags() & (CStdioFileEx::typeText | CStdioFileEx::typeBinary), unsigned { CStdioFileEx::typeBinary });
}

TEST_F(LineReaderTest, Utf16AndUtf8WithMarksReadTheSameLines)
{
    // Holds an empty line, a value with a leading space, a character beyond 16 bits and a last
    // line without LF.
    const QString text = QStringLiteral("[Main]\nMAIN_TITLE=ZEV100 电话录音系统\nINFO_DISCON= 未连接\nUP=上\n"
                                        "SEARCH_FROM=从:\nEMOJI=\U0001F4DE\n\nlast");
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    // The two files differ in line ends as well as in encoding, and neither difference may show.
    const QStringList fromUtf16 = readAll(write(kUtf16Mark + utf16Le(crlf)));
    const QStringList fromUtf8 = readAll(write(kUtf8Mark + text.toUtf8()));
    EXPECT_EQ(fromUtf16, fromUtf8);
    // Comparing with the source text too rules out two readings that are equal but both wrong.
    EXPECT_EQ(fromUtf8, text.split(QLatin1Char('\n')));
}

TEST_F(LineReaderTest, LongLinesAreReadWhole)
{
    // 5000 exceeds the classic 4096-character line buffer; 70000 spans several read-ahead chunks.
    for (const int length : { 5000, 70000 }) {
        // U+5F55 takes three bytes in UTF-8, so 70000 characters make 209998 bytes and a character
        // can fall across two chunks. The final x shows a lost end, and the line after it shows
        // that reading goes on at the right place.
        const QString longLine = QString(length - 1, QChar(0x5F55)) + QLatin1Char('x'); // 录…x
        const QString text = "before\n" + longLine + "\nafter\n";
        SCOPED_TRACE(length);
        EXPECT_EQ(readAll(write(kUtf8Mark + text.toUtf8())), (QStringList { "before", longLine, "after" }));
        EXPECT_EQ(readAll(write(kUtf16Mark + utf16Le(text))), (QStringList { "before", longLine, "after" }));
    }
}

TEST_F(LineReaderTest, OtherCodePagesDecodeBytesAndSkipNoMark)
{
    // In code page 1252 each byte is one character: E9 is é, and EF, the first byte of the UTF-8
    // mark, is plain ï.
    EXPECT_EQ(readAll(write("caf\xE9\n\xEF\n"), 1252), (QStringList { "café", "ï" }));
}

TEST_F(LineReaderTest, UnopenableFilesAndWriteModesFail)
{
    CStdioFileEx file;
    // Filled beforehand, so the check shows that a failed read clears the caller's string.
    QString line = "stale";
    EXPECT_FALSE(file.Open(m_dir.filePath("missing.txt"), CStdioFileEx::modeRead));
    EXPECT_FALSE(file.ReadString(line));
    EXPECT_TRUE(line.isEmpty());
    EXPECT_FALSE(file.Open(m_dir.path(), CStdioFileEx::modeRead)) << "a folder";

    const QString path = write("KEEP\n");
    // These flags would normally empty the file, so the refusal has to come before the file is
    // touched.
    EXPECT_FALSE(file.Open(path, CStdioFileEx::modeWrite | CStdioFileEx::modeCreate));
    EXPECT_FALSE(file.Open(path, CStdioFileEx::modeReadWrite));
    EXPECT_EQ(readAll(path), QStringList { "KEEP" }) << "a refused open leaves the file alone";

    // The constructor accepts any number; an unknown code page shows only when Open fails. The
    // file itself was read just above, so it is not the cause.
    CStdioFileEx unknownCodePage(12345);
    EXPECT_FALSE(unknownCodePage.Open(path, CStdioFileEx::modeRead));
}

TEST_F(LineReaderTest, ReopeningStartsAtTheBeginningWithTheMarkCheck)
{
    const QString path = write(kUtf8Mark + "one\ntwo\n");
    CStdioFileEx file;
    QString line;
    ASSERT_TRUE(file.Open(path, CStdioFileEx::modeRead));
    ASSERT_TRUE(file.ReadString(line));
    // Opened again after one line without Close. Going on from the old position would give "two",
    // and missing the mark check would put U+FEFF before "one".
    ASSERT_TRUE(file.Open(path, CStdioFileEx::modeRead));
    ASSERT_TRUE(file.ReadString(line));
    EXPECT_EQ(line, "one");
}

} // namespace
