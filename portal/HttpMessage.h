#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace archive {
class PgConnection;
}

namespace portal {

class LogTicket;

// A request as the handlers see it: no socket, no server library. Header names are lower case.
struct ApiRequest {
    QByteArray method;
    QString path; // decoded, without the query
    QList<QString> segments; // the path's parts between '/', each decoded on its own
    QList<std::pair<QString, QString>> query; // decoded, in order
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    QString address; // the client's
    bool tls = false;

    QByteArray header(const QByteArray& lowerName) const;
    QString param(const QString& name) const; // the first value, or empty
    QList<QString> params(const QString& name) const;
    bool hasParam(const QString& name) const;
};

// An answer's body made piece by piece on a query thread (audio from the archive, a ZIP as it
// is put together): each call gives the next piece, an empty one at the end, or nullopt when
// it cannot go on (the connection is then closed: the client sees a cut answer, never a wrong
// one).
class BodySource {
public:
    virtual ~BodySource() = default;
    virtual std::optional<QByteArray> next(archive::PgConnection& db) = 0;
};

struct ApiResponse {
    int status = 200;
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;
    // Set: the body comes from here instead; with streamLength its size is known
    // (Content-Length), without it the answer is chunked.
    std::shared_ptr<BodySource> stream;
    std::optional<std::int64_t> streamLength;
    // Set: the answer goes out once the access log holds this entry of the request's, and a
    // 503 goes out instead when it cannot be written.
    std::shared_ptr<LogTicket> logged;

    void setHeader(const QByteArray& name, const QByteArray& value);
    QByteArray header(const QByteArray& name) const;
};

// Splits "a=1&b=x%20y" into decoded pairs ('+' is a space).
QList<std::pair<QString, QString>> parseQuery(const QByteArray& query);
// Decodes %XX in a path; false for a malformed one or one holding a NUL.
bool decodePath(const QByteArray& raw, QString& path);
// Fills the request's path and segments from the raw target ("/a/b%2Fc?x=1"); false when a
// part cannot be decoded.
bool readTarget(const QByteArray& target, ApiRequest& request);

} // namespace portal
