#include "recorder/common/CallSideFile.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <QUrl>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr char kFirstLine[] = "ZEV100RS call 1";
constexpr qint64 kMostBytes = qint64(64) * 1024; // far more than any call's details

// Keys as the rows' columns name them.
struct Field {
    const char* key;
    QString CallDetails::*text;
};
constexpr Field kFields[] = {
    { "strName", &CallDetails::strName },
    { "strCallerID", &CallDetails::strCallerID },
    { "strCallerName", &CallDetails::strCallerName },
    { "strDTMF", &CallDetails::strDTMF },
    { "strCalleeID", &CallDetails::strCalleeID },
    { "strPauses", &CallDetails::strPauses },
};

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, std::size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

} // namespace

QString callSidePath(const QString& recordingPath)
{
    static const QRegularExpression idSuffix(QStringLiteral("_ID\\d+$"));
    const QFileInfo info(recordingPath);
    QString name = info.fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    name.remove(idSuffix);
    return info.path() + QStringLiteral("/.") + name + QStringLiteral(".call");
}

QByteArray encodeCallDetails(const CallDetails& details)
{
    QByteArray text = QByteArray(kFirstLine) + '\n';
    text += "nChannel=" + QByteArray::number(details.nChannel) + '\n';
    for (const Field& field : kFields)
        text += QByteArray(field.key) + '=' + QUrl::toPercentEncoding(details.*field.text) + '\n';
    return text;
}

std::optional<CallDetails> decodeCallDetails(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kFirstLine)
        return std::nullopt;
    CallDetails details;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const qsizetype equals = line.indexOf('=');
        if (equals <= 0)
            continue;
        const QByteArray key = line.left(equals);
        const QByteArray value = line.mid(equals + 1);
        if (key == "nChannel") {
            bool number = false;
            const int channel = value.toInt(&number);
            details.nChannel = number && channel > 0 ? channel : 0;
            continue;
        }
        for (const Field& field : kFields) {
            if (key == field.key)
                details.*field.text = QUrl::fromPercentEncoding(value);
        }
    }
    return details;
}

bool writeCallSideFile(const QString& recordingPath, const CallDetails& details)
{
    const QByteArray target = QFile::encodeName(callSidePath(recordingPath));
    const QByteArray temporary = target + ".new";
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    bool done = writeAll(fd, encodeCallDetails(details));
    int failure = done ? 0 : errno;
    if (::close(fd) != 0 && done) {
        done = false;
        failure = errno;
    }
    if (done && std::rename(temporary.constData(), target.constData()) != 0) {
        done = false;
        failure = errno;
    }
    if (!done) {
        ::unlink(temporary.constData());
        errno = failure;
    }
    return done;
}

std::optional<CallDetails> readCallSideFile(const QString& recordingPath)
{
    QFile file(callSidePath(recordingPath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMostBytes)
        return std::nullopt;
    return decodeCallDetails(file.readAll());
}

bool removeCallSideFile(const QString& recordingPath)
{
    const QByteArray path = QFile::encodeName(callSidePath(recordingPath));
    return ::unlink(path.constData()) == 0 || errno == ENOENT;
}
