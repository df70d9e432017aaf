#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QStringDecoder>

#include <optional>

// Line reader for text files that are either UTF-16 LE (marked FF FE) or bytes in a
// code page (UTF-8 by default). Lines of any length are returned whole.
// Threads: not thread-safe; one object is used by one thread at a time.
class CStdioFileEx {
public:
    // Open flags, combinable.
    enum : unsigned {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        modeCreate = 0x1000,
        typeText = 0x4000,
        typeBinary = 0x8000,
        typeUnicode = 0x20000, // read as UTF-16 LE even without the mark
    };

    static constexpr int kCodePageSystem = 0;
    static constexpr int kCodePageUtf8 = 65001;

    // codePage: how files without the UTF-16 mark are decoded (a Windows code page number).
    explicit CStdioFileEx(int codePage = kCodePageUtf8);
    ~CStdioFileEx();
    CStdioFileEx(const CStdioFileEx&) = delete;
    CStdioFileEx& operator=(const CStdioFileEx&) = delete;

    // Opens for reading only: this class never writes, so modeWrite, modeReadWrite and
    // modeCreate fail, as does a code page this system cannot decode.
    bool Open(const QString& path, unsigned flags);
    // The next line without its line end (LF or CR LF); false at end of file.
    bool ReadString(QString& line);
    void Close();

    bool IsOpen() const { return m_file.isOpen(); }
    bool IsFileUnicodeText() const { return m_unicode; }
    unsigned Flags() const { return m_flags; }

private:
    bool fill();
    bool ensureAvailable(qsizetype bytes);
    void skipMarkAtStart();
    bool readRawLine(QByteArray& raw);
    QString decode(const QByteArray& raw);

    QFile m_file;
    int m_codePage;
    std::optional<QStringDecoder> m_decoder;
    unsigned m_flags = 0;
    bool m_unicode = false;
    bool m_checkPosition = false;
    QByteArray m_buffer; // read ahead from the file; m_bufferPos is the next unread byte
    qsizetype m_bufferPos = 0;
    qint64 m_position = 0; // bytes handed out since the start of the file
};
