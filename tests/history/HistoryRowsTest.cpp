// The History rows read from a real store file, many slices long.

#include "app/history/HistoryMemo.h"
#include "app/history/HistoryRows.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Qt::StringLiterals;

// Enough records that several threads fill the list at once: every field of
// every row, in order (newest first, the later insert first on equal dates),
// across the seams between the slices.
TEST(HistoryRowReader, ReadsEveryFieldOfEveryRecordNewestFirst)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(u"Lumkett/Lumkett.store"_s);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    const QList<Store::MoveStatus> statuses { Store::MoveStatus::moved, Store::MoveStatus::skipped,
        Store::MoveStatus::undone, Store::MoveStatus::failed, Store::MoveStatus::leftInPlace };
    QList<Ui::HistoryRow> expected;
    {
        auto store = std::move(Store::Context::open(path).value());
        QList<Store::MoveRecord*> records;
        constexpr int count = 9'500;
        for (int i = 0; i < count; ++i) {
            // Names beyond ASCII, rules and sets that repeat, dates that tie.
            const QString name = (i % 7 == 0 ? u"Übersicht_%1.pdf"_s : u"IMG_%1.jpg"_s).arg(i);
            const QString rule = i % 5 == 0 ? QString() : u"Rule %1"_s.arg(i % 3);
            auto* record = new Store::MoveRecord(name, u"/home/u/Downloads/"_s + name,
                u"/home/u/Files/"_s + rule + u'/' + name, rule);
            record->setDate(start.addSecs(i / 2 * 60));
            record->setStatus(statuses.at(i % statuses.size()));
            record->setSkipReason(i % 4 == 1 ? std::optional(Engine::SkipReason::noRule) : std::nullopt);
            record->setSetID(i % 9 < 3 ? u"set-%1"_s.arg(i / 9) : QString());
            record->setCopy(i % 6 == 0);
            record->setSmartNamed(i % 8 == 0);
            record->setNote(i % 10 == 0 ? u"note ✓ %1"_s.arg(i) : QString());
            store->insert(record);
            records.append(record);
        }
        ASSERT_TRUE(store->save());
        for (const Store::MoveRecord* record : std::as_const(records)) {
            Ui::HistoryRow& row = expected.emplace_back();
            row.id = record->id();
            row.fileName = record->fileName();
            row.sourcePath = record->sourcePath();
            row.destinationPath = record->destinationPath();
            row.ruleName = record->ruleName();
            row.date = record->date();
            row.status = Store::moveStatusFrom(record->statusRaw());
            row.skipReason = Engine::fromRaw<Engine::SkipReason>(record->skipReasonRaw());
            row.setID = record->setID();
            row.isCopy = record->isCopy();
            row.isSmartNamed = record->isSmartNamed();
            row.note = record->note();
        }
    }
    std::sort(expected.begin(), expected.end(), [](const Ui::HistoryRow& a, const Ui::HistoryRow& b) {
        return a.date != b.date ? a.date > b.date : a.id.row > b.id.row;
    });

    const auto expectSame = [](const Ui::HistoryRow& row, const Ui::HistoryRow& want) {
        EXPECT_EQ(row.fileName, want.fileName);
        EXPECT_EQ(row.sourcePath, want.sourcePath);
        EXPECT_EQ(row.destinationPath, want.destinationPath);
        EXPECT_EQ(row.ruleName, want.ruleName);
        EXPECT_EQ(row.date, want.date);
        EXPECT_EQ(row.status, want.status);
        EXPECT_EQ(row.skipReason, want.skipReason);
        EXPECT_EQ(row.setID, want.setID);
        EXPECT_EQ(row.isCopy, want.isCopy);
        EXPECT_EQ(row.isSmartNamed, want.isSmartNamed);
        EXPECT_EQ(row.note, want.note);
    };
    Ui::HistoryRowReader reader(path);
    const auto read = reader.load();
    ASSERT_TRUE(read.has_value());
    const QList<Ui::HistoryRow> rows = read->toList();
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(rows.at(i).id, expected.at(i).id);
        expectSame(rows.at(i), expected.at(i));
    }
    // Only the records a save touched, each field as the whole reading gives
    // it; one that is gone is left out.
    const QList<qsizetype> picked { 0, 4321, expected.size() - 1 };
    QList<qint64> ids { 999'999 };
    for (qsizetype i : picked)
        ids << expected.at(i).id.row;
    const auto some = reader.load(ids);
    ASSERT_TRUE(some.has_value());
    ASSERT_EQ(some->size(), picked.size());
    for (qsizetype i = 0; i < picked.size(); ++i) {
        SCOPED_TRACE(picked.at(i));
        ASSERT_EQ(some->at(i).id, expected.at(picked.at(i)).id);
        expectSame(some->at(i), expected.at(picked.at(i)));
    }
    // Read again on the same connection: the same rows.
    const auto again = reader.load();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->size(), rows.size());
    EXPECT_EQ(again->oldest().id, rows.last().id);
    // The newest rows alone, as the whole reading gives them: none, fewer
    // than a slice, across slices, and more than there are.
    for (const qsizetype count : { qsizetype(0), qsizetype(500), qsizetype(9'000), qsizetype(20'000) }) {
        SCOPED_TRACE(count);
        const auto newest = reader.loadNewest(count);
        ASSERT_TRUE(newest.has_value());
        const QList<Ui::HistoryRow> first = newest->toList();
        ASSERT_EQ(first.size(), std::min(count, expected.size()));
        for (qsizetype i = 0; i < first.size(); ++i) {
            ASSERT_EQ(first.at(i).id, expected.at(i).id) << i;
            if (i % 997 == 0 || i == first.size() - 1)
                expectSame(first.at(i), expected.at(i));
        }
    }
}

// The memo keeps the rows where the reading made them: a burst's new rows,
// however many, go on at the top, and no other row moves in memory.
TEST(HistoryRowReader, RowsStayWhereTheReadingMadeThemThroughABurst)
{
    TestSupport::TempDir dir;
    const QString path = dir.filePath(u"Lumkett/Lumkett.store"_s);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
    auto store = std::move(Store::Context::open(path).value());
    const auto add = [&store](const QString& name, const QDateTime& date) {
        auto* record = new Store::MoveRecord(name, u"/home/u/Downloads/"_s + name, u"/home/u/Files/"_s + name, u"Files"_s);
        record->setDate(date);
        store->insert(record);
        return record;
    };
    // More than one slice: helpers fill the list.
    constexpr int count = 6'000;
    for (int i = 0; i < count; ++i)
        add(u"file%1.pdf"_s.arg(i), start.addSecs(i));
    ASSERT_TRUE(store->save());

    Ui::HistoryRowReader reader(path);
    std::optional<Ui::HistoryRowList> rows = reader.load();
    ASSERT_TRUE(rows.has_value());
    ASSERT_EQ(rows->size(), count);
    Ui::HistoryMemo memo;
    memo.update(1, *std::move(rows), {}, start.addDays(1), Engine::Calendar::gregorian(QTimeZone::utc()));
    rows.reset();
    QList<const Ui::HistoryRow*> kept;
    for (int index = 0; index < count; index += 997)
        kept << &memo.row(index);

    const Store::MoveRecord* added = add(u"new.pdf"_s, start.addSecs(count));
    ASSERT_TRUE(store->save());
    const auto fresh = reader.load(QList<qint64> { added->id().row });
    ASSERT_TRUE(fresh.has_value());
    memo.merge({ added->id().row }, *fresh);
    ASSERT_EQ(memo.rows().size(), count + 1);
    EXPECT_EQ(memo.rows().newest().fileName, u"new.pdf"_s);
    // Then a burst of twice as many new rows as were read, a hundred a save.
    qint64 id = added->id().row;
    for (int save = 0; save < 2 * count / 100; ++save) {
        QSet<qint64> touched;
        QList<Ui::HistoryRow> burst;
        for (int i = 0; i < 100; ++i) {
            Ui::HistoryRow& row = burst.emplace_back();
            row.id = { Store::Model::moveRecord, ++id };
            row.fileName = u"burst%1.pdf"_s.arg(id);
            row.date = start.addSecs(2 * count + id);
            touched.insert(id);
        }
        std::reverse(burst.begin(), burst.end());
        memo.merge(touched, burst);
    }
    ASSERT_EQ(memo.rows().size(), 3 * count + 1);
    EXPECT_EQ(memo.rows().newest().id.row, id);
    for (qsizetype i = 0; i < kept.size(); ++i)
        EXPECT_EQ(&memo.row(int(i * 997)), kept.at(i)) << "the rows were moved to make room";
}
