// Running a planned sort of files already in a folder: one link of the sort
// chain that carries out the surveyed sets in batches, pausing before a set
// while the computer is critically hot or memory is critically short, and
// stopping before the next set when the user asks: the batch's job looks
// before each of its sets.

#include "app/sort/SortEngine.h"
#include "platform/Observed.h"

#include "platform/Thermal.h"

namespace Sort {

void SortEngine::setProgress(const std::optional<SortProgress>& progress)
{
    Platform::setObserved(this, m_progress, progress, &SortEngine::progressChanged);
}

void SortEngine::requestStop()
{
    setStopRequested(true);
    resumeCalmWaiters();
}

QCoro::Task<int> SortEngine::sortNow(QList<PlannedMove> moves, Store::WatchedFolder* folder)
{
    QPointer<SortEngine> guard(this);
    QList<Engine::RuleSpec> rules;
    if (folder) {
        for (const Store::Rule* rule : folder->sortedRules())
            rules.append(rule->spec());
        // Marked before anything moves, so that scans leave the files to this sort.
        QSet<quint64> handled = handledSet(*folder);
        for (const PlannedMove& move : std::as_const(moves)) {
            handled.insert(move.file.id);
            for (const FileEntry& follower : move.followers)
                handled.insert(follower.id);
        }
        markHandled(handled, *folder);
        flushHandled();
        saveIfChanged();
    }

    QList<Engine::PhotoSet> sets;
    QList<SurveyMemo> memos;
    sets.reserve(moves.size());
    memos.reserve(moves.size());
    for (const PlannedMove& move : std::as_const(moves)) {
        sets.append(Engine::PhotoSet { move.file, move.followers });
        memos.append(move.surveyed);
    }

    setStopRequested(false);
    setProgress(SortProgress { SortProgress::Phase::sorting, 0, static_cast<int>(sets.size()), std::nullopt });

    ChainLinkPtr previous = m_sortChain;
    ChainLinkPtr self = std::make_shared<ChainLink>();
    m_sortChain = self;
    Q_EMIT sortChainChanged();
    // Detached on purpose: this sort awaits the loop's link, not the loop.
    plannedLoop(previous, self, std::move(sets), std::move(rules), std::move(memos));
    co_await *self;
    if (!guard)
        co_return 0;

    scheduleRelief();
    const int done = m_progress ? m_progress->done : 0;
    setProgress(std::nullopt);
    setStopRequested(false);
    co_return done;
}

QCoro::Task<> SortEngine::plannedLoop(ChainLinkPtr previous, ChainLinkPtr self, QList<Engine::PhotoSet> sets,
                                      QList<Engine::RuleSpec> rules, QList<SurveyMemo> memos)
{
    QPointer<SortEngine> guard(this);
    if (previous)
        co_await *previous;
    if (!guard) {
        self->finish();
        co_return;
    }
    const auto turns = std::make_shared<PlannedTurns>();
    m_plannedTurns = turns;
    const int total = static_cast<int>(sets.size());
    int done = 0;
    // The sets still to do, in order. A batch's job looks at heat, memory
    // and a stop before each of its sets and starts none once they say so:
    // the sets it did not start are looked at again, first, after the pause.
    QList<qsizetype> waiting;
    waiting.reserve(total);
    for (qsizetype i = 0; i < total; ++i)
        waiting.append(i);
    while (guard && !waiting.isEmpty()) {
        // New files that came meanwhile go first.
        QCoro::Task<> giving = giveTurns(turns);
        co_await giving;
        if (!guard)
            break;
        notePressure();
        std::optional<SortProgress::Pause> cause;
        if (thermalState() == Platform::ThermalState::critical)
            cause = SortProgress::Pause::heat;
        else if (memoryLevel() == MemoryLevel::critical)
            cause = SortProgress::Pause::memory;

        if (cause && !m_stopRequested) {
            commitGroup();
            if (m_progress) {
                SortProgress paused = *m_progress;
                paused.paused = cause;
                setProgress(paused);
            }
            co_await waitForCalm();
            continue; // the same set, looked at again
        }
        if (m_progress && m_progress->paused) {
            SortProgress going = *m_progress;
            going.paused.reset();
            setProgress(going);
        }
        if (m_stopRequested)
            break;

        const QList<qsizetype> taken = waiting.mid(0, kBatchSets);
        QList<Engine::PhotoSet> some;
        QList<SurveyMemo> someMemos;
        some.reserve(taken.size());
        someMemos.reserve(taken.size());
        for (const qsizetype i : taken) {
            some.append(sets.at(i));
            someMemos.append(memos.value(i));
        }
        QList<bool> finished(taken.size(), false);
        QCoro::Task<> performing = performBatch(
            some, rules, false, workPriority(),
            [this, &done, &finished, total](qsizetype k) {
                finished[k] = true;
                setProgress(SortProgress { SortProgress::Phase::sorting, ++done, total, std::nullopt });
            },
            someMemos);
        co_await performing;
        if (!guard)
            break;
        QList<qsizetype> rest;
        rest.reserve(waiting.size());
        for (qsizetype k = 0; k < taken.size(); ++k)
            if (!finished.at(k))
                rest.append(taken.at(k));
        rest.append(waiting.mid(taken.size()));
        waiting = std::move(rest);
    }
    if (guard) {
        // New files that come from now on wait for this sort's link as any
        // link does; those already waiting go now.
        if (m_plannedTurns == turns)
            m_plannedTurns.reset();
        notePressure();
        QCoro::Task<> giving = giveTurns(turns);
        co_await giving;
    }
    if (guard) {
        commitGroup();
        QCoro::Task<> removing = journalsRemoved();
        co_await removing;
    }
    self->finish();
}

} // namespace Sort
