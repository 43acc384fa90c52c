/*
 * Finds, reuses and creates the records that stand for files in the History. Lookups go through
 * openRow(), which asks the held chunk if there is one and the store otherwise; recordSkipped()
 * and recordMoved() build on it and fall back to a new record. While a chunk is held the store is
 * not asked, so the chunk has to be kept in step with rows that are added or deleted. No method
 * here asks for a save: that is left to the caller.
 */
#include "app/sort/OpenRows.h"

#include "app/sort/LeftInPlace.h"
#include "app/sort/Recovery.h"
#include "app/sort/RowQueries.h"
#include "app/sort/SortEngine.h"

#include "platform/FileSystem.h"

namespace Sort {

namespace {

// Gives the folder both as written and with links resolved, since a record may hold either form:
// "/home/u/in" leading to "/data/in" gives "/home/u/in/" and "/data/in/". The closing slash keeps
// "/data/inbox" from matching "/data/in".
QStringList folderPrefixes(const QString& folderPath)
{
    // A folder that cannot be resolved is used as written, which gives the same prefix twice.
    const QString resolved = Platform::FileSystem::realPath(folderPath).value_or(folderPath);
    QStringList prefixes;
    for (const QString& path : { folderPath, resolved })
        prefixes.append(path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/'));
    return prefixes;
}

} // namespace

OpenRows::OpenRows(Store::Context& container, Platform::Clock& clock, LeftInPlace& left)
    : m_container(container)
    , m_clock(clock)
    , m_left(left)
{
}

QHash<QString, Store::MoveRecord*> OpenRows::openRows(const QString& folderPath)
{
    QHash<QString, Store::MoveRecord*> rows;
    for (Store::MoveRecord* record : openRecords(folderPrefixes(folderPath))) {
        // Should two open rows share a path, the first one fetched is kept.
        if (!rows.contains(record->sourcePath()))
            rows.insert(record->sourcePath(), record);
    }
    return rows;
}

Store::MoveRecord* OpenRows::openRow(const QString& path)
{
    // A held chunk is the whole answer: a path it lacks gives null even if the store has an open
    // row for it.
    if (m_chunk)
        return m_chunk->value(path, nullptr);
    return openRecord(path);
}

void OpenRows::forgetRow(const QString& path, const Store::MoveRecord* record)
{
    // With a record given, the entry goes only if it is that very record, so deleting another row
    // of the same path leaves it alone. Without one it goes in any case.
    if (m_chunk && (!record || m_chunk->value(path) == record))
        m_chunk->remove(path);
}

Store::MoveRecord* OpenRows::openOrNewRecord(const QString& path, const QString& name, bool* created)
{
    Store::MoveRecord* record = openRow(path);
    if (created)
        *created = record == nullptr;
    if (record) {
        m_left.forget(record->sourcePath());
        return record;
    }
    record = insertRecord(name, path, QString(), QString());
    // Entered at once, so that a later event of the same file in this chunk finds this row instead
    // of making a second one.
    if (m_chunk)
        m_chunk->insert(path, record);
    return record;
}

Store::MoveRecord* OpenRows::recordSkipped(const QString& path, const QString& name, qint64 size, const Skip& skip,
                                           bool* created)
{
    Store::MoveRecord* record = openOrNewRecord(path, name, created);
    record->setFileName(name);
    record->setStatus(Store::MoveStatus::skipped);
    record->setSkipReason(skip.reason);
    record->setDestinationPath(skip.destination);
    record->setRuleName(skip.rule);
    // The old note is read before setNote() replaces it; afterwards what recovery wrote there
    // would be lost.
    record->setNote(skip.keepsRecoveryNote ? SortEngine::appendSentence(skip.note, Recovery::note(*record))
                                           : skip.note);
    record->setDate(m_clock.now());
    record->setSeenSize(size);
    return record;
}

Store::MoveRecord* OpenRows::recordMoved(const QString& sourcePath, const QString& fileName,
                                         const QString& destinationPath, const QString& ruleName, bool reuseOpen)
{
    if (reuseOpen) {
        if (Store::MoveRecord* record = openRow(sourcePath)) {
            m_left.forget(record->sourcePath());
            record->setFileName(fileName);
            record->setDestinationPath(destinationPath);
            record->setRuleName(ruleName);
            record->setDate(m_clock.now());
            record->setStatus(Store::MoveStatus::moved);
            record->setSkipReason(std::nullopt);
            // Only what recovery noted survives; the reason of an earlier skip goes.
            record->setNote(Recovery::note(*record));
            record->setSeenSize(0);
            record->setSmartNamed(false);
            record->setCopy(false);
            record->setTagsAdded(QString());
            // An ID left here belongs to an earlier move, so a caller with a journal of its own
            // has to set it after this call.
            record->setJournalID(QString());
            return record;
        }
    }
    Store::MoveRecord* record = insertRecord(fileName, sourcePath, destinationPath, ruleName);
    record->setDate(m_clock.now());
    return record;
}

Store::MoveRecord* OpenRows::insertRecord(const QString& fileName, const QString& sourcePath,
                                          const QString& destinationPath, const QString& ruleName)
{
    auto* record = new Store::MoveRecord(fileName, sourcePath, destinationPath, ruleName);
    record->setDate(m_clock.now());
    m_container.insert(record);
    return record;
}

QList<Store::MoveRecord*> OpenRows::openRecords(const QStringList& prefixes)
{
    return m_container.fetch<Store::MoveRecord>(Store::FetchDescriptor(isOpen() && underPrefixes(prefixes)));
}

Store::MoveRecord* OpenRows::openRecord(const QString& path)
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
