/*
 * Checks the call log's text byte for byte, then the export of recordings into real temporary
 * folders. The log is built from records alone and needs no files. The export copies what it can,
 * lists a problem for what it can't, and writes the log last to be compared with the copies made.
 * Nothing already in the target folder may be replaced.
 */
#include "recorder/store/CallLogExport.h"

#include "store/StoreTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using storetest::fileBytes;
using storetest::writeFile;

namespace {

CRecordData record(int id, const QString& file)
{
    CRecordData r;
    r.nID = id;
    r.nChannel = 1;
    r.strStartTime = QStringLiteral("2024-03-05 07:08:09");
    // 3725 seconds are 1 hour, 2 minutes and 5 seconds, shown as 1:02:05.
    r.nTimeLength = 3725;
    r.strFile = file;
    return r;
}

QByteArray csvLine(const QByteArray& fields)
{
    return fields + "\r\n";
}

// The first three bytes are the UTF-8 byte order mark, by which spreadsheets recognise the
// encoding. Lines end in CR LF, the header included.
const QByteArray kHeader = "\xEF\xBB\xBF"
                           "Start time,Length,Channel,Caller,Caller name,Dialled,Digits,Mark,Memo,File name\r\n";

} // namespace

TEST(CallLogCsv, QuotesWhatASpreadsheetWouldSplitAndDefusesFormulas)
{
    struct Case {
        const char* what;
        QString memo;
        QByteArray field;
    };
    // Two rules can meet in one field. The formula first gets an apostrophe in front, then its
    // quotes are doubled and the whole is quoted. "-1" needs only the apostrophe, as nothing in it
    // would split the field.
    const Case cases[] = {
        { "plain", QStringLiteral("called back"), "called back" },
        { "comma", QStringLiteral("Smith, John"), "\"Smith, John\"" },
        { "quote", QStringLiteral("say \"hi\""), "\"say \"\"hi\"\"\"" },
        { "line break", QStringLiteral("two\r\nlines"), "\"two\r\nlines\"" },
        { "formula", QStringLiteral("=HYPERLINK(\"x\")"), "\"'=HYPERLINK(\"\"x\"\")\"" },
        { "minus", QStringLiteral("-1"), "'-1" },
        { "at", QStringLiteral("@SUM(A1)"), "'@SUM(A1)" },
        { "plus", QStringLiteral("+1"), "'+1" },
        { "any script", QString::fromUtf8("M\xc3\xbcller \xe6\x9d\xa5\xe7\x94\xb5"),
            "M\xc3\xbcller \xe6\x9d\xa5\xe7\x94\xb5" },
        { "semicolon stays plain", QStringLiteral("a;b"), "a;b" },
        { "empty", QString(), "" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CRecordData r = record(7, QStringLiteral("/data/RecData/20240305/20240305_070809_ID7.mp3"));
        r.strMemo = c.memo;
        // The empty fields between the channel and the mark are the caller, the caller's name, the
        // dialled number and the digits. The file name is written without its folder.
        EXPECT_EQ(callLogCsv({ r }),
            kHeader + csvLine("2024-03-05 07:08:09,1:02:05,1,,,,,0," + c.field + ",20240305_070809_ID7.mp3"));
    }
}

TEST(CallLogCsv, OneLinePerRecordingWithItsNumbers)
{
    CRecordData in = record(1, QStringLiteral("/d/RecData/a_ID1.wav"));
    in.strCallerID = QStringLiteral("5551234567");
    in.strCallerName = QStringLiteral("Ann O'Neil");
    in.strDTMF = QStringLiteral("12#");
    in.bMark = true;
    in.nTimeLength = 59;
    CRecordData out = record(2, QStringLiteral("/d/RecData/b_ID2.mp3"));
    out.strCalleeID = QStringLiteral("0612345678");
    out.strDTMF = QStringLiteral("0612345678");
    out.nChannel = 2;
    // Hours run on past a day, giving 100:00:00, while 59 seconds still show a zero hour, 0:00:59.
    out.nTimeLength = 360000; // 100 hours
    EXPECT_EQ(callLogCsv({ in, out }),
        kHeader + csvLine("2024-03-05 07:08:09,0:00:59,1,5551234567,Ann O'Neil,,12#,1,,a_ID1.wav")
            + csvLine("2024-03-05 07:08:09,100:00:00,2,,,0612345678,0612345678,0,,b_ID2.mp3"));
    // No recordings still give a log with its header line.
    EXPECT_EQ(callLogCsv({}), kHeader);
}

TEST(ExportRecordings, CopiesIntoTheFolderWithoutReplacingAnythingAndSaysWhatItCouldNot)
{
    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("RecData"));
    const QString target = dir.filePath(QStringLiteral("export"));
    ASSERT_TRUE(QDir().mkpath(data));
    ASSERT_TRUE(QDir().mkpath(target));
    ASSERT_TRUE(writeFile(data + QStringLiteral("/a_ID1.wav"), "first call"));
    ASSERT_TRUE(writeFile(data + QStringLiteral("/b_ID2.mp3"), "second call"));
    ASSERT_TRUE(writeFile(data + QStringLiteral("/d_ID4.mp3"), "fourth call"));
    // Already in the folder: another file of the same name, and an earlier export of the fourth.
    ASSERT_TRUE(writeFile(target + QStringLiteral("/b_ID2.mp3"), "someone else's file"));
    ASSERT_TRUE(writeFile(target + QStringLiteral("/d_ID4.mp3"), "fourth call"));
    ASSERT_TRUE(writeFile(target + QStringLiteral("/calllog.csv"), "an earlier log"));

    // Record 3 is still being converted, and record 5 names a file that was never made. The others
    // have their files.
    const QList<CRecordData> records { record(1, data + QStringLiteral("/a_ID1.wav")),
        record(2, data + QStringLiteral("/b_ID2.mp3")), record(3, data + QStringLiteral("/tmp")),
        record(4, data + QStringLiteral("/d_ID4.mp3")), record(5, data + QStringLiteral("/gone_ID5.wav")) };
    const ExportResult result = exportRecordings(records, target);

    // The second call's name is taken by a different file, so it gets "_2". The fourth is already
    // there with the same content, so the existing file is listed and no second copy is made.
    EXPECT_EQ(result.copiedFiles,
        (QList<QString> { target + QStringLiteral("/a_ID1.wav"), target + QStringLiteral("/b_ID2_2.mp3"),
            target + QStringLiteral("/d_ID4.mp3") }));
    EXPECT_EQ(fileBytes(target + QStringLiteral("/a_ID1.wav")), "first call");
    EXPECT_EQ(fileBytes(target + QStringLiteral("/b_ID2.mp3")), "someone else's file");
    EXPECT_EQ(fileBytes(target + QStringLiteral("/b_ID2_2.mp3")), "second call");
    EXPECT_EQ(fileBytes(target + QStringLiteral("/calllog.csv")), "an earlier log");
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("/d_ID4_2.mp3")));

    // Problems come in the order of the records, and one bad record doesn't stop those after it.
    ASSERT_EQ(result.problems.size(), 2);
    EXPECT_EQ(result.problems[0].reason, ExportProblem::Reason::NotFinished);
    EXPECT_EQ(result.problems[0].nID, 3);
    EXPECT_EQ(result.problems[1].reason, ExportProblem::Reason::FileMissing);
    EXPECT_EQ(result.problems[1].nID, 5);
    EXPECT_TRUE(result.problems[1].text.contains(QStringLiteral("gone_ID5.wav")));

    // Every call is in the log; those without a copy have no file name.
    ASSERT_EQ(result.callLogPath, target + QStringLiteral("/calllog_2.csv"));
    // Splitting at the line feed leaves the carriage return on each line, hence the "\r" below. It
    // works because no memo here contains a line break.
    const QList<QByteArray> lines = fileBytes(result.callLogPath).split('\n');
    ASSERT_EQ(lines.size(), 7); // header, five calls, and what follows the last line end
    EXPECT_TRUE(lines[1].endsWith(",a_ID1.wav\r"));
    EXPECT_TRUE(lines[2].endsWith(",b_ID2_2.mp3\r"));
    // Mark 0, an empty memo and an empty file name.
    EXPECT_TRUE(lines[3].endsWith(",0,,\r"));
    EXPECT_TRUE(lines[4].endsWith(",d_ID4.mp3\r"));
    EXPECT_TRUE(lines[5].endsWith(",0,,\r"));
    // The two calls a and d, both files named b, and both logs.
    EXPECT_EQ(QDir(target).entryList(QDir::Files).size(), 6); // nothing half-written left behind
}

TEST(ExportRecordings, AFolderThatCannotBeMadeFailsEveryCopyAndTheLog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("a_ID1.wav")), "call"));
    // A folder can't be made below a plain file, whoever runs the test; a read-only folder
    // wouldn't stop root.
    ASSERT_TRUE(writeFile(dir.filePath(QStringLiteral("plain")), "a file, not a folder"));
    const ExportResult result
        = exportRecordings({ record(1, dir.filePath(QStringLiteral("a_ID1.wav"))) }, dir.filePath("plain/export"));
    EXPECT_TRUE(result.copiedFiles.isEmpty());
    EXPECT_TRUE(result.callLogPath.isEmpty());
    // One problem for the single recording and one for the log.
    ASSERT_EQ(result.problems.size(), 2);
    EXPECT_EQ(result.problems[0].reason, ExportProblem::Reason::CopyFailed);
    EXPECT_EQ(result.problems[1].reason, ExportProblem::Reason::CallLogFailed);
    // The source is untouched after a failed copy.
    EXPECT_EQ(fileBytes(dir.filePath(QStringLiteral("a_ID1.wav"))), "call");
}
