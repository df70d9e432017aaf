#pragma once

#include <QString>

#include <optional>

namespace evidence {

// SHA-256 of a file's bytes, lowercase hex, read in blocks (a long WAV is never held whole).
// nullopt with error set when the file cannot be read to its end. Any thread.
std::optional<QString> fileSha256(const QString& path, QString* error = nullptr);

} // namespace evidence
