#include "app/window/HistoryReading.h"

#include "app/history/HistoryRows.h"
#include "app/sort/Detached.h"
#include "app/store/SavedChanges.h"

#include <QFutureWatcher>
#include <QThreadPool>

#include <limits>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Ui {

namespace {

// Frees the rows. A list of them leaves its room free among what is still in
// use, where the allocator keeps it: given back once, after them.
void freeRows(std::shared_ptr<HistoryMemo>& memo)
{
    memo.reset();
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Every row, read through a connection of its own, and what the page shows
// of them: plain values from plain values, so that it runs on a worker.
std::shared_ptr<HistoryMemo> readWholeHistory(const QString& storePath, qint64 generation,
    const HistoryFilters& filters, const QDateTime& now, const Engine::Calendar& calendar)
{
    auto memo = std::make_shared<HistoryMemo>();
    HistoryRowReader reader(storePath);
    // An unreadable store shows as an empty History.
    memo->update(generation, reader.load().value_or(HistoryRowList()), filters, now, calendar);
    return memo;
}

// The newest rows alone, as readWholeHistory() makes every row.
std::shared_ptr<HistoryMemo> readNewestRows(const QString& storePath, qint64 generation,
    const HistoryFilters& filters, const QDateTime& now, const Engine::Calendar& calendar)
{
    auto memo = std::make_shared<HistoryMemo>();
    HistoryRowReader reader(storePath);
    memo->update(generation, reader.loadNewest(HistoryReading::kFirstRows).value_or(HistoryRowList()), filters, now,
        calendar);
    return memo;
}

} // namespace

HistoryReading::HistoryReading(QString storePath, QObject* parent)
    : QObject(parent)
    , m_storePath(std::move(storePath))
{
}

HistoryReading::~HistoryReading()
{
    drop();
}

void HistoryReading::noteSaved(const Store::SavedChanges& changes)
{
    // Before the first reading there is nothing to bring up to date; a
    // save while it is read may have come too late for it.
    if ((!m_rows && !m_reading) || !changes.touches(Store::Model::moveRecord))
        return;
    for (const Store::SavedChanges::Move& move : changes.moves())
        m_touched.insert(move.row);
}

void HistoryReading::start(qint64 generation, const HistoryFilters& filters)
{
    // A save from now on may come too late for the reading: its records are
    // read again once the reading is taken (one the reading holds already
    // merges in its place).
    m_touched.clear();
    m_dropped = std::make_shared<std::atomic<bool>>(false);
    m_generation = generation;
    // The newest rows first, on a worker of their own: on screen while the
    // whole History is read.
    m_firstReading = new QFutureWatcher<std::shared_ptr<HistoryMemo>>(this);
    connect(m_firstReading, &QFutureWatcherBase::finished, this, &HistoryReading::takeFirstRows);
    m_firstReading->setFuture(Sort::detached(Sort::WorkPriority::userInitiated,
        [storePath = m_storePath, generation, filters, now = QDateTime::currentDateTimeUtc(),
            calendar = Engine::Calendar::current()] {
            return readNewestRows(storePath, generation, filters, now, calendar);
        }));
    m_reading = new QFutureWatcher<std::shared_ptr<HistoryMemo>>(this);
    connect(m_reading, &QFutureWatcherBase::finished, this, &HistoryReading::takeRows);
    m_reading->setFuture(Sort::detached(Sort::WorkPriority::userInitiated,
        [storePath = m_storePath, generation, filters, now = QDateTime::currentDateTimeUtc(),
            calendar = Engine::Calendar::current(), dropped = m_dropped]() -> std::shared_ptr<HistoryMemo> {
            std::shared_ptr<HistoryMemo> memo = readWholeHistory(storePath, generation, filters, now, calendar);
            // What a search needs of every row, so that the GUI thread never goes over them.
            if (!*dropped)
                memo->prepareSearch(std::numeric_limits<qsizetype>::max());
            // The first look-up of a record makes the memo's index of every
            // record (some 20 ms at 100,000): made here, it is not the GUI
            // thread's work at the first save that changes a row, or at the
            // first click.
            if (!*dropped)
                memo->indexOf({ Store::Model::moveRecord, 0 });
            if (*dropped) {
                // Nobody waits for the rows (the window closed): they go,
                // and their memory goes back now, not at the next closing.
                freeRows(memo);
            }
            return memo;
        }));
}

void HistoryReading::takeFirstRows()
{
    QFutureWatcher<std::shared_ptr<HistoryMemo>>* reading = std::exchange(m_firstReading, nullptr);
    if (!reading)
        return;
    std::shared_ptr<HistoryMemo> memo = reading->result();
    reading->deleteLater();
    // Every row came first, or the reading was let go.
    if (!memo || !m_reading)
        return;
    m_firstRows = std::move(memo);
    Q_EMIT firstRowsCame();
}

void HistoryReading::takeRows()
{
    QFutureWatcher<std::shared_ptr<HistoryMemo>>* reading = std::exchange(m_reading, nullptr);
    m_dropped.reset();
    if (!reading)
        return;
    std::shared_ptr<HistoryMemo> memo = reading->result();
    reading->deleteLater();
    if (!memo)
        return;
    m_rows = std::move(memo);
    // The first rows were shown until now.
    delete std::exchange(m_firstReading, nullptr);
    m_firstRows.reset();
    Q_EMIT rowsCame();
}

std::optional<HistoryMemo::Merged> HistoryReading::load(qint64 generation, const HistoryFilters& filters)
{
    if (!m_reader)
        m_reader = std::make_unique<HistoryRowReader>(m_storePath);
    if (m_rows && !m_touched.isEmpty()) {
        const QList<qint64> ids(m_touched.cbegin(), m_touched.cend());
        if (std::optional<QList<HistoryRow>> fresh = m_reader->load(ids)) {
            HistoryMemo::Merged merged = m_rows->merge(m_touched, *std::move(fresh));
            m_touched.clear();
            return merged;
        }
        // The store could not be read just now: read it all.
        m_rows.reset();
    }
    m_touched.clear();
    if (!m_rows) {
        // In UTC: a moment in local time costs a look at the zone file per use.
        m_rows = readWholeHistory(m_storePath, generation, filters, QDateTime::currentDateTimeUtc(),
            Engine::Calendar::current());
    }
    return std::nullopt;
}

bool HistoryReading::drop()
{
    delete std::exchange(m_firstReading, nullptr);
    m_firstRows.reset();
    if (!m_reading)
        return false;
    m_dropped->store(true);
    m_dropped.reset();
    // The worker finishes on its own; what it made is let go with its future.
    delete std::exchange(m_reading, nullptr);
    // Its saves are read with the next reading.
    m_touched.clear();
    return true;
}

void HistoryReading::letGo()
{
    drop();
    m_touched.clear();
    m_reader.reset();
    if (!m_rows)
        return;
    // Off the GUI thread: 100,000 rows are some 600,000 strings to free.
    QThreadPool::globalInstance()->start([memo = std::exchange(m_rows, nullptr)]() mutable { freeRows(memo); });
}

} // namespace Ui
