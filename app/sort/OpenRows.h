#pragma once

// The History rows the engine writes as files come and go: a file's open row
// ("skipped" or "leftInPlace", found by its source path) is reused by each
// later event of the file, so that a file has one open row at most; a file
// without one gets a new record. While a scan writes the rows of a chunk of
// files it hands them here, fetched at once, so that each file's row is not
// looked up on its own.
//
// GUI thread only, like the store's context it writes through. A row reused
// is no longer a file left in place: its size is forgotten there.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/SkipReason.h"
#include "platform/Clock.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Sort {

class LeftInPlace;

class OpenRows {
public:
    OpenRows(Store::Context& container, Platform::Clock& clock, LeftInPlace& left);

    // What a skipped outcome writes over the file's open row or a new record.
    struct Skip {
        Engine::SkipReason reason;
        QString destination;
        QString rule;
        QString note;
        // Keeps what recovery noted on a reused row instead of `note`.
        bool keepsRecoveryNote = false;
    };
    Store::MoveRecord* recordSkipped(const QString& path, const QString& name, qint64 size, const Skip& skip,
                                     bool* created = nullptr);
    // The open row of a file or, without one, a new record entered in the
    // chunk's rows; either way the file is no longer remembered as left.
    Store::MoveRecord* openOrNewRecord(const QString& path, const QString& name, bool* created = nullptr);
    // A moved (or kept) file's record: its open row when `reuseOpen` and it
    // has one, keeping what recovery noted there, else a new record.
    Store::MoveRecord* recordMoved(const QString& sourcePath, const QString& fileName,
                                   const QString& destinationPath, const QString& ruleName, bool reuseOpen);
    Store::MoveRecord* insertRecord(const QString& fileName, const QString& sourcePath,
                                    const QString& destinationPath, const QString& ruleName);

    // The open row of the file at path: from the chunk's rows while a scan
    // writes them, else from the store.
    Store::MoveRecord* openRow(const QString& path);
    // The open rows of the files within the folder, by path.
    QHash<QString, Store::MoveRecord*> openRows(const QString& folderPath);

    // The open rows of a scan's chunk, until release; rows deleted meanwhile
    // leave them through forgetRow().
    void holdChunk(QHash<QString, Store::MoveRecord*> rows) { m_chunk = std::move(rows); }
    void releaseChunk() { m_chunk.reset(); }
    // The row of path is going: the chunk's, when it is the one held.
    void forgetRow(const QString& path, const Store::MoveRecord* record = nullptr);

private:
    QList<Store::MoveRecord*> openRecords(const QStringList& prefixes);
    Store::MoveRecord* openRecord(const QString& path);

    Store::Context& m_container;
    Platform::Clock& m_clock;
    LeftInPlace& m_left;
    std::optional<QHash<QString, Store::MoveRecord*>> m_chunk;
};

} // namespace Sort
