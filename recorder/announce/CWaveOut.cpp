#include "recorder/announce/CWaveOut.h"

#include <algorithm>

using platform::WaveOutHeader;
using platform::WaveResult;

namespace {

bool sameFormat(const platform::WaveFormat& a, const platform::WaveFormat& b)
{
    return a.formatTag == b.formatTag && a.channels == b.channels && a.samplesPerSec == b.samplesPerSec
        && a.blockAlign == b.blockAlign && a.bitsPerSample == b.bitsPerSample;
}

} // namespace

CWaveOut::CWaveOut(platform::WaveOutput& output)
    : m_output(output)
{
}

CWaveOut::~CWaveOut()
{
    closeHandle();
    // A handle whose reset failed is still released with its device object: the layer
    // forgets the chunks it holds unseen, before the sound they point into goes.
    m_outHandle.reset();
}

std::uint16_t CWaveOut::volumeValue(int level)
{
    switch (level) {
    case 1:
        return 0x2AAA;
    case 2:
        return 0x7FFE;
    case 3:
        return 0xAAA8;
    case 4:
        return 0xD552;
    case 5:
        return 0xFFFF;
    default:
        return 0xAAA8;
    }
}

WaveResult CWaveOut::lastResult() const
{
    std::lock_guard lock(m_mutex);
    return m_lastResult;
}

QString CWaveOut::GetErrorText() const
{
    const WaveResult result = lastResult();
    return result == WaveResult::Ok ? QString() : platform::waveResultText(result);
}

bool CWaveOut::Open()
{
    if (m_outHandle && !closeHandle())
        return false;
    std::uint32_t id = m_device.GetDevice();
    if (id == CWaveDevice::WAVE_MAPPER)
        id = m_output.deviceCount() > 0 ? 0 : id; // the first device stands in for the mapper
    std::unique_ptr<platform::WaveOutDevice> handle;
    const WaveResult result = id > std::uint32_t(INT32_MAX)
        ? WaveResult::BadDeviceId
        : m_output.open(int(id), m_wave.GetFormat(), &CWaveOut::OnOutputDone, this, &handle);
    {
        std::lock_guard lock(m_mutex);
        m_lastResult = result;
        if (result != WaveResult::Ok)
            return false;
        m_outHandle = std::move(handle);
        m_openFormat = m_wave.GetFormat();
    }
    // A new stream starts at full volume: the level chosen before goes on with the output.
    if (m_volumeSet)
        m_outHandle->setVolume(*m_volumeSet);
    return true;
}

WaveResult CWaveOut::resetDevice()
{
    {
        // Completions the reset delivers must queue nothing more.
        std::lock_guard lock(m_mutex);
        m_queuedBytes = m_totalBytes;
    }
    // Not under the lock: the reset waits for completions, which take it.
    const WaveResult result = m_outHandle->reset();
    std::lock_guard lock(m_mutex);
    m_lastResult = result;
    return result;
}

bool CWaveOut::closeHandle()
{
    if (!m_outHandle)
        return true;
    if (resetDevice() != WaveResult::Ok)
        return false;
    for (WaveOutHeader& header : m_headers)
        m_outHandle->unprepare(&header);
    const WaveResult closed = m_outHandle->close();
    std::lock_guard lock(m_mutex);
    m_lastResult = closed;
    if (closed != WaveResult::Ok)
        return false;
    m_outHandle.reset();
    m_openFormat.reset();
    m_currentHeader = -1;
    for (WaveOutHeader& header : m_headers) {
        header.data = nullptr;
        header.length = 0;
        header.flags = 0;
        header.user = nullptr;
    }
    return true;
}

bool CWaveOut::Close()
{
    return closeHandle();
}

bool CWaveOut::Play()
{
    if (m_outHandle) {
        if (resetDevice() != WaveResult::Ok)
            return false;
        // A sound of another format would play at the wrong speed through this handle.
        if (!m_openFormat || !sameFormat(*m_openFormat, m_wave.GetFormat())) {
            if (!Open())
                return false;
        }
    }
    std::lock_guard lock(m_mutex);
    if (!m_outHandle) {
        m_lastResult = WaveResult::InvalidHandle;
        return false;
    }
    m_queuedBytes = 0;
    m_totalBytes = std::uint32_t(std::min<std::uint64_t>(m_wave.byteSize(), 0xFFFFFFFFu));
    m_currentHeader = kHeaderCount - 1;
    for (int i = 0; i < kHeaderCount; ++i) {
        if (QueueNextChunk() == Queued::Failed)
            return false;
    }
    return true;
}

bool CWaveOut::Stop()
{
    if (!m_outHandle)
        return true;
    return resetDevice() == WaveResult::Ok;
}

bool CWaveOut::IsPlaying() const
{
    std::lock_guard lock(m_mutex);
    if (m_currentHeader < 0)
        return false;
    const std::uint32_t flags = m_headers[std::size_t(m_currentHeader)].flags.load();
    return flags != 0 && !(flags & platform::kWaveOutDone);
}

bool CWaveOut::SetVolume(int level)
{
    const std::uint16_t value = volumeValue(level);
    if (!m_outHandle)
        return false;
    m_volumeSet = value;
    return m_outHandle->setVolume(value) == WaveResult::Ok;
}

bool CWaveOut::SetWave(const CWave& wave)
{
    if (&wave == &m_wave)
        return true;
    if (!Stop())
        return false;
    m_wave = wave;
    return true;
}

CWaveOut::Queued CWaveOut::QueueNextChunk()
{
    const std::uint32_t n = std::min(kChunkSize, m_totalBytes - m_queuedBytes);
    if (n == 0)
        return Queued::NothingLeft;
    m_currentHeader = m_currentHeader == kHeaderCount - 1 ? 0 : m_currentHeader + 1;
    WaveOutHeader& header = m_headers[std::size_t(m_currentHeader)];
    header.data = m_wave.GetBuffer() + m_queuedBytes;
    header.length = n;
    header.flags = 0;
    header.user = this;
    m_lastResult = m_outHandle->prepare(&header);
    if (m_lastResult != WaveResult::Ok)
        return Queued::Failed;
    m_lastResult = m_outHandle->write(&header);
    if (m_lastResult != WaveResult::Ok) {
        m_outHandle->unprepare(&header);
        header.data = nullptr;
        header.length = 0;
        header.flags = 0;
        header.user = nullptr;
        m_currentHeader = m_currentHeader == 0 ? kHeaderCount - 1 : m_currentHeader - 1;
        return Queued::Failed;
    }
    m_queuedBytes += n;
    return Queued::Yes;
}

void CWaveOut::OnOutputDone(void* instance, WaveOutHeader* header)
{
    if (!header || !header->user)
        return;
    static_cast<CWaveOut*>(header->user)->outputDone(header);
    static_cast<void>(instance);
}

void CWaveOut::outputDone(WaveOutHeader* header)
{
    std::lock_guard lock(m_mutex);
    if (!m_outHandle)
        return;
    if (header->flags.load() & platform::kWaveOutDone) {
        m_lastResult = m_outHandle->unprepare(header);
        if (m_lastResult != WaveResult::Ok)
            return;
        header->flags = 0;
        header->data = nullptr;
    }
    if (m_queuedBytes < m_totalBytes)
        QueueNextChunk();
}
