/*
 * Writes calls as CSV rows: the header opens with the byte order mark, and each call becomes one
 * line of escaped fields. The order of the fields in exportCsvLine must match the header's
 * columns.
 */
#include "portal/ExportCsv.h"

#include <QDateTime>

namespace portal {

QByteArray csvField(const QString& value)
{
    QString v = value;
    if (!v.isEmpty() && QStringLiteral("=+-@").contains(v.front()))
        v.prepend(u'\'');
    QByteArray bytes = v.toUtf8();
    // Searching the UTF-8 bytes is sound because a multi-byte character has only bytes of 0x80 and
    // above, never a comma or a quote.
    if (bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r')) {
        bytes.replace("\"", "\"\"");
        bytes = '"' + bytes + '"';
    }
    return bytes;
}

QByteArray exportCsvHeader()
{
    return "\xEF\xBB\xBF"
           "Station,ID,Start time,Length,Channel,Caller,Caller name,Dialled,Digits,Mark,Memo,File name\r\n";
}

QByteArray exportCsvLine(const archive::CallRow& row, const QString& fileName)
{
    const archive::ArchivedRecording& r = row.recording;
    const int s = r.lengthSeconds;
    // 3725 seconds gives 1:02:05; the hours are not padded and do not wrap at 24.
    const QString length = QStringLiteral("%1:%2:%3")
                               .arg(s / 3600)
                               .arg((s / 60) % 60, 2, 10, QChar(u'0'))
                               .arg(s % 60, 2, 10, QChar(u'0'));
    // Shown in the server's local time zone.
    const QString start
        = QDateTime::fromSecsSinceEpoch(r.key.startTime).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    const QList<QString> fields { r.key.station, QString::number(r.key.recordId), start, length, r.channelName,
        r.callerId, row.callerName, r.calleeId, r.digits, r.mark ? QStringLiteral("1") : QStringLiteral("0"), r.memo,
        fileName };
    QByteArray line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += ',';
        line += csvField(fields[i]);
    }
    return line + "\r\n";
}

} // namespace portal
