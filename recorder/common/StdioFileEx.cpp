#include "recorder/common/StdioFileEx.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr qint64 kChunkBytes = qint64 { 64 } * 1024;

std::optional<QStringDecoder> decoderFor(int codePage)
{
    // Lines are decoded one by one: a U+FEFF inside the file is text, not a mark to drop.
    const auto flags = QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom;
    if (codePage == CStdioFileEx::kCodePageSystem)
        return QStringDecoder(QStringDecoder::System, flags);
    if (codePage == CStdioFileEx::kCodePageUtf8)
        return QStringDecoder(QStringDecoder::Utf8, flags);
    for (const char* prefix : { "windows-", "cp" }) {
        QStringDecoder decoder((prefix + QByteArray::number(codePage)).constData(), flags);
        if (decoder.isValid())
            return decoder;
    }
    return std::nullopt;
}

} // namespace

CStdioFileEx::CStdioFileEx(int codePage)
    : m_codePage(codePage)
{
}

CStdioFileEx::~CStdioFileEx()
{
    Close();
}

bool CStdioFileEx::Open(const QString& path, unsigned flags)
{
    Close();
    if (flags & (modeWrite | modeReadWrite | modeCreate))
        return false;
    // The stream is always binary: line ends are handled here, per encoding.
    m_flags = (flags & ~typeText) | typeBinary;
    m_file.setFileName(path);
    // Unbuffered: this class reads ahead in chunks of its own.
    if (!m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;

    m_unicode = (flags & typeUnicode) != 0;
    if (!m_unicode && ensureAvailable(2))
        m_unicode = static_cast<unsigned char>(m_buffer[0]) == 0xFF && static_cast<unsigned char>(m_buffer[1]) == 0xFE;
    if (!m_unicode) {
        m_decoder = decoderFor(m_codePage);
        if (!m_decoder) {
            Close();
            return false;
        }
    }
    m_checkPosition = true;
    return true;
}

void CStdioFileEx::Close()
{
    if (m_file.isOpen())
        m_file.close();
    m_decoder.reset();
    m_unicode = false;
    m_checkPosition = false;
    m_buffer.clear();
    m_bufferPos = 0;
    m_position = 0;
}

bool CStdioFileEx::ReadString(QString& line)
{
    line.clear();
    if (!m_file.isOpen())
        return false;
    if (m_checkPosition && m_position == 0)
        skipMarkAtStart();
    m_checkPosition = false;

    QByteArray raw;
    if (!readRawLine(raw))
        return false;
    line = decode(raw);
    // A last line without a line feed is returned as it is, even ending in CR.
    if (line.endsWith(QLatin1Char('\n'))) {
        line.chop(1);
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
    }
    return true;
}

// Appends the next chunk of the file to the buffer; false at end of file or on a read error.
bool CStdioFileEx::fill()
{
    if (m_bufferPos > 0) {
        m_buffer.remove(0, m_bufferPos);
        m_bufferPos = 0;
    }
    const qsizetype old = m_buffer.size();
    m_buffer.resize(old + kChunkBytes);
    const qint64 got = m_file.read(m_buffer.data() + old, kChunkBytes);
    m_buffer.resize(old + (got > 0 ? got : 0));
    return got > 0;
}

bool CStdioFileEx::ensureAvailable(qsizetype bytes)
{
    while (m_buffer.size() - m_bufferPos < bytes) {
        if (!fill())
            return false;
    }
    return true;
}

// Only a real mark is skipped: a UTF-8 file saved without one keeps its first characters.
void CStdioFileEx::skipMarkAtStart()
{
    static const char kUtf16Mark[] = "\xFF\xFE";
    static const char kUtf8Mark[] = "\xEF\xBB\xBF";
    const char* mark = nullptr;
    qsizetype size = 0;
    if (m_unicode) {
        mark = kUtf16Mark;
        size = 2;
    } else if (m_codePage == kCodePageUtf8) {
        mark = kUtf8Mark;
        size = 3;
    } else {
        return;
    }
    if (ensureAvailable(size) && std::memcmp(m_buffer.constData() + m_bufferPos, mark, size) == 0) {
        m_bufferPos += size;
        m_position += size;
    }
}

// The bytes up to and including the next line feed (a 16-bit unit in UTF-16 files, where a
// 0x0A byte can also be half of another character); false when nothing is left.
bool CStdioFileEx::readRawLine(QByteArray& raw)
{
    raw.clear();
    const qsizetype unit = m_unicode ? 2 : 1;
    for (;;) {
        const char* data = m_buffer.constData();
        const qsizetype available = m_buffer.size() - m_bufferPos;
        const qsizetype whole = available - available % unit;
        qsizetype end = -1;
        if (unit == 1) {
            const void* hit = whole > 0 ? std::memchr(data + m_bufferPos, '\n', whole) : nullptr;
            if (hit)
                end = static_cast<const char*>(hit) - data + 1;
        } else {
            for (qsizetype i = m_bufferPos; i < m_bufferPos + whole; i += 2) {
                if (data[i] == '\n' && data[i + 1] == 0) {
                    end = i + 2;
                    break;
                }
            }
        }
        const qsizetype take = end >= 0 ? end - m_bufferPos : whole;
        raw.append(data + m_bufferPos, take);
        m_bufferPos += take;
        m_position += take;
        if (end >= 0)
            return true;
        if (!fill()) {
            // A lone byte left at the end of a UTF-16 file is no character and is dropped.
            return raw.size() >= unit;
        }
    }
}

QString CStdioFileEx::decode(const QByteArray& raw)
{
    if (m_unicode) {
        QString text(raw.size() / 2, Qt::Uninitialized);
        QChar* out = text.data();
        for (qsizetype i = 0; i + 1 < raw.size(); i += 2)
            out[i / 2] = QChar(qFromLittleEndian<quint16>(raw.constData() + i));
        return text;
    }
    return m_decoder->decode(raw);
}
