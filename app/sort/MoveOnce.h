#pragma once

// "Move once…": a skipped file, with the other files of its photo set, moved
// into a folder the user chose, without any rule, as one link of the sort
// chain. Journaled, recorded under "Moved once" and counted; not announced.
//
// GUI thread: the files are looked at and recorded there; the move itself
// runs on a worker with plain values.

#include "app/sort/SortChain.h"

#include "app/store/Models.h"
#include "engine/SorterFiles.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace Sort {

class SortEngine;

class MoveOnce {
public:
    MoveOnce(SortEngine& engine, SortChain& chain);

    // The rule name its records and journals carry: recovery knows a journal
    // of a file the user chose a folder for by it.
    inline static const QString kRuleName = QStringLiteral("Moved once");

    // Saves a change of the user's, or takes it back with the function it is
    // given and says why; whether it was saved.
    using Commit = std::function<bool(const std::function<void()>& takeBack)>;

    // On the chain; true when the files were moved into the folder. Files
    // that moved are recorded as any sort is, their journal kept until the
    // records are saved. A move that failed moved nothing: with `commit`
    // its record is saved by it, and taken back whole, the file's record as
    // it was, when the store does not keep it.
    QCoro::Task<bool> sortSkippedNow(Store::MoveRecord* record, QString folder, Commit commit = {});

private:
    struct Work;
    QCoro::Task<bool> sortFileNow(Store::MoveRecord* record, QString folder, Commit commit);
    Work prepare(const Store::MoveRecord& record, const QString& folder);
    bool finish(const Work& work, Store::MoveRecord* record, const Engine::Sorter::SortResult<QStringList>& result,
                const Commit& commit);

    SortEngine& m_engine;
    SortChain& m_chain;
};

} // namespace Sort
