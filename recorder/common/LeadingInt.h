#pragma once

#include <QString>

#include <cstdint>

// The integer the C library reads from the start of a text: white space (" \t\n\r\f\v"),
// an optional sign, then decimal digits up to the first other character. 0 when there
// are no digits; values beyond 32 bits are clamped. Settings typed by hand in text files
// and text columns are read this way.
std::int32_t leadingInt(const QString& text);
