// A folder's handled set as its record stores it, written after every change
// by what changed: whatever the order of marks, pending files, clears, files
// moved away and writes, the record holds the set less the pending files and
// the files gone, each number once.

#include "app/sort/HandledFiles.h"
#include "app/store/HandledSet.h"

#include <QRandomGenerator>
#include <QtEndian>

#include <gtest/gtest.h>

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

TEST(HandledFiles, TheRecordHoldsTheSetLessThePendingAndGoneFilesAfterAnyChanges)
{
    Store::WatchedFolder folder(QStringLiteral("/w"));
    folder.setHandledData(Store::WatchedFolder::handledDataFrom({ 1, 2, 3 }));
    Sort::HandledFiles handled([&] { return QList<Store::WatchedFolder*> { &folder }; });

    // The model: the cached set and the pending files.
    QSet<quint64> set = handled.handledSet(folder);
    QSet<quint64> pending;
    // Moved out of the folder: still in the set, not stored.
    QSet<quint64> gone;
    QRandomGenerator random(20261217);
    int writes = 0;
    for (int step = 0; step < 4000; ++step) {
        const quint64 number = 1 + random.bounded(200);
        switch (random.bounded(10)) {
        case 0: {
            // A scan stores the set it decided: some files gone, some new.
            QSet<quint64> decided = handled.handledSet(folder);
            for (int i = 0; i < 8; ++i) {
                decided.remove(1 + random.bounded(200));
                decided.insert(1 + random.bounded(200));
            }
            handled.markHandled(decided, folder);
            set = decided;
            // Those it kept were listed: stored again.
            gone.clear();
            break;
        }
        case 1:
            handled.addHandled(number, folder);
            set.insert(number);
            gone.remove(number);
            break;
        case 2:
            handled.unmarkHandled({ Platform::FileSystem::FileNumbers { number, 0 } }, folder);
            set.remove(number);
            gone.remove(number);
            break;
        case 3: {
            // A scan hands a file to the chain: pending, and in the set it stores.
            handled.addPending(folder.uuid(), { single(number) });
            pending.insert(number);
            QSet<quint64> decided = handled.handledSet(folder);
            decided.insert(number);
            handled.markHandled(decided, folder);
            set = decided;
            gone.clear();
            break;
        }
        case 4:
            handled.clearPending({ number }, folder.uuid());
            pending.remove(number);
            break;
        case 9:
            // Its set moved out of the folder, noted before or after it
            // leaves the chain; of a number no longer in the set, nothing.
            if (random.bounded(2) == 0) {
                handled.noteGone({ number }, folder.uuid());
                handled.clearPending({ number }, folder.uuid());
            } else {
                handled.clearPending({ number }, folder.uuid());
                handled.noteGone({ number }, folder.uuid());
            }
            pending.remove(number);
            if (set.contains(number))
                gone.insert(number);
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
            ASSERT_EQ(stored, set - pending - gone) << step;
            ASSERT_EQ(count, stored.size()) << "a number stored twice at step " << step;
            ASSERT_EQ(Store::WatchedFolder::handledSetFrom(folder.handledData()), stored);
            ASSERT_EQ(handled.handledSet(folder), set) << step;
            break;
        }
    }
    EXPECT_GT(writes, 500);
}
