#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// What a call's row will hold beyond what its audio file tells (its start time and length):
// kept in a small hidden file beside the recording while the call is made and until its row is
// stored, so the recovery after a crash, or after the database was lost, rebuilds the row as
// the call would have had it.
struct CallDetails {
    int nChannel = 0; // the channel's number as its rows store it; 0: not known
    QString strName; // the channel's name
    QString strCallerID;
    QString strCallerName;
    QString strDTMF;
    QString strCalleeID;
    // Stretches of the file that were paused: "offsetMs:lengthMs" pairs from the file's start,
    // ';'-separated ("12000:3500;40000:2000").
    QString strPauses;

    bool operator==(const CallDetails&) const = default;
};

// The side file of a recording: "<folder>/.<name>.call" for "<folder>/<name>.wav", the same
// for every name the recording has (its "_ID" name and its MP3 included).
QString callSidePath(const QString& recordingPath);

// The file's text: a first line naming the format, then one "key=value" line per detail with
// the value percent-encoded, so no caller's name can break a line. Unknown keys are skipped
// when read, so a later version may add some.
QByteArray encodeCallDetails(const CallDetails& details);
std::optional<CallDetails> decodeCallDetails(const QByteArray& text);

// Replaces the side file whole (written beside it, then renamed over it), so a crash leaves the
// old one or the new one, never a part. False on any failure, with errno set.
bool writeCallSideFile(const QString& recordingPath, const CallDetails& details);
// nullopt when there is none or it cannot be read as one.
std::optional<CallDetails> readCallSideFile(const QString& recordingPath);
// True also when there was none.
bool removeCallSideFile(const QString& recordingPath);
