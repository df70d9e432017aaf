/*
 * Turns text into exact bytes and writes them unchanged, so a test picks the encoding mark and
 * line ends itself.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

// Byte-exact text files for the language-table and line-reader tests.
namespace langtest {

inline const QByteArray kUtf8Mark("\xEF\xBB\xBF");
inline const QByteArray kUtf16Mark("\xFF\xFE");

inline QByteArray utf16Le(const QString& text)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        // Low byte first: U+4E0A becomes 0A 4E.
        bytes.append(static_cast<char>(c.unicode() & 0xFF));
        bytes.append(static_cast<char>(c.unicode() >> 8));
    }
    return bytes;
}

// A failed ASSERT leaves only this helper; the calling test runs on.
inline void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

} // namespace langtest
