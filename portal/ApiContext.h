#pragma once

#include "portal/Accounts.h"
#include "portal/HttpMessage.h"
#include "portal/PortalConfig.h"
#include "recorder/archive/ArchiveRecording.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace archive {
class PgConnection;
class PgResult;
struct CallRow;
} // namespace archive

namespace portal {

class AccessLogWriter;
class AudioCache;
class LogTicket;

// What one request's handler works with. Internal to the API's files.
struct ApiContext {
    const ApiRequest& request;
    archive::PgConnection& db;
    const PortalConfig& config;
    Accounts& accounts;
    AccessLogWriter& accessLog;
    AudioCache& audio;
    std::optional<SessionUser> user; // set past the login check

    // Appends to the access log as this user from this address; false when it could not.
    bool log(const QString& action, const archive::RecordingKey* key = nullptr, const QString& detail = {});
    // The same, handed in now: the answer carries the ticket (ApiResponse::logged), or waits.
    std::shared_ptr<LogTicket> logLater(
        const QString& action, const archive::RecordingKey* key = nullptr, const QString& detail = {});
    // Whether the user may see the station's calls.
    bool seesStation(const QString& station) const;
};

ApiResponse jsonResponse(int status, const QJsonObject& object);
ApiResponse jsonResponse(int status, const QJsonArray& array);
ApiResponse errorResponse(int status, const QString& message);
// The database could not answer: 503, and the request may be tried again.
ApiResponse unavailable();
// Refused for the role: 403, and the attempt is logged.
ApiResponse refuse(ApiContext& ctx, const QString& what, const archive::RecordingKey* key = nullptr);

// A JSON object body, or nullopt (the caller answers 400).
std::optional<QJsonObject> jsonBody(const ApiRequest& request);

// "/api/v1/calls/<station>/<id>/<start>..." from segment index first; false when malformed.
bool callKey(const QList<QString>& segments, qsizetype first, archive::RecordingKey& key);
QJsonObject callJson(const archive::CallRow& row);
class JsonWriter;
void writeCall(JsonWriter& out, const archive::CallRow& row);
// The same from a row of searchCallRows(), without a string made of each value.
void writeCall(JsonWriter& out, const archive::PgResult& result, int row);
QString callLink(const archive::RecordingKey& key);

// The handlers, one file each.
ApiResponse handleCalls(ApiContext& ctx); // /calls, /calls/<key>, PATCH
ApiResponse handleAudio(ApiContext& ctx, const archive::RecordingKey& key); // /calls/<key>/audio
ApiResponse handlePeaks(ApiContext& ctx, const archive::RecordingKey& key); // /calls/<key>/peaks
ApiResponse handleExport(ApiContext& ctx); // /export
ApiResponse handleStations(ApiContext& ctx); // /stations
ApiResponse handleOffices(ApiContext& ctx); // /offices
ApiResponse handleAccessLog(ApiContext& ctx); // /access-log, /access-log.csv
ApiResponse handleUsers(ApiContext& ctx); // /users

} // namespace portal
