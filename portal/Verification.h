#pragma once

#include "recorder/archive/ArchiveRecording.h"

#include <QString>

#include <optional>

namespace archive {
class PgConnection;
}

namespace portal {

// What can be said of a call's evidence. digest: whether the SHA-256 the station recorded
// matches the audio the archive holds ("matches", "differs", or "unknown" without one). chain:
// whether the station's chain covers the call; "not-checked" until the chain's own check is
// wired in here.
struct Verification {
    QString digest = QStringLiteral("unknown");
    QString chain = QStringLiteral("not-checked");
};

// The server hashes the stored bytes itself: the audio never travels for it. nullopt when the
// database could not answer.
std::optional<Verification> verifyCall(
    archive::PgConnection& db, const archive::RecordingKey& key, const QString& recordedSha256);

} // namespace portal
