#include "recorder/announce/CWaveDevice.h"

#include "platform/WaveOutput.h"

int CWaveDevice::waveOutGetNumDevs(platform::WaveOutput& output)
{
    return output.deviceCount();
}

QString CWaveDevice::GetOutDeviceName(platform::WaveOutput& output, std::uint32_t deviceId)
{
    if (deviceId > std::uint32_t(INT32_MAX))
        return {};
    const auto caps = output.deviceCaps(int(deviceId));
    return caps ? caps->productName.left(kMaxNameLength) : QString();
}
