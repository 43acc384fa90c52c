#include "app/shell/AppModel.h"

#include "app/engine/SortEngine.h"
#include "app/shell/EngineCalls.h"
#include "platform/Settings.h"

namespace Shell {

namespace {

const QString kHistoryDays = QStringLiteral("history.days");
const QString kStarterPassDone = QStringLiteral("defaultRules.addedToExistingFolders");
const QString kSkipped = QStringLiteral("skipped");
constexpr qint64 kDefaultDays = 365;
constexpr qint64 kSkippedKeepSeconds = 2'592'000; // 30 days
constexpr qint64 kSecondsPerDay = 86'400;
// Beyond this a day count keeps everything: the cut-off would otherwise leave
// the range of dates (or wrap around) and could delete the whole History.
constexpr qint64 kMaxDays = 1'000'000;

} // namespace

int AppModel::pruneHistory(std::optional<qint64> days, const QDateTime& now)
{
    const qint64 keepDays = days ? *days : m_settings.intValue(kHistoryDays).value_or(kDefaultDays);
    std::optional<QDateTime> keepCutoff;
    if (keepDays >= 1 && keepDays <= kMaxDays)
        keepCutoff = now.addSecs(-keepDays * kSecondsPerDay);
    const QDateTime skippedCutoff = now.addSecs(-kSkippedKeepSeconds);

    if (m_container.hasChanges())
        saveIgnoringFailure();

    using Store::Predicate;
    Predicate old = Predicate::equals(QStringLiteral("statusRaw"), kSkipped)
        && Predicate::lessThan(QStringLiteral("date"), skippedCutoff);
    if (keepCutoff)
        old = old
            || (Predicate::notEquals(QStringLiteral("statusRaw"), kSkipped)
                && Predicate::lessThan(QStringLiteral("date"), *keepCutoff));
    const QList<Store::MoveRecord*> records = m_container.fetch<Store::MoveRecord>({ old, {}, 0, 0 });
    if (records.isEmpty())
        return 0;

    EngineCalls::pruneDateBackups(*m_engine, records);
    for (Store::MoveRecord* record : records)
        m_container.remove(record);
    saveIgnoringFailure();
    m_engine->reloadLeftInPlace();
    return static_cast<int>(records.size());
}

void AppModel::observeSaves()
{
    if (m_saveObserver)
        return;
    // Every save, by any part of the program, refreshes what is keyed on it.
    m_saveObserver = connect(&m_container, &Store::Context::saved, this, [this] {
        ++m_historyGeneration;
        Q_EMIT historyGenerationChanged();
    });
}

void AppModel::addStarterRulesToExistingFoldersOnce()
{
    if (m_settings.boolValue(kStarterPassDone).value_or(false))
        return;
    for (Store::WatchedFolder* folder : folders())
        addStarterRules(folder, folder->path());
    m_settings.setBool(kStarterPassDone, true);
}

const HistoryCounts& AppModel::counts()
{
    if (m_countsCache && m_countsCache->first == m_historyGeneration)
        return m_countsCache->second;
    HistoryCounts counts;
    const QList<Store::MoveRecord*> newest = m_container.fetch<Store::MoveRecord>(
        { Store::Predicate::equals(QStringLiteral("statusRaw"), QStringLiteral("moved")),
            { { QStringLiteral("date"), false } }, 1, 0 });
    counts.latestUndoable = newest.isEmpty() ? nullptr : newest.constFirst();
    m_countsCache = std::make_pair(m_historyGeneration, counts);
    return m_countsCache->second;
}

} // namespace Shell
