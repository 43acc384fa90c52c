#pragma once

// The History page's rows: every record read from the store file on a worker
// the first time (with the newest screenfuls read first, on a worker of their
// own, to show meanwhile), then only the records each save touched, merged
// into them. Owns the rows and the readings in flight; says through its
// signals when the first rows and when every row came. Owned by the History
// page. GUI thread; its workers get and give plain values.

#include "app/history/HistoryMemo.h"

#include <QObject>
#include <QSet>

#include <atomic>
#include <memory>
#include <optional>

template <typename T>
class QFutureWatcher;

namespace Store {
class SavedChanges;
}

namespace Ui {

class HistoryRowReader;

class HistoryReading : public QObject {
    Q_OBJECT
public:
    // How many of the newest rows are read first, to show while every row is read.
    static constexpr qsizetype kFirstRows = 500;

    // Reads the store file at `storePath`.
    explicit HistoryReading(QString storePath, QObject* parent = nullptr);
    ~HistoryReading() override;

    // Every row; null before the first reading came, and after letGo().
    const std::shared_ptr<HistoryMemo>& rows() const { return m_rows; }
    // The newest rows, while every row is read and once they came; else null.
    const std::shared_ptr<HistoryMemo>& firstRows() const { return m_firstRows; }
    // Whether a worker reads every row.
    bool isReading() const { return m_reading != nullptr; }
    // The History generation the last reading began at.
    qint64 generation() const { return m_generation; }
    // Whether saves touched records since the rows were last brought up to date.
    bool touchedSince() const { return !m_touched.isEmpty(); }

    // Notes the records a save touched, for the next load().
    void noteSaved(const Store::SavedChanges& changes);
    // Reads every row on a worker (firstRowsCame(), then rowsCame()).
    void start(qint64 generation, const HistoryFilters& filters);
    // Brings the rows up to date here and now: the records the saves since
    // touched, or every row when there are none yet (a reading in flight is
    // not waited for: drop() it first). Where the rows went when it merged.
    std::optional<HistoryMemo::Merged> load(qint64 generation, const HistoryFilters& filters);
    // Lets a reading in flight go, with its first rows; whether there was one.
    bool drop();
    // Lets the rows go, their memory freed off the GUI thread.
    void letGo();

Q_SIGNALS:
    // The newest rows came while every row is read (firstRows()).
    void firstRowsCame();
    // Every row came (rows()).
    void rowsCame();

private:
    void takeFirstRows();
    void takeRows();

    QString m_storePath;
    std::unique_ptr<HistoryRowReader> m_reader;
    std::shared_ptr<HistoryMemo> m_rows;
    // The records saves touched since the rows were last brought up to
    // date, or since a whole reading began.
    QSet<qint64> m_touched;
    // The whole reading on a worker, while in flight; and the flag that tells
    // the worker its rows are no longer wanted.
    QFutureWatcher<std::shared_ptr<HistoryMemo>>* m_reading = nullptr;
    std::shared_ptr<std::atomic<bool>> m_dropped;
    // The newest rows, read on a worker of their own while the whole reading
    // goes on, and kept until it ends.
    QFutureWatcher<std::shared_ptr<HistoryMemo>>* m_firstReading = nullptr;
    std::shared_ptr<HistoryMemo> m_firstRows;
    qint64 m_generation = 0;
};

} // namespace Ui
