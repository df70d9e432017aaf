/*
 * Turns a Range header into first/length pairs cut to the body's size. A syntax error in one range
 * discards those gathered before it and gives the whole body, while a well-formed range outside
 * the body is only skipped.
 */
#include "portal/ByteRanges.h"

#include <algorithm>
#include <optional>

namespace portal {

namespace {

std::optional<std::int64_t> digits(const QByteArray& text)
{
    // Eighteen digits always fit in 64 bits, so the conversion below cannot overflow; a longer
    // number makes the header malformed.
    if (text.isEmpty() || text.size() > 18)
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    return text.toLongLong();
}

} // namespace

ByteRanges parseRanges(const QByteArray& header, std::int64_t size)
{
    ByteRanges whole;
    const QByteArray h = header.trimmed();
    if (!h.startsWith("bytes="))
        return whole;
    const QList<QByteArray> asked = h.mid(6).split(',');
    if (asked.size() > kMostRanges)
        return whole;
    ByteRanges result;
    result.kind = ByteRanges::Kind::Partial;
    for (const QByteArray& raw : asked) {
        const QByteArray range = raw.trimmed();
        const qsizetype dash = range.indexOf('-');
        if (dash < 0)
            return whole;
        const QByteArray left = range.left(dash).trimmed();
        const QByteArray right = range.mid(dash + 1).trimmed();
        if (left.isEmpty()) {
            // The last N bytes.
            const auto n = digits(right);
            if (!n)
                return whole;
            if (*n == 0 || size == 0)
                continue;
            // With a size of 1000, "-300" gives first 700 and length 300, and "-5000" gives first
            // 0 and length 1000.
            const std::int64_t length = std::min(*n, size);
            result.ranges.push_back({ size - length, length });
            continue;
        }
        const auto first = digits(left);
        if (!first)
            return whole;
        std::int64_t last = size - 1;
        if (!right.isEmpty()) {
            const auto l = digits(right);
            if (!l || *l < *first)
                return whole;
            // The end is inclusive: with a size of 1000, "900-2000" ends at 999 and gives first
            // 900, length 100.
            last = std::min(*l, size - 1);
        }
        if (*first >= size)
            continue;
        result.ranges.push_back({ *first, last - *first + 1 });
    }
    if (result.ranges.empty())
        result.kind = ByteRanges::Kind::Unsatisfiable;
    return result;
}

} // namespace portal
