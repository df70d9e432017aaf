/*
 * Keeps the interface texts in a table of keys, read from "key=text" lines in a UTF-8 file, and
 * formats counts and durations with them. Loading builds a new table without the lock and then
 * swaps it in, so readers see either the old texts or the new ones. AddMissingLangTexts fills gaps
 * from a second table and so belongs after the load, which replaces everything. Lookups share the
 * lock; a missing key reads as "*".
 */
#include "recorder/common/LangTable.h"

#include "recorder/common/StdioFileEx.h"

#include <QHash>

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace {

using Table = QHash<QString, QString>;

struct LangState {
    std::shared_mutex lock; // loading normally ends before any reader starts; the lock keeps a reload safe too
    Table table;
};

LangState& state()
{
    static LangState s;
    return s;
}

bool isTrimmed(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

// Only spaces and line-end characters are trimmed; tabs stay part of keys and texts.
QStringView trimLine(QStringView line)
{
    // Both loops stop where begin meets end, so a line of nothing but trimmed characters gives an
    // empty view.
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isTrimmed(line[begin]))
        ++begin;
    while (end > begin && isTrimmed(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

// The next run of characters other than "=", starting at pos; pos moves past it.
QStringView nextToken(QStringView line, qsizetype& pos)
{
    // Leading "=" signs are skipped, so several in a row count as one separator: "A==b" still
    // gives "A" and "b".
    while (pos < line.size() && line[pos] == QLatin1Char('='))
        ++pos;
    const qsizetype begin = pos;
    while (pos < line.size() && line[pos] != QLatin1Char('='))
        ++pos;
    return line.mid(begin, pos - begin);
}

// The key and text of a line; an empty key when the line defines none.
std::pair<QStringView, QStringView> splitLine(QStringView rawLine)
{
    // The returned views point into the caller's line, which must outlive them; addLine copies
    // them into strings before its line goes away.
    const QStringView line = trimLine(rawLine);
    if (line.isEmpty() || !line.contains(QLatin1Char('=')))
        return {};
    qsizetype pos = 0;
    const QStringView key = nextToken(line, pos);
    if (key.isEmpty())
        return {}; // a line of nothing but "=" names no key
    // The text ends at the next "=": "A=b=c" gives key "A" and text "b". "A=" defines "A" with an
    // empty text, which is not the same as a missing key.
    return { key, nextToken(line, pos) };
}

void addLine(Table& table, const QString& rawLine)
{
    const auto [key, text] = splitLine(rawLine);
    // Inserting replaces, so when a key appears twice the later line wins.
    if (!key.isEmpty())
        table.insert(key.toString(), text.toString());
}

QString twoDigits(std::uint64_t value)
{
    return QString::number(value).rightJustified(2, QLatin1Char('0'));
}

} // namespace

QString LangLineKey(const QString& line)
{
    // Uses the loader's own parser, so the key found here is the one the table would hold; empty
    // when the line defines none.
    return splitLine(line).first.toString();
}

void LoadLangFile()
{
    LoadLangFile(QStringLiteral("lang.ini"));
}

bool ReadLangFile(const QString& path, QHash<QString, QString>& table)
{
    // Cleared before the open, so on failure the caller gets an empty table and not the entries it
    // passed in.
    table.clear();
    CStdioFileEx file(CStdioFileEx::kCodePageUtf8);
    if (!file.Open(path, CStdioFileEx::modeRead | CStdioFileEx::typeText))
        return false;
    QString line;
    while (file.ReadString(line))
        addLine(table, line);
    file.Close();
    return true;
}

void LoadLangFile(const QString& path)
{
    Table fresh;
    // The result is not looked at: a file that cannot be opened gives an empty table, and lookups
    // then return "*".
    ReadLangFile(path, fresh);
    auto& s = state();
    std::unique_lock guard(s.lock);
    // After the swap fresh holds the old table. It was declared before the guard, so it is freed
    // only once the lock is released.
    s.table.swap(fresh);
}

int AddMissingLangTexts(const QHash<QString, QString>& from)
{
    auto& s = state();
    std::unique_lock guard(s.lock);
    int added = 0;
    for (auto it = from.cbegin(); it != from.cend(); ++it) {
        // Texts already loaded win; the return value counts just the keys that were absent.
        if (!s.table.contains(it.key())) {
            s.table.insert(it.key(), it.value());
            ++added;
        }
    }
    return added;
}

QString GetLangText(const QString& key)
{
    auto& s = state();
    std::shared_lock guard(s.lock);
    const auto it = s.table.constFind(key);
    return it == s.table.constEnd() ? QStringLiteral("*") : *it;
}

QString GetLangCount(const QString& key, std::int64_t count)
{
    // Only exactly 1 takes the "_ONE" text; 0 and negative counts take "_MANY".
    return GetLangText(key + (count == 1 ? QStringLiteral("_ONE") : QStringLiteral("_MANY")));
}

QString FormatDuration(std::int64_t seconds, bool withUnits)
{
    // Work on the magnitude, unsigned, so no count overflows and a negative one reads "-00:05".
    const bool negative = seconds < 0;
    const std::uint64_t total
        = negative ? std::uint64_t { 0 } - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
    const std::uint64_t hours = total / 3600;
    const std::uint64_t minutes = total % 3600 / 60;
    const std::uint64_t secs = total % 60;

    QString text = negative ? QStringLiteral("-") : QString();
    // Hours appear only when there are some: 125 seconds reads "02:05" and 3725 reads "01:02:05".
    // They are not wrapped into days, so 360000 seconds reads "100:00:00".
    if (hours == 0) {
        if (withUnits)
            text += twoDigits(minutes) + GetLangText(QStringLiteral("INFO_UNIT_MINS")) + twoDigits(secs)
                + GetLangText(QStringLiteral("INFO_UNIT_SEC"));
        else
            text += twoDigits(minutes) + QLatin1Char(':') + twoDigits(secs);
    } else {
        if (withUnits)
            text += twoDigits(hours) + GetLangText(QStringLiteral("INFO_UNIT_HOUR")) + twoDigits(minutes)
                + GetLangText(QStringLiteral("INFO_UNIT_MINS")) + twoDigits(secs)
                + GetLangText(QStringLiteral("INFO_UNIT_SEC"));
        else
            text += twoDigits(hours) + QLatin1Char(':') + twoDigits(minutes) + QLatin1Char(':') + twoDigits(secs);
    }
    return text;
}
