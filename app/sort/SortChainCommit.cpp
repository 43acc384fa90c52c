// Group commits: the records of finished sets are written into the store's
// open transaction at once and committed in groups, and each set's journal
// is removed only once its records are committed and the store's log is
// flushed to the disk. A crash or power cut before then leaves the journals,
// which the next start resolves into "finished after Tidewren was stopped"
// records; a commit that fails is tried again. The bookkeeping itself is
// MoveBookkeeping's.

#include "app/sort/SortChain.h"
#include "app/sort/SortEngine.h"

#include <QCoroFuture>

namespace Sort {

void SortChain::commitLater(const std::optional<QString>& journalID)
{
    if (journalID)
        m_engine.bookkeeping().takeJournal(*journalID);
    m_engine.bookkeeping().finished(1);
}

bool SortChain::commitWith(const std::optional<QString>& journalID)
{
    if (journalID)
        m_engine.bookkeeping().takeJournal(*journalID);
    return commitGroup();
}

bool SortChain::commitGroup(MoveBookkeeping::Removal removal)
{
    return m_engine.bookkeeping().commit(removal);
}

QCoro::Task<> SortChain::journalsRemoved()
{
    QPointer<SortChain> guard(this);
    while (guard) {
        const QList<QFuture<void>> running = m_engine.bookkeeping().removals();
        const auto open = std::find_if(running.cbegin(), running.cend(),
                                       [](const QFuture<void>& removal) { return !removal.isFinished(); });
        if (open == running.cend())
            co_return;
        QFuture<void> removal = *open;
        co_await removal;
    }
}

} // namespace Sort
