// Handled-file sets (the file numbers scans pass by, per watched folder) and
// the open History rows that later events of a file reuse.

#include "app/sort/SortEngine.h"

#include "app/store/Reader.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <vector>

namespace Sort {

namespace {

QStringList folderPrefixes(const QString& folderPath)
{
    const QString resolved = Platform::FileSystem::realPath(folderPath).value_or(folderPath);
    QStringList prefixes;
    for (const QString& path : { folderPath, resolved })
        prefixes.append(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
    return prefixes;
}

} // namespace

QSet<quint64> SortEngine::handledSet(const Store::WatchedFolder& folder)
{
    const QUuid id = folder.uuid();
    const auto it = m_handledSets.constFind(id);
    if (it != m_handledSets.constEnd())
        return *it;
    QSet<quint64> set = Store::WatchedFolder::handledSetFrom(folder.handledData());
    if (Store::WatchedFolder::handledNumbering(folder.handledData()) == Store::WatchedFolder::FileNumbering::byDevice)
        m_handledByDevice.insert(id);
    set.unite(m_sortPending.value(id));
    m_handledSets.insert(id, set);
    return set;
}

void SortEngine::markHandled(const QSet<quint64>& set, const Store::WatchedFolder& folder)
{
    m_handledSets.insert(folder.uuid(), set);
    m_handledDirty.insert(folder.uuid());
}

void SortEngine::addHandled(quint64 number, const Store::WatchedFolder& folder)
{
    const QUuid id = folder.uuid();
    auto it = m_handledSets.find(id);
    if (it == m_handledSets.end()) {
        (void)handledSet(folder);
        it = m_handledSets.find(id);
    }
    if (it->contains(number))
        return;
    it->insert(number);
    m_handledDirty.insert(id);
}

void SortEngine::unmarkHandled(const QList<Platform::FileSystem::FileNumbers>& files,
                               const Store::WatchedFolder& folder)
{
    QSet<quint64> set = handledSet(folder);
    bool removed = false;
    for (const Platform::FileSystem::FileNumbers& file : files) {
        removed = set.remove(file.number) || removed;
        removed = set.remove(file.earlier) || removed;
    }
    if (removed)
        markHandled(set, folder);
}

QList<Platform::FileSystem::FileNumbers> SortEngine::numbersOf(const Engine::PhotoSet& set)
{
    QList<Platform::FileSystem::FileNumbers> numbers;
    for (const FileEntry& file : set.all())
        numbers.append({ file.id, file.earlierId });
    return numbers;
}

void SortEngine::clearPending(const QList<quint64>& ids, const QUuid& folderID)
{
    const auto it = m_sortPending.find(folderID);
    if (it == m_sortPending.end())
        return;
    // Finished files are handled only through the cached set; when memory
    // relief emptied it, it is loaded (with these files) before they leave
    // the pending ones, or they would never be stored and be handled again.
    if (!m_handledSets.contains(folderID)) {
        for (const Store::WatchedFolder* folder : allFolders())
            if (folder->uuid() == folderID) {
                (void)handledSet(*folder);
                break;
            }
    }
    for (const quint64 id : ids)
        it->remove(id);
    if (it->isEmpty())
        m_sortPending.erase(it);
    m_handledDirty.insert(folderID);
}

void SortEngine::flushHandled()
{
    if (m_handledDirty.isEmpty())
        return;
    for (Store::WatchedFolder* folder : allFolders()) {
        const QUuid id = folder->uuid();
        if (!m_handledDirty.contains(id))
            continue;
        const auto it = m_handledSets.constFind(id);
        if (it == m_handledSets.constEnd())
            continue;
        // Files still on the chain are never stored as handled: after a stop
        // in the middle of a batch they are looked at again.
        const QByteArray data
            = Store::WatchedFolder::handledDataFrom(*it - m_sortPending.value(id), handledNumbering(id));
        if (data != folder->handledData())
            folder->setHandledData(data);
    }
    m_handledDirty.clear();
}

void SortEngine::markExistingHandled(Store::WatchedFolder* folder)
{
    if (!folder)
        return;
    QSet<quint64> set;
    for (const FileEntry& entry : filesNow(*folder))
        set.insert(entry.id);
    const QUuid id = folder->uuid();
    m_handledSets.insert(id, set);
    m_handledDirty.remove(id);
    m_handledByDevice.remove(id);
    folder->setHandledData(Store::WatchedFolder::handledDataFrom(set - m_sortPending.value(id)));
}

Store::WatchedFolder::FileNumbering SortEngine::handledNumbering(const QUuid& folderID) const
{
    // A set read in the earlier form may still hold such numbers until a scan
    // has read them again; it is stored in that form until then.
    return m_handledByDevice.contains(folderID) ? Store::WatchedFolder::FileNumbering::byDevice
                                                : Store::WatchedFolder::FileNumbering::byVolume;
}

QHash<QString, Store::MoveRecord*> SortEngine::openRows(const QString& folderPath)
{
    QHash<QString, Store::MoveRecord*> rows;
    for (Store::MoveRecord* record : openRecords(folderPrefixes(folderPath))) {
        if (!rows.contains(record->sourcePath()))
            rows.insert(record->sourcePath(), record);
    }
    return rows;
}

Store::MoveRecord* SortEngine::openRow(const QString& path)
{
    if (m_openRows)
        return m_openRows->value(path, nullptr);
    return openRecord(path);
}

Store::MoveRecord* SortEngine::openOrNewRecord(const QString& path, const QString& name, bool* created)
{
    Store::MoveRecord* record = openRow(path);
    if (created)
        *created = record == nullptr;
    if (record) {
        if (leftSizesNow().remove(record->sourcePath()) > 0)
            Q_EMIT leftSizesChanged();
        return record;
    }
    record = insertRecord(name, path, QString(), QString());
    if (m_openRows)
        m_openRows->insert(path, record);
    return record;
}

Store::MoveRecord* SortEngine::recordSkipped(const QString& path, const QString& name, qint64 size, const Skip& skip,
                                             bool* created)
{
    Store::MoveRecord* record = openOrNewRecord(path, name, created);
    record->setFileName(name);
    record->setStatus(Store::MoveStatus::skipped);
    record->setSkipReason(skip.reason);
    record->setDestinationPath(skip.destination);
    record->setRuleName(skip.rule);
    record->setNote(skip.keepsRecoveryNote ? appendSentence(skip.note, recoveryNote(*record)) : skip.note);
    record->setDate(m_clock.now());
    record->setSeenSize(size);
    return record;
}

} // namespace Sort

namespace Sort {

// Store queries of the engine. Open records are "skipped" or "leftInPlace"
// rows found by their source path.

namespace {

Store::Predicate isOpen()
{
    return Store::statusIn({ Store::MoveStatus::skipped, Store::MoveStatus::leftInPlace });
}

} // namespace

Store::Predicate SortEngine::underPrefixes(const QStringList& prefixes)
{
    Store::Predicate any = !Store::Predicate();
    for (const QString& prefix : prefixes)
        any = any || Store::Predicate::startsWith(QStringLiteral("sourcePath"), prefix);
    return any;
}

Store::MoveRecord* SortEngine::insertRecord(const QString& fileName, const QString& sourcePath,
                                            const QString& destinationPath, const QString& ruleName)
{
    auto* record = new Store::MoveRecord(fileName, sourcePath, destinationPath, ruleName);
    record->setDate(m_clock.now());
    m_container.insert(record);
    return record;
}

Store::Tally* SortEngine::insertTally()
{
    auto* tally = new Store::Tally();
    tally->setSince(m_clock.now());
    m_container.insert(tally);
    return tally;
}

Store::Predicate SortEngine::withStatus(Store::MoveStatus status, const std::optional<QStringList>& prefixes)
{
    Store::Predicate predicate = Store::statusIs(status);
    if (prefixes)
        predicate = predicate && underPrefixes(*prefixes);
    return predicate;
}

std::optional<QStringList> SortEngine::skippedPaths(const QString& storePath, const Store::Predicate& predicate)
{
    // Read in the index's order, which holds the path: the rows themselves
    // lie all over History. Their numbers give back the order they were made.
    const std::optional<QList<QStringList>> rows
        = Store::Reader::rows(storePath, Store::Model::moveRecord, { QStringLiteral("sourcePath"), QStringLiteral("id") },
                              Store::statusIs(Store::MoveStatus::skipped) && predicate, Store::Reader::Order::any);
    if (!rows)
        return std::nullopt;
    QStringList paths;
    paths.reserve(rows->size());
    for (const qsizetype i : Store::Reader::inOrderMade(*rows, 1))
        paths.append(rows->at(i).at(0));
    return paths;
}

QList<Store::MoveRecord*> SortEngine::recordsWithStatus(Store::MoveStatus status,
                                                        const std::optional<QStringList>& prefixes)
{
    return m_container.fetch<Store::MoveRecord>(Store::FetchDescriptor(withStatus(status, prefixes)));
}

Store::Predicate SortEngine::isOffline()
{
    return Store::statusIs(Store::MoveStatus::skipped)
        && Store::skipReasonIn({ Engine::SkipReason::destinationOffline });
}

qint64 SortEngine::countOfflineRecords()
{
    return m_container.count<Store::MoveRecord>(isOffline());
}

QList<Store::MoveRecord*> SortEngine::openRecords(const QStringList& prefixes)
{
    return m_container.fetch<Store::MoveRecord>(Store::FetchDescriptor(isOpen() && underPrefixes(prefixes)));
}

Store::MoveRecord* SortEngine::openRecord(const QString& path)
{
    // The store keeps its open records by path; the query is for a store
    // that cannot read them.
    if (const auto kept = m_container.openMoveRecords({ path }))
        return kept->value(path, nullptr);
    const QList<Store::MoveRecord*> found = m_container.fetch<Store::MoveRecord>(
        Store::FetchDescriptor(Store::Predicate::equals(QStringLiteral("sourcePath"), path) && isOpen(), {}, 1));
    return found.isEmpty() ? nullptr : found.first();
}

} // namespace Sort
