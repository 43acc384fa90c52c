// The store's kept-current set of open move records ("skipped" or "left in
// place"), by source path. Every write of a record passes through the
// context, so the set follows them all: a sort asks it instead of the file.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/OwnConnection.h"
#include "app/store/Schema.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

namespace Store {

namespace {

bool isOpen(const MoveRecord& record)
{
    const MoveStatus status = record.status();
    return !record.isDeleted() && (status == MoveStatus::skipped || status == MoveStatus::leftInPlace);
}

bool isOpenRaw(const QString& status)
{
    static const QString skipped = Engine::rawValue(MoveStatus::skipped);
    static const QString leftInPlace = Engine::rawValue(MoveStatus::leftInPlace);
    return status == skipped || status == leftInPlace;
}


} // namespace

Context::OpenState Context::openState(const MoveRecord& record)
{
    return isOpen(record) ? OpenState { true, record.sourcePath() } : OpenState();
}

struct OpenRowsRead {
    bool ok = false;
    QHash<QString, QList<qint64>> byPath;
    QHash<qint64, QString> paths;
};

namespace {

// On a worker: the open rows as the file holds them committed, made into
// the maps the context keeps, so that taking them costs it nothing.
void readOpenRows(const QString& storePath, OpenRowsRead* read)
{
    withOwnConnection(storePath, QStringLiteral("open-rows"), Access::readOnly, [read](QSqlDatabase& db) {
        QSqlQuery query(db);
        query.setForwardOnly(true);
        // Oldest first within each path: in the order of the rows.
        if (!query.prepare(QStringLiteral(
                R"(SELECT "id", "sourcePath" FROM "MoveRecord" WHERE "statusRaw" IN (?, ?) ORDER BY "id")")))
            return;
        query.bindValue(0, Engine::rawValue(MoveStatus::skipped));
        query.bindValue(1, Engine::rawValue(MoveStatus::leftInPlace));
        if (!query.exec())
            return;
        while (query.next()) {
            const qint64 row = query.value(0).toLongLong();
            const QString path = query.value(1).toString();
            read->paths.insert(row, path);
            read->byPath[path].append(row);
        }
        read->ok = query.lastError().type() == QSqlError::NoError;
    });
}

} // namespace

void Context::startOpenRowsRead()
{
    if (m_openState != OpenRows::unknown)
        return;
    m_openState = OpenRows::reading;
    const quint64 reading = ++m_openReading;
    m_openSince.clear();
    // The worker sees what is committed when its read starts, at the
    // earliest now. What the records hold beyond that is noted here: the
    // changes still pending and those a running commit carries (which may
    // or may not be in what it reads). Every change from now on is noted
    // as it is written.
    const auto note = [this](const QList<Record*>& records) {
        for (const Record* record : records)
            if (record->model() == Model::moveRecord)
                m_openSince.insert(record->m_row, openState(static_cast<const MoveRecord&>(*record)));
    };
    const auto noteDeleted = [this](const QList<Deletion>& deleted) {
        for (const Deletion& deletion : deleted)
            if (deletion.model == Model::moveRecord)
                m_openSince.insert(deletion.row, OpenState());
    };
    for (const Commit& commit : std::as_const(m_commits)) {
        note(commit.inserted);
        note(commit.updated);
        noteDeleted(commit.deleted);
    }
    note(m_inserted);
    note(QList<Record*>(m_updated.cbegin(), m_updated.cend()));
    noteDeleted(m_deleted);

    auto promise = std::make_shared<QPromise<std::shared_ptr<OpenRowsRead>>>();
    auto* watcher = new QFutureWatcher<std::shared_ptr<OpenRowsRead>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, reading] {
        const QFuture<std::shared_ptr<OpenRowsRead>> future = watcher->future();
        watcher->deleteLater();
        openRowsRead(reading, future.resultCount() > 0 ? future.result() : nullptr);
    });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, path = m_filePath, hook = m_openRowsReading] {
        if (hook)
            hook(false);
        auto read = std::make_shared<OpenRowsRead>();
        readOpenRows(path, read.get());
        if (hook)
            hook(true);
        promise->addResult(std::move(read));
        promise->finish();
    });
}

void Context::openRowsRead(quint64 reading, const std::shared_ptr<OpenRowsRead>& read)
{
    if (m_openState != OpenRows::reading || reading != m_openReading)
        return;
    const QHash<qint64, OpenState> since = std::exchange(m_openSince, {});
    if (!read || !read->ok) {
        // Looked up path by path meanwhile; the next use reads again.
        m_openState = OpenRows::unknown;
        return;
    }
    // Taken, not copied: the maps were made for this, and a copy would be
    // made again as a whole at the first change.
    m_openByPath = std::move(read->byPath);
    m_openPaths = std::move(read->paths);
    m_openState = OpenRows::known;
    for (auto it = since.cbegin(); it != since.cend(); ++it)
        setOpen(it.key(), it.value());
}

void Context::dropOpenRows()
{
    m_openState = OpenRows::unknown;
    ++m_openReading;
    m_openSince.clear();
    if (m_openPaths.isEmpty())
        return;
    // Thousands of rows are freed off this thread.
    QThreadPool::globalInstance()->start(
        [byPath = std::exchange(m_openByPath, {}), paths = std::exchange(m_openPaths, {})]() mutable {
            byPath.clear();
            paths.clear();
        });
}

void Context::untrackOpen(qint64 row)
{
    const auto known = m_openPaths.constFind(row);
    if (known == m_openPaths.cend())
        return;
    const auto rows = m_openByPath.find(*known);
    if (rows != m_openByPath.end()) {
        rows->removeOne(row);
        if (rows->isEmpty())
            m_openByPath.erase(rows);
    }
    m_openPaths.erase(known);
}

void Context::setOpen(qint64 row, const OpenState& state)
{
    const auto known = m_openPaths.constFind(row);
    if (known != m_openPaths.cend()) {
        if (state.open && *known == state.path)
            return;
        untrackOpen(row);
    }
    if (!state.open)
        return;
    m_openPaths.insert(row, state.path);
    QList<qint64>& rows = m_openByPath[state.path];
    // Oldest first; a record inserted now has the highest row.
    rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

void Context::trackOpen(const Record* record, int column)
{
    if (m_openState == OpenRows::unknown || record->model() != Model::moveRecord)
        return;
    static const int statusColumn = Schema::columnIndex(Schema::info(Model::moveRecord), QStringLiteral("statusRaw"));
    static const int pathColumn = Schema::columnIndex(Schema::info(Model::moveRecord), QStringLiteral("sourcePath"));
    if (column >= 0 && column != statusColumn && column != pathColumn)
        return;
    const OpenState state = openState(static_cast<const MoveRecord&>(*record));
    if (m_openState == OpenRows::reading)
        m_openSince.insert(record->m_row, state);
    else
        setOpen(record->m_row, state);
}

std::optional<QHash<QString, MoveRecord*>> Context::queryOpenMoveRecords(const QStringList& sourcePaths)
{
    // The connection holds every change the records hold once it is ready.
    if (!ready())
        return std::nullopt;
    // By path alone, the status tested here: with the status in the query
    // SQLite may walk every open record instead of the path's few rows.
    QSqlQuery& query = cached(QStringLiteral(
        R"(SELECT "id", "statusRaw" FROM "MoveRecord" WHERE "sourcePath" = ? ORDER BY "id")"));
    QHash<QString, MoveRecord*> found;
    for (const QString& path : sourcePaths) {
        if (found.contains(path))
            continue;
        query.bindValue(0, path);
        if (!query.exec())
            return std::nullopt;
        qint64 row = 0;
        while (row == 0 && query.next())
            if (isOpenRaw(query.value(1).toString()))
                row = query.value(0).toLongLong();
        query.finish();
        if (row == 0)
            continue;
        MoveRecord* record = this->record<MoveRecord>({ Model::moveRecord, row });
        if (!record)
            return std::nullopt;
        found.insert(path, record);
    }
    return found;
}

std::optional<QHash<QString, MoveRecord*>> Context::openMoveRecords(const QStringList& sourcePaths)
{
    if (m_openState != OpenRows::known) {
        startOpenRowsRead();
        return queryOpenMoveRecords(sourcePaths);
    }
    QHash<QString, MoveRecord*> found;
    for (const QString& path : sourcePaths) {
        const auto rows = m_openByPath.constFind(path);
        if (rows == m_openByPath.cend() || found.contains(path))
            continue;
        MoveRecord* record = this->record<MoveRecord>({ Model::moveRecord, rows->constFirst() });
        if (!record)
            return std::nullopt;
        found.insert(path, record);
    }
    return found;
}

} // namespace Store
