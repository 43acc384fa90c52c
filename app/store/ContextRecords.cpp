/*
 * Keeps one object in memory per stored row and carries fetches, insertions and removals between
 * those objects and the SQL connection. Reads go through materialize(), which hands back the
 * object already registered for a row or builds one and registers it. Insertions and removals
 * update the registered tables and the pending lists first, and then write into the open
 * transaction, at once or when a batch ends. A save later commits that transaction and empties the
 * pending lists, which is why a write that failed can be repeated from them. An object whose
 * removal is pending leaves the registered table but stays owned, so that the removal can be taken
 * back.
 */
#include "app/store/Context.h"

#include "app/store/ContextParts.h"
#include "app/store/Models.h"
#include "app/store/Schema.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <algorithm>

namespace Store {

using namespace ContextParts;

// Records and identity

Record* Context::makeRecord(Model model)
{
    // There is no default label, so a compiler that checks switches over enums points here when a
    // model is added.
    switch (model) {
    case Model::watchedFolder: return new WatchedFolder();
    case Model::rule: return new Rule();
    case Model::moveRecord: return new MoveRecord();
    case Model::tally: return new Tally(Tally::Loading());
    }
    return nullptr;
}

// Looks in memory only and runs no query. Null means that the row is not loaded or that its record
// was removed, not that the table lacks it.
Record* Context::registeredRecord(const PersistentID& id) const
{
    return m_registered[int(id.model)].value(id.row, nullptr);
}

// Expects the query to stand on a row selected with columnList(): the id in column 0, then the
// model's columns in schema order.
Record* Context::materialize(Model model, const QSqlQuery& query)
{
    const qint64 row = query.value(0).toLongLong();
    // The values just read are ignored for a row already in memory, so changes made to the object
    // and not saved yet are not overwritten by a fetch.
    if (Record* known = m_registered[int(model)].value(row, nullptr))
        return known;
    Record* record = makeRecord(model);
    const auto& info = Schema::info(model);
    // Schema column i is result column i + 1, because the id comes first: the model's third
    // column, i = 2, is read from result column 3.
    for (std::size_t i = 0; i < info.columns.size(); ++i)
        record->loadValue(int(i), query.value(int(i) + 1));
    record->m_context = this;
    record->m_row = row;
    m_owned.insert(record);
    m_registered[int(model)].insert(row, record);
    return record;
}

// Gives the object for an id, from memory if it is there and from the table otherwise. Null covers
// a missing row, a failed query and a store that is not ready alike.
Record* Context::recordFor(const PersistentID& id)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (Record* known = registeredRecord(id))
        return known;
    if (id.row <= 0 || !ready())
        return nullptr;
    const auto& info = Schema::info(id.model);
    QSqlQuery& query = cached(QStringLiteral("SELECT ") + columnList(info) + QStringLiteral(" FROM ")
        + quoted(info.table) + QStringLiteral(" WHERE \"id\" = ?"));
    query.bindValue(0, id.row);
    Record* record = nullptr;
    if (query.exec() && query.next())
        record = materialize(id.model, query);
    // Reached whether or not a row was found: finish() resets the statement, which is kept for
    // reuse and would otherwise stay active with its read open.
    query.finish();
    return record;
}

// Reads only the ids, in ascending order, and creates no Rule objects. An empty list means the
// folder has no rules, while nullopt means the question could not be answered.
std::optional<QList<qint64>> Context::ruleRowsOf(qint64 folderRow)
{
    if (!ready())
        return std::nullopt;
    QSqlQuery& query = cached(QStringLiteral("SELECT \"id\" FROM \"Rule\" WHERE \"folder\" = ? ORDER BY \"id\""));
    query.bindValue(0, folderRow);
    if (!query.exec())
        return std::nullopt;
    QList<qint64> rows;
    while (query.next())
        rows.append(query.value(0).toLongLong());
    query.finish();
    return rows;
}

// Fetches

std::optional<QList<Record*>> Context::fetchRecords(Model model, const FetchDescriptor& descriptor)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const auto& info = Schema::info(model);
    QString sql = QStringLiteral("SELECT ") + columnList(info) + QStringLiteral(" FROM ") + quoted(info.table)
        + QStringLiteral(" WHERE ");
    QVariantList binds;
    if (!Schema::whereClause(descriptor.predicate, info, &sql, &binds)) {
        qWarning("Store: a fetch names a field that %s does not have", info.table);
        return std::nullopt;
    }
    sql += QStringLiteral(" ORDER BY ");
    // Each key leaves a trailing comma, which the id appended after the loop completes. With no
    // keys the order is by id alone, ascending.
    for (const SortKey& key : descriptor.sortBy) {
        const int column = Schema::columnIndex(info, key.field);
        if (column < 0) {
            qWarning("Store: a fetch sorts by a field that %s does not have", info.table);
            return std::nullopt;
        }
        sql += quoted(info.columns[column].name) + (key.ascending ? QLatin1String(" ASC, ") : QLatin1String(" DESC, "));
    }
    // Ties go in the direction of the last key, so an index on that key alone
    // (which holds the row id last) serves the whole order.
    const bool ascending = descriptor.sortBy.isEmpty() || descriptor.sortBy.last().ascending;
    sql += ascending ? QStringLiteral("\"id\" ASC") : QStringLiteral("\"id\" DESC");
    // SQLite takes OFFSET only after LIMIT, and a negative limit means none. So limit 0 with
    // offset 5 binds -1 and 5, and limit 20 with offset -3 binds 20 and 0.
    if (descriptor.limit > 0 || descriptor.offset > 0) {
        sql += QStringLiteral(" LIMIT ? OFFSET ?");
        binds.append(descriptor.limit > 0 ? qint64(descriptor.limit) : qint64(-1));
        binds.append(qint64(std::max(0, descriptor.offset)));
    }
    if (!ready())
        return std::nullopt;
    QSqlQuery& query = cached(sql);
    // The placeholders are filled by position: the predicate's values first, then limit and
    // offset, which is the order in which they were added to the SQL.
    for (qsizetype i = 0; i < binds.size(); ++i)
        query.bindValue(int(i), binds.at(i));
    if (!query.exec()) {
        qWarning("Store: fetch failed: %s", qPrintable(query.lastError().text()));
        return std::nullopt;
    }
    QList<Record*> records;
    while (query.next())
        records.append(materialize(model, query));
    query.finish();
    return records;
}

// Counts in SQL without building any records. Nullopt marks a failure, which a caller must keep
// apart from a count of 0.
std::optional<qint64> Context::countRecords(Model model, const Predicate& predicate)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const auto& info = Schema::info(model);
    QString sql = QStringLiteral("SELECT count(*) FROM ") + quoted(info.table) + QStringLiteral(" WHERE ");
    QVariantList binds;
    if (!Schema::whereClause(predicate, info, &sql, &binds)) {
        qWarning("Store: a count names a field that %s does not have", info.table);
        return std::nullopt;
    }
    if (!ready())
        return std::nullopt;
    QSqlQuery& query = cached(sql);
    for (qsizetype i = 0; i < binds.size(); ++i)
        query.bindValue(int(i), binds.at(i));
    if (!query.exec() || !query.next()) {
        qWarning("Store: count failed: %s", qPrintable(query.lastError().text()));
        return std::nullopt;
    }
    const qint64 count = query.value(0).toLongLong();
    query.finish();
    return count;
}

// Changes

void Context::insert(Record* record)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!record || record->m_context == this || record->m_deleted)
        return;
    if (record->m_context) {
        qWarning("Store: a record of another store cannot be inserted");
        return;
    }
    // A rule's folder is stored first; storing the folder stores its rules.
    if (auto* rule = qobject_cast<Rule*>(record)) {
        if (WatchedFolder* folder = rule->m_folder; folder && !folder->m_context) {
            insert(folder);
            // Storing the folder walks its rules and normally reaches this one too. Without this
            // check the rule would get a second row number and be listed as inserted twice.
            if (record->m_context == this)
                return;
        }
    }
    insertOne(record);
    // The folder has its context by now, so the nested calls for its rules do not try to store it
    // again. Rules already in this store return at once.
    if (auto* folder = qobject_cast<WatchedFolder*>(record))
        for (Rule* rule : folder->m_rules)
            insert(rule);
}

// Registers the record under a new row number before anything is written, so lookups find it
// straight away. Callers must have checked that it belongs to no context.
void Context::insertOne(Record* record)
{
    const Model model = record->model();
    record->m_context = this;
    // The number comes from a counter per model and not from the database: with the counter at 8,
    // the record gets row 8 and the next one gets 9.
    record->m_row = m_nextRow[int(model)]++;
    m_owned.insert(record);
    m_registered[int(model)].insert(record->m_row, record);
    ++m_membership[int(model)];
    record->m_insertPending = true;
    m_inserted.append(record);
    trackOpen(record);
    // Inside a batch both the write and the signal wait for flushBatch(). The record already
    // counts as pending, so a save includes it.
    if (m_batchDepth > 0) {
        record->m_batchInsert = true;
        m_batchInserted.append(record);
        m_batchTouched[int(model)] = true;
        return;
    }
    writeInsert(record);
    Q_EMIT recordsChanged(model);
}

// Marks the record as deleted and queues the deletion of its row, but does not destroy the object.
// Null, a record of another context and one removed already are ignored.
void Context::remove(Record* record)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!record || record->m_context != this || record->m_deleted)
        return;
    // A record still waiting in the batch must be written first; otherwise the flush at the
    // batch's end would insert a row that was deleted in the meantime.
    flushBatch();
    if (auto* folder = qobject_cast<WatchedFolder*>(record)) {
        // The relationship's delete rule: a folder's rules go with it.
        for (Rule* rule : folder->rules())
            remove(rule);
    }
    if (auto* rule = qobject_cast<Rule*>(record)) {
        // Only the folder's list is changed. The rule keeps its m_folder, by which
        // takeBackRemoval() finds the rules of a removed folder and links them again.
        if (WatchedFolder* folder = rule->folder())
            folder->m_rules.removeOne(rule);
    }
    const Model model = record->model();
    record->m_deleted = true;
    trackOpen(record);
    m_registered[int(model)].remove(record->m_row);
    ++m_membership[int(model)];
    std::optional<SavedChanges::MoveFacts> before;
    if (model == Model::moveRecord) {
        // Described as the last commit left it: what the views were told.
        before = m_factsBefore.contains(record->m_row) ? m_factsBefore.take(record->m_row)
                                                      : factsOf(*static_cast<MoveRecord*>(record));
    }
    // No commit has taken this row, so it drops out of the inserted list and no deletion is
    // recorded. The delete below is still issued, since the insert may already be in the open
    // transaction.
    if (record->m_insertPending) {
        record->m_insertPending = false;
        m_inserted.removeOne(record);
    } else {
        m_updated.remove(record);
        m_deleted.append(Deletion { model, record->m_row, before });
    }
    writeDelete(model, record->m_row);
    Q_EMIT recordsChanged(model);
}

// Undoes a removal that no commit has taken yet, and for a folder also brings back its removed
// rules whose deletions are still pending. Returns false when there is nothing to take back, and
// for tallies.
bool Context::takeBackRemoval(Record* record)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!record || record->m_context != this || !record->m_deleted || record->model() == Model::tally)
        return false;
    flushBatch();
    // A failed commit gives its deletes back to the pending ones first.
    settleWriter();
    // The record itself stands first. A folder is thus no longer marked deleted when its rules are
    // linked to it below, and a refusal for the record comes before anything has been changed.
    QList<Record*> back { record };
    if (record->model() == Model::watchedFolder) {
        QList<Record*> rules;
        for (Record* owned : std::as_const(m_owned))
            if (owned->m_deleted && owned->model() == Model::rule && static_cast<Rule*>(owned)->m_folder == record)
                rules.append(owned);
        // m_owned has no dependable order, so sorting by row makes the rules rejoin the folder's
        // list in the order of their ids.
        std::sort(rules.begin(), rules.end(), [](const Record* a, const Record* b) { return a->m_row < b->m_row; });
        back += rules;
    }
    bool taken[4] = { false, false, false, false };
    for (Record* each : std::as_const(back)) {
        const Model model = each->model();
        const auto pending = std::find_if(m_deleted.begin(), m_deleted.end(),
            [model, row = each->m_row](const Deletion& deletion) {
                return deletion.model == model && deletion.row == row;
            });
        // Written already, or never stored: the store does not hold it, nor
        // the rules of a folder it does not.
        if (pending == m_deleted.end()) {
            if (each == record)
                return false;
            continue;
        }
        // Copied out before the erase, which destroys the entry that holds it.
        const std::optional<SavedChanges::MoveFacts> before = pending->before;
        m_deleted.erase(pending);
        each->m_deleted = false;
        m_registered[int(model)].insert(each->m_row, each);
        ++m_membership[int(model)];
        // A change made before the removal and not saved yet was dropped
        // with it: the record is written whole again.
        m_updated.insert(each);
        // A History record is told as changed from what the last commit left,
        // and is an open row again when its status makes it one.
        if (model == Model::moveRecord) {
            if (before)
                m_factsBefore.insert(each->m_row, *before);
            trackOpen(each);
        }
        if (auto* rule = qobject_cast<Rule*>(each)) {
            if (WatchedFolder* folder = rule->m_folder; folder && !folder->m_deleted && !folder->m_rules.contains(rule))
                folder->m_rules.append(rule);
        }
        taken[int(model)] = true;
    }
    // The open transaction holds the deletes: the connection is written
    // afresh from the changes still pending before its next use.
    m_outOfSync = true;
    // The signals wait until all records are back, so a receiver does not see a folder with half
    // its rules, and each model is announced once however many records it had.
    for (int m = 0; m < 4; ++m)
        if (taken[m])
            Q_EMIT recordsChanged(Model(m));
    return true;
}

// Deletes history rows by number, without loading those that are not in memory; for these the
// caller's facts stand in for what the object would have told. Loaded ones go through remove(), so
// their objects are marked as well.
void Context::removeMoveRows(const QList<std::pair<qint64, SavedChanges::MoveFacts>>& rows)
{
    Q_ASSERT(thread() == QThread::currentThread());
    flushBatch();
    // Rows deleted already and not yet committed are not deleted twice.
    QSet<qint64> gone;
    const auto noteGone = [&gone](const QList<Deletion>& deletions) {
        for (const Deletion& deletion : deletions)
            if (deletion.model == Model::moveRecord)
                gone.insert(deletion.row);
    };
    noteGone(m_deleted);
    for (const Commit& commit : std::as_const(m_commits))
        noteGone(commit.deleted);
    QVariantList unloaded;
    for (const auto& [row, facts] : rows) {
        if (Record* record = registeredRecord({ Model::moveRecord, row })) {
            remove(record);
            continue;
        }
        if (gone.contains(row))
            continue;
        gone.insert(row);
        m_deleted.append(Deletion { Model::moveRecord, row, facts });
        // While the open rows are still being read, the deletion is noted in m_openSince; once
        // they are known it is applied directly. The empty OpenState stands for a row that is no
        // longer open.
        if (m_openState == OpenRows::reading)
            m_openSince.insert(row, OpenState {});
        else if (m_openState == OpenRows::known)
            setOpen(row, OpenState {});
        unloaded.append(row);
    }
    if (unloaded.isEmpty())
        return;
    // Raised once for all the unloaded rows together; remove() has already raised it for the
    // loaded ones.
    ++m_membership[int(Model::moveRecord)];
    // Handed to the writer without waiting for it: a write that fails leaves
    // the connection out of step, and the next use writes every pending
    // delete again.
    if (!m_outOfSync) {
        constexpr qsizetype kRowsPerStatement = 250;
        QList<Writer::Statement> statements;
        // 600 rows make three statements, with 250, 250 and 100 placeholders. The first
        // placeholder is in the opening text, so the inner loop adds one fewer than the number of
        // rows.
        for (qsizetype start = 0; start < unloaded.size(); start += kRowsPerStatement) {
            const QVariantList some = unloaded.mid(start, kRowsPerStatement);
            QString sql = QStringLiteral("DELETE FROM \"MoveRecord\" WHERE \"id\" IN (?");
            for (qsizetype i = 1; i < some.size(); ++i)
                sql += QStringLiteral(", ?");
            sql += QLatin1Char(')');
            statements.append(Writer::Statement { sql, { some } });
        }
        if (m_writer) {
            Writer::Job job;
            // The first job since the last commit opens the transaction. The flag is set when the
            // job is posted, not when it has run, so that the next job does not begin a second
            // one.
            job.begins = !m_inTransaction;
            m_inTransaction = true;
            job.statements = statements;
            m_writer->post(std::move(job));
        } else {
            // Without a writer the same statements run here, up to the first failure. The rows
            // stay in m_deleted, so marking the connection out of step is enough to have them
            // written again.
            bool ok = ensureTransaction();
            for (const Writer::Statement& statement : std::as_const(statements)) {
                if (!ok)
                    break;
                QSqlQuery& query = cached(statement.sql);
                const QVariantList& values = statement.runs.constFirst();
                for (qsizetype i = 0; i < values.size(); ++i)
                    query.bindValue(int(i), values.at(i));
                ok = query.exec();
            }
            if (!ok)
                m_outOfSync = true;
        }
    }
    Q_EMIT recordsChanged(Model::moveRecord);
}

// Removes the pointers to a dying record from the context's tables and lists. Entries in m_deleted
// need no care, as they hold a model and a row number and no pointer.
void Context::forget(Record* record)
{
    m_owned.remove(record);
    // Called while the record is destroyed: its model is known only from the map.
    for (int m = 0; m < 4; ++m) {
        // Row numbers repeat across models, so the pointer is compared and not just the row. A
        // removed record is in none of the tables and passes through without a match.
        if (m_registered[m].value(record->m_row) == record) {
            m_registered[m].remove(record->m_row);
            ++m_membership[m];
            // Its unsaved changes go with it, and may have been written into
            // the open transaction already: the open rows are read afresh.
            if (Model(m) == Model::moveRecord && (record->m_insertPending || m_updated.contains(record)))
                dropOpenRows();
            if (Model(m) == Model::moveRecord)
                m_factsBefore.remove(record->m_row);
        }
    }
    if (record->m_insertPending)
        m_inserted.removeOne(record);
    m_updated.remove(record);
    if (record->m_batchInsert)
        m_batchInserted.removeOne(record);
    if (record->m_batchUpdate)
        m_batchUpdated.removeOne(record);
    // A commit that fails puts its records back among the pending ones, so a pointer left here
    // would later be followed after the object is gone.
    for (Commit& commit : m_commits) {
        commit.inserted.removeOne(record);
        commit.updated.removeOne(record);
    }
}

// Destroys loaded history records that nothing holds, up to the given number, and returns how many
// went; a negative number means no limit. Their rows stay in the database and are loaded again on
// demand.
int Context::releaseSettled(int most)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Commits still under way count as changes too, because a failed one needs its records again
    // to write them anew.
    if (m_batchDepth > 0 || hasChanges() || !m_batchInserted.isEmpty() || !m_batchUpdated.isEmpty())
        return 0;
    // Collected first and destroyed afterwards: forget() removes entries from the very table this
    // loop walks.
    QList<Record*> settled;
    settled.reserve(most >= 0 ? most : m_registered[int(Model::moveRecord)].size());
    for (Record* record : std::as_const(m_registered[int(Model::moveRecord)])) {
        if (most >= 0 && settled.size() >= most)
            break;
        if (record->m_holds == 0)
            settled.append(record);
    }
    // Each unregisters itself as it goes (forget()).
    qDeleteAll(settled);
    // Fewer than asked for means the whole table was walked. When the limit was reached, more may
    // be left to release, and shrinking waits for a later call.
    if (most < 0 || settled.size() < most) {
        // A table keeps the room it grew to: a burst's open rows come and
        // go, and the tables would hold room for all of them for the rest
        // of the run.
        m_registered[int(Model::moveRecord)].squeeze();
        m_owned.squeeze();
        m_openByPath.squeeze();
        m_openPaths.squeeze();
        m_factsBefore.squeeze();
    }
    return int(settled.size());
}

// Includes commits handed over whose end has not been taken in yet, whereas hasPending() covers
// only changes that no commit has taken.
bool Context::hasChanges() const
{
    return hasPending() || !m_commits.isEmpty();
}

bool Context::hasPending() const
{
    return !m_inserted.isEmpty() || !m_updated.isEmpty() || !m_deleted.isEmpty();
}

} // namespace Store
