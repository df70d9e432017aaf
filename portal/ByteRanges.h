#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

namespace portal {

// A "Range: bytes=..." header read against a body of size bytes (RFC 9110 14.2).
struct ByteRanges {
    enum class Kind {
        Whole, // no range asked for, or one this server ignores (another unit, malformed): 200
        Partial, // 206 with the ranges, in the order asked
        Unsatisfiable, // 416: none of them starts inside the body
    };
    struct Range {
        std::int64_t first = 0;
        std::int64_t length = 0;
    };
    Kind kind = Kind::Whole;
    std::vector<Range> ranges;
};

// More ranges than this in one request are answered with the whole body.
inline constexpr int kMostRanges = 16;

ByteRanges parseRanges(const QByteArray& header, std::int64_t size);

} // namespace portal
