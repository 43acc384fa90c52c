#pragma once

// The file digest: SHA-256 of a file's bytes, read in 1 MiB chunks, as 64
// lower-case hexadecimal digits. Any thread.

#include <QString>

#include <functional>
#include <optional>

namespace Engine::Digest {

// Absent when the file cannot be opened or read.
std::optional<QString> ofFile(const QString& path);
// The same, asking goOn before each chunk: false gives no digest.
std::optional<QString> ofFile(const QString& path, const std::function<bool()>& goOn);

} // namespace Engine::Digest
