#include "app/history/HistoryRowSource.h"

#include "app/shell/AppModel.h"
#include "app/store/Context.h"

#include <QPromise>
#include <QTimer>

#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace Ui {

namespace {

// A list of 100,000 rows that was let go leaves its room free among what is
// still in use, where the allocator keeps it for good: without this the
// program would hold the room of two lists after every refresh.
// Reads the rows and works out their facts, on the calling thread.
std::optional<HistoryList> readList(HistoryRowReader& reader)
{
    std::optional<QList<HistoryRow>> rows = reader.load();
    if (!rows)
        return std::nullopt;
    auto facts = HistoryListFacts::of(*rows);
    return HistoryList { *std::move(rows), std::move(facts) };
}

void giveBackFreeMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

HistoryRowSource& HistoryRowSource::of(Shell::AppModel& model)
{
    if (auto* source = model.findChild<HistoryRowSource*>(QString(), Qt::FindDirectChildrenOnly))
        return *source;
    return *new HistoryRowSource(model);
}

HistoryRowSource::HistoryRowSource(Shell::AppModel& model)
    : QObject(&model)
    , m_model(model)
    , m_reader(model.container().filePath())
{
    // One reading at a time: the reader's connection is not shared. The
    // thread stays, with what it made once (a collator for name order).
    m_pool.setMaxThreadCount(1);
    m_pool.setExpiryTimeout(-1);
    connect(&m_watcher, &QFutureWatcher<Loaded>::finished, this, [this] {
        if (m_reading.isFinished() && m_reading.resultCount() > 0) {
            take(m_reading.result());
            // A save came in while reading: that generation is read next.
            prepare();
        }
    });
    connect(&model, &Shell::AppModel::historyGenerationChanged, this, &HistoryRowSource::prepare);
}

HistoryRowSource::~HistoryRowSource()
{
    m_watcher.disconnect(this);
    m_pool.waitForDone();
}

bool HistoryRowSource::isReady(qint64 generation) const
{
    return m_loaded && m_loaded->generation == generation;
}

void HistoryRowSource::prepare()
{
    const qint64 generation = m_model.historyGeneration();
    if (isReady(generation) || !m_reading.isFinished())
        return;
    read(generation);
}

void HistoryRowSource::read(qint64 generation)
{
    m_readingGeneration = generation;
    auto promise = std::make_shared<QPromise<Loaded>>();
    // Started here, so that a wait for it waits also while it is queued.
    promise->start();
    m_reading = promise->future();
    m_watcher.setFuture(m_reading);
    // The reading starts after this generation's saves: it sees them, or later ones.
    m_pool.start([this, promise, generation] {
        promise->addResult(Loaded { generation, readList(m_reader) });
        promise->finish();
    });
}

void HistoryRowSource::take(const Loaded& loaded)
{
    if (m_loaded && loaded.generation <= m_loaded->generation)
        return;
    const bool replaced = m_loaded.has_value();
    m_loaded = loaded;
    if (replaced)
        giveBackSoon();
}

std::optional<HistoryList> HistoryRowSource::list(qint64 generation)
{
    if (!isReady(generation)) {
        if (!m_reading.isFinished() && m_readingGeneration == generation)
            m_reading.waitForFinished();
        if (m_reading.isFinished() && m_reading.resultCount() > 0)
            take(m_reading.result());
    }
    if (!isReady(generation)) {
        // Nothing read yet, or an older reading under way: this one is read
        // here, as soon as the reader is free, rather than queued behind it.
        m_reading.waitForFinished();
        take(Loaded { generation, readList(m_reader) });
    }
    return m_loaded->list;
}

void HistoryRowSource::giveBackSoon()
{
    if (m_givingBack)
        return;
    m_givingBack = true;
    // In the next turn: by then the pages have let the last list go.
    QTimer::singleShot(0, this, [this] {
        m_givingBack = false;
        m_pool.start(&giveBackFreeMemory);
    });
}

} // namespace Ui
