#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace portal {

// A waveform's peaks made from audio fed a piece at a time (never the whole file at once):
// the loudest sample of each 1/kPeaksPerSecond of a second, 0 to 255. WAV (PCM, 8 or 16 bit,
// any rate and channels) is read directly, MP3 through libmpg123.
// Not thread-safe: one maker per call, on one thread.
class PeakMaker {
public:
    static constexpr int kPeaksPerSecond = 50;

    explicit PeakMaker(const QString& format); // "mp3" or "wav"
    ~PeakMaker();
    PeakMaker(const PeakMaker&) = delete;
    PeakMaker& operator=(const PeakMaker&) = delete;

    // False once the audio cannot be read (problem() says why); later calls do nothing.
    bool feed(const QByteArray& bytes);
    // The peaks so far, with the last part-filled one; false when nothing could be decoded.
    bool finish();

    const QByteArray& peaks() const { return m_peaks; }
    std::int64_t durationMs() const;
    const QString& problem() const { return m_problem; }

private:
    void addSamples(const std::int16_t* samples, std::int64_t frames, int channels);
    bool feedWave(const QByteArray& bytes);
    bool feedMp3(const QByteArray& bytes);
    void setRate(long rate);

    QString m_format;
    QString m_problem;
    QByteArray m_peaks;
    long m_rate = 0;
    std::int64_t m_frames = 0; // decoded so far
    std::int64_t m_bucketFrames = 0;
    std::int64_t m_inBucket = 0;
    int m_loudest = 0;

    // WAV: the header is gathered before the samples.
    QByteArray m_header;
    bool m_inData = false;
    int m_channels = 1;
    int m_bits = 16;
    std::int64_t m_dataLeft = 0;
    QByteArray m_carry; // part of a frame between feeds

    struct Mp3;
    std::unique_ptr<Mp3> m_mp3;
};

} // namespace portal
