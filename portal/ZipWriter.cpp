/*
 * Produces the framing of an uncompressed ZIP archive as a stream, without holding the files'
 * data. For each file the caller sends what beginEntry() returns, then the data, passing the same
 * bytes to add(), then what endEntry() returns; finish() gives the closing directory. m_written
 * counts all of these bytes, as the directory's offsets depend on it. fits() tells beforehand
 * whether the 32-bit fields suffice.
 */
#include "portal/ZipWriter.h"

#include <array>

namespace portal {

namespace {

void put16(QByteArray& out, std::uint32_t v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

void put32(QByteArray& out, std::uint32_t v)
{
    // Low half first, as ZIP is little-endian: 0x04034b50 becomes the bytes 50 4b 03 04.
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

constexpr std::uint16_t kFlags = 0x0008 | 0x0800; // sizes after the data; UTF-8 names
constexpr std::uint16_t kVersion = 20;

const std::array<std::uint32_t, 256>& crcTable()
{
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t {};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    return table;
}

} // namespace

bool ZipWriter::fits(std::int64_t totalBytes, std::int64_t entries)
{
    // Room for the headers of every entry besides their bytes.
    return entries < 65535 && totalBytes + entries * 1024 < 0xffffffffLL;
}

std::uint32_t ZipWriter::crc32(std::uint32_t crc, const char* data, std::size_t size)
{
    const auto& t = crcTable();
    // Inverting on entry and again on return lets a finished value be passed back in to continue,
    // so data in pieces gives the same sum as in one go. A new sum starts from 0.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i)
        crc = t[(crc ^ std::uint8_t(data[i])) & 0xff] ^ (crc >> 8);
    return ~crc;
}

QByteArray ZipWriter::beginEntry(const QString& name, const QDateTime& modified)
{
    Entry e;
    e.name = name.toUtf8();
    const QDate d = modified.date();
    const QTime t = modified.time();
    // Years count from 1980, and earlier ones are raised to it. 17 May 2024 gives 44 << 9 | 5 << 5
    // | 17 = 22705.
    e.date = std::uint16_t(((std::max(1980, d.year()) - 1980) << 9) | (d.month() << 5) | d.day());
    // Seconds are stored in steps of two, so 31 becomes 15 and reads back as 30.
    e.time = std::uint16_t((t.hour() << 11) | (t.minute() << 5) | (t.second() / 2));
    e.offset = std::uint32_t(m_written);
    QByteArray out;
    put32(out, 0x04034b50);
    put16(out, kVersion);
    put16(out, kFlags);
    put16(out, 0); // stored
    put16(out, e.time);
    put16(out, e.date);
    // Checksum and both sizes are still unknown; the flag for sizes after the data tells readers
    // to expect them there.
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
    put16(out, std::uint32_t(e.name.size()));
    put16(out, 0);
    out += e.name;
    m_entries.push_back(e);
    m_crc = 0;
    m_size = 0;
    m_written += std::uint64_t(out.size());
    return out;
}

void ZipWriter::add(const QByteArray& bytes)
{
    m_crc = crc32(m_crc, bytes.constData(), std::size_t(bytes.size()));
    m_size += std::uint64_t(bytes.size());
    m_written += std::uint64_t(bytes.size());
}

QByteArray ZipWriter::endEntry()
{
    // Needs a beginEntry() before it, as it completes the newest entry.
    Entry& e = m_entries.back();
    e.crc = m_crc;
    e.size = std::uint32_t(m_size);
    QByteArray out;
    put32(out, 0x08074b50);
    put32(out, e.crc);
    put32(out, e.size);
    // Stored data is not compressed, so both sizes are equal.
    put32(out, e.size);
    m_written += std::uint64_t(out.size());
    return out;
}

QByteArray ZipWriter::finish()
{
    QByteArray out;
    // Taken before anything is added: the directory begins where the last entry ended.
    const std::uint32_t start = std::uint32_t(m_written);
    for (const Entry& e : m_entries) {
        put32(out, 0x02014b50);
        put16(out, kVersion);
        put16(out, kVersion);
        put16(out, kFlags);
        put16(out, 0);
        put16(out, e.time);
        put16(out, e.date);
        put32(out, e.crc);
        put32(out, e.size);
        put32(out, e.size);
        put16(out, std::uint32_t(e.name.size()));
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, e.offset);
        out += e.name;
    }
    // Measured before the end record is appended, as that record is not part of the directory's
    // size.
    const std::uint32_t directory = std::uint32_t(out.size());
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(m_entries.size()));
    put16(out, std::uint32_t(m_entries.size()));
    put32(out, directory);
    put32(out, start);
    put16(out, 0);
    m_written += std::uint64_t(out.size());
    return out;
}

} // namespace portal
