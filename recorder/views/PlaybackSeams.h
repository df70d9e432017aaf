#pragma once

#include "recorder/store/RecordData.h"

#include <QString>

#include <cstdint>
#include <functional>

// What the playback bar needs from the rest of the program, as small interfaces so the
// bar can be built and tested without a sound device, a main window or a desktop.
// Threads: every call is made on the GUI thread.
namespace views {

// How a play ended: Successful only when the recording played to its end, Aborted when a
// close or a new play cut it short, Failed when the sound could not go on (a read or decode
// error, a lost output).
enum class PlayEnd { Successful, Aborted, Failed };

// The media player the bar drives (one recording at a time, on the operator's speakers).
class PlaybackPlayer {
public:
    virtual ~PlaybackPlayer() = default;
    // Once, when the bar first shows: checks that sound can be played at all, so a later
    // error report names a real device.
    virtual void openBaseDevice() { }
    // Closes whatever is open, opens the file and plays it from the given millisecond.
    // False when it could not (the player has already told the operator why).
    virtual bool play(const QString& path, std::int64_t fromMs) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Closes the open file; a play cut short this way is not reported as an end.
    virtual void close() = 0;
    // A file is open (playing or paused).
    virtual bool isOpen() const = 0;
    virtual bool isPaused() const = 0;
    // The open file's length; 0 when none is open.
    virtual std::int64_t lengthMs() const = 0;
    virtual std::int64_t positionMs() const = 0;
    // Told on the GUI thread each time a play ends (the bar's onPlayEnded is its receiver).
    using EndHandler = std::function<void(PlayEnd)>;
    virtual void setEndHandler(EndHandler handler) = 0;
};

// Where the bar's record is kept: the lists and the database. The bar names the record
// in every call; nothing here has a current record of its own.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;
    // The bar is about to play this record: the lists show it as the one playing.
    virtual void playingRecord(std::int64_t id) = 0;
    // Stores the record's mark (or memo) in the database and in every list that shows it.
    // False, and nothing changed, when the database refused it.
    virtual bool storeMark(std::int64_t id, bool mark) = 0;
    virtual bool storeMemo(std::int64_t id, const QString& memo) = 0;
    // The full path of a record's file as its row holds it (relative to the program folder).
    virtual QString recordingPath(const QString& strFile) const = 0;
    // A record found in the central archive has its audio there: the host fetches it and
    // hands the record back through the bar's playRecord with strFile naming the fetched file.
    virtual void fetchRecord(const CRecordData& record, bool searched)
    {
        (void)record;
        (void)searched;
    }
};

// The desktop services the bar uses: a folder window and the file-save dialog.
class PlaybackDesktop {
public:
    virtual ~PlaybackDesktop() = default;
    // False when no program could be started to show the folder.
    virtual bool openFolder(const QString& folder) = 0;
    // Asks where to save a copy, proposing a name and offering the files of the given
    // suffix ("wav", "mp3"). The chosen path, or an empty text when the operator cancelled.
    virtual QString askSaveFileName(const QString& proposedName, const QString& suffix) = 0;
};

// QDesktopServices and QFileDialog; the dialog starts in the user's documents folder.
PlaybackDesktop& systemDesktop();

} // namespace views
