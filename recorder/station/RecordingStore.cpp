#include "recorder/station/RecordingStore.h"

#include "recorder/common/EventLog.h"
#include "recorder/recording/VoxRecorder.h"
#include "recorder/station/RecordFiles.h"
#include "recorder/store/RecordDatabase.h"

#include <QDateTime>
#include <QFile>

#include <utility>

RecordingStore::RecordingStore(CRecordDatabase& database, Mp3ConversionSlots& conversions)
    : m_database(database)
    , m_conversions(conversions)
{
}

void RecordingStore::setConversionNotifier(QObject* owner, ConversionNotifier notifier)
{
    m_owner = owner;
    m_notifier = std::move(notifier);
}

QString RecordingStore::formatStartTime(std::int64_t secondsSince1970)
{
    return QDateTime::fromSecsSinceEpoch(secondsSince1970).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

RecordingStore::Stored RecordingStore::store(const FinishedRecording& finished, const DORA_CHANNEL_INFO_TAG& channel)
{
    Stored result;
    CRecordData& record = result.record;
    record.nChannel = channel.nChannel;
    record.strStartTime = formatStartTime(finished.startTime);
    record.nTimeLength = finished.lastDuration;
    record.strFile = finished.currentFile;
    record.nType = 0;
    record.strName = channel.strName;
    record.strCallerID = finished.callerId;
    record.strCallerName = finished.callerName;
    record.strDTMF = finished.dtmf;
    record.strCalleeID = finished.calleeId;
    record.strPauses = pausesText(finished.pauses);

    const QString wavePath = finished.currentFile;
    const bool mp3 = fileFormatFromStored(channel.nFileFormat) == FileFormat::Mp3;
    if (mp3)
        record.strFile = QStringLiteral("tmp");

    int nID = 0;
    if (wavePath.isEmpty() || !m_database.InsertRecord(record, nID) || nID <= 0) {
        // No row to name the file after: the recording stays under its time-stamped name
        // and waits for the database to take it.
        record.strFile = wavePath;
        if (!wavePath.isEmpty() && QFile::exists(wavePath))
            m_refused.append(Refused { finished, channel });
        return result;
    }
    result.inserted = true;
    record.nID = nID;

    if (mp3) {
        const QString mp3Path = Mp3PathFor(wavePath);
        m_converting.insert(nID, wavePath);
        const ConversionNotifier notifier = m_notifier;
        Mp3Notify notify = [notifier, nID](Mp3Notification code, int, QObject*) {
            if (!notifier)
                return;
            if (code == Mp3Notification::Done)
                notifier(nID, false);
            else if (code == Mp3Notification::Failed)
                notifier(nID, true);
        };
        const int slot = StartConversion(
            m_conversions, wavePath.toStdString(), mp3Path.toStdString(), m_settings, m_owner, nID, std::move(notify));
        if (slot >= 0) {
            result.converting = true;
            return result;
        }
        m_converting.remove(nID);
        const Finished wav = storeAsWav(nID, wavePath, "all MP3 converters are busy");
        record.strFile = wav.strFile;
        result.addedBytes = wav.addedBytes;
        return result;
    }

    record.strFile = nameWithRow(nID, wavePath, result.problem);
    result.addedBytes = FileSizeOrZero(record.strFile);
    return result;
}

QString RecordingStore::nameWithRow(int nID, const QString& path, QString& problem)
{
    // Not moved (the name is taken, the file gone): the row names the file where it is.
    const QString renamed = RenameWithRecordId(path, nID);
    if (m_database.UpdateFile(nID, renamed))
        return renamed;
    if (renamed == path || QFile::rename(renamed, path)) {
        WriteLog("MAIN_MSG: Record %d keeps its file %s: the row could not take the name %s", nID, qUtf8Printable(path),
            qUtf8Printable(renamed));
        problem = QStringLiteral("Recording %1 keeps the name %2: its row could not be updated").arg(nID).arg(path);
        return path;
    }
    WriteLog("MAIN_MSG: Record %d: its row could not take the name %s, and the file cannot go back to %s", nID,
        qUtf8Printable(renamed), qUtf8Printable(path));
    problem = QStringLiteral("Recording %1 is %2, but its row could not be updated").arg(nID).arg(renamed);
    return renamed;
}

QList<RecordingStore::Stored> RecordingStore::retryRefused()
{
    QList<Stored> inserted;
    const QList<Refused> waiting = std::exchange(m_refused, {});
    for (qsizetype i = 0; i < waiting.size(); ++i) {
        const Refused& refused = waiting[i];
        if (!QFile::exists(refused.recording.currentFile))
            continue; // gone meanwhile (moved by hand): nothing left to list
        // Late rows are settled at once: no conversion to wait for.
        DORA_CHANNEL_INFO_TAG asWav = refused.channel;
        asWav.nFileFormat = int(FileFormat::Wav);
        Stored stored = store(refused.recording, asWav);
        if (!stored.inserted) {
            // Still full: the rest waits too, in order, without more attempts now.
            m_refused.append(waiting.mid(i + 1));
            break;
        }
        inserted.append(std::move(stored));
    }
    return inserted;
}

std::optional<RecordingStore::Finished> RecordingStore::finishConversion(int nID, bool failed)
{
    const auto entry = m_converting.constFind(nID);
    if (entry == m_converting.constEnd())
        return std::nullopt;
    const QString wavePath = entry.value();
    m_converting.erase(entry);

    const QString mp3Path = Mp3PathFor(wavePath);
    if (failed)
        return storeAsWav(nID, wavePath, "the MP3 conversion failed");

    if (!QFile::exists(mp3Path)) {
        // The MP3 is gone: the wave file is the only copy of the call.
        return storeAsWav(nID, wavePath, "the MP3 file is missing");
    }
    Finished finished { nID, {}, true, 0, {} };
    finished.strFile = nameWithRow(nID, mp3Path, finished.problem);
    if (!finished.problem.isEmpty()) {
        // The row still holds "tmp": the WAV stays beside the MP3 for the next start to settle.
        finished.strFile = QStringLiteral("tmp");
        return finished;
    }
    // Only once the row names the MP3: until then the WAV may be all there is of the call.
    QFile::remove(wavePath);
    finished.addedBytes = FileSizeOrZero(finished.strFile);
    return finished;
}

RecordingStore::Finished RecordingStore::storeAsWav(int nID, const QString& wavePath, const char* reason)
{
    // Whatever the converter left behind is incomplete; the wave file is the recording.
    QFile::remove(Mp3PathFor(wavePath));
    Finished finished { nID, {}, false, 0, {} };
    const QString newPath = nameWithRow(nID, wavePath, finished.problem);
    if (!finished.problem.isEmpty()) {
        // The row still holds "tmp", and the WAV its first name: the next start settles it.
        finished.strFile = QStringLiteral("tmp");
        return finished;
    }
    WriteLog("MAIN_MSG: Record %d stored as WAV, %s: %s", nID, reason, qUtf8Printable(newPath));
    finished.strFile = newPath;
    finished.addedBytes = FileSizeOrZero(newPath);
    return finished;
}
