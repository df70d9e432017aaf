#include "recorder/recording/VoxRecorder.h"

#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>

// The file side of CVoxRecorder: day folder, name, the wave header and its sizes.

namespace {

// "_2" .. "_999": more recordings than that in one second means something else is wrong.
constexpr int kMaxNameAttempts = 999;

QString localStamp(std::int64_t seconds, const char* pattern)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local {};
    if (!localtime_r(&time, &local))
        return {};
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, pattern, &local);
    return QString::fromLatin1(text, static_cast<qsizetype>(length));
}

// One level, like the platform's directory creation; an existing entry is fine.
bool makeFolder(const QString& path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0777) == 0 || errno == EEXIST;
}

void putLe16(unsigned char* out, std::uint16_t value)
{
    out[0] = static_cast<unsigned char>(value);
    out[1] = static_cast<unsigned char>(value >> 8);
}

void putLe32(unsigned char* out, std::uint32_t value)
{
    putLe16(out, static_cast<std::uint16_t>(value));
    putLe16(out + 2, static_cast<std::uint16_t>(value >> 16));
}

void showCreateFolderError()
{
    platform::showMessageBox(QStringLiteral("Unable to create directory"), {}, platform::MessageBoxButtons::Ok,
        platform::MessageBoxIcon::Warning);
}

// The capture thread must not wait for the operator: the box goes to the GUI thread's queue.
void postCreateFolderError()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) {
        showCreateFolderError(); // standard error only
        return;
    }
    QMetaObject::invokeMethod(
        app, [] { showCreateFolderError(); }, Qt::QueuedConnection);
}

} // namespace

bool CVoxRecorder::StartRecordingFile(const QString& recordFolder)
{
    startTime = m_clock.now();
    QString prefix;
    if (!recordFolder.isEmpty()) {
        if (!makeFolder(recordFolder)) {
            reportFolderFailure(recordFolder, errno);
            return false;
        }
        prefix = recordFolder + QLatin1Char('/');
    }
    const QString day = prefix + localStamp(startTime, "%Y%m%d");
    if (!makeFolder(day)) {
        reportFolderFailure(day, errno);
        return false;
    }
    m_failedFolder.clear();

    const QString stem = day + QLatin1Char('/') + localStamp(startTime, "%Y%m%d_%H%M%S");
    currentFile = stem + QStringLiteral(".wav");
    m_file.close();
    // Names have a resolution of one second: a taken name gets a numbered sibling.
    bool created = m_file.create(currentFile);
    for (int attempt = 2; !created && errno == EEXIST && attempt <= kMaxNameAttempts; ++attempt) {
        currentFile = stem + QLatin1Char('_') + QString::number(attempt) + QStringLiteral(".wav");
        created = m_file.create(currentFile);
    }
    if (!created) {
        reportFileFailure("cannot be created", currentFile, errno);
        return false;
    }

    unsigned char formatBytes[18];
    putLe16(formatBytes, format.formatTag);
    putLe16(formatBytes + 2, format.channels);
    putLe32(formatBytes + 4, format.samplesPerSec);
    putLe32(formatBytes + 8, format.avgBytesPerSec);
    putLe16(formatBytes + 12, format.blockAlign);
    putLe16(formatBytes + 14, format.bitsPerSample);
    putLe16(formatBytes + 16, format.extraSize);

    m_riffChunk = RiffChunk { riffId("RIFF"), riffId("WAVE") };
    m_dataChunk = RiffChunk { riffId("fmt ") };
    bool written = m_file.createChunk(m_riffChunk) && m_file.createChunk(m_dataChunk)
        && m_file.append(formatBytes, sizeof formatBytes) && m_file.ascend(m_dataChunk);
    if (written) {
        m_dataChunk = RiffChunk { riffId("data") };
        written = m_file.createChunk(m_dataChunk);
    }
    if (!written) {
        const int error = errno;
        // A file without its headers is no recording: do not leave it behind.
        m_file.discard();
        reportFileFailure("cannot be created", currentFile, error);
        return false;
    }
    m_fileFailureReported = false;
    m_fileCut = false;
    m_keptDetails.reset();
    m_keepFailed = false;
    // Valid from the start: a file cut off in its first second is an empty recording.
    m_sizesWrittenAt = m_file.size();
    static_cast<void>(m_file.ascend(m_dataChunk) && m_file.ascend(m_riffChunk));
    return true;
}

void CVoxRecorder::reportFolderFailure(const QString& path, int error)
{
    m_failure
        = QStringLiteral("Unable to create directory %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)));
    // Once per failure: every loud buffer tries again, but only the first says so.
    if (path == m_failedFolder)
        return;
    m_failedFolder = path;
    WriteLog("ERROR: Unable to create directory %s: %s", qUtf8Printable(path), std::strerror(error));
    postCreateFolderError();
}

void CVoxRecorder::reportFileFailure(const char* what, const QString& path, int error)
{
    const QString text = QStringLiteral("Recording file %1: %2: %3")
                             .arg(QLatin1String(what), path, QString::fromLocal8Bit(std::strerror(error)));
    m_failure = text;
    // A full disk fails every buffer: the first failure is said, the rest would only drown it.
    if (m_fileFailureReported)
        return;
    m_fileFailureReported = true;
    WriteLog("ERROR: %s", qUtf8Printable(text));
    if (onFileFailure) {
        try {
            onFileFailure(text);
        } catch (...) {
            // The callback thread: nothing may escape.
        }
    }
}

bool CVoxRecorder::FinishRecordingFile()
{
    if (!m_device)
        return false;
    return finishFile();
}

bool CVoxRecorder::finishFile(std::int64_t upTo)
{
    if (!m_file.isOpen())
        return true;
    m_fileEnd = upTo < 0 ? m_censor.pushed() : std::min(upTo, m_censor.pushed());
    drainTo(m_fileEnd);
    const char* error = nullptr;
    if (!m_file.ascend(m_dataChunk))
        error = "ERROR: S1";
    else if (!m_file.ascend(m_riffChunk))
        error = "ERROR: S2";
    if (!m_file.close() && !error)
        error = "ERROR: S3";
    // Even a file that could not be completed holds audio of this length; the owner
    // stores it, and must not get the previous recording's length. A call cut short by
    // failed writes is as long as the audio its file kept, not as the time it lasted.
    lastDuration = static_cast<std::int32_t>(m_clock.now() - startTime);
    if (m_fileCut && format.avgBytesPerSec > 0) {
        const std::int64_t held = std::max<std::int64_t>(0, m_file.size() - m_dataChunk.dataOffset);
        lastDuration = static_cast<std::int32_t>(std::min<std::int64_t>(lastDuration, held / format.avgBytesPerSec));
    }
    if (error) {
        WriteLog("%s", error);
        return false;
    }
    return true;
}

void CVoxRecorder::keepCallDetails()
{
    if (!callDetails || !m_file.isOpen())
        return;
    CallDetails details;
    try {
        details = callDetails();
    } catch (...) {
        return; // the callback thread: nothing may escape
    }
    if (m_keptDetails == details)
        return;
    if (writeCallSideFile(m_file.path(), details)) {
        m_keptDetails = std::move(details);
        return;
    }
    // The recording goes on without it; said once per file.
    if (!m_keepFailed) {
        m_keepFailed = true;
        WriteLog("ERROR: the call's details cannot be kept beside %s: %s", qUtf8Printable(m_file.path()),
            std::strerror(errno));
    }
}
