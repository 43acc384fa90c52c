#pragma once

// A connection to the store file of the calling thread's own, beside the
// context's: Qt binds a connection to the thread that made it, so it is
// made, used and dropped within one call, under a name no other holds.

#include <QSqlDatabase>
#include <QString>

#include <functional>

namespace Store {

enum class Access { readOnly, readWrite };

// Opens the file (read-only never creates a missing one; a busy file is
// waited for up to a second), hands the open connection to `use`, and drops
// it; false when it did not open. `purpose` names the connection.
bool withOwnConnection(const QString& storePath, const QString& purpose, Access access,
    const std::function<void(QSqlDatabase&)>& use);

} // namespace Store
