#pragma once

// Deletes old History records after start-up, in steps: a worker reads the
// next thousand records past their cut-off from the store file (by the date
// index, in date order), and the GUI thread deletes them by their rows,
// without loading them, hands the deletes to the store's writer and commits.
// The next step begins once that commit has ended. A start never waits for
// it, whatever there is to prune, and at no point does more than one step's
// records live in memory. Each step is a save like any other: the views hear
// what it deleted. GUI thread.

#include "app/shell/HistoryCounts.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

template <typename T>
class QFutureWatcher;

namespace Store {
class Context;
}

namespace Sort {
class SortEngine;
}

namespace Shell {

class HistoryPruner : public QObject {
    Q_OBJECT
public:
    // Records read and deleted per step.
    static constexpr int stepSize = 1000;

    HistoryPruner(Store::Context& store, Sort::SortEngine& engine, QObject* parent = nullptr);
    ~HistoryPruner() override;

    // Prunes by these cut-offs; a pruning under way goes on by them.
    void start(const History::PruneCutoffs& cutoffs);
    bool isRunning() const { return m_running; }
    // Records deleted by the pruning under way or the last one.
    int pruned() const { return m_pruned; }

Q_SIGNALS:
    // The pruning ended: nothing older than the cut-offs is left, or the
    // store could not be read or written.
    void finished(int pruned);

private:
    // One record read: its row, its facts and the date-fill backup it names.
    struct Row {
        qint64 row = 0;
        QString statusRaw;
        QString skipReasonRaw;
        QDateTime date;
        QString ruleName;
        QString sourcePath;
        QString dateFillBackup;
    };
    using Read = std::optional<QList<Row>>;
    void readNext();
    void take(const Read& read);
    void finish();
    static Read readOldest(const QString& storePath, const History::PruneCutoffs& cutoffs);

    Store::Context& m_store;
    Sort::SortEngine& m_engine;
    History::PruneCutoffs m_cutoffs;
    bool m_running = false;
    // Cut-offs came while a step was read by the old ones: read once more.
    bool m_readAgain = false;
    int m_pruned = 0;
    QFutureWatcher<Read>* m_reading = nullptr;
    // The commit of the last step's deletes, which the next read waits for.
    std::optional<quint64> m_commit;
};

} // namespace Shell
