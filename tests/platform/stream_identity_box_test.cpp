/*
 * Opens four audio streams on the virtual box at once, two capturing and two playing, then asks
 * the sound server through pactl what it knows of each. The identity the program declares for each
 * kind of stream is the expected value, and the server's JSON listing is the actual one. The
 * streams stay open until the checks are done, because pactl lists only what exists at that
 * moment.
 */
#include "platform/MediaPlayer.h"
#include "platform/PulseIdentity.h"
#include "platform/WaveInput.h"
#include "platform/WaveOutput.h"

#include "support/FakeWaveInput.h"
#include "support/TestSounds.h"
#include "support/VirtualBox.h"
#include "support/WaveBytes.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using platform::PulseStreamKind;
using platform::WaveResult;
using testsupport::waitUntil;

namespace {

const QString kBoxName = QStringLiteral("USB Audio Device");
const QString kProgramId = QStringLiteral("com.kalmiro.ZEV100RS");

// The server's streams of one sort ("sink-inputs" or "source-outputs"), as pactl lists them.
QJsonArray serverStreams(const char* sort)
{
    QProcess pactl;
    pactl.start("pactl", { "--format=json", "list", sort });
    // A pactl that can't start, takes over 10 seconds or exits with an error gives an empty array,
    // which callers can't tell from a server without streams.
    if (!pactl.waitForFinished(10000) || pactl.exitCode() != 0)
        return {};
    return QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
}

// The properties of the stream named so, empty when the server has none of that name.
QJsonObject streamNamed(const char* sort, const char* name)
{
    // Each call runs pactl afresh, so repeated calls see streams that appeared in between. The
    // first match wins.
    for (const QJsonValue& stream : serverStreams(sort)) {
        const QJsonObject properties = stream.toObject().value("properties").toObject();
        if (properties.value("media.name").toString() == QLatin1String(name))
            return properties;
    }
    return {};
}

// A template because the capture and playback lists are searched alike. The result is an index
// into the list it was given, or -1; entries without caps are skipped.
template <class Input> int findBox(Input& list)
{
    const int count = list.deviceCount();
    for (int i = 0; i < count; ++i) {
        const auto caps = list.deviceCaps(i);
        if (caps && caps->productName.contains(kBoxName))
            return i;
    }
    return -1;
}

// No buffer is ever queued in this test, so the callbacks have nothing to handle.
void ignoreBuffer(void*, platform::WaveBuffer*)
{
}
void ignoreChunk(void*, platform::WaveOutHeader*)
{
}

class StreamIdentityBox : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::vboxAvailable()) << "the virtual box is not running (tools/vbox start)";
        ASSERT_TRUE(m_dir.isValid());
        // The tests' main names the program as the station's does.
        ASSERT_EQ(QGuiApplication::desktopFileName(), kProgramId);
    }

    QTemporaryDir m_dir;
};

} // namespace

// The station's four kinds of stream at once: each has a name and a role no other has, all
// name the program, and the recording's playback runs at full volume.
TEST_F(StreamIdentityBox, EachStreamTellsTheServerItsOwnNameAndRoleAndTheProgram)
{
    platform::WaveFormat format; // 16 kHz mono
    std::unique_ptr<platform::WaveInDevice> line;
    std::unique_ptr<platform::WaveInDevice> meter;
    const int source = findBox(platform::systemWaveInput());
    ASSERT_GE(source, 0);
    ASSERT_EQ(platform::systemWaveInput().open(source, format, &ignoreBuffer, nullptr, &line), WaveResult::Ok);
    ASSERT_GE(findBox(platform::levelMeterWaveInput()), 0);
    // The index comes from the other capture list, so this relies on it meaning the box here too.
    ASSERT_EQ(platform::levelMeterWaveInput().open(source, format, &ignoreBuffer, nullptr, &meter), WaveResult::Ok);

    platform::WaveOutput& output = platform::systemWaveOutput();
    const int sink = findBox(output);
    ASSERT_GE(sink, 0);
    std::unique_ptr<platform::WaveOutDevice> announcement;
    ASSERT_EQ(output.open(sink, format, &ignoreChunk, nullptr, &announcement), WaveResult::Ok);

    // 320000 samples at 16000 per second make 20 seconds of noise, so the playback stream is still
    // there while the server is being asked.
    const QString file = m_dir.filePath("call.wav");
    ASSERT_TRUE(testsupport::writeWave(
        file, testsupport::bandLimitedNoise(std::size_t(16000) * 20, 7), 16000, testsupport::WaveHeaderForm::Plain));
    ASSERT_EQ(platform::systemMediaPlayer().openBaseDevice(), platform::kMediaOk);
    std::unique_ptr<platform::MediaElement> recording;
    ASSERT_EQ(platform::systemMediaPlayer().open(file, &recording), platform::kMediaOk);
    QObject receiver;
    ASSERT_EQ(recording->play(0, &receiver), platform::kMediaOk);

    const struct {
        PulseStreamKind kind;
        const char* sort;
    } streams[] = {
        { PulseStreamKind::LineCapture, "source-outputs" },
        { PulseStreamKind::LevelMeter, "source-outputs" },
        { PulseStreamKind::Announcement, "sink-inputs" },
        { PulseStreamKind::RecordingPlayback, "sink-inputs" },
    };
    std::set<QString> roles;
    for (const auto& stream : streams) {
        const platform::PulseStreamIdentity identity = platform::pulseStreamIdentity(stream.kind);
        SCOPED_TRACE(identity.name);
        QJsonObject properties;
        // The lambda keeps its last answer in properties, so the checks below use the very listing
        // that ended the wait.
        ASSERT_TRUE(waitUntil([&] { return !(properties = streamNamed(stream.sort, identity.name)).isEmpty(); }))
            << "the server lists no stream of that name";
        EXPECT_EQ(properties.value("media.role").toString(), QLatin1String(identity.role));
        EXPECT_EQ(properties.value("application.id").toString(), kProgramId);
        roles.insert(properties.value("media.role").toString());
    }
    // The set drops duplicates: four kinds with one shared role would leave three entries.
    EXPECT_EQ(roles.size(), std::size(streams)) << "two kinds of stream share a role";

    // The volume sits beside the properties in a stream's JSON, not among them, so streamNamed
    // can't supply it.
    for (const QJsonValue& stream : serverStreams("sink-inputs")) {
        const QJsonObject object = stream.toObject();
        if (object.value("properties").toObject().value("media.name").toString() != "Recording playback")
            continue;
        const QJsonObject volume = object.value("volume").toObject();
        // Without this, an empty volume would pass, since the loop over its channels would check
        // nothing.
        ASSERT_FALSE(volume.isEmpty());
        for (const QJsonValue& channel : volume)
            EXPECT_EQ(channel.toObject().value("value_percent").toString(), "100%");
    }

    // The capture devices can close without a reset first, as no buffers are queued on them.
    EXPECT_EQ(recording->close(), platform::kMediaOk);
    EXPECT_EQ(announcement->close(), WaveResult::Ok);
    EXPECT_EQ(meter->close(), WaveResult::Ok);
    EXPECT_EQ(line->close(), WaveResult::Ok);
}
