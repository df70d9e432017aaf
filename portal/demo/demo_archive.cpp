// Fills an archive with a small demo: two offices, three stations, a few hundred calls with
// caller IDs and short WAV recordings, and each station's status. For the README's demo and
// the browser tests; never installed.
#include "portal/PortalSchema.h"
#include "recorder/archive/ArchiveClient.h"
#include "recorder/archive/PgConnection.h"

#include <QDateTime>
#include <QString>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// A 16-bit mono WAV at 8000 Hz: a call's worth of two tones and a pause.
QByteArray demoWave(int seconds, int seed)
{
    const int rate = 8000;
    const int frames = rate * seconds;
    QByteArray data;
    data.reserve(frames * 2);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / rate;
        const double tone = (seed % 5 + 3) * 110.0;
        const double envelope = std::fmod(t, 2.0) < 1.4 ? 0.5 : 0.05;
        const auto v = std::int16_t(std::lround(12000.0 * envelope * std::sin(2 * M_PI * tone * t)));
        data.append(char(v & 0xff));
        data.append(char((v >> 8) & 0xff));
    }
    auto le32 = [](std::uint32_t v) {
        const char bytes[4] = { char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24) };
        return QByteArray(bytes, 4);
    };
    QByteArray wav = "RIFF" + le32(std::uint32_t(36 + data.size())) + "WAVEfmt " + le32(16);
    wav += QByteArray("\x01\x00\x01\x00", 4) + le32(rate) + le32(rate * 2) + QByteArray("\x02\x00\x10\x00", 4);
    return wav + "data" + le32(std::uint32_t(data.size())) + data;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: demo_archive CONNECTION [CALLS]\n");
        return 2;
    }
    const QString connection = QString::fromLocal8Bit(argv[1]);
    const int calls = argc > 2 ? std::atoi(argv[2]) : 300;
    archive::ArchiveClient client;
    if (!client.open(connection)) {
        std::fprintf(stderr, "demo_archive: %s\n", qUtf8Printable(client.lastError().text));
        return 1;
    }
    const QStringList stations { QStringLiteral("north-desk-1"), QStringLiteral("north-desk-2"),
        QStringLiteral("south-desk-1") };
    const QStringList names { QStringLiteral("Alice Moreau"), QStringLiteral("Bob Lindqvist"), QStringLiteral("王小明"),
        QStringLiteral("Chen Li"), QStringLiteral("Dana Okafor"), QString() };
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    QList<archive::ArchiveClient::Upload> batch;
    for (int i = 0; i < calls; ++i) {
        archive::ArchiveClient::Upload u;
        archive::ArchivedRecording& r = u.recording;
        r.key = { stations[i % stations.size()], 1000 + i, now - 3600 - std::int64_t(i) * 1800 };
        r.lengthSeconds = 3 + i % 5;
        r.channelName = QStringLiteral("Line %1").arg(1 + i % 2);
        r.callerId = QStringLiteral("+1 555-%1").arg(100000 + (i * 7919) % 900000, 6, 10, QChar(u'0'));
        r.calleeId = QStringLiteral("200%1").arg(i % 10);
        r.digits = i % 4 == 0 ? QStringLiteral("1#") : QString();
        r.mark = i % 7 == 0;
        r.memo = i % 9 == 0 ? QStringLiteral("follow up") : QString();
        r.format = QStringLiteral("wav");
        u.audio = demoWave(r.lengthSeconds, i);
        batch.append(u);
        if (batch.size() == 50 || i == calls - 1) {
            if (!client.upsert(batch)) {
                std::fprintf(stderr, "demo_archive: %s\n", qUtf8Printable(client.lastError().text));
                return 1;
            }
            batch.clear();
        }
    }
    archive::PgConnection db;
    if (!db.open(connection)) {
        std::fprintf(stderr, "demo_archive: %s\n", qUtf8Printable(db.lastError().text));
        return 1;
    }
    QString problem;
    if (!portal::ensurePortalSchema(db, problem)) {
        std::fprintf(stderr, "demo_archive: %s\n", qUtf8Printable(problem));
        return 1;
    }
    using archive::PgValue;
    bool ok = true;
    for (int i = 0; i < names.size(); ++i)
        ok = ok
            && db.run(
                "UPDATE recordings SET caller_name = $1::text WHERE (record_id - 1000) % $2::integer = $3::integer",
                { PgValue::text(names[i]), PgValue::number(names.size()), PgValue::number(i) });
    ok = ok && db.run("INSERT INTO portal.offices VALUES ('North'), ('South') ON CONFLICT DO NOTHING")
        && db.run("INSERT INTO portal.office_stations VALUES ('North', 'north-desk-1'), ('North', 'north-desk-2'), "
                  "('South', 'south-desk-1') ON CONFLICT DO NOTHING");
    for (int i = 0; i < stations.size(); ++i)
        ok = ok
            && db.run(
                "INSERT INTO station_status (station, last_contact, version, boxes, waiting, free_disk_bytes, "
                "storing) VALUES ($1::text, now() - make_interval(mins => $2::integer), '1.0.0', "
                "'[{\"name\":\"Line 1\",\"state\":\"listening\"},{\"name\":\"Line 2\",\"state\":\"recording\"}]', "
                "$3::integer, 52000000000, true) ON CONFLICT (station) DO UPDATE SET last_contact = "
                "EXCLUDED.last_contact",
                { PgValue::text(stations[i]), PgValue::number(i == 2 ? 12 : 0), PgValue::number(i) });
    if (!ok) {
        std::fprintf(stderr, "demo_archive: %s\n", qUtf8Printable(db.lastError().text));
        return 1;
    }
    std::printf("demo archive: %d calls of %lld stations in 2 offices\n", calls, qlonglong(stations.size()));
    return 0;
}
