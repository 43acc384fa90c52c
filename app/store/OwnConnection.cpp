/*
 * Opens a uniquely named SQLite connection to a file, lends it to a callback, then closes it and
 * removes it from Qt's list of connections.
 */
#include "app/store/OwnConnection.h"

#include <QUuid>

namespace Store {

bool withOwnConnection(const QString& storePath, const QString& purpose, Access access,
    const std::function<void(QSqlDatabase&)>& use)
{
    const QString name = QStringLiteral("tidewren-") + purpose + QLatin1Char('-')
        + QUuid::createUuid().toString(QUuid::WithoutBraces);
    // Declared outside the inner block, whose end destroys `db`: removeDatabase has to run after
    // that, and the result has to outlive it.
    bool opened = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(storePath);
        db.setConnectOptions(access == Access::readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=1000")
                                                        : QStringLiteral("QSQLITE_BUSY_TIMEOUT=1000"));
        opened = db.open();
        if (opened)
            use(db);
        db.close();
    }
    // Only once no handle of it is left.
    QSqlDatabase::removeDatabase(name);
    return opened;
}

} // namespace Store
