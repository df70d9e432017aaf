/*
 * Builds compact JSON by appending to one string, with two flags instead of a stack to decide
 * where commas go. Values, keys and opening brackets first pass through separate(), which reads
 * and updates the flags; closing brackets skip it. Calls must come in document order, since
 * nothing written is revisited.
 */
#include "portal/JsonWriter.h"

namespace portal {

void JsonWriter::separate()
{
    // The key has already put any comma before itself: after {"a":1 the key "b" writes the comma
    // and its value follows the colon directly.
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first)
        m_out += ',';
    m_first = false;
}

void JsonWriter::open(char bracket)
{
    separate();
    m_out += bracket;
    m_first = true;
}

void JsonWriter::close(char bracket)
{
    m_out += bracket;
    // The closed bracket was itself an item of the level around it, so the next item there needs a
    // comma.
    m_first = false;
}

void JsonWriter::key(const char* name)
{
    separate();
    m_out += '"';
    m_out.append(name);
    m_out.append("\":", 2);
    m_afterKey = true;
}

void JsonWriter::value(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    value(QByteArrayView(utf8));
}

void JsonWriter::value(QByteArrayView utf8)
{
    separate();
    static const char hex[] = "0123456789abcdef";
    m_out += '"';
    // Runs of bytes that need no escape go in whole.
    qsizetype run = 0;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        // Unsigned, so the bytes of multi-byte UTF-8 (0x80 and up) pass unescaped.
        const auto u = static_cast<unsigned char>(utf8[i]);
        if (u >= 0x20 && u != '"' && u != '\\')
            continue;
        m_out.append(utf8.data() + run, std::size_t(i - run));
        run = i + 1;
        switch (u) {
        case '"':
            m_out += "\\\"";
            break;
        case '\\':
            m_out += "\\\\";
            break;
        case '\n':
            m_out += "\\n";
            break;
        case '\r':
            m_out += "\\r";
            break;
        case '\t':
            m_out += "\\t";
            break;
        default:
            m_out += "\\u00";
            m_out += hex[u >> 4];
            m_out += hex[u & 0xf];
        }
    }
    m_out.append(utf8.data() + run, std::size_t(utf8.size() - run));
    m_out += '"';
}

void JsonWriter::number(QByteArrayView digits)
{
    separate();
    // An empty view becomes 0, as a key without a value would not be JSON.
    if (digits.isEmpty())
        m_out += '0';
    else
        m_out.append(digits.data(), std::size_t(digits.size()));
}

void JsonWriter::value(std::int64_t number)
{
    separate();
    m_out += std::to_string(number);
}

void JsonWriter::value(bool flag)
{
    separate();
    m_out += flag ? "true" : "false";
}

void JsonWriter::null()
{
    separate();
    m_out += "null";
}

} // namespace portal
