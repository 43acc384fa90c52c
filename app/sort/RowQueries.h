#pragma once

// The engine's queries of History's rows, and the path prefixes they take.
// Open rows are "skipped" or "leftInPlace" rows found by their source path;
// offline rows wait for a destination to be mounted again. Plain functions:
// those reading the store file run on any thread, the predicates anywhere.

#include "app/store/Models.h"
#include "app/store/Query.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace Sort {

// The records whose source path begins with one of the prefixes.
Store::Predicate underPrefixes(const QStringList& prefixes);
// The open rows: skipped, or left in place.
Store::Predicate isOpen();
// The rows that wait for a destination to be mounted again.
Store::Predicate isOffline();
// The source paths of the skipped rows the store file holds under the
// predicate, in the order the rows were made; none when it cannot be read.
std::optional<QStringList> skippedPaths(const QString& storePath, const Store::Predicate& predicate);

// The path with its symbolic links resolved; the part below the deepest
// existing folder is kept as written (the file may not be there yet or any more).
QString resolvedPath(const QString& path);
// The beginnings of the paths within a folder: its path with a slash, as
// given and with its links resolved.
QStringList pathPrefixes(const QString& folderPath);

} // namespace Sort
