#pragma once

#include "recorder/recording/Mp3Conversion.h"
#include "recorder/recording/VoxRecorder.h"
#include "recorder/station/ChannelInfo.h"
#include "recorder/store/RecordData.h"

#include <QList>
#include <QMap>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

class CRecordDatabase;

// Turns a finished recording into its database row and its final file: a WAV is moved
// to its "_ID" name at once; an MP3 is made on a conversion thread and finished when
// that reports back. A conversion that cannot start or that fails leaves the recording
// as a WAV under its "_ID" name, so no row keeps "tmp" and nothing is left half done.
// A file is given its "_ID" name only together with its row: when the row cannot take the
// new name the file gets its old one back, so the row and the file always agree (a row left
// at "tmp" keeps the converter's files under their first names, for the next start's
// recovery). Such a failure is logged once and comes back as problem.
//
// Threads: GUI thread only; owned by the station. Conversion threads report through
// the notifier handed to setConversionNotifier (called on their thread).
class RecordingStore {
public:
    // What became of one recording.
    struct Stored {
        CRecordData record; // as inserted; strFile relative to the program folder
        bool inserted = false; // false: the database refused the row (it said so itself)
        bool converting = false; // an MP3 is being made: finishConversion completes it later
        std::int64_t addedBytes = 0; // size of the final file, when final now
        QString problem; // for the operator: the row could not take the file's final name
    };
    // A recording whose final file is now in place.
    struct Finished {
        int nID = 0;
        QString strFile; // relative, as stored in the row
        bool mp3 = false;
        std::int64_t addedBytes = 0;
        QString problem; // as for Stored; strFile is then what the row still holds
    };
    // Asked for each conversion, on its thread: failed is true for a failed conversion.
    using ConversionNotifier = std::function<void(int nID, bool failed)>;

    RecordingStore(CRecordDatabase& database, Mp3ConversionSlots& conversions);

    void setConversionNotifier(QObject* owner, ConversionNotifier notifier);

    // Builds and inserts the row of a finished recording of the channel (its number, name and
    // file format).
    Stored store(const FinishedRecording& finished, const DORA_CHANNEL_INFO_TAG& channel);

    // Recordings whose row the database refused wait here (their files untouched) until
    // retryRefused inserts them, as WAV; the results of those inserted now.
    QList<Stored> retryRefused();
    int refusedCount() const { return int(m_refused.size()); }
    QList<int> conversionIds() const { return m_converting.keys(); }

    // A conversion reported its end. nullopt for an id with no conversion pending.
    std::optional<Finished> finishConversion(int nID, bool failed);

    bool isConverting(int nID) const { return m_converting.contains(nID); }
    int conversionsPending() const { return int(m_converting.size()); }

    const Mp3EncoderSettings& encoderSettings() const { return m_settings; }

    // "%Y-%m-%d %H:%M:%S" in local time.
    static QString formatStartTime(std::int64_t secondsSince1970);

private:
    Finished storeAsWav(int nID, const QString& wavePath, const char* reason);
    // Gives the file its "_ID" name and the row that name, or neither. The path the row and
    // the file have now; problem set when the row refused the new name.
    QString nameWithRow(int nID, const QString& path, QString& problem);

    CRecordDatabase& m_database;
    Mp3ConversionSlots& m_conversions;
    Mp3EncoderSettings m_settings;
    QObject* m_owner = nullptr;
    ConversionNotifier m_notifier;
    QMap<int, QString> m_converting; // nID -> wave path of a recording being converted
    struct Refused {
        FinishedRecording recording;
        DORA_CHANNEL_INFO_TAG channel;
    };
    QList<Refused> m_refused;
};
