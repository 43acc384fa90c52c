#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "app/shell/HistoryPruner.h"
#include "platform/Settings.h"

#include <utility>

namespace Shell {

namespace {

const QString kHistoryDays = QStringLiteral("history.days");
const QString kStarterPassDone = QStringLiteral("defaultRules.addedToExistingFolders");
constexpr qint64 kDefaultDays = 365;

} // namespace

void AppModel::pruneHistory(std::optional<qint64> days, const QDateTime& now)
{
    const qint64 keepDays = days ? *days : m_settings.intValue(kHistoryDays).value_or(kDefaultDays);
    // A History of a million old records took a minute and a gigabyte to
    // prune before the folders were watched: it is pruned in steps off the
    // GUI thread instead, and each step is a save the views follow.
    if (!m_pruner) {
        m_pruner = std::make_unique<HistoryPruner>(m_container, *m_engine);
        connect(m_pruner.get(), &HistoryPruner::finished, this, &AppModel::historyPruned);
    }
    m_pruner->start(History::pruneCutoffs(keepDays, now));
}

bool AppModel::isPruningHistory() const
{
    return m_pruner && m_pruner->isRunning();
}

void AppModel::observeSaves()
{
    if (m_saveObserver)
        return;
    // Every save, by any part of the program, moves the counts and the rule
    // and folder figures by what it wrote, at once; the observers hear of it
    // once per turn of the event loop, however many saves a burst of sorting
    // makes in it.
    m_saveObserver = connect(&m_container, &Store::Context::saved, this, [this](const Store::SavedChanges& saved) {
        m_figures.follow(saved);
        m_turnChanges.merge(saved);
        letGoOfRecordsLater();
        if (m_historyRiseQueued)
            return;
        m_historyRiseQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_historyRiseQueued = false;
                ++m_historyGeneration;
                const Store::SavedChanges merged = std::exchange(m_turnChanges, {});
                Q_EMIT changesSaved(merged);
                Q_EMIT historyGenerationChanged();
            },
            Qt::QueuedConnection);
    });
    // A History save that failed is said once; the engine tries it again.
    connect(m_engine.get(), &Sort::SortEngine::saveProblemChanged, this, [this] {
        if (const std::optional<QString>& problem = m_engine->saveProblem())
            setNotice(*problem);
    });
}

void AppModel::addStarterRulesToExistingFoldersOnce()
{
    if (m_settings.boolValue(kStarterPassDone).value_or(false))
        return;
    // A settings file that no longer reads (a disk that was full when it was
    // written) lost the mark of a pass that ran long ago: another pass would
    // bring back every starter rule the user deleted since.
    const bool markLost = m_settings.wasUnreadable();
    // Marked before the rules are added: where the mark cannot be written,
    // the pass waits for a start that can, rather than run at every start.
    m_settings.setBool(kStarterPassDone, true);
    if (markLost || !m_settings.lastWriteSucceeded())
        return;
    for (Store::WatchedFolder* folder : folders())
        addStarterRules(folder, folder->path());
}

const HistoryCounts& AppModel::counts()
{
    return countsWith(History::allCountFields);
}

const HistoryCounts& AppModel::countsWith(unsigned fields)
{
    // Each field is made on its first read, so that a reader of one (the
    // Undo command's state) costs one query, not five; the saves keep it.
    return m_figures.counts(m_container, fields, m_clock.now());
}

} // namespace Shell
