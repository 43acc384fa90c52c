#include "app/shell/HistoryPruner.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/Reader.h"

#include <QFutureWatcher>

#include <utility>

namespace Shell {

namespace {

// Whether a record still lies past its cut-off: a loaded one may have
// changed since the file was read.
bool isOld(const Store::SavedChanges::MoveFacts& facts, const History::PruneCutoffs& cutoffs)
{
    static const QString skipped = Engine::rawValue(Store::MoveStatus::skipped);
    if (facts.statusRaw == skipped)
        return facts.date < cutoffs.skipped;
    return cutoffs.keep && facts.date < *cutoffs.keep;
}

} // namespace

HistoryPruner::HistoryPruner(Store::Context& store, Sort::SortEngine& engine, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_engine(engine)
{
    connect(&m_store, &Store::Context::committed, this, [this](quint64 number, bool ok) {
        if (!m_commit || number != *m_commit)
            return;
        m_commit.reset();
        // A failed commit keeps its deletes pending for the next save; the
        // rest waits for the next start.
        if (ok)
            readNext();
        else
            finish();
    });
}

HistoryPruner::~HistoryPruner()
{
    // A read under way finishes on its own; its rows go with the future.
    delete m_reading;
}

void HistoryPruner::start(const History::PruneCutoffs& cutoffs)
{
    m_cutoffs = cutoffs;
    if (m_running) {
        m_readAgain = true;
        return;
    }
    m_running = true;
    m_pruned = 0;
    readNext();
}

void HistoryPruner::readNext()
{
    m_reading = new QFutureWatcher<Read>(this);
    connect(m_reading, &QFutureWatcherBase::finished, this, [this] {
        QFutureWatcher<Read>* reading = std::exchange(m_reading, nullptr);
        reading->deleteLater();
        take(reading->result());
    });
    m_reading->setFuture(Sort::detached(Sort::WorkPriority::utility,
        [storePath = m_store.filePath(), cutoffs = m_cutoffs] { return readOldest(storePath, cutoffs); }));
}

HistoryPruner::Read HistoryPruner::readOldest(const QString& storePath, const History::PruneCutoffs& cutoffs)
{
    const QStringList fields { QStringLiteral("id"), QStringLiteral("statusRaw"), QStringLiteral("skipReasonRaw"),
        QStringLiteral("date"), QStringLiteral("ruleName"), QStringLiteral("sourcePath"),
        QStringLiteral("dateFillBackup") };
    QList<Row> rows;
    // Each part is one range of an index on the date, read from its start.
    for (const Store::Predicate& part : History::pruneParts(cutoffs)) {
        const int room = stepSize - int(rows.size());
        if (room <= 0)
            break;
        const std::optional<QList<QStringList>> read = Store::Reader::firstRows(
            storePath, Store::Model::moveRecord, fields, part, QStringLiteral("date"), room);
        if (!read)
            return std::nullopt;
        for (const QStringList& values : *read)
            rows.append({ values.at(0).toLongLong(), values.at(1), values.at(2),
                QDateTime::fromMSecsSinceEpoch(values.at(3).toLongLong(), Qt::UTC), values.at(4), values.at(5),
                values.at(6) });
    }
    return rows;
}

void HistoryPruner::take(const Read& read)
{
    if (!read || read->isEmpty()) {
        finish();
        return;
    }
    QList<std::pair<qint64, Store::SavedChanges::MoveFacts>> doomed;
    doomed.reserve(read->size());
    QStringList backups;
    QStringList leftPaths;
    static const QString leftInPlace = Engine::rawValue(Store::MoveStatus::leftInPlace);
    for (const Row& row : *read) {
        Store::SavedChanges::MoveFacts facts { row.statusRaw, row.skipReasonRaw, row.date, row.ruleName,
            row.sourcePath };
        QString backup = row.dateFillBackup;
        if (const Store::MoveRecord* record
            = m_store.registered<Store::MoveRecord>({ Store::Model::moveRecord, row.row })) {
            facts = Store::Context::factsOf(*record);
            backup = record->dateFillBackup();
        }
        if (!isOld(facts, m_cutoffs))
            continue;
        if (!backup.isEmpty())
            backups.append(backup);
        if (facts.statusRaw == leftInPlace)
            leftPaths.append(facts.sourcePath);
        doomed.append({ row.row, facts });
    }
    // What was read changed meanwhile and is old no more: the rest waits for
    // the next start rather than being read again and again.
    if (doomed.isEmpty()) {
        finish();
        return;
    }
    m_engine.pruneDateBackups(backups);
    m_store.removeMoveRows(doomed);
    m_pruned += int(doomed.size());
    m_commit = m_store.saveInBackground();
    // The sizes of the files left in place change only for the paths pruned.
    m_engine.reloadLeftInPlace(leftPaths);
}

void HistoryPruner::finish()
{
    if (std::exchange(m_readAgain, false)) {
        readNext();
        return;
    }
    m_running = false;
    m_commit.reset();
    Q_EMIT finished(m_pruned);
}

} // namespace Shell
