#pragma once

// Reads the History page's rows straight from the store file: only the
// columns a row shows, newest first, through a read-only connection of its
// own, so that listing 100,000 records never builds a store object for each.
// GUI thread; one reader per page.

#include "app/history/HistoryRow.h"

#include <QList>
#include <QString>

#include <optional>

namespace Ui {

class HistoryRowReader {
public:
    explicit HistoryRowReader(const QString& storePath);
    ~HistoryRowReader();
    HistoryRowReader(const HistoryRowReader&) = delete;
    HistoryRowReader& operator=(const HistoryRowReader&) = delete;

    // Every record, newest date first (the later insert first on equal dates);
    // none when the store cannot be read.
    std::optional<QList<HistoryRow>> load();

private:
    QString m_storePath;
    QString m_connection;
};

} // namespace Ui
