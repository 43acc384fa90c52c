/*
 * Groups files in two passes: the first puts input positions into buckets by folder and base name,
 * the second picks a lead for each bucket that has a picture or raw file and attaches what may
 * follow it. baseName decides which files meet in a bucket and, through suffixOf, what a follower
 * keeps when followerName renames it. The clash test in group relies on that same suffix, so a
 * change to one has to keep the other in step.
 */
#include "engine/PhotoSets.h"

#include "engine/Text.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <utility>

namespace Engine {

QList<Sorter::FileEntry> PhotoSet::all() const
{
    QList<Sorter::FileEntry> entries;
    entries.reserve(followers.size() + 1);
    entries.append(lead);
    entries.append(followers);
    return entries;
}

namespace PhotoSets {

namespace {

const QString movieExtension = QStringLiteral("mov");

// Entries have to be lower case, because lookups pass the result of Text::lowerExtension.
QSet<QString> setOf(std::initializer_list<const char*> extensions)
{
    QSet<QString> set;
    for (const char* extension : extensions)
        set.insert(QString::fromLatin1(extension));
    return set;
}

const QSet<QString>& sidecarExtensions()
{
    static const QSet<QString> set = setOf({ "xmp", "aae" });
    return set;
}

// Positions in the input list, by role, each in input order.
struct Bucket {
    QList<qsizetype> pictures;
    QList<qsizetype> raws;
    QList<qsizetype> sidecars;
    QList<qsizetype> movies;
    QList<qsizetype> others;
};

// Files of different folders never share a set; base names compare lower-cased.
using BucketKey = std::pair<QString, QString>;

// The result has no trailing slash; a path without a slash gives an empty folder.
QString folderOf(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

BucketKey bucketKey(const Sorter::FileEntry& entry)
{
    return { folderOf(entry.path), Text::lower(baseName(entry.name)) };
}

// HEIC is the camera's own best picture, then JPEG.
int picturePriority(const QString& name)
{
    const QString extension = Text::lowerExtension(name);
    if (extension == QLatin1String("heic") || extension == QLatin1String("heif"))
        return 0;
    if (extension == QLatin1String("jpg"))
        return 1;
    // A .jpeg file ends up here, so between IMG_1.jpeg and IMG_1.jpg the latter leads, whatever
    // their order in the input.
    return 2;
}

// The first of the candidates by the given priority, then by name; a later
// candidate replaces the choice only when it sorts strictly before it.
template <typename Priority>
qsizetype bestOf(const QList<qsizetype>& candidates, const QList<Sorter::FileEntry>& entries, Priority priority)
{
    // Needs at least one candidate; group calls this only with a role list it has found non-empty.
    // A full tie keeps the earlier input position.
    qsizetype best = candidates.first();
    for (qsizetype i = 1; i < candidates.size(); ++i) {
        const qsizetype candidate = candidates.at(i);
        const int candidatePriority = priority(entries.at(candidate).name);
        const int bestPriority = priority(entries.at(best).name);
        if (candidatePriority < bestPriority
            || (candidatePriority == bestPriority
                && Text::compareNames(entries.at(candidate).name, entries.at(best).name) < 0))
            best = candidate;
    }
    return best;
}

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The text after the first `count` user-perceived characters.
QString afterCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    while (finder.toNextBoundary() > 0)
        if (++seen == count)
            return text.mid(finder.position());
    return {};
}

// What a follower keeps of its own name (".ARW", ".HEIC.aae").
QString suffixOf(const QString& name)
{
    // Cuts after as many characters as the base name has: for IMG_1.HEIC.aae that is IMG_1, five
    // characters, which leaves .HEIC.aae. A name without an extension leaves an empty suffix.
    return afterCharacters(name, characterCount(baseName(name)));
}

} // namespace

const QSet<QString>& pictureExtensions()
{
    static const QSet<QString> set = setOf({ "jpg", "jpeg", "heic", "heif" });
    return set;
}

const QSet<QString>& rawExtensions()
{
    static const QSet<QString> set = setOf({ "arw", "cr2", "cr3", "nef", "dng", "raf", "orf", "rw2" });
    return set;
}

QString baseName(const QString& fileName)
{
    const QString withoutLast = Text::stem(fileName);
    if (!sidecarExtensions().contains(Text::lowerExtension(fileName)))
        return withoutLast;
    // Only a picture or raw extension is peeled off as well: IMG_1.ARW.xmp gives IMG_1 and meets
    // that shot, while IMG_1.mov.xmp gives IMG_1.mov and lands in a different bucket from the
    // movie.
    const QString inner = Text::lowerExtension(withoutLast);
    if (pictureExtensions().contains(inner) || rawExtensions().contains(inner))
        return Text::stem(withoutLast);
    return withoutLast;
}

QString setKey(const Sorter::FileEntry& entry)
{
    // Equal keys do not prove a shared set: group still splits off clashing endings and files of
    // other types.
    const BucketKey key = bucketKey(entry);
    return key.first + QLatin1Char('/') + key.second;
}

QList<PhotoSet> group(const QList<Sorter::FileEntry>& entries)
{
    // Maps a key to an index in buckets rather than to an element, since appending may move the
    // elements.
    QHash<BucketKey, qsizetype> bucketIndex;
    QList<Bucket> buckets;
    for (qsizetype position = 0; position < entries.size(); ++position) {
        const Sorter::FileEntry& entry = entries.at(position);
        const BucketKey key = bucketKey(entry);
        auto found = bucketIndex.constFind(key);
        if (found == bucketIndex.constEnd()) {
            found = bucketIndex.insert(key, buckets.size());
            buckets.append(Bucket {});
        }
        Bucket& bucket = buckets[*found];
        const QString extension = Text::lowerExtension(entry.name);
        if (pictureExtensions().contains(extension))
            bucket.pictures.append(position);
        else if (rawExtensions().contains(extension))
            bucket.raws.append(position);
        else if (sidecarExtensions().contains(extension))
            bucket.sidecars.append(position);
        else if (extension == movieExtension)
            bucket.movies.append(position);
        else
            bucket.others.append(position);
    }

    // Each set with the input position of its lead, which orders the result.
    QList<std::pair<qsizetype, PhotoSet>> sets;
    const auto single = [&](qsizetype position) { sets.append({ position, PhotoSet { entries.at(position), {} } }); };
    const auto withFollowers = [&](qsizetype lead, const QList<QList<qsizetype>>& roles) {
        PhotoSet set { entries.at(lead), {} };
        // Names differing only in case are two files here, but followers take
        // the lead's new stem: a second member with the same ending would want
        // the same new name (or one that clashes on a case-blind volume), so it
        // stays a set of its own.
        QSet<QString> endings { suffixOf(entries.at(lead).name).toCaseFolded() };
        for (const QList<qsizetype>& role : roles) {
            for (const qsizetype position : role) {
                // The lead is in its own role list too, and its ending is already taken, so
                // without this skip it would be added a second time as a single set.
                if (position == lead)
                    continue;
                // IMG_1.aae and IMG_1.HEIC.aae end differently, so both can follow; of IMG_1.aae
                // and img_1.AAE only the first in the input does.
                const QString ending = suffixOf(entries.at(position).name).toCaseFolded();
                if (endings.contains(ending)) {
                    single(position);
                    continue;
                }
                endings.insert(ending);
                set.followers.append(entries.at(position));
            }
        }
        std::stable_sort(set.followers.begin(), set.followers.end(),
            [](const Sorter::FileEntry& a, const Sorter::FileEntry& b) { return Text::nameLess(a.name, b.name); });
        sets.append({ lead, std::move(set) });
    };
    const auto byNameOnly = [](const QString&) { return 0; };

    for (const Bucket& bucket : std::as_const(buckets)) {
        if (!bucket.pictures.isEmpty()) {
            withFollowers(bestOf(bucket.pictures, entries, picturePriority),
                { bucket.pictures, bucket.raws, bucket.sidecars, bucket.movies });
        } else if (!bucket.raws.isEmpty()) {
            // Without a picture, a movie of the same name does not follow the raw file but becomes
            // a set of its own.
            withFollowers(bestOf(bucket.raws, entries, byNameOnly), { bucket.raws, bucket.sidecars });
            std::for_each(bucket.movies.begin(), bucket.movies.end(), single);
        } else {
            std::for_each(bucket.sidecars.begin(), bucket.sidecars.end(), single);
            std::for_each(bucket.movies.begin(), bucket.movies.end(), single);
        }
        // Files of other types never join a set, even when their base name matches.
        std::for_each(bucket.others.begin(), bucket.others.end(), single);
    }

    // Each entry leads at most one set, so the positions are distinct and an unstable sort still
    // gives a fixed order.
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<PhotoSet> result;
    result.reserve(sets.size());
    for (auto& set : sets)
        result.append(std::move(set.second));
    return result;
}

QString followerName(const Sorter::FileEntry& follower, const QString& leadNewName)
{
    // Text::stem is enough for the lead, since a lead with followers is a picture or raw file,
    // never a sidecar. With the new name Trip.heic, the follower IMG_1.HEIC.aae becomes
    // Trip.HEIC.aae.
    return Text::stem(leadNewName) + suffixOf(follower.name);
}

} // namespace PhotoSets

} // namespace Engine
