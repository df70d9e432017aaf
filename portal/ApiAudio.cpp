/*
 * Serves a call's stored audio over HTTP, whole or by ranges, and the waveform drawn for it. Both
 * handlers check the role, then the station, then look the call up, and etagOf() ties their
 * results to one copy of the audio: it is the HTTP validator, the cache key and the version of
 * stored peaks. handleAudio() settles the conditional headers and the log before it touches audio,
 * then lays the answer out as pieces. A short single piece is read at once; otherwise AudioSource
 * walks the pieces while the answer is sent, and both ways go through readRange() and the shared
 * AudioCache. handlePeaks() reads the archive directly and keeps its result in portal.peaks.
 */
#include "portal/ApiContext.h"
#include "portal/AudioCache.h"
#include "portal/ByteRanges.h"
#include "portal/PeakMaker.h"
#include "recorder/archive/CallSearch.h"
#include "recorder/archive/PgConnection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>

namespace portal {

namespace {

using archive::PgValue;

// Audio is read from the archive in slices of this size: a long WAV never sits whole in memory.
constexpr std::int64_t kSlice = 256 * 1024;

// The comparison is exact, and an empty or other format is sent as plain bytes, for which a
// browser will not choose a player.
QByteArray contentType(const QString& format)
{
    if (format == u"mp3")
        return "audio/mpeg";
    if (format == u"wav")
        return "audio/wav";
    return "application/octet-stream";
}

// A strong validator: the quoted first 32 hex digits of a SHA-256 over the call's key, archive
// time, send count and size. If one of these changes, browsers, the slice cache and the stored
// peaks all treat the audio as new. Altering the recipe therefore makes everything kept under the
// old value miss.
QByteArray etagOf(const archive::CallDetails& d)
{
    const archive::RecordingKey& k = d.row.recording.key;
    // The line breaks keep neighbouring numbers apart: without them 1 followed by 23 and 12
    // followed by 3 would hash alike.
    const QByteArray id = k.station.toUtf8() + '\n' + QByteArray::number(qlonglong(k.recordId)) + '\n'
        + QByteArray::number(qlonglong(k.startTime)) + '\n' + QByteArray::number(qlonglong(d.archivedAt)) + '\n'
        + QByteArray::number(d.timesSent) + '\n' + QByteArray::number(qlonglong(d.audioBytes));
    return '"' + QCryptographicHash::hash(id, QCryptographicHash::Sha256).toHex().left(32) + '"';
}

// "station_2024-05-01_14-03-22_5551234.mp3": readable, and safe in any file system.
QString downloadName(const archive::CallRow& row)
{
    const archive::ArchivedRecording& r = row.recording;
    // fromSecsSinceEpoch() gives local time, so the name shows the server's clock and not UTC.
    const QString when = QDateTime::fromSecsSinceEpoch(r.key.startTime).toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QString name = r.key.station + u'_' + when;
    if (!r.callerId.isEmpty())
        name += u'_' + r.callerId;
    QString safe;
    // A station "Desk/1" becomes "Desk_1"; '+' is let through so that a caller number in
    // international form stays readable.
    for (const QChar c : name)
        safe += (c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u'.' || c == u'+') ? c : QChar(u'_');
    return safe + u'.' + (r.format.isEmpty() ? QStringLiteral("audio") : r.format);
}

// Gives the name twice: a plain ASCII form for old clients and the percent-encoded UTF-8 form,
// which clients that know it prefer. "Zoë.mp3" goes out as "Zo_.mp3" and as "Zo%C3%AB.mp3".
QByteArray contentDisposition(const QString& name)
{
    QByteArray ascii;
    // A quote would end the quoted string and a backslash would escape the character after it, so
    // both become '_' along with everything outside ASCII.
    for (const QChar c : name)
        ascii += (c.unicode() < 128 && c != u'"' && c != u'\\') ? char(c.unicode()) : '_';
    return "attachment; filename=\"" + ascii + "\"; filename*=UTF-8''" + QUrl::toPercentEncoding(name);
}

// The bytes [first, first + length) of a copy of a call's audio (size bytes long): the slices the
// cache has, and one read of the archive for each run of slices it lacks (kept for the next
// time). nullopt when the archive cannot answer or holds a copy of another size meanwhile.
std::optional<QByteArray> readRange(archive::PgConnection& db, AudioCache& cache, const archive::RecordingKey& key,
    const QByteArray& copy, std::int64_t size, std::int64_t first, std::int64_t length)
{
    constexpr std::int64_t S = AudioCache::kSlice;
    // Also keeps the sum below from yielding a last slice before the first one. An empty range is
    // a success with no bytes, unlike nullopt.
    if (length <= 0)
        return QByteArray();
    const std::int64_t from = first / S;
    // The last slice is the one that holds the last byte, hence the -1. With first = S + 10 and
    // length = S, the range ends at byte 2S + 9 and touches slices 1 and 2; a range ending exactly
    // on a slice border does not pull in the next slice.
    const std::int64_t to = (first + length - 1) / S;
    std::vector<std::optional<QByteArray>> slices;
    for (std::int64_t i = from; i <= to; ++i)
        slices.push_back(cache.find(copy, i));
    for (std::int64_t i = from; i <= to;) {
        if (slices[std::size_t(i - from)]) {
            ++i;
            continue;
        }
        // Stretches j to the end of the run of missing slices. With slices 3 to 6 wanted and only
        // 4 in the cache, the archive is read twice: for 3, then for 5 and 6 together.
        std::int64_t j = i;
        while (j <= to && !slices[std::size_t(j - from)])
            ++j;
        const std::int64_t start = i * S;
        // The audio's last slice is usually short, so the read is cut at size. For size = 2S + 100
        // and a run of slices 1 and 2, start is S and wanted is S + 100.
        const std::int64_t wanted = std::min(j * S, size) - start;
        const auto bytes = archive::readAudio(db, key, start, wanted);
        // Checked before anything is cached: a short read would otherwise be kept as slices of
        // this copy and served again later.
        if (!bytes || bytes->size() != wanted)
            return std::nullopt;
        for (std::int64_t k = i; k < j; ++k) {
            QByteArray slice = bytes->mid((k - i) * S, S);
            cache.keep(copy, k, slice);
            slices[std::size_t(k - from)] = std::move(slice);
        }
        i = j;
    }
    QByteArray out;
    out.reserve(length);
    for (std::int64_t i = from; i <= to; ++i) {
        const QByteArray& slice = *slices[std::size_t(i - from)];
        // a and b are offsets within the slice. For first = S + 10 and length = S, slice 1 gives
        // its bytes from 10 to S and slice 2 its bytes from 0 to 10.
        const std::int64_t a = std::max(first, i * S) - i * S;
        const std::int64_t b = std::min(first + length, (i + 1) * S) - i * S;
        // A slice from the cache has not had its length checked yet; append() would read past its
        // end if it were too short.
        if (b > slice.size())
            return std::nullopt;
        out.append(slice.constData() + a, b - a);
    }
    return out;
}

// The answer's body: text parts (multipart boundaries) and slices of the stored audio.
class AudioSource : public BodySource {
public:
    // One stretch of the body: text, then length bytes of audio from first. Either may be empty;
    // next() uses a piece up as it sends it.
    struct Piece {
        QByteArray text; // sent before the bytes
        std::int64_t first = 0;
        std::int64_t length = 0;
    };
    AudioSource(
        archive::RecordingKey key, std::vector<Piece> pieces, AudioCache& cache, QByteArray copy, std::int64_t size)
        : m_key(std::move(key))
        , m_pieces(std::move(pieces))
        , m_cache(cache)
        , m_copy(std::move(copy))
        , m_size(size)
    {
    }

    // Returns one portion per call: a piece's text, or at most kSlice bytes of audio. Empty bytes
    // mean the end and nullopt a failure, so a used-up piece must be stepped over in the loop and
    // not returned as nothing.
    std::optional<QByteArray> next(archive::PgConnection& db) override
    {
        while (m_at < m_pieces.size()) {
            Piece& p = m_pieces[m_at];
            // The exchange leaves the text empty, so the next call goes on to the same piece's
            // audio.
            if (!p.text.isEmpty())
                return std::exchange(p.text, QByteArray());
            if (p.length == 0) {
                ++m_at;
                continue;
            }
            const std::int64_t take = std::min(kSlice, p.length);
            const auto bytes = readRange(db, m_cache, m_key, m_copy, m_size, p.first, take);
            // A copy replaced meanwhile by a shorter one: the answer is cut, never padded.
            if (!bytes || bytes->size() != take)
                return std::nullopt;
            p.first += take;
            p.length -= take;
            return bytes;
        }
        return QByteArray();
    }

private:
    archive::RecordingKey m_key;
    std::vector<Piece> m_pieces;
    // Held by reference: the cache has to outlive the answer being streamed.
    AudioCache& m_cache;
    const QByteArray m_copy;
    // Size at the time the headers were made. The reads are measured against it, since
    // Content-Length and Content-Range were promised from it.
    const std::int64_t m_size;
    std::size_t m_at = 0;
};

// True when the If-None-Match list names this copy or is "*". Splitting at commas is enough,
// because our own tags hold nothing but hex digits between quotes.
bool etagMatches(const QByteArray& header, const QByteArray& etag)
{
    for (QByteArray tag : header.split(',')) {
        tag = tag.trimmed();
        // If-None-Match compares weakly: a proxy that compressed the answer may have marked our
        // tag with W/, and it still names the same copy.
        if (tag.startsWith("W/"))
            tag = tag.mid(2);
        if (tag == etag || tag == "*")
            return true;
    }
    return false;
}

} // namespace

ApiResponse handleAudio(ApiContext& ctx, const archive::RecordingKey& key)
{
    const bool download = ctx.request.param(QStringLiteral("download")) == u"1";
    if (!roleMay(ctx.user->role, download ? Right::Download : Right::Play))
        return refuse(ctx, download ? QStringLiteral("download") : QStringLiteral("play"), &key);
    // The same answer as for a call that does not exist, so a user cannot find out which calls
    // other stations have.
    if (!ctx.seesStation(key.station))
        return errorResponse(404, QStringLiteral("no such call"));
    const auto found = archive::findCall(ctx.db, key);
    if (!found)
        return unavailable();
    if (found->isEmpty())
        return errorResponse(404, QStringLiteral("no such call"));
    const archive::CallDetails& d = found->front();
    const std::int64_t size = d.audioBytes;
    const QByteArray etag = etagOf(d);
    const QByteArray type = contentType(d.row.recording.format);

    ApiResponse r;
    r.setHeader("Accept-Ranges", "bytes");
    r.setHeader("ETag", etag);
    // no-cache still lets the browser keep the audio, but it must ask again each time; the ETag
    // makes that a cheap 304.
    r.setHeader("Cache-Control", "private, no-cache");
    if (download)
        r.setHeader("Content-Disposition", contentDisposition(downloadName(d.row)));
    // HTTP weighs If-None-Match before Range, so a copy the client already has is answered here
    // even when a range was asked for.
    if (const QByteArray inm = ctx.request.header("if-none-match"); !inm.isEmpty() && etagMatches(inm, etag)) {
        r.status = 304;
        return r;
    }
    ByteRanges ranges;
    // With an If-Range of another copy the Range header is not looked at, so a player cannot join
    // bytes of two different recordings. The match is exact, as HTTP wants for If-Range.
    const QByteArray ifRange = ctx.request.header("if-range");
    if (ifRange.isEmpty() || ifRange == etag)
        ranges = parseRanges(ctx.request.header("range"), size);
    if (ranges.kind == ByteRanges::Kind::Unsatisfiable) {
        ApiResponse refused = errorResponse(416, QStringLiteral("the range lies beyond the audio's end"));
        refused.setHeader("Content-Range", "bytes */" + QByteArray::number(qlonglong(size)));
        refused.setHeader("Accept-Ranges", "bytes");
        return refused;
    }
    // One play or download in the log per listening, not one per seek: the first request
    // of a player starts at the beginning.
    const bool fromStart = ranges.kind == ByteRanges::Kind::Whole || ranges.ranges.front().first == 0;
    // Logged before any audio is read: if the entry cannot be written, nothing is played. HEAD
    // delivers no audio and leaves no entry.
    if (fromStart && ctx.request.method != "HEAD"
        && !ctx.log(download ? QStringLiteral("download") : QStringLiteral("play"), &key))
        return unavailable();

    std::vector<AudioSource::Piece> pieces;
    if (ranges.kind == ByteRanges::Kind::Whole) {
        r.status = 200;
        r.setHeader("Content-Type", type);
        pieces.push_back({ {}, 0, size });
        r.streamLength = size;
    } else if (ranges.ranges.size() == 1) {
        const ByteRanges::Range& one = ranges.ranges.front();
        r.status = 206;
        r.setHeader("Content-Type", type);
        // The end in Content-Range is inclusive: 50 bytes from offset 100 of 1000 are "bytes
        // 100-149/1000".
        r.setHeader("Content-Range",
            "bytes " + QByteArray::number(qlonglong(one.first)) + '-'
                + QByteArray::number(qlonglong(one.first + one.length - 1)) + '/'
                + QByteArray::number(qlonglong(size)));
        pieces.push_back({ {}, one.first, one.length });
        r.streamLength = one.length;
    } else {
        const QByteArray boundary
            = "zev100rs-" + QByteArray::number(qlonglong(size)) + '-' + QByteArray::number(qlonglong(key.recordId));
        r.status = 206;
        r.setHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
        std::int64_t total = 0;
        bool first = true;
        for (const ByteRanges::Range& one : ranges.ranges) {
            // The line break before a boundary belongs to the boundary, not to the audio ahead of
            // it, so the first part goes without.
            QByteArray head = (first ? QByteArray() : QByteArray("\r\n")) + "--" + boundary
                + "\r\nContent-Type: " + type + "\r\nContent-Range: bytes " + QByteArray::number(qlonglong(one.first))
                + '-' + QByteArray::number(qlonglong(one.first + one.length - 1)) + '/'
                + QByteArray::number(qlonglong(size)) + "\r\n\r\n";
            first = false;
            // Must add up exactly what next() will send, part headers included, since it becomes
            // the length of the whole answer.
            total += head.size() + one.length;
            pieces.push_back({ head, one.first, one.length });
        }
        const QByteArray tail = "\r\n--" + boundary + "--\r\n";
        total += tail.size();
        // The closing boundary is a piece with text and no audio; next() sends the text and then
        // finds the end.
        pieces.push_back({ tail, 0, 0 });
        r.streamLength = total;
    }
    // HEAD gets the same headers as GET, but no stream. The length is written as a header by hand
    // because streamLength is cleared with it.
    if (ctx.request.method == "HEAD") {
        r.setHeader("Content-Length", QByteArray::number(qlonglong(*r.streamLength)));
        r.streamLength.reset();
        return r;
    }
    // A seek's range of a slice or less (the usual one) is read now, in this job: one round
    // trip fewer, and no stream to drive.
    if (pieces.size() == 1 && pieces.front().length <= kSlice) {
        const auto bytes = readRange(ctx.db, ctx.audio, key, etag, size, pieces.front().first, pieces.front().length);
        if (!bytes || bytes->size() != pieces.front().length)
            return unavailable();
        r.body = *bytes;
        r.streamLength.reset();
        return r;
    }
    r.stream = std::make_shared<AudioSource>(key, std::move(pieces), ctx.audio, etag, size);
    return r;
}

// Answers from portal.peaks when the row there was made from the present copy; otherwise reads the
// audio through once, stores the result and answers with it.
ApiResponse handlePeaks(ApiContext& ctx, const archive::RecordingKey& key)
{
    if (!roleMay(ctx.user->role, Right::Play))
        return refuse(ctx, QStringLiteral("peaks"), &key);
    if (!ctx.seesStation(key.station))
        return errorResponse(404, QStringLiteral("no such call"));
    const auto found = archive::findCall(ctx.db, key);
    if (!found)
        return unavailable();
    if (found->isEmpty())
        return errorResponse(404, QStringLiteral("no such call"));
    const archive::CallDetails& d = found->front();
    const QString version = QString::fromLatin1(etagOf(d));
    const archive::PgValues where { PgValue::text(key.station), PgValue::number(key.recordId),
        PgValue::number(key.startTime) };
    auto answer = [](std::int64_t durationMs, const QByteArray& peaks) {
        QJsonArray list;
        // Each peak is one byte, sent as a share of full height: 255 gives 1.0 and 51 gives 0.2.
        // The cast matters where char is signed, as 200 would come out as -56.
        for (const char p : peaks)
            list.append(double(std::uint8_t(p)) / 255.0);
        return jsonResponse(200,
            QJsonObject { { QStringLiteral("duration_ms"), qint64(durationMs) },
                { QStringLiteral("per_second"), PeakMaker::kPeaksPerSecond }, { QStringLiteral("peaks"), list } });
    };
    const auto kept = ctx.db.exec("SELECT version, duration_ms, peaks FROM portal.peaks WHERE station = $1::text AND "
                                  "record_id = $2::bigint AND start_time = $3::bigint",
        where, true);
    if (!kept)
        return unavailable();
    // A row of another version belongs to a replaced copy; it is passed over here and overwritten
    // below.
    if (kept->rows() == 1 && kept->bytes(0, 0) == version.toLatin1()) {
        // Binary results: the bigint comes as 8 bytes, big-endian.
        const QByteArray ms = kept->bytes(0, 1);
        std::int64_t duration = 0;
        // Shifts the bytes in from the highest: the last two, 0x0B and 0xB8, give 11 * 256 + 184 =
        // 3000 ms. Without the cast a byte above 127 could set all the higher bits.
        for (const char c : ms)
            duration = (duration << 8) | std::uint8_t(c);
        return answer(duration, kept->bytes(0, 2));
    }
    // Made once per copy of the audio, a slice at a time.
    PeakMaker maker(d.row.recording.format);
    for (std::int64_t at = 0; at < d.audioBytes; at += kSlice) {
        const auto bytes = archive::readAudio(ctx.db, key, at, kSlice);
        if (!bytes)
            return unavailable();
        // When the maker wants no more, reading stops and finish() decides whether what it has
        // makes a waveform or a 422.
        if (!maker.feed(*bytes))
            break;
    }
    if (!maker.finish())
        return errorResponse(422, QStringLiteral("no waveform: %1").arg(maker.problem()));
    // The order has to follow $1 to $6 in the statement: the key's three values, then version,
    // duration and peaks.
    archive::PgValues values = where;
    values.push_back(PgValue::text(version));
    values.push_back(PgValue::number(maker.durationMs()));
    values.push_back(PgValue::blob(maker.peaks()));
    // One row per call: on a conflict the new copy's peaks replace the old, so two requests making
    // the same waveform at once do not collide.
    if (!ctx.db.run("INSERT INTO portal.peaks (station, record_id, start_time, version, duration_ms, peaks) VALUES "
                    "($1::text, $2::bigint, $3::bigint, $4::text, $5::bigint, $6::bytea) ON CONFLICT (station, "
                    "record_id, start_time) DO UPDATE SET version = EXCLUDED.version, duration_ms = "
                    "EXCLUDED.duration_ms, peaks = EXCLUDED.peaks",
            values))
        return unavailable();
    return answer(maker.durationMs(), maker.peaks());
}

} // namespace portal
