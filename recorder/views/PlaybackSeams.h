#pragma once

#include <QString>

#include <cstdint>
#include <functional>

struct CRecordData;

// What the playback bar needs from the rest of the program, as small interfaces so the
// bar can be built and tested without a sound device, a main window or a desktop.
// Threads: every call is made on the GUI thread.
namespace views {

// How a play ended: Successful only when the recording played to its end, Aborted when a
// close or a new play cut it short.
enum class PlayEnd { Successful, Aborted };

// The media player the bar drives (one recording at a time, on the operator's speakers).
class PlaybackPlayer {
public:
    virtual ~PlaybackPlayer() = default;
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

// The main window's operations on its current record.
class PlaybackHost {
public:
    struct Selection {
        bool searched = false; // the searched list is showing, not the recent one
        std::int64_t id = -1; // the selected recording, -1 when nothing is selected
    };

    virtual ~PlaybackHost() = default;
    // Takes the selection of the list that is showing as the one being played.
    virtual Selection AdoptPlayingSelection() = 0;
    // Copies the selected row into the current record; false, and nothing changed,
    // when nothing is selected.
    virtual bool GetSelectedRecord() = 0;
    virtual const CRecordData& currentRecord() const = 0;
    virtual void ToggleCurrentMark() = 0;
    virtual void StoreCurrentMemo(const QString& memo) = 0;
};

// The desktop services the bar uses: a folder window and the file-save dialog.
class PlaybackDesktop {
public:
    virtual ~PlaybackDesktop() = default;
    virtual void openFolder(const QString& folder) = 0;
    // The chosen path, or an empty text when the operator cancelled.
    virtual QString askSaveFileName(const QString& proposedName) = 0;
};

// QDesktopServices and QFileDialog.
PlaybackDesktop& systemDesktop();

} // namespace views
