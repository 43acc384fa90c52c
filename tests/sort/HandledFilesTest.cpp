// A folder's handled set as its record stores it, written after every change
// by what changed: whatever the order of marks, pending files, clears and
// writes, the record holds the set less the pending files, each number once.

#include "app/sort/HandledFiles.h"
#include "app/store/HandledSet.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>

namespace {

using Numbering = Store::WatchedFolder::FileNumbering;

Engine::PhotoSet single(quint64 number)
{
    return Engine::PhotoSet { Engine::Sorter::FileEntry { QStringLiteral("f"), QStringLiteral("/w/f"), number, 1 }, {} };
}

// What the record holds, read as an earlier version reads it: the header
// word by word, then one number per 8 bytes.
QSet<quint64> storedNumbers(const QByteArray& data, qsizetype& count)
{
    count = 0;
    QSet<quint64> numbers;
    if (data.isEmpty())
        return numbers;
    EXPECT_EQ(Store::WatchedFolder::handledNumbering(data), Numbering::byVolume);
    EXPECT_EQ(data.size() % 8, 0);
    for (qsizetype offset = 16; offset + 8 <= data.size(); offset += 8, ++count)
        numbers.insert(qFromLittleEndian<quint64>(data.constData() + offset));
    return numbers;
}

} // namespace

TEST(HandledFiles, TheRecordHoldsTheSetLessThePendingFilesAfterAnyChanges)
{
    Store::WatchedFolder folder(QStringLiteral("/w"));
    folder.setHandledData(Store::WatchedFolder::handledDataFrom({ 1, 2, 3 }));
    Sort::HandledFiles handled([&] { return QList<Store::WatchedFolder*> { &folder }; });

    // The model: the cached set and the pending files.
    QSet<quint64> set = handled.handledSet(folder);
    QSet<quint64> pending;
    QRandomGenerator random(20261217);
    int writes = 0;
    for (int step = 0; step < 4000; ++step) {
        const quint64 number = 1 + random.bounded(200);
        switch (random.bounded(9)) {
        case 0: {
            // A scan stores the set it decided: some files gone, some new.
            QSet<quint64> decided = handled.handledSet(folder);
            for (int i = 0; i < 8; ++i) {
                decided.remove(1 + random.bounded(200));
                decided.insert(1 + random.bounded(200));
            }
            handled.markHandled(decided, folder);
            set = decided;
            break;
        }
        case 1:
            handled.addHandled(number, folder);
            set.insert(number);
            break;
        case 2:
            handled.unmarkHandled({ Platform::FileSystem::FileNumbers { number, 0 } }, folder);
            set.remove(number);
            break;
        case 3: {
            // A scan hands a file to the chain: pending, and in the set it stores.
            handled.addPending(folder.uuid(), { single(number) });
            pending.insert(number);
            QSet<quint64> decided = handled.handledSet(folder);
            decided.insert(number);
            handled.markHandled(decided, folder);
            set = decided;
            break;
        }
        case 4:
            handled.clearPending({ number }, folder.uuid());
            pending.remove(number);
            break;
        case 5:
            // Memory relief: written, then read again when next needed.
            handled.flush();
            handled.forgetSets();
            set.unite(pending);
            break;
        case 6:
            // The record given other bytes meanwhile: read again from the
            // store, or set elsewhere before a change. The next write is
            // still the set's.
            if (random.bounded(2) == 0) {
                handled.flush();
                const QByteArray same = folder.handledData();
                folder.setHandledData(QByteArray());
                folder.setHandledData(QByteArray(same.constData(), same.size()));
            } else {
                // (With the set loaded: one read after this would be of these bytes.)
                (void)handled.handledSet(folder);
                folder.setHandledData(Store::WatchedFolder::handledDataFrom({ 1000 + number }));
                // A number not there yet: a change to write.
                handled.addHandled(100000 + step, folder);
                set.insert(100000 + step);
            }
            break;
        default:
            handled.flush();
            ++writes;
            qsizetype count = 0;
            const QSet<quint64> stored = storedNumbers(folder.handledData(), count);
            ASSERT_EQ(stored, set - pending) << step;
            ASSERT_EQ(count, stored.size()) << "a number stored twice at step " << step;
            ASSERT_EQ(Store::WatchedFolder::handledSetFrom(folder.handledData()), stored);
            ASSERT_EQ(handled.handledSet(folder), set) << step;
            break;
        }
    }
    EXPECT_GT(writes, 500);
}

// A large set waits for a write only while its changes are files finished on
// the chain and more of its files are on it; any other change, the last file
// leaving the chain, an eighth of the set finished, a full flush and memory
// relief each write it, so the record never misses more than such files.
TEST(HandledFiles, ALargeSetWaitsOnlyForFilesFinishedWhileMoreAreOnTheChain)
{
    QSet<quint64> set;
    for (quint64 n = 1; n <= 8000; ++n)
        set.insert(n);
    Store::WatchedFolder folder(QStringLiteral("/w"));
    folder.setHandledData(Store::WatchedFolder::handledDataFrom(set));
    Sort::HandledFiles handled([&] { return QList<Store::WatchedFolder*> { &folder }; });
    QSet<quint64> pending;
    const auto record = [&folder] {
        qsizetype count = 0;
        return storedNumbers(folder.handledData(), count);
    };
    // A scan hands new files to the chain.
    const auto handOver = [&](quint64 from, quint64 to) {
        QSet<quint64> decided = handled.handledSet(folder);
        for (quint64 n = from; n <= to; ++n) {
            handled.addPending(folder.uuid(), { single(n) });
            pending.insert(n);
            decided.insert(n);
            set.insert(n);
        }
        handled.markHandled(decided, folder);
    };
    const auto finish = [&](quint64 from, quint64 to) {
        QList<quint64> ids;
        for (quint64 n = from; n <= to; ++n) {
            ids.append(n);
            pending.remove(n);
        }
        handled.clearPending(ids, folder.uuid());
    };
    using Flush = Sort::HandledFiles::Flush;

    handled.addHandled(9000, folder);
    set.insert(9000);
    handled.flush(Flush::whenDue);
    ASSERT_EQ(record(), set);

    handOver(10001, 12000);
    handled.flush(Flush::whenDue);
    EXPECT_EQ(record(), set - pending);
    const QSet<quint64> before = record();
    finish(10001, 10500);
    handled.flush(Flush::whenDue);
    EXPECT_EQ(record(), before) << "finished files wait while more are on the chain";

    struct Case {
        const char* name;
        std::function<void()> change;
        Flush flush;
    };
    const Case cases[] = {
        { "a file marked", [&] { handled.addHandled(20000, folder); set.insert(20000); }, Flush::whenDue },
        { "a file unmarked",
          [&] {
              handled.unmarkHandled({ Platform::FileSystem::FileNumbers { 5, 0 } }, folder);
              set.remove(5);
          },
          Flush::whenDue },
        { "a stored file on the chain again", [&] { handOver(6, 6); }, Flush::whenDue },
        { "an eighth of the set finished", [&] { finish(10501, 11600); }, Flush::whenDue },
        { "a full flush", [&] { finish(11601, 11700); }, Flush::all },
        { "the last file off the chain", [&] { finish(11701, 12000); finish(6, 6); }, Flush::whenDue },
    };
    for (const Case& c : cases) {
        c.change();
        handled.flush(c.flush);
        EXPECT_EQ(record(), set - pending) << c.name;
    }

    // Memory relief lets go of the set with its waiting changes written.
    handOver(30001, 30100);
    handled.flush(Flush::whenDue);
    finish(30001, 30050);
    handled.flush(Flush::whenDue);
    ASSERT_NE(record(), set - pending);
    handled.forgetSets();
    EXPECT_EQ(record(), set - pending);
}
