#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <string>

namespace portal {

// Compact JSON written straight into UTF-8 bytes, for the answers that carry many rows (a page
// of calls): building a QJsonObject per row and serialising it cost more than the search itself.
// The caller keeps the structure right (a key before each value inside an object); commas are
// put in for it. Not thread-safe: one per answer.
class JsonWriter {
public:
    explicit JsonWriter(std::size_t reserve = 0) { m_out.reserve(reserve); }

    void beginObject() { open('{'); }
    void endObject() { close('}'); }
    void beginArray() { open('['); }
    void endArray() { close(']'); }
    // A key of an object; the next call writes its value. Keys are the portal's own ASCII names.
    void key(const char* name);

    void value(const QString& text);
    void value(QByteArrayView utf8); // a text already in UTF-8
    void value(std::int64_t number);
    // A number written as the database wrote it (its text of an integer column).
    void number(QByteArrayView digits);
    void value(bool flag);
    void value(const char*) = delete; // would be taken for a bool
    void null();

    QByteArray bytes() const { return QByteArray(m_out.data(), qsizetype(m_out.size())); }

private:
    void open(char bracket);
    void close(char bracket);
    void separate();

    std::string m_out; // its appends are inline, QByteArray's are not

    bool m_first = true; // nothing written yet at this level
    bool m_afterKey = false;
};

} // namespace portal
