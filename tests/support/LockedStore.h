#pragma once

// Another program's connection to a store file that holds the store's write
// lock until it lets go: a store the program cannot commit to, for real.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <optional>

namespace TestSupport {

class LockedStore {
public:
    explicit LockedStore(const QString& storePath)
        : m_connection(QUuid::createUuid().toString())
    {
        m_database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        m_database->setDatabaseName(storePath);
        if (m_database->open()) {
            m_lock.emplace(*m_database);
            m_locked = m_lock->exec(QStringLiteral("BEGIN IMMEDIATE"));
        }
    }

    ~LockedStore()
    {
        m_lock.reset();
        m_database.reset();
        QSqlDatabase::removeDatabase(m_connection);
    }

    LockedStore(const LockedStore&) = delete;
    LockedStore& operator=(const LockedStore&) = delete;

    bool locked() const { return m_locked; }

    bool release()
    {
        m_locked = false;
        return m_lock && m_lock->exec(QStringLiteral("ROLLBACK"));
    }

    // The first value of a query's first row, read through this connection.
    QVariant value(const QString& sql) const
    {
        QSqlQuery query(*m_database);
        if (!query.exec(sql) || !query.next())
            return {};
        return query.value(0);
    }

private:
    QString m_connection;
    std::optional<QSqlDatabase> m_database;
    std::optional<QSqlQuery> m_lock;
    bool m_locked = false;
};

} // namespace TestSupport
