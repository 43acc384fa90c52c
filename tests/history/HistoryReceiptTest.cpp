// Which records the History page's receipt card speaks for: selection × status × a gone record.

#include "app/history/HistoryReceipt.h"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

using Store::MoveStatus;
using Ui::HistoryRow;

using namespace Qt::StringLiterals;

namespace {

// Gives each row the same date, so nothing in the cases can hang on which record is newer. An
// empty set stands for a record that was moved alone.
HistoryRow row(qint64 id, const QString& name, MoveStatus status, const QString& set = {})
{
    HistoryRow r;
    r.id = { Store::Model::moveRecord, id };
    r.fileName = name;
    r.sourcePath = u"/home/u/Downloads/"_s + name;
    r.destinationPath = u"/home/u/Files/"_s + name;
    r.ruleName = u"Files"_s;
    r.status = status;
    r.setID = set;
    r.date = QDateTime(QDate(2026, 3, 18), QTime(14, 0), QTimeZone::utc());
    return r;
}

} // namespace

TEST(HistoryReceipt, FollowsSelectionStatusAndTheWholeSet)
{
    const QList<HistoryRow> rows {
        row(1, u"single.pdf"_s, MoveStatus::moved),
        row(2, u"undone.pdf"_s, MoveStatus::undone),
        row(3, u"skipped.pdf"_s, MoveStatus::skipped),
        row(4, u"left.pdf"_s, MoveStatus::leftInPlace),
        row(5, u"failed.pdf"_s, MoveStatus::failed),
        row(10, u"IMG_1.jpg"_s, MoveStatus::moved, u"S"_s),
        row(11, u"IMG_1.heic"_s, MoveStatus::moved, u"S"_s),
        row(12, u"IMG_1.arw"_s, MoveStatus::undone, u"S"_s),
    };
    // The search hides the set from the table; the card still shows all of it.
    Ui::HistoryFilters filters;
    // Matches the file name of record 1 and none of the names in set S. If the receipt were built
    // from the filtered rows, selecting 10 or 11 would come back without { 10, 11 }.
    filters.search = u"single"_s;
    Ui::HistoryMemo memo;
    memo.update(1, rows, filters, QDateTime(QDate(2026, 3, 18), QTime(15, 0), QTimeZone::utc()),
        Engine::Calendar::gregorian(QTimeZone::utc()));

    // The expected row numbers are written in ascending order, because the result is sorted before
    // it is compared.
    struct Case {
        const char* name;
        std::optional<qint64> selected;
        QList<qint64> expected;
    };
    const QList<Case> cases {
        { "nothing selected", std::nullopt, {} },
        { "a record no longer in the History", 999, {} },
        { "moved, without a set: alone", 1, { 1 } },
        { "undone", 2, {} },
        { "skipped", 3, {} },
        { "left in place", 4, {} },
        { "failed", 5, {} },
        { "moved in a set: its moved records only", 10, { 10, 11 } },
        { "the other moved member: the same set", 11, { 10, 11 } },
        { "the undone member of that set", 12, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Store::PersistentID> selected;
        // With no number the identifier stays unset, which is a different case from 999: that one
        // is a well-formed identifier that matches no row in the memo.
        if (c.selected)
            selected = Store::PersistentID { Store::Model::moveRecord, *c.selected };
        QList<qint64> got;
        for (const Store::PersistentID& id : Ui::HistoryReceipt::members(memo, selected))
            got.append(id.row);
        // The test is about membership, not order. For record 11 the members may come as 11, 10 or
        // as 10, 11; both compare equal to { 10, 11 } once sorted.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, c.expected);
    }
}
