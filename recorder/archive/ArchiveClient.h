#pragma once

#include "recorder/archive/AccessLog.h"
#include "recorder/archive/ArchiveRecording.h"
#include "recorder/archive/ArchiveSchema.h"
#include "recorder/archive/PgConnection.h"
#include "recorder/archive/StationReport.h"
#include "recorder/store/ChainRecord.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QTemporaryFile>

#include <memory>
#include <optional>

namespace archive {

// Why an archive call failed: words for the log or the operator (never the password), and
// whether the server is out of reach (try again later) rather than refusing this request.
struct ArchiveError {
    QString text;
    bool unreachable = false;
    bool digestMismatch = false; // the archive found the audio unlike the digest sent with it
};

// The station's side of the central archive: connects, keeps the schema current, sends
// recordings, follows their mark and memo, searches every station's calls and fetches one's
// audio. Every value is bound; nothing from outside becomes SQL.
// Thread rules: one thread at a time makes every call, except interrupt(), which any thread may
// call to cut short what the client waits for (see PgConnection). Calls block on the server:
// keep them off the GUI thread.
class ArchiveClient {
public:
    ArchiveClient();
    ~ArchiveClient();
    ArchiveClient(const ArchiveClient&) = delete;
    ArchiveClient& operator=(const ArchiveClient&) = delete;

    void setTimeouts(PgConnection::Timeouts timeouts) { m_db.setTimeouts(timeouts); }

    // What a connection is for. Sending needs the primary server and brings the schema up to
    // date; searching and fetching prefer a standby (a read replica) when the string lists one,
    // and need the tables to be there.
    enum class Purpose { Send, Search };
    // Connects and checks the schema. False with lastError() when either fails.
    bool open(const QString& connection, Purpose purpose = Purpose::Send);
    void close();
    bool isOpen() const { return m_db.isOpen(); }
    const SchemaState& schema() const { return m_schema; }

    // One recording with the bytes of its final file.
    struct Upload {
        ArchivedRecording recording;
        QByteArray audio;
    };
    // Adds the recordings, or replaces the earlier copy of each: all in one statement, so
    // after it every one of them is in the archive, or (on failure) none changed. Recordings
    // of one call must differ in their keys. inserted: how many were new.
    bool upsert(const QList<Upload>& uploads, int* inserted = nullptr);
    // The same, pipelined, for many recordings in a row: queueUpsert sends one recording
    // without waiting for the answers to earlier ones; the recordings up to commitQueued() are
    // one transaction. nextUpsert reads the answer to the oldest recording queued (1 when it
    // was new, 0 when it replaced its copy, or nullopt with lastError()), nextCommit whether the
    // oldest transaction was committed: only then are its recordings in the archive. Between
    // beginQueue() and endQueue() (every answer read) nothing else may be called, so the months
    // of every recording queued must have their partitions first: addMonths().
    bool addMonths(const QList<Upload>& uploads);
    bool beginQueue();
    bool queueUpsert(const Upload& upload);
    bool commitQueued();
    std::optional<int> nextUpsert();
    bool nextCommit();
    bool endQueue();

    // Sets the details (length, channel, numbers, mark, memo) of recordings already archived,
    // in one statement; one not archived yet is left alone (its upload carries them).
    bool updateDetails(const QList<ArchivedRecording>& recordings, int* updated = nullptr);

    // Newest first, at most criteria.limit rows.
    std::optional<QList<ArchivedRecording>> search(const SearchCriteria& criteria);

    // The recording's audio in a new temporary file (named with its format's extension),
    // removed when the returned object goes. Null when the recording is not in the archive
    // or on failure (lastError() says which).
    std::unique_ptr<QTemporaryFile> fetchAudio(const RecordingKey& key);

    // Evidence (ArchiveClientEvidence.cpp). The highest chain entry the archive holds of this
    // station's chain (0: none); adds entries (those it has are left alone), and for each new
    // hold or release sets its recording's hold; adds a public key and manifests.
    std::optional<int> chainHead(const QString& station, const QString& chain);
    bool addChainEntries(const QString& station, const QString& chain, const QList<ChainRecord>& entries);
    bool addStationKey(const QString& station, const QString& keyId, const QString& publicKeyFile);
    std::optional<QSet<QString>> manifestNames(const QString& station);
    struct SignedManifest {
        QString name;
        QString chain;
        int entries = 0;
        QString head;
        QString text;
        QString signature;
    };
    bool addManifest(const QString& station, const SignedManifest& manifest);
    // The station's status row, replaced (ArchiveClientReports.cpp).
    bool reportStation(const StationReport& report);
    // Appends the station's entries to the access log, each under its key: one the log holds
    // already is left out (ArchiveClientReports.cpp). appended: how many were new.
    bool appendAccess(const std::vector<AccessEntry>& entries, const QStringList& keys, int* appended = nullptr);

    const ArchiveError& lastError() const { return m_error; }

    // Any thread: makes the current and every later call fail at once, until clearInterrupt().
    void interrupt() { m_db.interrupt(); }
    void clearInterrupt() { m_db.clearInterrupt(); }

private:
    bool fail(const QString& context);
    static QByteArray upsertSql(qsizetype rows);
    static void bindUpload(PgValues& values, const Upload& upload);

    PgConnection m_db;
    SchemaState m_schema;
    QSet<std::int64_t> m_months; // month partitions known to exist (first second of the month)
    ArchiveError m_error;
};

} // namespace archive
