#pragma once

#include <QString>
#include <QStringList>

namespace views {

// A key's fingerprint (hex, grouped or not) as people compare it: groups of four, eight to a line.
inline QString groupedFingerprint(const QString& fingerprint)
{
    QString hex = fingerprint;
    hex.remove(QLatin1Char(' '));
    QStringList lines;
    QStringList groups;
    for (qsizetype at = 0; at < hex.size(); at += 4) {
        groups << hex.mid(at, 4);
        if (groups.size() == 8) {
            lines << groups.join(QLatin1Char(' '));
            groups.clear();
        }
    }
    if (!groups.isEmpty())
        lines << groups.join(QLatin1Char(' '));
    return lines.join(QLatin1Char('\n'));
}

} // namespace views
