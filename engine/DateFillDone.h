#pragma once

// What undoing a written photo date needs: kept in the file's History record
// by the sort engine and handed back to undo unchanged. A plain value.

#include <QDateTime>
#include <QString>

#include <optional>

namespace Engine::DateFill {

struct Done {
    // The date was written into the photo's metadata; true exactly when a
    // backup copy was made.
    bool wroteInside = false;
    // Absolute path of the backup copy of the photo as it was; absent when
    // nothing was written inside.
    std::optional<QString> backupPath;
    // File digest (64 lower-case hex digits) of the photo as fill left it.
    QString writtenDigest;
    // The file's creation and modification dates before fill; absent when
    // they could not be read.
    std::optional<QDateTime> oldCreated;
    std::optional<QDateTime> oldModified;
    // File digest of the backup as it was written (the photo's bytes before
    // the fill): a backup that no longer has it is not put into the photo.
    // Absent in records kept before backups had one; those are put back
    // unchecked.
    std::optional<QString> backupDigest;

    friend bool operator==(const Done&, const Done&) = default;
};

} // namespace Engine::DateFill
