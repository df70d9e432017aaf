#pragma once

// Header-only: the announcement code is linked by the tests that use it, not by test_support.
#include "recorder/announce/CWave.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace testsupport {

// The station's announcements as the install has them (auto_notice.wav and
// multinotice/*.wav from the build), copied into a folder of the test's.
// Use with ASSERT_NO_FATAL_FAILURE.
inline void copyAnnouncements(const QString& folder)
{
    const QDir station(qEnvironmentVariable("STATION_DIR", STATION_DIR));
    const QDir target(folder);
    ASSERT_TRUE(QFile::copy(station.filePath("auto_notice.wav"), target.filePath("auto_notice.wav")))
        << "the sample announcements are made by the build (espeak-ng, sox)";
    ASSERT_TRUE(target.mkpath("multinotice"));
    const QDir list(station.filePath("multinotice"));
    for (const QString& name : list.entryList({ "*.wav" }, QDir::Files, QDir::Name))
        ASSERT_TRUE(QFile::copy(list.filePath(name), target.filePath("multinotice/" + name)));
}

// The samples of a 16-bit wave file as the station loads it; empty when it cannot.
inline std::vector<std::int16_t> waveSamples(const QString& path)
{
    CWave wave;
    if (!wave.Load(path))
        return {};
    std::vector<std::int16_t> out(wave.byteSize() / 2);
    std::memcpy(out.data(), wave.GetBuffer(), out.size() * 2);
    return out;
}

} // namespace testsupport
