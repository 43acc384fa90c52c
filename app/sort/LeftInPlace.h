#pragma once

// The sizes of the files left in place, by path: a scan passes such a file by
// until its size changes. A History holds thousands of them, so at start they
// are read on a worker from the store file, as path and size alone; every
// look at them before that worker is done reads them from the records here
// instead, and the worker's answer is dropped.
//
// GUI thread, but for shared(): what the workers of a batch see of the sizes
// (a set left in place before its files are moved stays where it is), copied
// there behind a mutex at every change.

#include "app/sort/WorkPriority.h"
#include "app/store/Context.h"

#include <QCoroTask>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <optional>

namespace Sort {

class Waits;

class LeftInPlace final : public QObject {
    Q_OBJECT

public:
    LeftInPlace(Store::Context& container, Waits& waits, QObject* parent = nullptr);

    // Reads every size again: on a worker when every change is committed,
    // else here.
    void reload();
    // Takes the sizes of these paths from their records again, after records
    // of them were deleted (History pruning): by path, not all of them.
    void reload(const QStringList& paths);

    // The sizes now; read here first when the worker is not done.
    const QHash<QString, qint64>& sizes() { return sizesNow(); }
    // Whether the file at path was left at this size.
    bool holds(const QString& path, qint64 size);
    // Remembers the size of a file left in place.
    void remember(const QString& path, qint64 size);
    // The file at path is no longer left in place; true when it was.
    bool forget(const QString& path);
    void forget(const QStringList& paths);

    // Whether the sizes read on a worker are still to come, and that read.
    bool isLoading() const { return m_loading; }
    QFuture<std::optional<QHash<QString, qint64>>> loading() const { return m_load; }

    struct Shared {
        std::mutex mutex;
        QHash<QString, qint64> sizes;
        bool holds(const QString& path, qint64 size);
    };
    std::shared_ptr<Shared> shared() const { return m_shared; }

Q_SIGNALS:
    void changed();

private:
    // From the store file on a worker: none when it cannot be read.
    using Load = std::optional<QHash<QString, qint64>>;
    static Load readSizes(const QString& storePath);
    // From the records through the context, pending changes included.
    QHash<QString, qint64> sizesHere();
    QHash<QString, qint64>& sizesNow();
    QCoro::Task<> awaitLoad(QFuture<Load> loading, quint64 generation);
    void setSizes(const QHash<QString, qint64>& sizes);

    Store::Context& m_container;
    Waits& m_waits;
    // Only sizesNow() reaches them, so that nothing reads or changes them
    // while a worker reads them from the store file.
    QHash<QString, qint64> m_sizes;
    QFuture<Load> m_load;
    bool m_loading = false;
    // Raised by each load, so that a load overtaken by another, or read here
    // meanwhile, is dropped.
    quint64 m_generation = 0;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
};

} // namespace Sort
