/*
 * Decides from one listing, and from what earlier scans remembered, which photo sets can be sorted
 * now. It first works out which file numbers count as handled, then takes each remaining set
 * through a row of gates: pause, unfinished download, delay, steady size and hold. A set stopped
 * at a gate is not marked as handled, so the next scan meets it again. The time comes with the
 * input, and the sizes and marks in the decision are meant to be carried into the next scan.
 */
#include "app/sort/Readiness.h"

#include "engine/Condition.h"
#include "engine/Text.h"

#include <algorithm>

namespace Sort {

namespace {

// The least wait before a recheck for a delay: a file due in 200 ms is looked at again after 1 s.
constexpr std::chrono::seconds kShortestRecheck { 1 };

} // namespace

ReadinessDecision decideReadiness(const ReadinessInput& input)
{
    using Engine::Sorter::FileEntry;
    ReadinessDecision decision;
    decision.seenSizes = input.seenSizes;

    QSet<QString> listedPaths;
    QSet<quint64> listedIDs;
    for (const FileEntry& entry : input.entries) {
        listedPaths.insert(entry.path);
        listedIDs.insert(entry.id);
    }
    // Still listed, plus what other work marked while the listing ran (an undo
    // putting a file back).
    QSet<quint64> known = input.handledNow & listedIDs;
    // Marks of files no longer listed are dropped, except for those the listing passed by.
    known.unite(input.handledNow & input.passedBy);
    // Each file handled under its earlier number keeps the mark under its
    // present one; a file handled before must never be sorted as new.
    if (input.handledByDevice) {
        for (const FileEntry& entry : input.entries)
            if (input.handledNow.contains(entry.earlierId))
                known.insert(entry.id);
    }
    // With 1 and 2 handled before, 1, 2 and 9 handled now and only 1 listed, 1 and 9 stay and 2
    // goes, unless it was passed by.
    known.unite(input.handledNow - input.handledBefore);

    QList<FileEntry> entries;
    QList<FileEntry> unreadable;
    for (const FileEntry& entry : input.entries)
        (entry.nameIsText ? entries : unreadable).append(entry);
    QList<Engine::PhotoSet> groups;
    if (input.keepPhotoSets) {
        groups = Engine::PhotoSets::group(entries);
    } else {
        for (const FileEntry& entry : std::as_const(entries))
            groups.append(Engine::PhotoSet { entry, {} });
    }
    // A file left in place is new again once its size changed.
    for (const Engine::PhotoSet& group : std::as_const(groups)) {
        if (!known.contains(group.lead.id))
            continue;
        const auto left = input.leftSizes.constFind(group.lead.path);
        // Only the lead's size counts: left at 100 bytes and now 140, the set is looked at again,
        // while a change in a follower alone does not bring it back.
        if (left != input.leftSizes.constEnd() && *left != group.lead.size)
            known.remove(group.lead.id);
    }

    for (const FileEntry& entry : std::as_const(unreadable)) {
        if (known.contains(entry.id))
            continue;
        decision.unreadable.append(entry);
        // Marked as handled, so that a name that is not text is reported once and not at each
        // scan.
        known.insert(entry.id);
    }

    const QDateTime& now = input.now;
    std::optional<QDateTime> earliestDue;
    bool unstable = false;
    // Handled before this scan: two names of one file (hard links) share a
    // file number, yet each is an entry of its own that is sorted or skipped.
    const QSet<quint64> knownBefore = known;
    for (const Engine::PhotoSet& group : std::as_const(groups)) {
        if (knownBefore.contains(group.lead.id))
            continue;
        const QList<FileEntry> members = group.all();
        // During a pause one member the user asked for is enough to let its whole set through.
        if (input.paused) {
            const bool asked = std::any_of(members.cbegin(), members.cend(),
                                           [&](const FileEntry& e) { return input.userAsked.contains(e.path); });
            if (!asked)
                continue;
        }
        // One unfinished member holds back the whole set. An empty file counts as unfinished, and
        // "a.iso" waits while "a.iso.part" is listed beside it.
        const bool writing = std::any_of(members.cbegin(), members.cend(), [&](const FileEntry& e) {
            return Engine::PartialDownload::isPartial(e.name) || e.size == 0
                || listedPaths.contains(e.path + QStringLiteral(".part"));
        });
        if (writing) {
            decision.waiting.append(group.lead);
            continue;
        }
        // A file whose arrival is unknown counts as long due.
        const auto arrival = input.arrivals.constFind(group.lead.path);
        // The lead's arrival decides for the set. Arrived at 12:00:00 with a delay of 60 seconds,
        // it is passed over at 12:00:45 and gives a recheck in 15 seconds.
        if (input.delaySeconds > 0 && arrival != input.arrivals.constEnd()) {
            const QDateTime due = arrival->addSecs(input.delaySeconds);
            if (due > now) {
                if (!earliestDue || due < *earliestDue)
                    earliestDue = due;
                continue;
            }
        }
        // All members are noted before any is judged, so their clocks start in the same scan. A
        // new or changed size counts from now, which keeps a file seen for the first time from
        // being ready at once.
        for (const FileEntry& e : members) {
            const auto seen = decision.seenSizes.constFind(e.path);
            if (seen == decision.seenSizes.constEnd() || seen->size != e.size)
                decision.seenSizes.insert(e.path, SeenSize { e.size, now });
        }
        const bool settling = std::any_of(members.cbegin(), members.cend(), [&](const FileEntry& e) {
            return decision.seenSizes.value(e.path).since.msecsTo(now) < std::chrono::milliseconds(kStableFor).count();
        });
        if (settling) {
            decision.waiting.append(group.lead);
            unstable = true;
            continue;
        }
        // Asked last, when the sizes have already proved steady, so a set does not have to settle
        // again once the hold ends.
        if (input.held) {
            decision.heldBack = true;
            continue;
        }
        for (const FileEntry& e : members) {
            // The size has served its purpose; a later file at this path has to settle anew.
            decision.seenSizes.remove(e.path);
            known.insert(e.id);
        }
        decision.ready.append(group);
    }

    std::stable_sort(decision.ready.begin(), decision.ready.end(),
                     [](const Engine::PhotoSet& a, const Engine::PhotoSet& b) {
                         return Engine::Text::nameLess(a.lead.name, b.lead.name);
                     });
    decision.handled = known;
    // A settling set decides the recheck even if a delay ends sooner, as the next scan works out
    // the delays again. With neither, no recheck is set here.
    if (unstable) {
        decision.recheckIn = std::chrono::milliseconds(kStableFor);
    } else if (earliestDue) {
        decision.recheckIn = std::chrono::milliseconds(
            std::max<qint64>(now.msecsTo(*earliestDue), std::chrono::milliseconds(kShortestRecheck).count()));
    }
    return decision;
}

} // namespace Sort
