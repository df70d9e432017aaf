#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <vector>

namespace portal {

// A ZIP archive written front to back without seeking, so it can be sent while it is made:
// entries are stored as they are (audio does not compress), each followed by a data descriptor
// with its CRC and size, then the central directory. Sizes stay below 4 GiB and 65,535 entries
// (no ZIP64): the caller checks with fits() first.
class ZipWriter {
public:
    static bool fits(std::int64_t totalBytes, std::int64_t entries);

    // The local header of a new entry (name in UTF-8, '/' between folders).
    QByteArray beginEntry(const QString& name, const QDateTime& modified);
    // Counts the entry's bytes as they pass.
    void add(const QByteArray& bytes);
    // The data descriptor that closes the entry.
    QByteArray endEntry();
    // The central directory and its end record.
    QByteArray finish();

    static std::uint32_t crc32(std::uint32_t crc, const char* data, std::size_t size);

private:
    struct Entry {
        QByteArray name;
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        std::uint32_t crc = 0;
        std::uint32_t size = 0;
        std::uint32_t offset = 0;
    };
    std::vector<Entry> m_entries;
    std::uint32_t m_crc = 0;
    std::uint64_t m_size = 0;
    std::uint64_t m_written = 0; // bytes of the archive so far
};

} // namespace portal
