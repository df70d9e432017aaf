// The tone removal's figures (bench/tone_removal.sh):
//   tone_removal_tool DATA OUT
// For each DTMF class of the line-signal corpus in DATA (dtmf_<class>.s16 with its .spans,
// the classes a receiver must read), a call is made of the corpus's speech with the class's
// tones keyed between its phrases (each tone with 60 ms of its class's line around it), and
// recorded through the recorder with tone removal on, the line-signal decoder wired to it as
// the station wires it. Prints per class: the tones, the share of their energy left in the
// file, how the line there compares with the class's noise floor, the correlation of the file
// with the line outside the tones (beyond the censor's margins, and right up to the tones),
// and the digits the decoder reads back from the file; writes the file's audio to
// OUT/<class>.s16 for the peer decoder, and beside it (.cut) the line with its tones cut out by
// their known spans, to tell the peer's own false digits from tones left.

#include "recorder/linesignals/LineSignalDecoder.h"
#include "recorder/recording/VoxRecorder.h"
#include "support/FakeWaveInput.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Samples = std::vector<std::int16_t>;
constexpr std::size_t kBufferSamples = 1600;
constexpr std::size_t kContext = 960; // 60 ms at 16 kHz
constexpr std::size_t kPhrase = 12800; // 0.8 s of speech before each tone

Samples readSamples(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    Samples samples(std::size_t(std::max<std::streamoff>(0, in.tellg())) / 2);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(samples.data()), std::streamsize(samples.size() * 2));
    return samples;
}

struct Span {
    std::size_t start;
    std::size_t end;
};

class FixedClock final : public platform::Clock {
public:
    std::int64_t now() const override { return 1797329410; }
};

// The call recorded with tone removal on: the file's audio, and the digits heard live.
Samples record(const Samples& line, std::string& heard)
{
    QTemporaryDir dir;
    FixedClock clock;
    testsupport::FakeWaveInput input({ QStringLiteral("USB Audio Device (tone removal)") });
    CVoxRecorder recorder(input, clock);
    linesignals::LineSignalDecoder decoder([&](const linesignals::LineEvent& e) {
        if (e.kind == linesignals::LineEvent::Kind::Digit)
            heard += e.digit;
    });
    decoder.setToneSink([&](const linesignals::ToneActivity& tone) {
        CensorStage& censor = recorder.censor();
        switch (tone.kind) {
        case linesignals::ToneActivity::Kind::Heard:
            censor.toneHeard(tone.startSample);
            break;
        case linesignals::ToneActivity::Kind::Recognised:
            censor.digitRecognised(tone.startSample);
            break;
        case linesignals::ToneActivity::Kind::Ended:
            censor.toneEnded(tone.digit != 0, tone.startSample, tone.endSample);
            break;
        }
    });
    recorder.onSamples = [&](const std::int16_t* samples, std::size_t count) { decoder.feed({ samples, count }); };
    QString file;
    recorder.sink = [&](RecorderEvent event) {
        if (event == RecorderEvent::Started)
            file = recorder.currentFile;
        return 0;
    };
    recorder.setToneRemoval(true);
    if (recorder.OpenDevice() != OpenResult::Opened)
        return {};
    // A long stop delay: the pauses of speech do not end the call.
    recorder.StartCapture(dir.filePath("RecData"), 600, 100);
    platform::WaveBuffer buffer;
    buffer.done = true;
    Samples copy = line;
    for (std::size_t next = 0; next + kBufferSamples <= copy.size(); next += kBufferSamples) {
        buffer.data = reinterpret_cast<char*>(copy.data() + next);
        buffer.length = buffer.bytesRecorded = std::uint32_t(kBufferSamples * 2);
        recorder.replayBuffer(buffer);
    }
    recorder.CloseDevice();
    decoder.finish();
    QFile wav(file);
    if (!wav.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = wav.readAll();
    Samples audio(std::size_t(std::max<qsizetype>(0, bytes.size() - 46)) / 2);
    std::memcpy(audio.data(), bytes.constData() + 46, audio.size() * 2);
    return audio;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DATA OUT\n", argv[0]);
        return 2;
    }
    const std::string data = argv[1];
    const std::string out = argv[2];
    const Samples speech = readSamples(data + "/speech.s16");
    if (speech.empty()) {
        std::fprintf(stderr, "no speech in %s\n", data.c_str());
        return 1;
    }
    QStringList classes = QDir(QString::fromStdString(data)).entryList({ "dtmf_*.spans" }, QDir::Files, QDir::Name);
    std::printf(
        "%-16s%7s%14s%14s%12s%12s%10s\n", "class", "tones", "tone energy", "left vs", "corr.", "corr. to", "digits");
    std::printf("%-16s%7s%14s%14s%12s%12s%10s\n", "", "", "left %", "noise dB", "outside", "the tones", "read");
    std::size_t speechAt = 0;
    for (const QString& spansFile : classes) {
        const std::string name = spansFile.chopped(6).toStdString();
        if (name.back() == '!')
            continue; // tones no receiver reads
        const Samples tones = readSamples(data + "/" + name + ".s16");
        std::ifstream spansIn(data + "/" + spansFile.toStdString());
        std::vector<Span> spans;
        for (std::size_t start = 0, end = 0; spansIn >> start >> end;)
            spans.push_back({ 2 * start, 2 * end }); // 8 kHz to the box's 16 kHz
        // The class's noise floor: its line between the tones.
        double noise = 0;
        std::size_t noiseCount = 0;
        for (std::size_t i = 1; i < spans.size(); ++i)
            for (std::size_t p = spans[i - 1].end + kContext; p + kContext < spans[i].start; ++p) {
                noise += double(tones[p]) * tones[p];
                ++noiseCount;
            }
        noise /= double(std::max<std::size_t>(noiseCount, 1));

        Samples line;
        std::vector<Span> keyed;
        for (const Span& span : spans) {
            for (std::size_t i = 0; i < kPhrase; ++i)
                line.push_back(speech[(speechAt + i) % speech.size()]);
            speechAt += kPhrase;
            const std::size_t from = span.start > kContext ? span.start - kContext : 0;
            const std::size_t to = std::min(tones.size(), span.end + kContext);
            keyed.push_back({ line.size() + (span.start - from), line.size() + (span.end - from) });
            line.insert(line.end(), tones.begin() + std::ptrdiff_t(from), tones.begin() + std::ptrdiff_t(to));
        }
        line.resize((line.size() + kBufferSamples - 1) / kBufferSamples * kBufferSamples + kBufferSamples, 0);

        std::string heard;
        const Samples file = record(line, heard);
        if (file.empty() || file.size() > line.size()) {
            std::fprintf(stderr, "%s: no recording\n", name.c_str());
            return 1;
        }
        // The recording runs to the line's end; it began with the first loud buffer.
        const std::size_t offset = line.size() - file.size();
        const std::size_t margin = std::size_t(CensorStage::kMarginMs) * 16;
        double toneIn = 0;
        double toneLeft = 0;
        std::size_t toneSamples = 0;
        struct Sums {
            double xy = 0, xx = 0, yy = 0, x = 0, y = 0, n = 0;
            void add(double a, double b)
            {
                xy += a * b;
                xx += a * a;
                yy += b * b;
                x += a;
                y += b;
                n += 1;
            }
            double correlation() const
            {
                const double c = xy / n - x / n * y / n;
                return c / std::sqrt((xx / n - x * x / n / n) * (yy / n - y * y / n / n));
            }
        };
        Sums beyond;
        Sums outside;
        std::size_t t = 0;
        for (std::size_t p = offset; p < line.size(); ++p) {
            while (t < keyed.size() && keyed[t].end + 2 * margin <= p)
                ++t;
            const double a = line[p];
            const double b = file[p - offset];
            const bool inTone = t < keyed.size() && p >= keyed[t].start && p < keyed[t].end;
            const bool nearTone = t < keyed.size() && p + 2 * margin >= keyed[t].start && p < keyed[t].end + 2 * margin;
            if (inTone) {
                toneIn += a * a;
                toneLeft += b * b;
                ++toneSamples;
            } else {
                outside.add(a, b);
                if (!nearTone)
                    beyond.add(a, b);
            }
        }
        const double leftPower = toneLeft / double(std::max<std::size_t>(toneSamples, 1));
        const std::string readBack = [&] {
            std::string digits;
            linesignals::LineSignalDecoder again([&](const linesignals::LineEvent& e) {
                if (e.kind == linesignals::LineEvent::Kind::Digit)
                    digits += e.digit;
                else
                    digits += e.callerId.dtmfDigits.view();
            });
            again.feed(file);
            again.finish();
            return digits;
        }();
        char left[32];
        if (leftPower > 0)
            std::snprintf(left, sizeof left, "%+.1f", 10 * std::log10(leftPower / noise));
        else
            std::snprintf(left, sizeof left, "silence");
        std::printf("%-16s%7zu%14.4f%14s%12.4f%12.4f%10zu\n", name.substr(5).c_str(), keyed.size(),
            100 * toneLeft / std::max(toneIn, 1.0), left, beyond.correlation(), outside.correlation(), readBack.size());
        if (heard.size() != keyed.size())
            std::printf("  (heard live: %zu of %zu)\n", heard.size(), keyed.size());
        std::ofstream audio(out + "/" + name.substr(5) + ".s16", std::ios::binary);
        audio.write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size() * 2));
        // The same stretch of the line with its tones cut out where they are known to lie: what
        // a decoder reads there is its own, from the speech.
        Samples reference(line.begin() + std::ptrdiff_t(offset), line.end());
        for (const Span& tone : keyed)
            for (std::size_t p = tone.start >= offset + 2 * margin ? tone.start - 2 * margin : offset;
                 p < std::min(line.size(), tone.end + 2 * margin); ++p)
                reference[p - offset] = 0;
        std::ofstream cut(out + "/" + name.substr(5) + ".cut", std::ios::binary);
        cut.write(reinterpret_cast<const char*>(reference.data()), std::streamsize(reference.size() * 2));
    }
    return 0;
}
