#pragma once

// Helpers shared by the tests of undo, recovery, leaving files, move once,
// surveys, planned sorts and pressure: History records as the engine writes
// them, and files with known contents.

#include "tests/sort/EngineFixture.h"

#include "engine/MoveJournal.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace SortTest {

inline QByteArray contentsFor(const QString& name, int size = 4096)
{
    QByteArray bytes = name.toUtf8();
    while (bytes.size() < size)
        bytes += bytes;
    return bytes.left(size);
}

inline void writeAt(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(bytes);
}

inline bool existsAt(const QString& path)
{
    return QFileInfo::exists(path);
}

inline QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// Until the journals of every commit so far are removed, or kept: the
// store's writer flushes its log first, and a worker removes them then.
inline void waitForRemovals(const Sort::MoveBookkeeping& books)
{
    for (;;) {
        const QList<QFuture<void>> running = books.removals();
        const auto open = std::find_if(running.cbegin(), running.cend(),
                                       [](const QFuture<void>& removal) { return !removal.isFinished(); });
        if (open == running.cend())
            return;
        TestSupport::settle([removal = *open] { return removal.isFinished(); });
    }
}

// Undoes as the interface asks and waits until the undo is done: its files
// back and its records "undone", or its refusal said. True when the undo was
// under way, false when it was refused at once.
inline bool undoAndSettle(Sort::SortEngine& engine, Store::MoveRecord* record)
{
    const bool underWay = engine.undo(record);
    EXPECT_TRUE(TestSupport::settle([&engine] { return !engine.undoing().isBusy(); }));
    return underWay;
}

inline bool undoAndSettle(Sort::SortEngine& engine, const QString& recordID)
{
    const bool underWay = engine.undo(recordID);
    EXPECT_TRUE(TestSupport::settle([&engine] { return !engine.undoing().isBusy(); }));
    return underWay;
}

// A "moved" record as the engine leaves it after a move (or copy) of a file
// that is already at its destination.
inline Store::MoveRecord* movedRecord(Store::Context& store, const QString& fileName, const QString& source,
                                      const QString& destination, const QString& setID = {}, bool isCopy = false,
                                      const QString& rule = QStringLiteral("Pictures"))
{
    auto* record = new Store::MoveRecord(fileName, source, destination, rule);
    record->setSetID(setID);
    record->setCopy(isCopy);
    if (!isCopy && source != destination)
        record->noteMovedFile(destination);
    store.insert(record);
    store.save();
    return record;
}

// A set of pdf files ("0.pdf", "1.pdf", …, of the given sizes) copied from
// Downloads into Backup, as History records them under the set id "SET":
// the originals, the records, what an undo's journal names of each (the
// copy both ways) and the records' ids.
struct CopiedSet {
    QStringList originals;
    QList<Store::MoveRecord*> records;
    QList<Engine::MoveJournal::Member> members;
    QStringList ids;
};

inline CopiedSet copiedSet(EngineFixture& fx, const QList<int>& sizes)
{
    CopiedSet set;
    for (qsizetype i = 0; i < sizes.size(); ++i) {
        const QString name = QStringLiteral("%1.pdf").arg(i);
        const QByteArray bytes = contentsFor(name, sizes.at(i));
        set.originals.append(fx.dir.write(QStringLiteral("Downloads/") + name, bytes));
        const QString copy = fx.dir.write(QStringLiteral("Backup/") + name, bytes);
        set.records.append(movedRecord(*fx.store, name, set.originals.last(), copy, QStringLiteral("SET"), true));
        set.members.append({ copy, copy });
        set.ids.append(set.records.last()->uuid().toString(QUuid::WithoutBraces));
    }
    return set;
}

// Holds a batch job's worker before the set it reaches at the given call,
// until the test opens it.
class BatchGate {
public:
    explicit BatchGate(int holdAtCall)
        : m_holdAt(holdAtCall)
    {
    }
    std::function<void(qsizetype)> gate()
    {
        return [this](qsizetype) {
            std::unique_lock lock(m_mutex);
            if (m_calls++ != m_holdAt)
                return;
            m_held = true;
            m_changed.wait(lock, [this] { return m_open; });
        };
    }
    bool held()
    {
        const std::lock_guard lock(m_mutex);
        return m_held;
    }
    void open()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    ~BatchGate() { open(); }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_calls = 0;
    const int m_holdAt;
    bool m_held = false;
    bool m_open = false;
};

} // namespace SortTest
