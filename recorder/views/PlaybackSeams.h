#pragma once

#include "recorder/store/RecordData.h"

#include <QString>

#include <cstdint>

// What the playback bar and its controller need from the rest of the program, as small
// interfaces so they can be built and tested without a main window or a desktop (the sound
// comes through the platform's media player, which tests replace).
// Threads: every call is made on the GUI thread.
namespace views {

// How a play ended: Successful only when the recording played to its end, Aborted when a
// close or a new play cut it short, Failed when the sound could not go on (a read or decode
// error, a lost output).
enum class PlayEnd { Successful, Aborted, Failed };

// Where the bar's record is kept: the lists and the database. The bar names the record
// in every call; nothing here has a current record of its own.
class PlaybackHost {
public:
    virtual ~PlaybackHost() = default;
    // The bar is about to play this record: the lists show it as the one playing.
    virtual void playingRecord(std::int64_t id) = 0;
    // A play of the record opened, and later is over (played to its end, failed, stopped or
    // replaced): once each, in that order, so the station knows what plays.
    virtual void playOpened(const CRecordData& record) { (void)record; }
    virtual void playClosed(const CRecordData& record) { (void)record; }
    // A play from the record's start (not a seek, nor going on after a pause) opened.
    virtual void playStarted(const CRecordData& record) { (void)record; }
    // Stores the record's mark (or memo) in the database and in every list that shows it.
    // False, and nothing changed, when the database refused it.
    virtual bool storeMark(std::int64_t id, bool mark) = 0;
    virtual bool storeMemo(std::int64_t id, const QString& memo) = 0;
    // The full path of a record's file as its row holds it (relative to the program folder).
    virtual QString recordingPath(const QString& strFile) const = 0;
    // Checks the record's file against the digest recorded when it was stored, off the GUI
    // thread; the answer reaches the controller's setIntegrity.
    virtual void verifyRecord(const CRecordData& record) { (void)record; }
    // A record found in the central archive has its audio there: the host fetches it and
    // hands the record back through the controller's playRecord with strFile naming the fetched
    // file.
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
