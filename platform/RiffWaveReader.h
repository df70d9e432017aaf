#pragma once

#include "platform/WaveInput.h"

#include <QString>

#include <cstdint>

class QIODevice;

namespace platform {

// Where the samples of a RIFF/WAVE stream are, by the station's reading rules: the
// "fmt " chunk directly after the form type (its extra bytes skipped by their own
// count), then chunks walked by their stated lengths, without pad bytes, until both a
// "fact" and a "data" chunk were seen or the stream ends after a "data" chunk.
struct RiffWaveInfo {
    WaveFormat format; // extraSize always 0
    std::int64_t dataOffset = 0; // first data byte
    std::uint32_t dataLength = 0; // as stated in the "data" chunk
    std::uint32_t dataPresent = 0; // bytes of it that are really in the stream
    bool factSeen = false;
    std::uint32_t factSamples = 0;
};

enum class RiffWaveError {
    None,
    NotRiff, // no "RIFF" at the start
    NoFormatFirst, // "WAVEfmt " does not follow the RIFF length
    TruncatedFormat, // the stream ends inside the format fields
    NoData, // no "data" chunk
    ZeroBlockAlign, // a block alignment of 0
    ReadFailed, // the device could not be read or positioned
};

// A readable reason ("no data chunk"), for messages naming the file.
QString riffWaveErrorText(RiffWaveError error);

// Reads the header from the start of a seekable device; the device's position is
// unspecified afterwards. Never reads sample data.
RiffWaveError readRiffWaveHeader(QIODevice& device, RiffWaveInfo* info);

} // namespace platform
