#pragma once

// What one camera shot leaves behind (picture, RAW file, sidecars, a short
// movie of the same name) travels as one set: a lead that is matched and
// planned, and followers that go where it goes under its new name.
// Pure computation on names and paths; any thread.

#include <QSet>
#include <QString>

namespace Engine::PhotoSets {

// jpg, jpeg, heic, heif: the files that can lead a set.
const QSet<QString>& pictureExtensions();
// Camera raw files; they lead a set only when it has no picture.
const QSet<QString>& rawExtensions();

// The name without its extension, and without a picture or raw extension
// before a sidecar's own ("IMG_1.HEIC.aae" gives "IMG_1"). Case is kept.
QString baseName(const QString& fileName);

} // namespace Engine::PhotoSets
