#pragma once

// Which files of a scanned folder are new and ready to sort, which are still
// being written, and when to look again: a pure decision from what a scan
// saw and what the engine remembers between scans. The engine applies the
// answer (records, handled set, timers, the chain). Plain values; any thread.

#include "engine/PhotoSets.h"
#include "engine/SorterFiles.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace Sort {

// A size a waiting file had when first seen at that size, and since when.
struct SeenSize {
    qint64 size = 0;
    QDateTime since;
    bool operator==(const SeenSize&) const = default;
};

struct ReadinessInput {
    // The folder's files as listed, in listing order.
    QList<Engine::Sorter::FileEntry> entries;
    // When `entries` leaves out listed files (none of their photo sets is
    // new), the file numbers of every listed file: they stay in the handled
    // set where it holds them.
    QSet<quint64> passedBy;
    // The moment each file arrived, by path; only read with a delay.
    QHash<QString, QDateTime> arrivals;
    bool keepPhotoSets = true;
    // The folder's handled file numbers when the listing started, and now
    // (other work may have marked files while the listing ran).
    QSet<quint64> handledBefore;
    QSet<quint64> handledNow;
    // The set was stored by an earlier version, whose file numbers were made
    // with the device number: a listed file is also known by that number.
    bool handledByDevice = false;
    // Sizes of files left in place, by path: a left file that changed is new.
    QHash<QString, qint64> leftSizes;
    // Sizes of waiting files from earlier scans, by path.
    QHash<QString, SeenSize> seenSizes;
    int delaySeconds = 0;
    // A pause runs: only files the user asked for by path are taken.
    bool paused = false;
    // Memory is critical: files are seen and recorded as waiting, but none
    // goes to the chain; a ready one keeps its remembered size, so the scan
    // that runs once the pressure eases takes it at once.
    bool held = false;
    QSet<QString> userAsked;
    QDateTime now;
};

struct ReadinessDecision {
    // Sets to sort, in name order of their leads.
    QList<Engine::PhotoSet> ready;
    // Leads of sets still being written or still changing size: recorded as
    // waiting.
    QList<Engine::Sorter::FileEntry> waiting;
    // New files whose name is not text: never sorted (no move may mangle the
    // name), recorded once and entered in the handled set.
    QList<Engine::Sorter::FileEntry> unreadable;
    // The folder's handled set after this scan.
    QSet<quint64> handled;
    // The remembered sizes after this scan.
    QHash<QString, SeenSize> seenSizes;
    // A set was ready but held back by memory pressure.
    bool heldBack = false;
    // When to scan again: after the settling time while a size changes, else
    // when the earliest delayed file falls due (at least a second from now).
    std::optional<std::chrono::milliseconds> recheckIn;
};

// A file must keep its size this long before it is sorted.
inline constexpr std::chrono::seconds kStableFor { 2 };

ReadinessDecision decideReadiness(const ReadinessInput& input);

} // namespace Sort
