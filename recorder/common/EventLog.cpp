/*
 * Appends messages to a log file, one CRLF-ended line for each. WriteLog formats the arguments,
 * cuts the text, escapes its control characters and writes it behind the program's name and the
 * local time. The path and one mutex sit in a single shared state; WriteLog holds that mutex from
 * the path check to the closing of the file, which keeps lines whole and the path steady
 * meanwhile. A null format, an unset path or a file that cannot be opened drops the message
 * silently.
 */
#include "recorder/common/EventLog.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace {

constexpr int kMessageChars = 3000;

struct EventLogState {
    std::mutex lock;
    QString path;
    // The same path as UTF-8 for fopen, converted once in SetLogPath; both change under the lock,
    // so they always match.
    QByteArray narrowPath;
};

EventLogState& state()
{
    static EventLogState s;
    return s;
}

QByteArray programName()
{
    // Without an application object there is no file path to ask for, so a line logged that early
    // starts with an empty name.
    const QString file = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    return QFileInfo(file).completeBaseName().toUtf8();
}

bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

} // namespace

QByteArray EscapeLogText(QStringView text)
{
    // Most texts hold nothing to escape and are converted directly, without the
    // character-by-character copy.
    if (std::none_of(text.begin(), text.end(), [](QChar c) { return needsEscape(c.unicode()); }))
        return text.toUtf8();
    QString escaped;
    escaped.reserve(text.size() + 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!needsEscape(u)) {
            escaped += c;
        } else if (u == u'\n') {
            escaped += QStringLiteral("\\n");
        } else if (u == u'\r') {
            escaped += QStringLiteral("\\r");
        } else if (u == u'\t') {
            escaped += QStringLiteral("\\t");
        } else if (u <= 0xFF) {
            escaped += QStringLiteral("\\x%1").arg(int(u), 2, 16, QLatin1Char('0'));
        } else {
            escaped += QStringLiteral("\\u%1").arg(int(u), 4, 16, QLatin1Char('0'));
        }
    }
    return escaped.toUtf8();
}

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
    // The measuring pass uses up its argument list, so it gets a copy and the real pass still
    // finds args at the start.
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    QByteArray formatted(length > 0 ? length : 0, '\0');
    // The size plus one is in bounds because QByteArray keeps a terminating NUL behind its data,
    // which is where vsnprintf puts its own.
    if (length > 0)
        std::vsnprintf(formatted.data(), formatted.size() + 1, format, args);
    va_end(args);
    // The cut counts characters, not bytes, so a character is never split; escaping comes
    // after it, so an escaped text is never cut in the middle of its escape.
    const QByteArray message = EscapeLogText(QString::fromUtf8(formatted).left(kMessageChars - 1));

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
