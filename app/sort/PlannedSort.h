#pragma once

// A planned sort of files already in a folder: one link of the sort chain
// that carries out the surveyed sets in batches, pausing before a set while
// the computer is critically hot or memory is critically short, letting new
// files go first at its next set, and stopping before the next set when the
// user asks. Its progress is what the sort-existing sheet shows.
//
// GUI thread; the jobs of its batches read its stop and hold tokens, atomics
// that only the GUI thread sets.

#include "app/sort/FolderSurvey.h"
#include "app/sort/SortChain.h"
#include "app/sort/SortProgress.h"

#include "app/store/Models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

#include <atomic>
#include <memory>
#include <optional>

namespace Sort {

class SortEngine;

class PlannedSort final : public QObject {
    Q_OBJECT

public:
    PlannedSort(SortEngine& engine, SortChain& chain);

    // The number of sets done.
    QCoro::Task<int> sortNow(QList<PlannedMove> moves, Store::WatchedFolder* folder);
    // The Stop button.
    void requestStop();
    bool stopRequested() const { return m_stopRequested; }
    void setStopRequested(bool on);
    // While on, no further set of the batch in hand starts: heat or memory
    // is critical, or new files wait for their turn.
    void hold(bool on) { m_holdToken->store(on); }

    // The sort-existing sheet publishes its survey's progress here too.
    const std::optional<SortProgress>& progress() const { return m_progress; }
    void setProgress(const std::optional<SortProgress>& progress);

Q_SIGNALS:
    void progressChanged();
    void stopRequestedChanged();

private:
    QCoro::Task<> run(SortChain::Link link, QList<Engine::PhotoSet> sets, QList<Engine::RuleSpec> rules,
                      QList<SurveyMemo> memos);
    SortChain::Halt halt() const;

    SortEngine& m_engine;
    SortChain& m_chain;
    std::optional<SortProgress> m_progress;
    bool m_stopRequested = false;
    // What the workers see of a stop request.
    CancelToken m_stopToken = std::make_shared<std::atomic<bool>>(false);
    CancelToken m_holdToken = std::make_shared<std::atomic<bool>>(false);
};

} // namespace Sort
