#pragma once

// Reads the History page's rows straight from the store file: only the
// columns a row shows, newest first, through a plain read-only SQLite
// connection of its own, so that listing 100,000 records builds no store
// object, nor any other value per field, on the way; or only the records a
// save touched. Plain values; one thread at a time uses a reader.

#include "app/history/HistoryRow.h"
#include "app/history/HistoryRowList.h"

#include <QList>
#include <QString>

#include <optional>

struct sqlite3;

namespace Ui {

class HistoryRowReader {
public:
    explicit HistoryRowReader(const QString& storePath);
    ~HistoryRowReader();
    HistoryRowReader(const HistoryRowReader&) = delete;
    HistoryRowReader& operator=(const HistoryRowReader&) = delete;

    // Every record, newest date first (the later insert first on equal
    // dates); none when the store cannot be read.
    std::optional<HistoryRowList> load();
    // The newest `count` records, in the same order: what a screen shows
    // first, read in a moment however long the History.
    std::optional<HistoryRowList> loadNewest(qsizetype count);
    // The records of these identifiers, in the order asked, without those
    // that do not exist; none when the store cannot be read.
    std::optional<QList<HistoryRow>> load(const QList<qint64>& ids);

private:
    bool open();
    // At most `limit` rows; all of them when it is negative.
    std::optional<HistoryRowList> read(qsizetype limit);
    std::optional<QList<HistoryRow>> read(const QList<qint64>& ids);

    QString m_storePath;
    sqlite3* m_db = nullptr;
};

} // namespace Ui
