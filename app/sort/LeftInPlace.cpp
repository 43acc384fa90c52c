#include "app/sort/LeftInPlace.h"

#include "app/sort/Detached.h"
#include "app/sort/Waits.h"

#include "app/store/Reader.h"
#include "platform/Observed.h"

#include <QPointer>

namespace Sort {

LeftInPlace::LeftInPlace(Store::Context& container, Waits& waits, QObject* parent)
    : QObject(parent)
    , m_container(container)
    , m_waits(waits)
{
    connect(this, &LeftInPlace::changed, this, [this] {
        const std::lock_guard lock(m_shared->mutex);
        m_shared->sizes = m_sizes;
    });
}

bool LeftInPlace::Shared::holds(const QString& path, qint64 size)
{
    const std::lock_guard lock(mutex);
    const auto it = sizes.constFind(path);
    return it != sizes.constEnd() && *it == size;
}

// The store file holds what is committed only, so with changes pending (a
// save that failed) the sizes are read here, from the records.
void LeftInPlace::reload()
{
    const quint64 generation = ++m_generation;
    const QString storePath = m_container.filePath();
    if (storePath.isEmpty() || m_container.hasChanges()) {
        m_loading = false;
        setSizes(sizesHere());
        return;
    }
    m_loading = true;
    m_load = detached(WorkPriority::utility, [storePath] { return readSizes(storePath); });
    awaitLoad(m_load, generation);
}

QCoro::Task<> LeftInPlace::awaitLoad(QFuture<Load> loading, quint64 generation)
{
    QPointer<LeftInPlace> self(this);
    co_await m_waits.work(loading);
    if (!self || generation != m_generation || !m_loading)
        co_return;
    (void)sizesNow();
}

QHash<QString, qint64>& LeftInPlace::sizesNow()
{
    if (!m_loading)
        return m_sizes;
    m_loading = false;
    // Asked before the worker is done: read here, and its answer is dropped.
    // Every change since the load began went through here, so the worker's
    // answer, when done, still holds.
    const Load loaded = m_load.isFinished() ? m_load.result() : std::nullopt;
    if (!m_load.isFinished())
        ++m_generation;
    setSizes(loaded ? *loaded : sizesHere());
    return m_sizes;
}

LeftInPlace::Load LeftInPlace::readSizes(const QString& storePath)
{
    // In the index's order, which holds every field: the records themselves
    // lie all over History.
    const std::optional<QList<QStringList>> rows = Store::Reader::rows(
        storePath, Store::Model::moveRecord,
        { QStringLiteral("sourcePath"), QStringLiteral("seenSize"), QStringLiteral("id") },
        Store::statusIs(Store::MoveStatus::leftInPlace), Store::Reader::Order::any);
    if (!rows)
        return std::nullopt;
    // Taken in the order the records were made: a later record of a path wins.
    QHash<QString, qint64> sizes;
    sizes.reserve(rows->size());
    for (const qsizetype i : Store::Reader::inOrderMade(*rows, 2))
        sizes.insert(rows->at(i).at(0), rows->at(i).at(1).toLongLong());
    return sizes;
}

QHash<QString, qint64> LeftInPlace::sizesHere()
{
    QHash<QString, qint64> sizes;
    for (const Store::MoveRecord* record : m_container.fetch<Store::MoveRecord>(
             Store::FetchDescriptor(Store::statusIs(Store::MoveStatus::leftInPlace))))
        sizes.insert(record->sourcePath(), record->seenSize());
    return sizes;
}

void LeftInPlace::setSizes(const QHash<QString, qint64>& sizes)
{
    Platform::setObserved(this, m_sizes, sizes, &LeftInPlace::changed);
}

bool LeftInPlace::holds(const QString& path, qint64 size)
{
    const QHash<QString, qint64>& sizes = sizesNow();
    const auto it = sizes.constFind(path);
    return it != sizes.constEnd() && *it == size;
}

void LeftInPlace::remember(const QString& path, qint64 size)
{
    QHash<QString, qint64>& sizes = sizesNow();
    const auto it = sizes.constFind(path);
    if (it == sizes.constEnd() || *it != size) {
        sizes.insert(path, size);
        Q_EMIT changed();
    }
}

bool LeftInPlace::forget(const QString& path)
{
    if (sizesNow().remove(path) == 0)
        return false;
    Q_EMIT changed();
    return true;
}

void LeftInPlace::forget(const QStringList& paths)
{
    QHash<QString, qint64>& sizes = sizesNow();
    bool removed = false;
    for (const QString& path : paths)
        removed = sizes.remove(path) > 0 || removed;
    if (removed)
        Q_EMIT changed();
}

void LeftInPlace::reload(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    QHash<QString, qint64>& sizes = sizesNow();
    bool changedAny = false;
    // By path alone, a few hundred at a time: the index on the path finds
    // them at once, where one on the status would walk every record left.
    constexpr qsizetype kPerQuery = 500;
    for (qsizetype start = 0; start < paths.size(); start += kPerQuery) {
        QVariantList asked;
        for (const QString& path : paths.mid(start, kPerQuery))
            asked.append(path);
        QHash<QString, qint64> found;
        for (const Store::MoveRecord* record : m_container.fetch<Store::MoveRecord>(
                 Store::FetchDescriptor(Store::Predicate::isIn(QStringLiteral("sourcePath"), asked))))
            if (record->status() == Store::MoveStatus::leftInPlace)
                found.insert(record->sourcePath(), record->seenSize());
        for (const QVariant& path : std::as_const(asked)) {
            const QString text = path.toString();
            const auto now = found.constFind(text);
            const auto before = sizes.constFind(text);
            if (now == found.cend()) {
                changedAny = sizes.remove(text) > 0 || changedAny;
            } else if (before == sizes.cend() || *before != *now) {
                sizes.insert(text, *now);
                changedAny = true;
            }
        }
    }
    if (changedAny)
        Q_EMIT changed();
}

} // namespace Sort
