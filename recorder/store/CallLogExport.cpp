/*
 * Copies recordings into a folder and writes a CSV log of them. exportRecordings first settles
 * each recording's copy, reusing an identical file or taking the next free numbered name, and
 * collects problems instead of stopping at one. Then csvOf builds the log from the untouched
 * records plus the names of the copies, matched by position. callLogCsv uses the same builder
 * without copying anything.
 */
#include "recorder/store/CallLogExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// Bounds the search for a free name, for the copies and for the log alike.
constexpr int kMaxSiblings = 1000;

// 3725 seconds give 1:02:05; hours are not padded, and a negative length reads 0:00:00.
QString lengthText(std::int32_t seconds)
{
    const std::int32_t s = std::max(seconds, 0);
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

QByteArray field(const QString& text)
{
    QString value = text;
    // The apostrophe goes in before the quoting, so it ends up inside the quotes: =1,2 becomes
    // "'=1,2".
    if (!value.isEmpty() && QStringLiteral("=+-@").contains(value.front()))
        value.prepend(u'\'');
    QByteArray bytes = value.toUtf8();
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

// name, then name_2, name_3, ... (before the extension).
QString sibling(const QString& folder, const QString& fileName, int n)
{
    if (n == 1)
        return folder + u'/' + fileName;
    // Only the last extension is split off: a.b.mp3 with n = 2 gives a.b_2.mp3, and a name without
    // one just gains _2.
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    return folder + u'/' + info.completeBaseName() + QStringLiteral("_%1").arg(n)
        + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

// False also when either file cannot be opened or read, so an unreadable target counts as
// different and the caller moves on to another name.
bool sameBytes(const QString& a, const QString& b)
{
    QFile left(a);
    QFile right(b);
    if (left.size() != right.size() || !left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kBlock = 1 << 16;
    while (!left.atEnd()) {
        const QByteArray l = left.read(kBlock);
        // An empty block before the end means a failed read; without this test two failing files
        // could compare equal and loop on.
        if (l.isEmpty() || l != right.read(kBlock))
            return false;
    }
    return true;
}

} // namespace

CallLogColumns defaultCallLogColumns()
{
    using R = const CRecordData&;
    using N = const QString&;
    return {
        { QStringLiteral("Start time"), [](R r, N) { return r.strStartTime; } },
        { QStringLiteral("Length"), [](R r, N) { return lengthText(r.nTimeLength); } },
        { QStringLiteral("Channel"), [](R r, N) { return QString::number(r.nChannel); } },
        { QStringLiteral("Caller"), [](R r, N) { return r.strCallerID; } },
        { QStringLiteral("Caller name"), [](R r, N) { return r.strCallerName; } },
        { QStringLiteral("Dialled"), [](R r, N) { return r.strCalleeID; } },
        { QStringLiteral("Digits"), [](R r, N) { return r.strDTMF; } },
        { QStringLiteral("Mark"), [](R r, N) { return r.bMark ? QStringLiteral("1") : QStringLiteral("0"); } },
        { QStringLiteral("Memo"), [](R r, N) { return r.strMemo; } },
        { QStringLiteral("File name"), [](R, N copyName) { return copyName; } },
    };
}

namespace {

// copyNames[i]: the name of records[i]'s copy (empty: none).
QByteArray csvOf(const QList<CRecordData>& records, const QStringList& copyNames, const CallLogColumns& given)
{
    const CallLogColumns columns = given.isEmpty() ? defaultCallLogColumns() : given;
    QByteArray csv("\xEF\xBB\xBF");
    QList<QByteArray> headings;
    for (const CallLogColumn& column : columns)
        headings << field(column.heading);
    csv += headings.join(',') + "\r\n";
    for (qsizetype i = 0; i < records.size(); ++i) {
        QList<QByteArray> fields;
        // A column without a function still yields an empty field, which keeps the later fields
        // under their headings.
        for (const CallLogColumn& column : columns)
            fields << field(column.field ? column.field(records[i], copyNames.value(i)) : QString());
        csv += fields.join(',');
        csv += "\r\n";
    }
    return csv;
}

} // namespace

QByteArray callLogCsv(const QList<CRecordData>& records, const CallLogColumns& columns)
{
    QStringList copyNames;
    for (const CRecordData& r : records)
        copyNames << (r.strFile.isEmpty() ? QString() : QFileInfo(r.strFile).fileName());
    return csvOf(records, copyNames, columns);
}

ExportResult exportRecordings(const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns)
{
    ExportResult result;
    // A working copy whose strFile comes to mean the exported file, empty until there is one.
    // records keeps the original paths, which the log's columns are given.
    QList<CRecordData> logged = records;
    // When this fails both naming loops are skipped: each recording that has a file is reported as
    // CopyFailed, and the log as CallLogFailed.
    const bool folderReady = QDir().mkpath(folder);

    for (CRecordData& r : logged) {
        const QString source = r.strFile;
        r.strFile.clear();
        const QFileInfo info(source);
        // Asked before the file's existence, so a recording under this name is reported as
        // unfinished rather than missing.
        if (info.fileName() == QStringLiteral("tmp")) {
            result.problems.append({ ExportProblem::Reason::NotFinished, r.nID, source,
                QStringLiteral("Recording %1 is still being converted to MP3").arg(r.nID) });
            continue;
        }
        if (source.isEmpty() || !info.isFile()) {
            result.problems.append({ ExportProblem::Reason::FileMissing, r.nID, source,
                QStringLiteral("The file of recording %1 is missing: %2").arg(r.nID).arg(source) });
            continue;
        }
        QString error = folderReady ? QString() : QStringLiteral("the folder cannot be made");
        // If call.mp3 exists with other bytes and call_2.mp3 matches the source, the loop settles
        // on call_2.mp3 and copies nothing. Exporting into the recording's own folder likewise
        // finds the source itself and keeps it.
        for (int n = 1; folderReady && n <= kMaxSiblings; ++n) {
            const QString target = sibling(folder, info.fileName(), n);
            if (QFileInfo::exists(target)) {
                if (sameBytes(source, target)) {
                    r.strFile = target;
                    break;
                }
                continue;
            }
            // QFile::copy writes beside the target and renames when complete, and fails
            // rather than replace a file that appeared meanwhile.
            QFile file(source);
            if (file.copy(target)) {
                r.strFile = target;
                break;
            }
            // The name was taken between the check and the copy, so the next number is tried; any
            // other failure would recur and ends the search.
            if (QFileInfo::exists(target))
                continue;
            error = file.errorString();
            break;
        }
        if (r.strFile.isEmpty()) {
            // No error text here means the loop ran through all its numbers without a match or a
            // free name.
            if (error.isEmpty())
                error = QStringLiteral("every name is taken");
            result.problems.append({ ExportProblem::Reason::CopyFailed, r.nID, source,
                QStringLiteral("Recording %1 could not be copied: %2").arg(r.nID).arg(error), error });
            continue;
        }
        result.copiedFiles.append(r.strFile);
    }

    // Each row as the station has it, beside the name of its copy.
    QStringList copyNames;
    // Failed recordings add an empty name too, so that index i stays the same recording in both
    // lists.
    for (const CRecordData& r : std::as_const(logged))
        copyNames << (r.strFile.isEmpty() ? QString() : QFileInfo(r.strFile).fileName());
    const QByteArray csv = csvOf(records, copyNames, columns);
    QString error = folderReady ? QString() : QStringLiteral("the folder cannot be made");
    for (int n = 1; folderReady && n <= kMaxSiblings; ++n) {
        const QString path = sibling(folder, QStringLiteral("calllog.csv"), n);
        QFile file(path);
        // NewOnly: created here and now, never an existing file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (QFileInfo::exists(path))
                continue;
            error = file.errorString();
            break;
        }
        // write may only fill a buffer; flushing brings out a full disk while the file can still
        // be dropped.
        const bool written = file.write(csv) == csv.size() && file.flush();
        if (written) {
            file.close();
            // Closing can fail as well, so the path is reported only after a clean close.
            if (file.error() == QFileDevice::NoError) {
                result.callLogPath = path;
                break;
            }
        }
        // The text is taken first because closing and removing may reset it. The file was created
        // by this call, so removing it leaves no half-written log and touches nobody else's.
        error = file.errorString();
        file.close();
        file.remove();
        break;
    }
    // The copies already made stay in the folder and in copiedFiles even when the log fails.
    if (result.callLogPath.isEmpty())
        result.problems.append({ ExportProblem::Reason::CallLogFailed, 0, folder + QStringLiteral("/calllog.csv"),
            QStringLiteral("The call log could not be written: %1").arg(error), error });
    return result;
}
