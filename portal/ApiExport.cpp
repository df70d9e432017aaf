/*
 * Exports calls as one ZIP that is made while it is sent. handleExport() settles everything that
 * can be refused (rights, number of calls, their existence, total size, log entries) before the
 * answer begins, because the status cannot change once bytes are out. It then hands the calls'
 * details to ZipSource, whose next() gives one portion per call: entry header, slices of audio,
 * entry end, and finally the CSV list with the directory. What is in memory at a time is the
 * details, the CSV and one slice, not the audio.
 */
#include "portal/ApiContext.h"
#include "portal/CallQueryParams.h"
#include "portal/ExportCsv.h"
#include "portal/ZipWriter.h"
#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <QDateTime>
#include <QSet>

namespace portal {

namespace {

// Also bounds the database lookups and log entries of one request, as each call costs one of both.
constexpr int kMostCalls = 1000;
constexpr std::int64_t kSlice = 256 * 1024;

// A folder per station, with files named by local time and record id, as in
// "Desk_1/20240501_140322_42.mp3" for station "Desk 1". The id keeps apart calls that began in the
// same second.
QString entryName(const archive::CallDetails& d)
{
    const archive::ArchivedRecording& r = d.row.recording;
    QString station;
    for (const QChar c : r.key.station)
        station += (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.') ? c : QChar(u'_');
    // A station named ".." would otherwise make a folder that leads out of the place where the ZIP
    // is unpacked; it becomes "_..".
    if (station.startsWith(u'.'))
        station.prepend(u'_');
    const QString when = QDateTime::fromSecsSinceEpoch(r.key.startTime).toString(QStringLiteral("yyyyMMdd_HHmmss"));
    const QString format = r.format.isEmpty() ? QStringLiteral("audio") : r.format;
    return QStringLiteral("%1/%2_%3.%4").arg(station, when).arg(r.key.recordId).arg(format);
}

// The ZIP, made while it is sent: each call's header, its audio a slice at a time, its
// descriptor; then calllog.csv and the directory.
class ZipSource : public BodySource {
public:
    explicit ZipSource(QList<archive::CallDetails> calls)
        : m_calls(std::move(calls))
    {
        m_csv = exportCsvHeader();
    }

    // A state machine over m_index, m_started and m_offset. For each call the order is
    // beginEntry(), add() for each slice, endEntry(); then the list is sent in one piece. nullopt
    // breaks the download off, and empty bytes end it.
    std::optional<QByteArray> next(archive::PgConnection& db) override
    {
        if (m_done)
            return QByteArray();
        if (m_index < m_calls.size()) {
            const archive::CallDetails& d = m_calls[m_index];
            if (!m_started) {
                m_started = true;
                m_offset = 0;
                const QString name = entryName(d);
                // The list's line gets the same name as the entry, so a row in calllog.csv leads
                // to its file.
                m_csv += exportCsvLine(d.row, name);
                return m_zip.beginEntry(name, QDateTime::fromSecsSinceEpoch(d.row.recording.key.startTime));
            }
            if (m_offset < d.audioBytes) {
                const std::int64_t take = std::min(kSlice, d.audioBytes - m_offset);
                const auto bytes = archive::readAudio(db, d.row.recording.key, m_offset, take);
                // A slice of another length means the audio changed or is gone since the export
                // was checked. Stopping leaves a ZIP that is plainly incomplete, not one with a
                // damaged recording inside.
                if (!bytes || bytes->size() != take)
                    return std::nullopt;
                m_offset += take;
                // The writer sees the very bytes that are sent, in their order, as the entry's end
                // is made from them.
                m_zip.add(*bytes);
                return bytes;
            }
            // Reached when the offset has come to the size, at once for a call without audio,
            // which still gets an empty entry.
            m_started = false;
            ++m_index;
            return m_zip.endEntry();
        }
        // Set before the tail is made, so the following call returns empty bytes, which end the
        // stream.
        m_done = true;
        QByteArray tail = m_zip.beginEntry(QStringLiteral("calllog.csv"), QDateTime::currentDateTime());
        m_zip.add(m_csv);
        tail += m_csv;
        tail += m_zip.endEntry();
        tail += m_zip.finish();
        return tail;
    }

private:
    QList<archive::CallDetails> m_calls;
    ZipWriter m_zip;
    // Grows by a line as each call begins and is sent last, when it covers them all.
    QByteArray m_csv;
    qsizetype m_index = 0;
    bool m_started = false;
    bool m_done = false;
    std::int64_t m_offset = 0;
};

} // namespace

ApiResponse handleExport(ApiContext& ctx)
{
    if (ctx.request.method != "GET")
        return errorResponse(405, QStringLiteral("not a method of this resource"));
    if (!roleMay(ctx.user->role, Right::Export))
        return refuse(ctx, QStringLiteral("export"));
    // Chosen calls ("call=<start>:<id>:<station>", repeated), or a search's.
    QList<archive::RecordingKey> keys;
    // Calls named in the request take precedence: if there is even one, the search criteria are
    // not read.
    const QList<QString> chosen = ctx.request.params(QStringLiteral("call"));
    if (!chosen.isEmpty()) {
        if (chosen.size() > kMostCalls)
            return errorResponse(400, QStringLiteral("an export holds at most %1 calls").arg(kMostCalls));
        for (const QString& c : chosen) {
            // The station comes last because it may hold colons itself: "1714572202:42:Desk:2" is
            // start 1714572202, id 42 and station "Desk:2", joined again from the third part on.
            const QStringList parts = c.split(u':');
            bool a = false, b = false;
            if (parts.size() < 3)
                return errorResponse(400, QStringLiteral("call is \"<start>:<id>:<station>\""));
            archive::RecordingKey key { parts.mid(2).join(u':'), parts[1].toLongLong(&b), parts[0].toLongLong(&a) };
            if (!a || !b)
                return errorResponse(400, QStringLiteral("call is \"<start>:<id>:<station>\""));
            // One call of a station the user may not see refuses the whole export, with the answer
            // a missing call would get.
            if (!ctx.seesStation(key.station))
                return errorResponse(404, QStringLiteral("no such call"));
            keys.append(key);
        }
    } else {
        QString problem;
        bool failed = false;
        auto query = callQueryFrom(ctx, problem, failed);
        if (failed)
            return unavailable();
        if (!query)
            return errorResponse(400, problem);
        // One more than allowed shows that the search finds too many: 1000 rows pass, 1001 are
        // refused rather than silently cut off.
        query->limit = kMostCalls + 1;
        // The export covers the search from its start, whichever page the user was looking at.
        query->after.reset();
        const auto rows = archive::searchCalls(ctx.db, *query);
        if (!rows)
            return unavailable();
        if (rows->size() > kMostCalls)
            return errorResponse(400, QStringLiteral("the search finds more than %1 calls: narrow it").arg(kMostCalls));
        for (const archive::CallRow& row : *rows)
            keys.append(row.recording.key);
    }
    QList<archive::CallDetails> calls;
    std::int64_t total = 0;
    // Looked up again one by one, since the size and archive details are needed and a chosen key
    // has not been checked against the archive yet. A call that vanished after the search ends in
    // a 404 here.
    for (const archive::RecordingKey& key : keys) {
        const auto found = archive::findCall(ctx.db, key);
        if (!found)
            return unavailable();
        if (found->isEmpty())
            return errorResponse(404, QStringLiteral("no such call"));
        total += found->front().audioBytes;
        calls.append(found->front());
    }
    // The extra entry is calllog.csv.
    if (!ZipWriter::fits(total, calls.size() + 1))
        return errorResponse(400, QStringLiteral("the export would pass 4 GiB: choose fewer calls"));
    const QString detail = chosen.isEmpty() ? criteriaText(ctx) : QString();
    // One entry per call, so that each recording's log shows that it was exported, and all are
    // written before the first byte is sent. Calls from a search also carry its criteria.
    for (const archive::CallDetails& d : calls)
        if (!ctx.log(QStringLiteral("export"), &d.row.recording.key, detail))
            return unavailable();
    ApiResponse r;
    r.setHeader("Content-Type", "application/zip");
    r.setHeader("Content-Disposition",
        "attachment; filename=\"calls_"
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")).toLatin1() + ".zip\"");
    // streamLength stays unset, because the list is still being put together while the ZIP is
    // sent.
    r.stream = std::make_shared<ZipSource>(std::move(calls));
    return r;
}

} // namespace portal
