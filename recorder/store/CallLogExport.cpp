#include "recorder/store/CallLogExport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kMaxSiblings = 1000;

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
    const QFileInfo info(fileName);
    const QString suffix = info.suffix();
    return folder + u'/' + info.completeBaseName() + QStringLiteral("_%1").arg(n)
        + (suffix.isEmpty() ? QString() : u'.' + suffix);
}

bool sameBytes(const QString& a, const QString& b)
{
    QFile left(a);
    QFile right(b);
    if (left.size() != right.size() || !left.open(QIODevice::ReadOnly) || !right.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kBlock = 1 << 16;
    while (!left.atEnd()) {
        const QByteArray l = left.read(kBlock);
        if (l.isEmpty() || l != right.read(kBlock))
            return false;
    }
    return true;
}

} // namespace

QByteArray callLogCsv(const QList<CRecordData>& records)
{
    QByteArray csv("\xEF\xBB\xBF"
                   "Start time,Length,Channel,Caller,Caller name,Dialled,Digits,Mark,Memo,File name\r\n");
    for (const CRecordData& r : records) {
        const QList<QByteArray> fields { field(r.strStartTime), field(lengthText(r.nTimeLength)),
            field(QString::number(r.nChannel)), field(r.strCallerID), field(r.strCallerName), field(r.strCalleeID),
            field(r.strDTMF), field(r.bMark ? QStringLiteral("1") : QStringLiteral("0")), field(r.strMemo),
            field(r.strFile.isEmpty() ? QString() : QFileInfo(r.strFile).fileName()) };
        csv += fields.join(',');
        csv += "\r\n";
    }
    return csv;
}

ExportResult exportRecordings(const QList<CRecordData>& records, const QString& folder)
{
    ExportResult result;
    QList<CRecordData> logged = records;
    const bool folderReady = QDir().mkpath(folder);

    for (CRecordData& r : logged) {
        const QString source = r.strFile;
        r.strFile.clear();
        const QFileInfo info(source);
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
            if (QFileInfo::exists(target))
                continue;
            error = file.errorString();
            break;
        }
        if (r.strFile.isEmpty()) {
            if (error.isEmpty())
                error = QStringLiteral("every name is taken");
            result.problems.append({ ExportProblem::Reason::CopyFailed, r.nID, source,
                QStringLiteral("Recording %1 could not be copied: %2").arg(r.nID).arg(error), error });
            continue;
        }
        result.copiedFiles.append(r.strFile);
    }

    const QByteArray csv = callLogCsv(logged);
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
        const bool written = file.write(csv) == csv.size() && file.flush();
        if (written) {
            file.close();
            if (file.error() == QFileDevice::NoError) {
                result.callLogPath = path;
                break;
            }
        }
        error = file.errorString();
        file.close();
        file.remove();
        break;
    }
    if (result.callLogPath.isEmpty())
        result.problems.append({ ExportProblem::Reason::CallLogFailed, 0, folder + QStringLiteral("/calllog.csv"),
            QStringLiteral("The call log could not be written: %1").arg(error), error });
    return result;
}
