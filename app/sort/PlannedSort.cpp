#include "app/sort/PlannedSort.h"

#include "app/sort/SortEngine.h"

#include "platform/Observed.h"
#include "platform/Thermal.h"

namespace Sort {

PlannedSort::PlannedSort(SortEngine& engine, SortChain& chain)
    : m_engine(engine)
    , m_chain(chain)
{
}

void PlannedSort::setProgress(const std::optional<SortProgress>& progress)
{
    Platform::setObserved(this, m_progress, progress, &PlannedSort::progressChanged);
}

void PlannedSort::setStopRequested(bool on)
{
    if (on)
        m_stopToken->store(true);
    else if (m_stopToken->load())
        m_stopToken = std::make_shared<std::atomic<bool>>(false); // jobs of the stopped sort keep theirs
    Platform::setObserved(this, m_stopRequested, on, &PlannedSort::stopRequestedChanged);
}

void PlannedSort::requestStop()
{
    setStopRequested(true);
    m_engine.resumeCalmWaiters();
}

SortChain::Halt PlannedSort::halt() const
{
    // The tokens as they are when a batch asks: a stop withdrawn gives new ones.
    return SortChain::Halt { [this] { return m_stopToken; }, [this] { return m_holdToken; } };
}

QCoro::Task<int> PlannedSort::sortNow(QList<PlannedMove> moves, Store::WatchedFolder* folder)
{
    QPointer<PlannedSort> guard(this);
    QList<Engine::RuleSpec> rules;
    if (folder) {
        for (const Store::Rule* rule : folder->sortedRules())
            rules.append(rule->spec());
        // Marked before anything moves, so that scans leave the files to this sort.
        QSet<quint64> handled = m_engine.handledSet(*folder);
        for (const PlannedMove& move : std::as_const(moves)) {
            handled.insert(move.file.id);
            for (const FileEntry& follower : move.followers)
                handled.insert(follower.id);
        }
        m_engine.handled().markHandled(handled, *folder);
        m_engine.flushAndSave();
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

    const SortChain::Link link = m_chain.join();
    // Detached on purpose: this sort awaits the loop's link, not the loop.
    const qsizetype planned = sets.size();
    run(link, std::move(sets), std::move(rules), std::move(memos));
    co_await *link.self;
    if (!guard)
        co_return 0;

    m_engine.scheduleRelief(planned);
    const int done = m_progress ? m_progress->done : 0;
    setProgress(std::nullopt);
    setStopRequested(false);
    co_return done;
}

QCoro::Task<> PlannedSort::run(SortChain::Link link, QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules,
                               QList<SurveyMemo> memos)
{
    QPointer<PlannedSort> guard(this);
    if (link.previous)
        co_await *link.previous;
    if (!guard) {
        link.self->finish();
        co_return;
    }
    const auto turns = m_chain.openTurns();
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
        QCoro::Task<> giving = m_chain.giveTurns(turns);
        co_await giving;
        if (!guard)
            break;
        m_engine.notePressure();
        std::optional<SortProgress::Pause> cause;
        if (m_engine.thermalState() == Platform::ThermalState::critical)
            cause = SortProgress::Pause::heat;
        else if (m_engine.memoryLevel() == MemoryLevel::critical)
            cause = SortProgress::Pause::memory;

        if (cause && !m_stopRequested) {
            m_chain.commitGroup();
            if (m_progress) {
                SortProgress paused = *m_progress;
                paused.paused = cause;
                setProgress(paused);
            }
            co_await m_engine.waitForCalm();
            continue; // the same set, looked at again
        }
        if (m_progress && m_progress->paused) {
            SortProgress going = *m_progress;
            going.paused.reset();
            setProgress(going);
        }
        if (m_stopRequested)
            break;

        const QList<qsizetype> taken = waiting.mid(0, SortChain::kBatchSets);
        QList<Engine::PhotoSet> some;
        QList<SurveyMemo> someMemos;
        some.reserve(taken.size());
        someMemos.reserve(taken.size());
        for (const qsizetype i : taken) {
            some.append(sets.at(i));
            someMemos.append(memos.value(i));
        }
        QList<bool> finished(taken.size(), false);
        QCoro::Task<> performing = m_chain.performBatch(
            some, rules, m_engine.workPriority(),
            [this, &done, &finished, total](qsizetype k) {
                finished[k] = true;
                setProgress(SortProgress { SortProgress::Phase::sorting, ++done, total, std::nullopt });
            },
            someMemos, halt());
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
        m_chain.closeTurns(turns);
        m_engine.notePressure();
        QCoro::Task<> giving = m_chain.giveTurns(turns);
        co_await giving;
    }
    if (guard) {
        m_chain.commitGroup();
        QCoro::Task<> removing = m_chain.journalsRemoved();
        co_await removing;
    }
    link.self->finish();
}

} // namespace Sort
