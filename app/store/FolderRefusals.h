#pragma once

// Whether a watched folder may be put on a path: the checks that a new folder,
// a relocation by the user and a folder found again through its bookmark all
// pass. Work on store records; GUI thread.

#include <QList>
#include <QString>

#include <optional>

namespace Store {

class Rule;
class WatchedFolder;

// The sentence refusing a standardised path that lies inside (or is) the
// destination of a move or copy rule, naming the first such rule in the list;
// none when no rule refuses it.
std::optional<QString> destinationRefusal(const QString& path, const QList<Rule*>& rules);

// The sentence refusing to relocate `folder` to the standardised `path`: when
// another watched folder has that path (two records on one path would share
// one watcher, and removing one would stop the other), or when the path lies
// inside a rule's destination. None when the move may go ahead.
std::optional<QString> relocationRefusal(const WatchedFolder& folder, const QString& path,
    const QList<WatchedFolder*>& folders, const QList<Rule*>& rules);

} // namespace Store
