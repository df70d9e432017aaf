#include "recorder/common/EventLog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

constexpr int kMessageChars = 3000;

struct EventLogState {
    std::mutex lock;
    QString path;
    QByteArray narrowPath;
};

EventLogState& state()
{
    static EventLogState s;
    return s;
}

QByteArray programName()
{
    const QString file = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return QFileInfo(file).completeBaseName().toUtf8();
}

} // namespace

void SetLogPath(const QString& path)
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    s.path = path;
    s.narrowPath = path.toUtf8();
}

QString LogPath()
{
    auto& s = state();
    std::lock_guard guard(s.lock);
    return s.path;
}

void WriteLog(const char* format, ...)
{
    auto& s = state();
    if (!format)
        return;
    std::lock_guard guard(s.lock);
    if (s.path.isEmpty())
        return;

    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    QByteArray formatted(length > 0 ? length : 0, '\0');
    if (length > 0)
        std::vsnprintf(formatted.data(), formatted.size() + 1, format, args);
    va_end(args);
    // The cut counts characters, not bytes, so a character is never split.
    const QByteArray message = QString::fromUtf8(formatted).left(kMessageChars - 1).toUtf8();

    // Opened and closed for every line, so each line is on disk when we return.
    FILE* file = std::fopen(s.narrowPath.constData(), "ab");
    if (!file)
        return;
    const std::time_t now = std::time(nullptr);
    std::tm local {};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%m/%d/%Y %H:%M:%S", &local);
    std::fprintf(file, "%s:  %s : %s\r\n", programName().constData(), stamp, message.constData());
    std::fclose(file);
}
