// Group commits: the records of finished sets are written into the store's
// open transaction at once and committed in groups, and each set's journal
// is removed only once its records are committed. A crash before a commit
// leaves the journals, which the next start resolves into "finished after
// Tidewren was stopped" records; a commit that fails is tried again.

#include "app/engine/SortEngine.h"

#include "engine/MoveJournal.h"
#include "platform/Observed.h"

namespace Sort {

namespace {

const QString kSaveFailed = QStringLiteral(
    "Tidewren couldn't save History. It tries again in a moment; the sorted files are where History will say.");

} // namespace

void SortEngine::takeJournal(const QString& id)
{
    if (!m_uncommittedJournals.contains(id))
        m_uncommittedJournals.append(id);
    const auto share = m_journalShares.find(id);
    if (share != m_journalShares.end() && --*share <= 0)
        m_journalShares.erase(share);
}

void SortEngine::commitLater(const std::optional<QString>& journalID)
{
    if (journalID)
        takeJournal(*journalID);
    if (m_groupSets++ == 0)
        m_groupAge.start();
    if (m_groupSets >= kGroupSets || m_groupAge.elapsed() >= kGroupSpan.count())
        commitGroup();
}

bool SortEngine::commitWith(const std::optional<QString>& journalID)
{
    if (journalID)
        takeJournal(*journalID);
    return commitGroup();
}

bool SortEngine::commitGroup()
{
    m_groupSets = 0;
    flushHandled();
    if (m_container.hasChanges() && !m_container.save()) {
        Platform::setObserved(this, m_saveProblem, std::optional<QString>(kSaveFailed), &SortEngine::saveProblemChanged);
        if (!m_saveRetry)
            m_saveRetry = m_clock.schedule(kSaveRetry, this, [this] {
                m_saveRetry.reset();
                commitGroup();
            });
        return false;
    }
    if (m_saveRetry) {
        m_clock.cancel(*m_saveRetry);
        m_saveRetry.reset();
    }
    Platform::setObserved(this, m_saveProblem, std::optional<QString>(), &SortEngine::saveProblemChanged);
    const QStringList committed = std::exchange(m_uncommittedJournals, {});
    for (const QString& id : committed) {
        // A batch whose later sets are still to be recorded keeps its file.
        if (m_journalShares.contains(id))
            m_uncommittedJournals.append(id);
        else
            (void)Engine::MoveJournal::remove(id, journalFolder()); // a leftover is resolved at the next start
    }
    return true;
}

} // namespace Sort
