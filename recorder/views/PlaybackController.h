#pragma once

#include "recorder/announce/CWaveMCI.h"
#include "recorder/evidence/RecordingCheck.h"
#include "recorder/store/RecordData.h"
#include "recorder/views/PlaybackSeams.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace platform {
class MediaPlayer;
}

namespace views {

// A paused stretch of a recording, from its start.
struct PausedInterval {
    std::int64_t offsetMs = 0;
    std::int64_t lengthMs = 0;
    bool operator==(const PausedInterval&) const = default;
};
// A row's strPauses ("offsetMs:lengthMs;..."); a pair that cannot be read is left out.
std::vector<PausedInterval> pausedIntervals(const QString& strPauses);

// The playback bar's logic, without a widget: it owns the player (CWaveMCI on the operator's
// default output), the record the bar holds, the play state (stopped, playing, paused) and the
// position counted in whole seconds by a one-second timer. The bar shows what the signals say
// and forwards the operator's clicks; the lists hand records in; the host stores marks and
// memos and learns what plays.
//
// The record held is the one played last, or, while nothing plays, the one selected last in
// the lists: every action acts on it. Play takes the selection up (or the record held) and
// plays it from its start, except that a paused play of that record goes on where it paused.
//
// Threads: GUI thread only. The media layer posts the end of a play to this object.
class PlaybackController : public QObject {
    Q_OBJECT
public:
    enum class State { Stopped, Playing, Paused };
    // Whether the record held is unchanged since it was recorded, as far as known. Checked
    // when a play of it from its start opens (a seek or a resume is no new check).
    enum class Integrity {
        Unknown, // not checked (another station's, or not played yet)
        Checking,
        Unchanged,
        Changed, // the file differs from what was recorded
        Missing, // no file, or no row, to check
        NotYetDigested, // stored moments ago or before digests were kept
        Unreadable,
    };
    // What the bar may do with the record's file.
    enum class FileCheck {
        None, // no record, or a path too short to name a file
        Missing, // the missing-file box has been shown
        Ready,
    };

    PlaybackController(platform::MediaPlayer& media, PlaybackHost& host, QObject* parent = nullptr);
    ~PlaybackController() override;

    // From the lists.
    // A row was activated: its record becomes the bar's and plays from its start.
    void playRecord(const CRecordData& record, bool searched);
    // The selection of the list that is showing (in row order; empty: none). The first becomes
    // the record held unless a play is open.
    void selectRecords(const QList<CRecordData>& selected, bool searched);
    // A listed record changed (its mark, memo or file): taken when it is the one held.
    void recordChanged(const CRecordData& record);
    // The record held has gone (deleted): nothing is held any more.
    void releaseRecord();
    // From the host: a check's result, taken when it is the record held's; and a record's
    // digest is known now (one not yet digested is checked again).
    void setIntegrity(const evidence::RecordingIntegrity& result);
    void recordDigested(int nID);

    // From the bar.
    // Once, when the bar first shows: checks that sound can be played at all (a failure is
    // only logged), so a later error report names a real device.
    void openBaseDevice();
    void play();
    // Pauses a play, or resumes a paused one; nothing without an open play.
    void togglePause();
    void stop();
    // Plays the record held from the second (also when nothing played before).
    void seek(std::int32_t second);
    // Stores the mark (or the memo) for the record held; false, and nothing changed, when the
    // host refused it or the record is another station's. The memo is stored as typed, white
    // space around it removed; an empty one stores nothing.
    bool setMark(bool mark);
    bool storeMemo(const QString& typed);
    // The record's file exists (else the missing-file box is shown).
    FileCheck checkFile() const;
    QString recordPath() const;
    // Copies the record's file to target, never replacing a file there. Empty: copied; else
    // why not, in words for the operator.
    QString saveCopy(const QString& target) const;
    // The exit, or a delete: closes whatever plays, without an end to report.
    void close();

    State state() const { return m_state; }
    const std::optional<CRecordData>& record() const { return m_record; }
    bool searched() const { return m_recordSearched; }
    // The record being played or paused; -1 when no play is open.
    std::int64_t playingRecordId() const;
    // The slider's end: the open file's whole seconds (the stored length when none is open).
    std::uint32_t lengthSeconds() const { return m_lengthSeconds; }
    // The length shown, rounded: the count never passes it.
    std::int32_t shownLengthSeconds() const { return m_shownLength; }
    std::int32_t positionSeconds() const { return m_positionSeconds; }
    Integrity integrity() const { return m_integrity; }
    // The digests behind it: as recorded, and as the file reads now.
    const QString& recordedDigest() const { return m_recordedDigest; }
    const QString& foundDigest() const { return m_foundDigest; }
    // The record held's paused stretches.
    std::vector<PausedInterval> pausedIntervals() const;
    // The one-second position timer; 0 while it is stopped. Exposed so a test can deliver ticks.
    int positionTimerId() const { return m_positionTimer; }

signals:
    // The record held was taken up or released (record() says which): show it afresh.
    void recordShown();
    // The record held changed in place; memoChanged: its stored memo is another now (what the
    // operator types is otherwise left alone).
    void recordUpdated(bool memoChanged);
    void stateChanged(State state);
    // The count stands at this second: put there (a play, a seek, a stop), or counted on by
    // the timer (ticked, which leaves a thumb the operator holds alone).
    void positionChanged(std::int32_t second);
    void ticked(std::int32_t second);
    // The range is the open file's (or the stored length).
    void rangeChanged();
    void integrityChanged();
    // The recording played to its end: the count and the slider are back at 0, while what
    // the position label shows stays.
    void playedToEnd();

protected:
    bool event(QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;

private:
    void takeUp(const CRecordData& record, bool searched);
    void playFrom(std::int32_t second);
    // Closes an open play; the host learns it is over.
    void closePlay();
    void playEnded(PlayEnd end);
    void setState(State state);
    void setPosition(std::int32_t second);
    void setRange();
    void startPositionTimer();
    void stopPositionTimer();
    void setIntegrityState(Integrity integrity);
    void checkIntegrity();

    CWaveMCI m_player;
    PlaybackHost& m_host;
    std::optional<CRecordData> m_record;
    bool m_recordSearched = false;
    std::optional<CRecordData> m_selected;
    bool m_selectedSearched = false;
    // The record of the open play, as the host was told of it.
    std::optional<CRecordData> m_playing;
    State m_state = State::Stopped;
    std::uint32_t m_lengthSeconds = 0;
    std::int32_t m_shownLength = 0;
    std::int32_t m_positionSeconds = 0;
    int m_positionTimer = 0;
    Integrity m_integrity = Integrity::Unknown;
    QString m_recordedDigest;
    QString m_foundDigest;
};

} // namespace views
