#pragma once

#include "recorder/announce/NoticeOption.h"
#include "recorder/recording/Mp3Conversion.h"
#include "recorder/station/Channel.h"
#include "recorder/station/ChannelInfo.h"
#include "recorder/station/EarlierRecordings.h"
#include "recorder/station/ExitSequence.h"
#include "recorder/station/KnownSettings.h"
#include "recorder/station/RecordingStore.h"
#include "recorder/station/SettingsStore.h"
#include "recorder/station/StationAccessLog.h"
#include "recorder/station/StationArchive.h"
#include "recorder/station/StationEvidence.h"
#include "recorder/station/StationReliability.h"
#include "recorder/station/StationSettings.h"
#include "recorder/station/TotalsLoader.h"
#include "recorder/store/BusyRecordings.h"
#include "recorder/store/CallLogExport.h"
#include "recorder/store/DiskQuota.h"
#include "recorder/store/RecordData.h"
#include "recorder/store/RecordDatabase.h"
#include "recorder/store/RecordingDeletion.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace platform {
class Clock;
class DeviceWatch;
} // namespace platform

// The running station without its window: the record database, one Channel per recorder box,
// the storing of recordings (RecordingStore and the MP3 conversions), the totals, the disk
// quota with its disk-status and recycling workers, the recovery of an earlier run's
// leftovers, the exit's work and the rules that keep every call. It reports through typed
// signals and takes commands as plain calls; a window shows it, and tests drive it on a
// QCoreApplication.
//
// Every source whose description contains "USB Audio Device" is a box; each box keeps its
// channel (a DOraConfig row, 1 upward) across replugs and restarts by the identity the audio
// server reports for it. A box never seen before takes the first row that has no box yet,
// else a new row.
//
// Relative names ("RecData", "auto_notice.wav") are resolved against the working directory,
// which the program never changes and expects to be its own folder; a recording's strFile is
// the stored path, relative to the program folder (recordingPath gives the full one).
//
// Threads: the GUI thread owns the station, makes every call and receives every signal. Each
// box's capture thread (its heartbeat's looks included), the conversions, the totals loader,
// the recovery and the disk workers reach it only through queued signals.
class Station : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxChannels = 17;

    explicit Station(StationSettings settings, QObject* parent = nullptr);
    ~Station() override;

    // The first half of the start-up: event log, database (copied from its template when
    // missing), device settings and the channel table. False when the station cannot work
    // (neither the database nor its template exists; the box saying so has been shown).
    bool open();
    // The second half, once whoever shows the station listens: totals, recovery, the boxes
    // and their capture (or their reconnect timers), announcements, disk quota.
    void start();

    QString programFolder() const { return m_programFolder; }
    // The station's time: recordings are named by it, and its window shows it.
    platform::Clock& clock() const { return m_clock; }
    // The full path of a recording's stored file (strFile as a row holds it).
    QString recordingPath(const QString& strFile) const;

    // The channel table: one row per box, in channel order.
    ChannelTable channels() const;
    ChannelState channelState(int channel) const;
    // The state most in need of the operator's eye (a lost box, then a call, then idle).
    ChannelState worstState() const;
    // False while calls on some box cannot be stored (a full disk, a folder that cannot be made).
    bool isStoring() const;

    // The settings (SettingsStore keeps them). The station runs with what is stored: a change
    // takes effect exactly as far as it was stored, and an outcome with an error says what was
    // not. The system settings the station runs with, read at open (the desktop's part as read
    // by storedSystemSettings last):
    const SystemSettings& systemSettings() const { return m_system; }
    // For the settings dialog: the values as stored now (read afresh, the desktop's too) and
    // what it offers.
    SystemSettings storedSystemSettings();
    SystemSettingsChoices systemSettingsChoices() const;
    SettingsOutcome<SystemSettings> changeSystemSettings(const SystemSettings& wanted);
    // A channel's settings; none for a channel that does not exist.
    std::optional<ChannelSettings> channelSettings(int channel) const;
    SettingsOutcome<ChannelSettings> changeChannelSettings(int channel, const ChannelSettings& wanted);

    // The database file proved unusable (damaged, not a database): calls are kept as files.
    bool isDatabaseBroken() const { return m_database.IsBroken(); }
    // Gets back to work after that: keeps the damaged file aside under a dated name, makes a new
    // database from the template with the channels and settings the station knows, and lists in
    // it the calls kept as files meanwhile (told, and logged). Asked at the start when the file
    // is found unusable then (StationDatabaseRescue.cpp). False when the database was usable or
    // no new one could be made (said).
    bool startFreshDatabase();
    // Asks the operator whether to do so (what is wrong with the file, where it will be kept),
    // and does it on yes: at the start, and from the window's command.
    void offerFreshDatabase();

    QList<CRecordData> recentRecords();
    bool searchRecords(const SEARCH_CRITERIA_TAG& criteria, QList<CRecordData>& results);
    bool setMark(int nID, bool mark);
    bool setMemo(int nID, const QString& memo);

    // Deletes recordings, file first and then row, so one whose file cannot be removed stays
    // listed; recordings still being stored, converted or played are left alone. The totals
    // come down by what was deleted.
    RecordingDeletion deleteRecordings(const QList<CRecordData>& records);

    // Copies the recordings' files into folder with a CSV call log beside them (see
    // exportRecordings in the store), in the columns given (none: the store's own); blocking
    // file work.
    ExportResult exportRecordings(
        const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns = {}) const;

    // A recording being played must not be removed, and the exit waits for the play's end.
    void playbackStarted(int nID);
    void playbackEnded(int nID);
    // The operator started playing the recording (from its start, not a seek): the access log has it.
    void playStarted(const CRecordData& record);

    std::int64_t usedBytes() const;

    // The central archive: where this station's calls go (ZEV100RS_ARCHIVE wins over the
    // stored setting) and how many recordings wait for it (-1: no archive set).
    archive::ArchiveTarget archiveTarget() const;
    int archiveWaiting() const;
    // How the archive is doing: what waits, and whether (and since when) it takes no calls.
    ArchiveStatus archiveStatus() const;
    // The operator's "send now": the archive is tried at once, also in a pause after a failure.
    void sendToArchiveNow();

    // A channel's announcements (the status panel shows one channel's at a time).
    QStringList noticeNames(int channel);
    int noticeVolume(int channel);
    int noticeAutoplay(int channel);
    void playNoticeFile(int channel, int index);
    void setNoticeOption(int channel, NoticeOption kind, int value);

    // The exit: closes the boxes and quits (quitReady) once every recording is stored.
    void requestExit();
    // The exit asked for from outside (a signal, the session's end): logged with the reason.
    void exitWithoutConfirmation(const char* reason);
    bool isQuitting() const { return m_exit.isQuitting(); }
    // The quit's own work, once, after quitReady: stores the announcement settings the
    // operator changed and logs the quit. False when it ran already.
    bool finishExit();

    // Evidence (StationEvidenceCommands.cpp). The station's signing key as minisign shows it
    // and its fingerprint (empty without a key), and its public key file.
    QString evidenceKeyId() const;
    QString evidenceFingerprint() const;
    QString evidencePublicKeyPath() const;
    // Puts the recordings on legal hold or releases them (said in the event log, the chain and
    // the archive); archived ones are left alone. The numbers whose hold changed.
    QList<int> setHold(const QList<CRecordData>& records, bool hold);
    // Checks the recording's file against the digest recorded when it was stored, off the GUI
    // thread: recordingVerified tells.
    void verifyRecording(int nID);
    // Like exportRecordings, with the proof beside the files (see evidence::exportWithProof).
    evidence::ProofExportResult exportRecordingsWithProof(
        const QList<CRecordData>& records, const QString& folder, const CallLogColumns& columns = {});
    // A manifest now (the daily one is signed at midnight, the last at the exit).
    void signManifest();

    // Pauses the channel's recording in progress, or lets it go on: silence of the same length
    // goes into the file meanwhile, and no digit keyed meanwhile is stored. A pause lasts until
    // resumed or until that recording ends. False, nothing asked, while the channel records
    // nothing; channelPausedChanged tells once the capture took it.
    bool pauseChannel(int channel);
    bool resumeChannel(int channel);
    bool isChannelPaused(int channel) const;

signals:
    // A stored recording's digest is in the chain.
    void recordingDigested(int nID, const QString& digest);
    void recordingVerified(const evidence::RecordingIntegrity& result);
    void holdChanged(int nID, bool hold);
    // The archive refused a recording whose audio does not match its digest (it stays in the spool).
    void archiveDigestMismatch(int nID, const QString& text);
    void evidenceProblem(const QString& text);
    // Rows were added to the channel table (a box seen for the first time).
    void channelsChanged();
    void channelStateChanged(int channel, ChannelState state);
    void channelPausedChanged(int channel, bool paused);
    // caller: the caller ID known at the start (empty: none yet).
    void recordingStarted(int channel, const QString& caller);
    // A recording's row was inserted (strFile as stored).
    void recordingStored(const CRecordData& record);
    // A stored recording's final file (after its MP3 conversion or a recovery).
    void recordingFileChanged(int nID, const QString& strFile);
    // Rows were deleted (the operator's delete or a recycling run): lists must be read again.
    void recordingsRemoved();
    void totalsChanged(int count, std::int64_t seconds);
    void diskStatusChanged(const DiskStatusView& view);
    void recyclingStarted();
    void recycleStepped();
    void recyclingFinished();
    // Something the operator should hear about at once (a tray balloon): a failure, and news
    // that something works again.
    void failure(const QString& text);
    void notice(const QString& text);
    // Calls stopped being stored on some box (why: what failed), or are stored again on all.
    void storingChanged(bool storing, const QString& why);
    void noticeListLoaded(int channel);
    // Recordings waiting for the archive (-1: no archive set).
    void archiveWaitingChanged(int recordings);
    // What waits for the archive and whether it takes calls.
    void archiveStatusChanged(const ArchiveStatus& status);
    // The exit has begun: whatever plays stops now.
    void exitStarted();
    // Nothing is left in flight during the exit: the program may end (after finishExit).
    void quitReady();

private:
    // The status the archive is told (StationStatusReport.cpp).
    void startStatusReports();
    void reportStatus();
    std::int64_t m_reportedFreeBytes = 0;

    Channel* channel(int index) const;
    void loadChannels();
    Channel* addChannel(const DORA_CHANNEL_INFO_TAG& info);
    void connectChannel(Channel* channel);
    // Lists the boxes present, gives each its channel (new rows for new boxes) and opens the
    // channels whose box is there and closed; newOnly: only boxes no channel knows yet.
    void scanBoxes(bool newOnly = false);
    // Where the audio layer tells of boxes plugged in, a box no channel knows is looked for
    // when it says; while it cannot, every newBoxScanPeriod.
    void watchBoxes();
    void onBoxWatch(bool watching);
    bool openChannel(Channel& channel);
    int voxLevel() const;
    // The first row number no channel has (for a box whose row the database cannot take).
    int nextChannelRow() const;
    // The channels and settings as the station knows them, kept beside the database.
    void rememberSettings();
    void seedFreshDatabase();

    void onRecordingStarted(Channel& channel, const QString& caller);
    void onRecordingStopped(Channel& channel, const std::optional<FinishedRecording>& recording);
    void onChannelLost(Channel& channel);
    void onReconnectDue(Channel& channel);
    void onStoringChanged(bool storing, const QString& why);
    void reconnected(Channel& channel);

    void storeRecording(Channel& channel, const FinishedRecording& recording);
    void onMp3Done(int nID, bool failed);
    // logTag: the channel the recording came from, as its log lines name it.
    void recordingDone(const QByteArray& logTag);
    void retryRefusedRows();
    void addToTotals(int count, std::int64_t seconds);
    void startTotalsLoader(std::chrono::milliseconds delay);
    void emitTotals();
    void startDiskQuota();
    void onRecyclingFinished();
    bool closeSources();
    void onConversionLimit();

    StationSettings m_settings;
    platform::Clock& m_clock;
    QString m_programFolder;
    CRecordDatabase m_database;
    SettingsStore m_settingsStore;
    // As stored: read at open, changed by changeSystemSettings; the desktop part refreshed by
    // storedSystemSettings.
    SystemSettings m_system;
    std::unique_ptr<DiskQuota> m_quota;
    BusyRecordings m_busy;
    // The totals shown: the loader's count up to the row noted when it started plus every
    // recording stored since. A delete or a recycling run counts afresh. GUI thread only.
    int m_loadedCount = 0;
    std::int64_t m_loadedSeconds = 0;
    int m_sinceCount = 0;
    std::int64_t m_sinceSeconds = 0;
    int m_totalsGeneration = 0;

    ExitSequence m_exit;
    Mp3ConversionSlots m_conversions;
    RecordingStore m_store;
    TotalsLoader m_totalsLoader;
    std::unique_ptr<StationArchive> m_archive; // made once the database is open
    std::unique_ptr<StationEvidence> m_evidence; // made once the database is open
    std::unique_ptr<StationAccessLog> m_access; // made with the archive, which sends what it spools
    void noteAccess(const QString& action, const QList<CRecordData>& records, const QString& detail = {}) const;
    // The export's recordings that were copied, to the access log.
    void noteExport(
        const QList<CRecordData>& records, const QList<ExportProblem>& problems, const QString& detail) const;
    // Hands the settings the channels run with (the digits kept and their tones, the pause
    // codes) and "Send earlier recordings too" to whoever uses them.
    void applySystemSettings();
    void applyToChannel(Channel& channel) const;
    std::unique_ptr<EarlierRecordings> m_earlier; // with the archive
    StationReliability m_reliability;
    std::unique_ptr<KnownSettings> m_knownSettings; // made with the program folder
    // Boxes whose row the database could not take: each is said once.
    QSet<QString> m_boxesWithoutRow;
    bool m_offerFreshDatabase = false; // the file was found unusable at the start
    QDateTime m_startedAt; // files from before it are an earlier run's
    bool m_started = false;
    QTimer m_newBoxScan; // finds boxes plugged in while every channel records, unless watched
    QTimer m_boxesChanged; // gathers the watch's news into one look
    std::unique_ptr<platform::DeviceWatch> m_boxWatch;
    // The log tag of each recording being converted, for the line that ends it.
    QHash<int, QByteArray> m_conversionLogTags;
    // Last: closed first on destruction, while everything their signals reach still exists.
    std::vector<std::unique_ptr<Channel>> m_channels;
};
