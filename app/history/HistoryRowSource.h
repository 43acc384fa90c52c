#pragma once

// The History rows of one running program, read again on a thread of their
// own whenever the History generation moves, so that a page that opens (or
// refreshes) takes rows that are mostly ready instead of reading 100,000
// records first. One per AppModel; GUI thread.

#include "app/history/HistoryMemo.h"
#include "app/history/HistoryRows.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QList>
#include <QObject>
#include <QThreadPool>

#include <memory>
#include <optional>

namespace Shell {
class AppModel;
}

namespace Ui {

// The rows of one reading and what the whole list alone decides of them.
struct HistoryList {
    QList<HistoryRow> rows;
    std::shared_ptr<const HistoryListFacts> facts;
};

class HistoryRowSource : public QObject {
    Q_OBJECT
public:
    // The model's source, made (and started) at the first call.
    static HistoryRowSource& of(Shell::AppModel& model);
    ~HistoryRowSource() override;

    // The rows of the store as of `generation` or later; waits for a reading
    // under way, or reads now when none is. None when the store cannot be read.
    std::optional<HistoryList> list(qint64 generation);
    // Whether the rows of `generation` are read and waiting.
    bool isReady(qint64 generation) const;

private:
    struct Loaded {
        qint64 generation = -1;
        std::optional<HistoryList> list;
    };
    explicit HistoryRowSource(Shell::AppModel& model);
    // Starts reading the model's current generation unless it is read or under way.
    void prepare();
    void read(qint64 generation);
    void take(const Loaded& loaded);
    // Gives the room of lists let go back to the system, off this thread.
    void giveBackSoon();

    Shell::AppModel& m_model;
    HistoryRowReader m_reader;
    std::optional<Loaded> m_loaded;
    QFuture<Loaded> m_reading;
    qint64 m_readingGeneration = -1;
    QFutureWatcher<Loaded> m_watcher;
    bool m_givingBack = false;
    // Declared last, so that it is gone (and its reading done) before the reader.
    QThreadPool m_pool;
};

} // namespace Ui
