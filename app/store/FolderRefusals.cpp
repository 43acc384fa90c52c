/*
 * Tests a path against the other watched folders and the rules' destinations, and returns the
 * first objection as a finished sentence.
 */
#include "app/store/FolderRefusals.h"

#include "app/store/Models.h"
#include "engine/SorterFiles.h"

namespace Store {

std::optional<QString> destinationRefusal(const QString& path, const QList<Rule*>& rules)
{
    const QString keep = Engine::rawValue(Engine::RuleAction::keep);
    for (const Rule* rule : rules) {
        // A rule that keeps files where they are, or has no destination yet, sends nothing
        // anywhere and cannot refuse a path.
        if (rule->actionRaw() == keep || rule->destinationPath().isEmpty())
            continue;
        if (Engine::Sorter::isInside(path, rule->destinationPath()))
            return QStringLiteral("It is inside the destination of the rule “") + rule->name()
                + QStringLiteral("”. Files moved there would be sorted again.");
    }
    return std::nullopt;
}

std::optional<QString> relocationRefusal(const WatchedFolder& folder, const QString& path,
    const QList<WatchedFolder*>& folders, const QList<Rule*>& rules)
{
    for (const WatchedFolder* other : folders) {
        // The folder itself is skipped by address, so its own present path is no duplicate. The
        // comparison is by exact text, hence the need for standardised paths.
        if (other != &folder && other->path() == path)
            return QStringLiteral("It is watched already as “") + other->displayName() + QStringLiteral("”.");
    }
    return destinationRefusal(path, rules);
}

} // namespace Store
