#pragma once

// Reads the moment a photo was taken from the JSON sidecar file that a Google
// Takeout export puts beside each photo and video. Reads the file system,
// keeps no state; any thread, several at once.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Engine::TakeoutSidecar {

struct BaseName {
    // The name without a trailing copy mark and "-edited" ending.
    QString base;
    // "(1)" for IMG_1234(1).jpg; empty when there is none.
    QString copyMark;
};

struct Sidecar {
    QDateTime moment;
    std::optional<QString> title;
};

BaseName stripEdited(const QString& name);

// The sidecar names to look for beside a photo of this name, in order.
QStringList candidates(const QString& name);

// The path of the photo's sidecar file: the first candidate that exists in the
// photo's folder.
std::optional<QString> sidecarPath(const QString& photoPath);
std::optional<QString> sidecarPath(const QString& photoPath, const std::function<bool(const QString&)>& exists);

// A sidecar of at most 1 MiB whose "photoTakenTime.timestamp" lies between
// 1990 and one day after `now`.
std::optional<Sidecar> parse(const QString& sidecarPath, const QDateTime& now);
std::optional<QDateTime> dateFromSidecar(const QString& sidecarPath, const QDateTime& now);

// The moment taken for the photo, when its sidecar exists, parses and (when it
// carries a title) names this photo.
std::optional<QDateTime> date(const QString& photoPath, const QDateTime& now);

} // namespace Engine::TakeoutSidecar
