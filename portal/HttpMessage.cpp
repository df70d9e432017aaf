/*
 * Splits a raw request target into a decoded path, its segments and its query pairs, and gives
 * lookups over the resulting lists. Lists rather than maps keep repeated parameters and their
 * order.
 */
#include "portal/HttpMessage.h"

#include <QUrl>

namespace portal {

// The comparison is exact, so a name with capitals finds nothing. Of a repeated header the first
// value is given.
QByteArray ApiRequest::header(const QByteArray& lowerName) const
{
    for (const auto& [name, value] : headers)
        if (name == lowerName)
            return value;
    return {};
}

QString ApiRequest::param(const QString& name) const
{
    for (const auto& [key, value] : query)
        if (key == name)
            return value;
    return {};
}

QList<QString> ApiRequest::params(const QString& name) const
{
    QList<QString> values;
    for (const auto& [key, value] : query)
        if (key == name)
            values.append(value);
    return values;
}

bool ApiRequest::hasParam(const QString& name) const
{
    for (const auto& pair : query)
        if (pair.first == name)
            return true;
    return false;
}

// Replaces the first header of that name in any letter case, keeping the spelling and the place it
// already has.
void ApiResponse::setHeader(const QByteArray& name, const QByteArray& value)
{
    for (auto& pair : headers)
        if (pair.first.compare(name, Qt::CaseInsensitive) == 0) {
            pair.second = value;
            return;
        }
    headers.emplace_back(name, value);
}

QByteArray ApiResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QList<std::pair<QString, QString>> parseQuery(const QByteArray& query)
{
    QList<std::pair<QString, QString>> pairs;
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        QByteArray key = part;
        QByteArray value;
        // A part without '=' becomes a key with an empty value, which hasParam can still tell from
        // a missing one.
        if (const qsizetype eq = part.indexOf('='); eq >= 0) {
            key = part.left(eq);
            value = part.mid(eq + 1);
        }
        // Done before the percent decoding, so that an encoded plus survives: "a%2Bb+c" becomes
        // "a+b c".
        key.replace('+', ' ');
        value.replace('+', ' ');
        pairs.append({ QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
            QString::fromUtf8(QByteArray::fromPercentEncoding(value)) });
    }
    return pairs;
}

bool decodePath(const QByteArray& raw, QString& path)
{
    // fromPercentEncoding reports no error for a broken escape, so each '%' is checked first for
    // two hex digits after it; "%4" at the end fails.
    for (qsizetype i = 0; i < raw.size(); ++i)
        if (raw[i] == '%'
            && (i + 2 >= raw.size() || !isxdigit(static_cast<unsigned char>(raw[i + 1]))
                || !isxdigit(static_cast<unsigned char>(raw[i + 2]))))
            return false;
    const QByteArray decoded = QByteArray::fromPercentEncoding(raw);
    // Checked after decoding, since a NUL arrives as %00.
    if (decoded.contains('\0'))
        return false;
    path = QString::fromUtf8(decoded);
    return true;
}

bool readTarget(const QByteArray& target, ApiRequest& request)
{
    QByteArray raw = target;
    QByteArray query;
    if (const qsizetype q = target.indexOf('?'); q >= 0) {
        raw = target.left(q);
        query = target.mid(q + 1);
    }
    if (!raw.startsWith('/') || !decodePath(raw, request.path))
        return false;
    request.segments.clear();
    // Splitting comes before decoding, so an encoded slash stays inside its segment: "/a/b%2Fc"
    // gives the segments "a" and "b/c", though the path reads "/a/b/c". The target "/" gives one
    // empty segment.
    for (const QByteArray& part : raw.mid(1).split('/')) {
        QString segment;
        if (!decodePath(part, segment))
            return false;
        request.segments.append(segment);
    }
    request.query = parseQuery(query);
    return true;
}

} // namespace portal
