// The store's kept-current set of open move records ("skipped" or "left in
// place"), by source path. Every write of a record passes through the
// context, so the set follows them all: a sort asks it instead of the file.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/Schema.h"

#include <QSqlQuery>

namespace Store {

namespace {

bool isOpen(const MoveRecord& record)
{
    const MoveStatus status = record.status();
    return !record.isDeleted() && (status == MoveStatus::skipped || status == MoveStatus::leftInPlace);
}

} // namespace

bool Context::loadOpenRows()
{
    // What the records hold is in the connection once it is ready.
    if (!ready())
        return false;
    QSqlQuery& query = cached(QStringLiteral(
        R"(SELECT "id", "sourcePath" FROM "MoveRecord" WHERE "statusRaw" IN (?, ?) ORDER BY "id")"));
    query.bindValue(0, Engine::rawValue(MoveStatus::skipped));
    query.bindValue(1, Engine::rawValue(MoveStatus::leftInPlace));
    if (!query.exec())
        return false;
    m_openByPath.clear();
    m_openPaths.clear();
    while (query.next()) {
        const qint64 row = query.value(0).toLongLong();
        const QString path = query.value(1).toString();
        m_openPaths.insert(row, path);
        m_openByPath[path].append(row);
    }
    query.finish();
    m_openKnown = true;
    return true;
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

void Context::trackOpen(const Record* record, int column)
{
    if (!m_openKnown || record->model() != Model::moveRecord)
        return;
    static const int statusColumn = Schema::columnIndex(Schema::info(Model::moveRecord), QStringLiteral("statusRaw"));
    static const int pathColumn = Schema::columnIndex(Schema::info(Model::moveRecord), QStringLiteral("sourcePath"));
    if (column >= 0 && column != statusColumn && column != pathColumn)
        return;
    const auto& move = static_cast<const MoveRecord&>(*record);
    const qint64 row = record->m_row;
    const bool open = isOpen(move);
    const auto known = m_openPaths.constFind(row);
    if (known != m_openPaths.cend()) {
        if (open && *known == move.sourcePath())
            return;
        untrackOpen(row);
    }
    if (!open)
        return;
    const QString path = move.sourcePath();
    m_openPaths.insert(row, path);
    QList<qint64>& rows = m_openByPath[path];
    // Oldest first; a record inserted now has the highest row.
    rows.insert(std::lower_bound(rows.begin(), rows.end(), row), row);
}

std::optional<QHash<QString, MoveRecord*>> Context::openMoveRecords(const QStringList& sourcePaths)
{
    if (!m_openKnown && !loadOpenRows())
        return std::nullopt;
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
