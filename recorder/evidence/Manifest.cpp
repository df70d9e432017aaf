/*
 * Turns a manifest into the text that gets signed and into the one-line comment that goes with the
 * signature, and reads the text back. text and parse are a pair: the title and field names written
 * by one are looked up literally by the other, so a change has to be made in both. parse does not
 * look at signatures.
 */
#include "recorder/evidence/Manifest.h"

#include <QList>
#include <QMap>

namespace evidence {

namespace {

constexpr const char* kTitle = "ZEV100RS evidence manifest";

// One line per value: a name with a line end in it would forge the next field.
QString oneLine(QString text)
{
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

QByteArray Manifest::text() const
{
    // Joined, not formatted: a station's name may hold "%1".
    return (QString::fromLatin1(kTitle) + QStringLiteral("\nstation: ") + oneLine(station) + QStringLiteral("\ndate: ")
        + date + QStringLiteral("\nchain: ") + chain + QStringLiteral("\nentries: ") + QString::number(entries)
        + QStringLiteral("\nhead: ") + head + QStringLiteral("\nkey: ") + keyId + u'\n')
        .toUtf8();
}

QString Manifest::trustedComment() const
{
    return QStringLiteral("ZEV100RS manifest station=") + oneLine(station) + QStringLiteral(" date=") + date
        + QStringLiteral(" entries=") + QString::number(entries) + QStringLiteral(" head=") + head;
}

std::optional<Manifest> Manifest::parse(const QByteArray& text)
{
    const QList<QByteArray> lines = text.split('\n');
    if (lines.isEmpty() || lines.first() != kTitle)
        return std::nullopt;
    QMap<QString, QString> values;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        const qsizetype colon = line.indexOf(QStringLiteral(": "));
        // Split at the first colon and space, so "station: a: b" gives the value "a: b". A name
        // that comes twice keeps its later value.
        if (colon > 0)
            values.insert(line.left(colon), line.mid(colon + 2));
    }
    Manifest m;
    bool number = false;
    m.station = values.value(QStringLiteral("station"));
    m.date = values.value(QStringLiteral("date"));
    m.chain = values.value(QStringLiteral("chain"));
    m.entries = values.value(QStringLiteral("entries")).toInt(&number);
    m.head = values.value(QStringLiteral("head"));
    m.keyId = values.value(QStringLiteral("key"));
    // number is false for a missing or non-numeric count. A missing station, chain or key id
    // passes as an empty string.
    if (!number || m.date.isEmpty() || m.head.isEmpty())
        return std::nullopt;
    return m;
}

} // namespace evidence
