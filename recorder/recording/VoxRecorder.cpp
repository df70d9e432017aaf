#include "recorder/recording/VoxRecorder.h"

#include "platform/DeviceLookup.h"
#include "platform/MessageBoxService.h"
#include "recorder/common/EventLog.h"

#include <algorithm>
#include <chrono>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr std::uint32_t kMaxThreshold = 500;

} // namespace

CVoxRecorder::CVoxRecorder(platform::WaveInput& input, platform::Clock& clock)
    : m_input(input)
    , m_clock(clock)
{
}

CVoxRecorder::~CVoxRecorder()
{
    // The owner may be half gone: finish the file, but tell nobody.
    m_eventsEnabled = false;
    if (m_device) {
        {
            std::lock_guard guard(m_lock);
            m_stopRequested = true;
        }
        releaseDevice(true, false);
    }
    isOpen = false;
}

OpenResult CVoxRecorder::OpenDevice()
{
    if (isOpen)
        return OpenResult::Opened;
    // A callback of the last opening that outlived CloseDevice still owns the file and
    // its buffer; once it has returned, the recording it kept is finished here.
    if (m_buffersOut.load() > 0)
        return OpenResult::OpenFailed;
    if (isRecording)
        endRecording();
    // A new opening is a new attempt: a folder that still fails is reported again.
    m_failedFolder.clear();
    {
        std::lock_guard guard(m_lock);
        m_stopRequested = false;
    }

    std::optional<int> box;
    for (const platform::RecorderBox& found : platform::findRecorderBoxes(m_input)) {
        if (m_boxIdentity.isEmpty() || found.identity == m_boxIdentity) {
            box = found.index;
            break;
        }
    }
    if (!box)
        return OpenResult::NoBox;
    const int index = *box;

    format = platform::WaveFormat {};
    if (m_input.queryFormat(index, format) == platform::WaveResult::BadFormat)
        return OpenResult::FormatRejected;

    std::unique_ptr<platform::WaveInDevice> opened;
    if (m_input.open(index, format, &CVoxRecorder::captureCallback, this, &opened) != platform::WaveResult::Ok
        || !opened)
        return OpenResult::OpenFailed;
    m_device = std::move(opened);

    const std::uint32_t bytes = format.avgBytesPerSec / 10;
    bool queued = true;
    for (int i = 0; i < kBufferCount && queued; ++i) {
        m_blocks[i] = std::make_unique<std::int16_t[]>(bytes / 2); // zero-filled
        platform::WaveBuffer& buffer = m_buffers[i];
        buffer = platform::WaveBuffer {};
        buffer.data = reinterpret_cast<char*>(m_blocks[i].get());
        buffer.length = bytes;
        buffer.user = static_cast<std::uintptr_t>(i);
        queued = m_device->prepare(&buffer) == platform::WaveResult::Ok;
        if (queued) {
            ++m_buffersOut;
            queued = m_device->addBuffer(&buffer) == platform::WaveResult::Ok;
            if (!queued)
                --m_buffersOut;
        }
    }
    if (!queued) {
        // Closed again, so the next attempt starts from a clean device.
        {
            std::lock_guard guard(m_lock);
            m_stopRequested = true;
        }
        releaseDevice(false, false);
        return OpenResult::BuffersFailed;
    }

    m_censor.reset(int(format.samplesPerSec), bytes / 2);
    isOpen = true;
    deliver(REC_EVENT_OPENED);
    return OpenResult::Opened;
}

void CVoxRecorder::StartCapture(const QString& recordFolder, int stopDelaySeconds, int level)
{
    if (!m_device)
        return;
    std::uint32_t value = static_cast<std::uint32_t>(level);
    if (value == 0 || value > kMaxThreshold)
        value = kMaxThreshold;
    // A negative delay would never end a recording; it gets the window's own fallback of one second.
    const std::uint64_t delay = stopDelaySeconds >= 0 ? std::uint64_t(stopDelaySeconds) * 10 : 10;
    {
        std::lock_guard guard(m_lock);
        folder = recordFolder;
        stopDelayBuffers = static_cast<std::uint32_t>(std::min<std::uint64_t>(delay, UINT32_MAX));
        threshold = value;
    }
    WriteLog("Set VOX Level to: %d", static_cast<int>(value));
    // A device that does not start delivers no buffers: the owner's heartbeat sees it lost.
    static_cast<void>(m_device->start());
}

bool CVoxRecorder::startTicks(std::chrono::milliseconds period)
{
    return m_device && m_device->startTicks(period, &CVoxRecorder::captureTick, this) == platform::WaveResult::Ok;
}

void CVoxRecorder::CloseDevice()
{
    if (!isOpen)
        return;
    {
        std::lock_guard guard(m_lock);
        m_stopRequested = true;
    }
    releaseDevice(true, true);
    isOpen = false;
    deliver(REC_EVENT_CLOSED);
}

void CVoxRecorder::releaseDevice(bool finishRecording, bool events)
{
    if (m_device) {
        // Both hand the queued buffers back through the callback; results matter only
        // through the wait below.
        static_cast<void>(m_device->reset());
        static_cast<void>(m_device->stop());
    }

    // Until every buffer is back no callback may be touching the file or a block.
    const auto deadline = std::chrono::steady_clock::now() + m_limits.bufferReturnWait;
    platform::serviceWhileWaiting(
        [&] { return m_buffersOut.load() == 0 || std::chrono::steady_clock::now() > deadline; });
    const bool allBack = m_buffersOut.load() == 0;
    // A call being lost ends with the capture; the next one is told again.
    if (allBack)
        m_losingCall = false;

    // A callback still out may yet write the file: it stays the callback's.
    if (finishRecording && isRecording && allBack) {
        isRecording = false;
        silentCount = 0;
        FinishRecordingFile();
        pushFinished();
        if (events)
            deliver(REC_EVENT_STOPPED);
    }

    if (!m_device)
        return;
    for (int i = 0; i < kBufferCount; ++i) {
        if (!m_buffers[i].data)
            continue;
        if (allBack && m_device->unprepare(&m_buffers[i]) == platform::WaveResult::Ok) {
            m_blocks[i].reset();
        } else {
            // The device may still write into it.
            static_cast<void>(m_blocks[i].release());
        }
        // A late callback still reads its header; OpenDevice sets them up afresh.
        if (allBack)
            m_buffers[i] = platform::WaveBuffer {};
    }
    if (allBack) {
        // Nothing is left to hand back; a failure here leaves nothing for us to undo.
        static_cast<void>(m_device->close());
        m_device.reset();
    } else {
        // Its late callbacks still come and count themselves back in m_buffersOut.
        static_cast<void>(m_device.release());
    }
}

void CVoxRecorder::captureCallback(void* instance, platform::WaveBuffer* buffer)
{
    auto* self = static_cast<CVoxRecorder*>(instance);
    try {
        self->OnBufferDone(buffer);
    } catch (...) {
        // Nothing may cross the audio layer's C callback.
    }
    --self->m_buffersOut;
}

bool CVoxRecorder::captureTick(void* instance)
{
    auto* self = static_cast<CVoxRecorder*>(instance);
    {
        // Once closing has begun the owner's watch has nothing left to watch.
        std::lock_guard guard(self->m_lock);
        if (self->m_stopRequested)
            return false;
    }
    try {
        return self->onTick && self->onTick();
    } catch (...) {
        return false; // nothing may cross the audio layer's C callback
    }
}

void CVoxRecorder::OnBufferDone(platform::WaveBuffer* header)
{
    if (!header || !header->done)
        return;
    if (!processBuffer(*header))
        return; // empty: out of circulation
    requeue(header);
}

void CVoxRecorder::requeue(platform::WaveBuffer* buffer)
{
    std::lock_guard guard(m_lock);
    if (m_stopRequested)
        return;
    ++m_buffersOut;
    // A lost device refuses it; the buffer leaves circulation and the heartbeat notices.
    if (m_device->addBuffer(buffer) != platform::WaveResult::Ok)
        --m_buffersOut;
}

void CVoxRecorder::replayBuffer(const platform::WaveBuffer& buffer)
{
    if (buffer.done)
        processBuffer(buffer);
}

bool CVoxRecorder::processBuffer(const platform::WaveBuffer& header)
{
    const std::size_t count = std::min(header.bytesRecorded, header.length) / 2;
    if (count == 0)
        return false;
    const auto* samples = reinterpret_cast<const std::int16_t*>(header.data);
    // The censor takes the buffer (and the pause as it is now), then the decoder reads it: the
    // tones it hears in it reach the censor before any of it is handed on.
    const std::int64_t bufferStart = m_censor.pushed();
    // A pause ends with its recording (see pauseRecording).
    if (!isRecording && m_censor.isPaused())
        m_censor.resume();
    m_censor.push(samples, count);
    if (onSamples)
        onSamples(samples, count);
    const std::uint32_t level = levelOf(samples, count);
    deliver(REC_EVENT_LEVEL);

    std::uint32_t limit;
    std::uint32_t delay;
    bool stopping;
    QString target;
    {
        std::lock_guard guard(m_lock);
        limit = threshold;
        delay = stopDelayBuffers;
        stopping = m_stopRequested;
        target = folder; // shared, not copied
    }

    if (!stopping && !isRecording && level >= limit) {
        if (StartRecordingFile(target)) {
            m_fileStart = bufferStart;
            isRecording = true;
            silentCount = 0;
            m_losingCall = false;
            setStoring(true);
            deliver(REC_EVENT_STARTED);
            keepCallDetails();
        } else if (!m_losingCall) {
            // Every call that cannot be stored is said, not only the first.
            m_losingCall = true;
            m_lostSilence = 0;
            WriteLog("MAIN_MSG: A call could not be recorded: %s", qUtf8Printable(m_failure));
            setStoring(false);
        }
    }
    if (m_losingCall && !isRecording) {
        // The lost call ends as a recording would: after the stop delay of silence.
        if (level >= limit)
            m_lostSilence = 0;
        else if (++m_lostSilence >= delay)
            m_losingCall = false;
    }

    const std::size_t bytes = count * 2;
    // What the file holds, and what of the recording still waits in the censor.
    const auto waiting = std::max<std::int64_t>(0, bufferStart - std::max(m_censor.taken(), m_fileStart));
    const auto held = std::uint64_t(std::max<std::int64_t>(0, m_file.size() - m_dataChunk.dataOffset) + 2 * waiting);
    if (isRecording && held > 0 && held + bytes > m_limits.maxDataBytes) {
        // The size fields would overflow: the call goes on in a file of its own.
        const std::uint32_t silent = silentCount;
        endRecording(bufferStart);
        if (!stopping && StartRecordingFile(target)) {
            m_fileStart = bufferStart;
            isRecording = true;
            silentCount = silent;
            deliver(REC_EVENT_STARTED);
            keepCallDetails();
        }
    }

    // What has waited long enough goes on: into the file while a recording runs.
    drainTo(m_censor.pushed() - m_censor.delaySamples());
    if (isRecording) {
        if (level < limit) {
            ++silentCount;
            if (silentCount >= delay)
                endRecording();
        } else {
            silentCount = 0;
        }
    }
    return true;
}

void CVoxRecorder::drainTo(std::int64_t upTo)
{
    const CensorStage::Taken taken = m_censor.take(upTo);
    if (!m_file.isOpen())
        return;
    // Samples from before the recording started are not its own.
    const std::int64_t skip = std::clamp<std::int64_t>(m_fileStart - taken.from, 0, std::int64_t(taken.samples.size()));
    const std::span<const std::int16_t> own = taken.samples.subspan(std::size_t(skip));
    if (!own.empty())
        writeAudio(own.data(), own.size());
}

void CVoxRecorder::writeAudio(const std::int16_t* samples, std::size_t count)
{
    // Whole samples only; a failed append loses these samples, never the file.
    if (!m_file.append(samples, count * 2)) {
        m_fileCut = true;
        reportFileFailure("cannot be written, the call is cut short", m_file.path(), errno);
        setStoring(false);
    } else if (m_file.size() - m_sizesWrittenAt >= m_limits.sizeRefreshBytes) {
        // A file cut off here (crash, power cut) still says how much it holds.
        if (m_file.ascend(m_dataChunk) && m_file.ascend(m_riffChunk))
            m_sizesWrittenAt = m_file.size();
        keepCallDetails();
    }
}

void CVoxRecorder::setStoring(bool storing)
{
    if (storing == !m_storingFailed)
        return;
    m_storingFailed = !storing;
    if (!onStoringChanged)
        return;
    try {
        onStoringChanged(storing, storing ? QString() : m_failure);
    } catch (...) {
        // The callback thread: nothing may escape.
    }
}

void CVoxRecorder::endRecording(std::int64_t upTo)
{
    finishFile(upTo);
    isRecording = false;
    silentCount = 0;
    pushFinished();
    deliver(REC_EVENT_STOPPED);
}

std::uint32_t CVoxRecorder::levelOf(const std::int16_t* samples, std::size_t count)
{
    if (count == 0)
        return 0;
    std::uint64_t sum = 0;
    std::size_t i = 0;
#if defined(__SSE2__)
    // Every buffer of every box passes here: sixteen samples a step. |s| is taken as an
    // unsigned 16-bit value (-32768 gives 32768) and widened into four 32-bit lanes, each of
    // which gains at most 4 * 32768 a step and so cannot overflow within a block of 2^14 steps.
    constexpr std::size_t kStep = 16;
    constexpr std::size_t kBlock = kStep << 14;
    const __m128i zero = _mm_setzero_si128();
    while (count - i >= kStep) {
        __m128i lanes = zero;
        const std::size_t end = i + std::min(kBlock, (count - i) / kStep * kStep);
        for (; i < end; i += kStep) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 8));
            const __m128i aSign = _mm_srai_epi16(a, 15);
            const __m128i bSign = _mm_srai_epi16(b, 15);
            const __m128i aSize = _mm_sub_epi16(_mm_xor_si128(a, aSign), aSign);
            const __m128i bSize = _mm_sub_epi16(_mm_xor_si128(b, bSign), bSign);
            lanes
                = _mm_add_epi32(lanes, _mm_add_epi32(_mm_unpacklo_epi16(aSize, zero), _mm_unpackhi_epi16(aSize, zero)));
            lanes
                = _mm_add_epi32(lanes, _mm_add_epi32(_mm_unpacklo_epi16(bSize, zero), _mm_unpackhi_epi16(bSize, zero)));
        }
        alignas(16) std::uint32_t parts[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(parts), lanes);
        sum += std::uint64_t(parts[0]) + parts[1] + parts[2] + parts[3];
    }
#endif
    for (; i < count; ++i) {
        const std::int32_t sample = samples[i];
        sum += static_cast<std::uint32_t>(sample < 0 ? -sample : sample);
    }
    return static_cast<std::uint32_t>(sum / count);
}

std::optional<FinishedRecording> CVoxRecorder::takeFinishedRecording()
{
    std::lock_guard guard(m_finishedLock);
    if (m_finished.empty())
        return std::nullopt;
    FinishedRecording recording = std::move(m_finished.front());
    m_finished.pop_front();
    return recording;
}

std::vector<PausedSpan> CVoxRecorder::pausesSoFar() const
{
    if (!isRecording)
        return {};
    return m_censor.pausesBetween(m_fileStart, m_censor.pushed());
}

void CVoxRecorder::pushFinished()
{
    FinishedRecording finished;
    finished.startTime = startTime;
    finished.lastDuration = lastDuration;
    finished.currentFile = currentFile;
    finished.pauses = m_censor.pausesBetween(m_fileStart, m_fileEnd);
    m_censor.forgetBefore(m_fileEnd);
    std::lock_guard guard(m_finishedLock);
    m_finished.push_back(std::move(finished));
}

void CVoxRecorder::deliver(RecorderEvent event)
{
    if (!m_eventsEnabled || !sink)
        return;
    try {
        sink(event);
    } catch (...) {
        // The owner's callback runs on the capture thread too; nothing may escape it.
    }
}
