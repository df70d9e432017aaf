#pragma once

#include "recorder/archive/CallSearch.h"

#include <QJsonObject>
#include <QString>

#include <optional>

namespace archive {
class PgConnection;
}

namespace portal {

struct ApiContext;

// A search's criteria from the request's parameters (docs/portal.md), bounded to the stations
// the user may see. nullopt with problem set for a malformed one; failed when the database
// could not answer (offices).
std::optional<archive::CallQuery> callQueryFrom(ApiContext& ctx, QString& problem, bool& failed);
// The criteria as the access log keeps them.
QString criteriaText(const ApiContext& ctx);

QByteArray encodeCursor(const archive::CallQuery::Cursor& cursor);
std::optional<archive::CallQuery::Cursor> decodeCursor(const QString& text);

} // namespace portal
