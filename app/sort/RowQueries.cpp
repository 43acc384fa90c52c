/*
 * Builds the conditions that pick History rows by source path and status, and reads matching paths
 * straight from the store file. A folder becomes path prefixes, the prefixes become a predicate,
 * and skippedPaths() runs it; ScanScheduler does this on a worker to find rows whose files are
 * gone.
 */
#include "app/sort/RowQueries.h"

#include "app/store/Reader.h"
#include "platform/FileSystem.h"

namespace Sort {

namespace {

QString withSlash(const QString& path)
{
    // Without the slash, "/a/Photos" would also match "/a/Photos2/x.jpg".
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

} // namespace

Store::Predicate underPrefixes(const QStringList& prefixes)
{
    // Starts from a match of nothing, so an empty list of prefixes selects no row.
    Store::Predicate any = !Store::Predicate();
    for (const QString& prefix : prefixes)
        any = any || Store::Predicate::startsWith(QStringLiteral("sourcePath"), prefix);
    return any;
}

Store::Predicate isOpen()
{
    return Store::statusIn({ Store::MoveStatus::skipped, Store::MoveStatus::leftInPlace });
}

Store::Predicate isOffline()
{
    return Store::statusIs(Store::MoveStatus::skipped)
        && Store::skipReasonIn({ Engine::SkipReason::destinationOffline });
}

std::optional<QStringList> skippedPaths(const QString& storePath, const Store::Predicate& predicate)
{
    // Read in the index's order, which holds the path: the rows themselves
    // lie all over History. Their numbers give back the order they were made.
    const std::optional<QList<QStringList>> rows
        = Store::Reader::rows(storePath, Store::Model::moveRecord, { QStringLiteral("sourcePath"), QStringLiteral("id") },
                              Store::statusIs(Store::MoveStatus::skipped) && predicate, Store::Reader::Order::any);
    if (!rows)
        return std::nullopt;
    QStringList paths;
    paths.reserve(rows->size());
    // The 1 is the column of "id" in the rows fetched above.
    for (const qsizetype i : Store::Reader::inOrderMade(*rows, 1))
        paths.append(rows->at(i).at(0));
    return paths;
}

QString resolvedPath(const QString& path)
{
    QString head = Platform::FileSystem::standardized(path);
    QString tail;
    // Climbs until a part resolves: with "/a/link" leading to "/b" and no "new" in it,
    // "/a/link/new/x.jpg" gives "/b/new/x.jpg".
    while (!head.isEmpty() && head != QLatin1String("/")) {
        if (const auto real = Platform::FileSystem::realPath(head))
            return tail.isEmpty() ? *real : *real + tail;
        const qsizetype cut = head.lastIndexOf(QLatin1Char('/'));
        tail = head.mid(cut) + tail;
        head = head.left(cut);
    }
    // Nothing below the root resolved: the path goes back as given, not standardized.
    return path;
}

QStringList pathPrefixes(const QString& folderPath)
{
    return { withSlash(folderPath), withSlash(resolvedPath(folderPath)) };
}

} // namespace Sort
