#pragma once

// What one camera shot leaves behind (picture, RAW file, sidecars, a short
// movie of the same name) travels as one set: a lead that is matched and
// planned, and followers that go where it goes under its new name.
// Pure computation on names and paths; any thread.

#include "engine/SorterFiles.h"

#include <QList>
#include <QSet>
#include <QString>

namespace Engine {

struct PhotoSet {
    Sorter::FileEntry lead;
    // The other files of the shot, in name order; empty for a single file.
    QList<Sorter::FileEntry> followers;

    // The lead, then the followers: the order in which a set is acted on.
    QList<Sorter::FileEntry> all() const;

    bool operator==(const PhotoSet& other) const = default;
};

namespace PhotoSets {

// jpg, jpeg, heic, heif: the files that can lead a set.
const QSet<QString>& pictureExtensions();
// Camera raw files; they lead a set only when it has no picture.
const QSet<QString>& rawExtensions();

// Every entry exactly once, as a lead or a follower. Files of one folder whose
// base names differ only in case form one set; sets are listed in the order of
// their leads in the input.
QList<PhotoSet> group(const QList<Sorter::FileEntry>& entries);

// What the files of one set share: their folder and their base name in
// lower case. group() puts two files in one set only when this is equal.
QString setKey(const Sorter::FileEntry& entry);

// The follower's new name: the lead's new name without its extension, then
// whatever follows the follower's base name (".ARW", ".HEIC.aae"), in its own case.
QString followerName(const Sorter::FileEntry& follower, const QString& leadNewName);

// The name without its extension, and without a picture or raw extension
// before a sidecar's own ("IMG_1.HEIC.aae" gives "IMG_1"). Case is kept.
QString baseName(const QString& fileName);

} // namespace PhotoSets

} // namespace Engine
