#pragma once

#include <cstddef>

// Level of one capture buffer of signed 16-bit little-endian samples: the mean absolute
// sample in integer arithmetic (-32768 counts as 32768), so 0 to 32768. A trailing odd
// byte is not a sample. 0 when the buffer holds no whole sample.
int meanAbsoluteLevel(const char* data, std::size_t byteCount);
