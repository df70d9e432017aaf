#pragma once

#include <QByteArray>
#include <QString>

// The meter's single-instance channel and the text a second start sends through it.
inline QString sonaluxPipeName()
{
    return QStringLiteral("\\\\.\\Pipe\\Sonalux");
}

// "Tobrisk" as its UTF-16 characters, little-endian, no terminator.
inline QByteArray wakeUpMessage()
{
    QByteArray bytes;
    for (const char16_t c : u"Tobrisk") {
        if (c == 0)
            break;
        bytes.append(static_cast<char>(c & 0xFF));
        bytes.append(static_cast<char>(c >> 8));
    }
    return bytes;
}
