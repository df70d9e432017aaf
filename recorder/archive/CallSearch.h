#pragma once

#include "recorder/archive/ArchiveRecording.h"
#include "recorder/archive/PgConnection.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace archive {

// One search of the archive's calls, for the station's search dialog and the portal alike:
// the one place that turns criteria into SQL. Every criterion is a bound value; only fixed
// fragments go into the statement's text.
struct CallQuery {
    std::int64_t from = 0; // seconds since 1970, both ends included
    std::int64_t to = 0;
    // Only these stations; empty with limitStations: none at all (a user without offices).
    QStringList stations;
    bool limitStations = false;
    QString channel; // the channel's name, exactly
    QString number; // in the caller ID, the callee ID or the digits, separators ignored
    // The number is also found in the caller's name (contained, ignoring case), as the
    // station's search dialog has it.
    bool numberFindsName = false;
    QString callerName; // contained, ignoring case
    QString memo; // contained, ignoring case
    std::optional<bool> mark;
    std::optional<bool> hold;
    std::optional<int> minLength; // seconds
    std::optional<int> maxLength;

    enum class Sort { Time, Length, Station };
    Sort sort = Sort::Time;
    bool ascending = false;

    // Keyset paging: the rows after this one in the chosen order. A page far down costs what
    // the first does.
    struct Cursor {
        std::int64_t length = 0; // only for Sort::Length
        QString station;
        std::int64_t startTime = 0;
        std::int64_t recordId = 0;
    };
    std::optional<Cursor> after;
    int limit = 50;
};

// A found call: its row as the station knows it, and what the archive adds.
struct CallRow {
    ArchivedRecording recording;
    QString callerName;
    bool hold = false;
    QString pauses; // "offsetMs:lengthMs;..." from the file's start
    QString sha256; // empty when unknown
};

// The number's separators, which a search ignores on both sides.
inline constexpr const char* kNumberSeparators = " -./()";

// The query's rows, at most limit; nullopt on failure (the connection's lastError()).
std::optional<QList<CallRow>> searchCalls(PgConnection& db, const CallQuery& query);
// The same rows as the server sent them, for a caller that writes them out itself without
// making strings of every value (the portal's pages); their columns are CallColumn's, and
// callRow() reads one.
std::optional<PgResult> searchCallRows(PgConnection& db, const CallQuery& query);
enum class CallColumn {
    Station,
    RecordId,
    StartTime, // seconds since 1970
    Length,
    Channel,
    CallerId,
    CalleeId,
    Digits,
    Mark, // 't' or 'f'
    Memo,
    Format,
    CallerName,
    Hold, // 't' or 'f'
    Pauses,
    Sha256, // empty when unknown
};
CallRow callRow(const PgResult& result, int row);
// How many rows the query finds on all its pages, counting no further than upTo: counting a
// million rows would cost a thousand times what their first page does.
std::optional<std::int64_t> countCalls(PgConnection& db, const CallQuery& query, std::int64_t upTo);
// A first page (searchCallRows) and the count together, in one round trip to the server.
struct CountedRows {
    PgResult rows;
    std::int64_t counted = 0;
};
std::optional<CountedRows> searchAndCountCalls(PgConnection& db, const CallQuery& query, std::int64_t upTo);
// The cursor that continues after this row.
CallQuery::Cursor cursorAfter(const CallRow& row);

// One call by its key, with its audio's size; nullopt on failure, an empty list when the call
// is not there.
struct CallDetails {
    CallRow row;
    std::int64_t audioBytes = 0;
    std::int64_t archivedAt = 0; // milliseconds since 1970: changes with every new copy
    int timesSent = 0;
};
std::optional<QList<CallDetails>> findCall(PgConnection& db, const RecordingKey& key);

// The bytes [offset, offset + length) of a call's audio (fewer at its end), read by the server
// from the stored value alone; nullopt on failure or when the call is gone.
std::optional<QByteArray> readAudio(
    PgConnection& db, const RecordingKey& key, std::int64_t offset, std::int64_t length);

// A text[] literal of the texts, for binding to "$n::text[]".
QByteArray textArray(const QStringList& texts);

} // namespace archive
