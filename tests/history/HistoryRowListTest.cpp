#include "app/history/HistoryRowList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using Ui::HistoryRow;
using Ui::HistoryRowList;

namespace {

HistoryRow rowOf(qint64 id)
{
    HistoryRow row;
    row.id = { Store::Model::moveRecord, id };
    row.fileName = QString::number(id);
    return row;
}

// The identifiers by index from the oldest, read through indices and,
// reversed, through walking the list newest first.
QList<qint64> idsOf(const HistoryRowList& rows)
{
    QList<qint64> byIndex;
    for (qsizetype index = 0; index < rows.size(); ++index)
        byIndex << rows[index].id.row;
    QList<qint64> walked;
    for (const HistoryRow& row : rows)
        walked.prepend(row.id.row);
    EXPECT_EQ(walked, byIndex);
    return byIndex;
}

} // namespace

// Rows go in and out at either end and in the middle, over the blocks'
// edges, in runs long enough to make and free blocks at both ends; the list
// holds what a plain list beside it holds, each row with its own text.
TEST(HistoryRowList, HoldsWhatAPlainListHoldsThroughEveryChange)
{
    std::mt19937 random(7);
    HistoryRowList rows;
    QList<qint64> expected;
    qint64 next = 1;
    const auto pick = [&random](qsizetype below) {
        return qsizetype(std::uniform_int_distribution<qsizetype>(0, std::max<qsizetype>(below - 1, 0))(random));
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        switch (round % 6) {
        case 0: // A burst at the top.
            for (int i = 0; i < 3000; ++i) {
                rows.append(rowOf(next));
                expected.append(next++);
            }
            break;
        case 1: // A few in and out anywhere, both ends included.
            for (int i = 0; i < 60; ++i) {
                const qsizetype at = i % 3 == 0 ? 0 : i % 3 == 1 ? expected.size() : pick(expected.size() + 1);
                rows.insert(at, rowOf(next));
                expected.insert(at, next++);
                if (!expected.isEmpty()) {
                    const qsizetype out = pick(expected.size());
                    EXPECT_EQ(rows.takeAt(out).id.row, expected.takeAt(out));
                }
            }
            break;
        case 2: // The oldest go, as a pruning does.
            {
                const qsizetype count = std::min<qsizetype>(expected.size(), 2500);
                rows.removeOldest(count);
                expected.remove(0, count);
            }
            break;
        case 3: // The top goes and comes back in another order, as a head made again.
            {
                const qsizetype keep = expected.size() - std::min<qsizetype>(expected.size(), 2100);
                rows.resize(keep);
                expected.resize(keep);
                for (int i = 0; i < 2200; ++i) {
                    rows.append(rowOf(next));
                    expected.append(next++);
                }
            }
            break;
        case 4: // Many go from below the middle, one by one.
            for (int i = 0; i < 2100 && !expected.isEmpty(); ++i) {
                const qsizetype out = expected.size() / 3;
                EXPECT_EQ(rows.takeAt(out).id.row, expected.takeAt(out));
            }
            break;
        case 5: // Copied and moved as values.
            {
                HistoryRowList copy(rows);
                EXPECT_EQ(idsOf(copy), expected);
                rows.append(rowOf(next));
                EXPECT_EQ(copy.size(), expected.size()) << "the copy changed with the list";
                expected.append(next++);
                HistoryRowList moved(std::move(copy));
                copy = std::move(rows);
                rows = std::move(copy);
            }
            break;
        }
        ASSERT_EQ(rows.size(), expected.size());
        ASSERT_EQ(idsOf(rows), expected);
        for (qsizetype index = 0; index < rows.size(); index += 101)
            ASSERT_EQ(rows[index].fileName, QString::number(expected.at(index)));
    }
    // Emptied and filled again.
    rows.resize(0);
    EXPECT_TRUE(rows.isEmpty());
    rows.append(rowOf(1));
    rows.insert(0, rowOf(2));
    EXPECT_EQ(idsOf(rows), (QList<qint64> { 2, 1 }));
    // Of a list newest first, and back.
    const QList<HistoryRow> newestFirst { rowOf(9), rowOf(8), rowOf(7) };
    const HistoryRowList made(newestFirst);
    EXPECT_EQ(idsOf(made), (QList<qint64> { 7, 8, 9 }));
    EXPECT_EQ(made.newest().id.row, 9);
    EXPECT_EQ(made.oldest().id.row, 7);
    EXPECT_EQ(made.toList().first().id.row, 9);
}
