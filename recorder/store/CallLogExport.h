#pragma once

#include "recorder/store/RecordData.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

// One column of the call log: its heading, and its field for a recording (copyName: the name
// of the recording's copy beside the log, empty when it could not be copied).
struct CallLogColumn {
    QString heading;
    std::function<QString(const CRecordData& record, const QString& copyName)> field;
};
using CallLogColumns = QList<CallLogColumn>;

// The columns without the window's list: start time, length (h:mm:ss), channel, caller,
// caller name, dialled, digits, mark (1 or 0), memo, file name (the copy's name alone).
CallLogColumns defaultCallLogColumns();

// The call log as a CSV a spreadsheet opens as it is: UTF-8 with a byte order mark (so names
// and memos in any script read right), comma-separated, CRLF line ends, a header line, and
// fields quoted as RFC 4180 has it, in the columns given (none: the default ones). A text that
// a spreadsheet would run as a formula (starting with = + - or @) gets a leading apostrophe.
// records: strFile, when not empty, the copy's path.
QByteArray callLogCsv(const QList<CRecordData>& records, const CallLogColumns& columns = {});

struct ExportProblem {
    enum class Reason {
        FileMissing, // the recording's file is not there (recycled, deleted)
        NotFinished, // its MP3 is still being made
        CopyFailed, // reading or writing failed (a full disk, no permission)
        CallLogFailed, // the call log itself could not be written
    };
    Reason reason = Reason::CopyFailed;
    int nID = 0; // 0 for the call log
    QString strFile; // the recording's file (full path), or the call log's
    QString text; // in words, for the event log
    QString detail {}; // for a failed copy or call log: the system's words for why
};

struct ExportResult {
    QString callLogPath; // empty when it could not be written
    QList<QString> copiedFiles; // full paths in the folder, one per recording copied
    QList<ExportProblem> problems;
};

// Copies the recordings' files into folder and writes the call log beside them
// ("calllog.csv", or "calllog_2.csv" and so on when taken). Nothing there is ever replaced:
// a file of the same name and the same bytes is the recording already exported; one that
// differs leaves the copy a numbered sibling ("..._2.mp3"). Every recording is in the call
// log, with the name of its copy, or no name when it could not be copied. Runs on any thread
// (blocking file I/O: not on the GUI thread for a long list).
// columns: the call log's (none: the default ones).
ExportResult exportRecordings(
    const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns = {});
