// The History context menu per status and skip reason, as a table.

#include "app/history/HistoryMenu.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using Engine::SkipReason;
using Store::MoveStatus;

namespace {

// One row of the table: the inputs that pick a menu, and that menu flattened to strings in the
// form rendered() produces.
struct MenuCase {
    const char* name;
    MoveStatus status;
    // Empty for the moved, undone and failed rows. The leftInPlace row still carries noRule, which
    // shows that status counts as well as reason: the same reason under skipped also offers "Leave
    // It".
    std::optional<SkipReason> reason;
    bool isCopy;
    // Titles in order, "-" for a divider, "!" before a disabled item.
    QStringList expected;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const MenuCase& c, std::ostream* out)
{
    *out << c.name;
}

// Flattens the menu so that one list comparison covers titles, order, dividers and enabled state.
// A disabled "Undo Move" comes out as "!Undo Move", an enabled one as plain "Undo Move".
QStringList rendered(const QList<Ui::HistoryMenu::Item>& items)
{
    QStringList out;
    for (const auto& item : items) {
        // Checked first, so a divider is "-" whatever its title or enabled flag holds.
        if (item.action == Ui::HistoryMenu::Action::divider)
            out << u"-"_s;
        else
            out << (item.enabled ? QString() : u"!"_s) + item.title;
    }
    return out;
}

// Closes every expected list, right after a divider, and is enabled in each.
const QString tail = u"New Rule from This File…"_s;

class HistoryMenuTable : public ::testing::TestWithParam<MenuCase> { };

} // namespace

TEST_P(HistoryMenuTable, ItemsFollowStatusAndReason)
{
    // Only the three fields below are set; the rest of the row keeps its defaults.
    Ui::HistoryRow row;
    row.status = GetParam().status;
    row.skipReason = GetParam().reason;
    row.isCopy = GetParam().isCopy;
    EXPECT_EQ(rendered(Ui::HistoryMenu::items(row)), GetParam().expected);
}

// The lambda at the end turns each name into the test's suffix, as in
// Table/HistoryMenuTable.ItemsFollowStatusAndReason/skippedNoRule, so names must be unique and
// hold no spaces or dashes. Undo is enabled only in the two moved rows, where isCopy switches its
// title from "Undo Move" to "Undo Copy".
INSTANTIATE_TEST_SUITE_P(Table, HistoryMenuTable,
    ::testing::Values(
        MenuCase { "moved", MoveStatus::moved, {}, false,
            { u"Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, tail } },
        MenuCase { "movedCopy", MoveStatus::moved, {}, true,
            { u"Undo Copy"_s, u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, tail } },
        MenuCase { "skippedNoRule", MoveStatus::skipped, SkipReason::noRule, false,
            { u"Sort Again"_s, u"Leave It"_s, u"-"_s, u"!Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s,
                u"-"_s, tail } },
        MenuCase { "skippedMoveFailed", MoveStatus::skipped, SkipReason::moveFailed, false,
            { u"Sort Again"_s, u"Leave It"_s, u"-"_s, u"!Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s,
                u"-"_s, tail } },
        MenuCase { "skippedStillWriting", MoveStatus::skipped, SkipReason::stillWriting, false,
            { u"Sort Again"_s, u"-"_s, u"!Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, tail } },
        MenuCase { "skippedOffline", MoveStatus::skipped, SkipReason::destinationOffline, false,
            { u"Sort Again"_s, u"-"_s, u"!Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, tail } },
        MenuCase { "skippedAlreadyFiled", MoveStatus::skipped, SkipReason::alreadyFiled, false,
            { u"Sort Again"_s, u"-"_s, u"!Undo Move"_s, u"Quick Look"_s, u"Show Copy"_s, u"-"_s, tail } },
        MenuCase { "leftInPlace", MoveStatus::leftInPlace, SkipReason::noRule, false,
            { u"Sort Again"_s, u"-"_s, u"!Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, tail } },
        MenuCase { "undone", MoveStatus::undone, {}, false,
            { u"!Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, tail } },
        MenuCase { "failed", MoveStatus::failed, {}, false,
            { u"!Undo Move"_s, u"Quick Look"_s, u"Show in File Manager"_s, u"-"_s, tail } }),
    [](const ::testing::TestParamInfo<MenuCase>& caseInfo) { return std::string(caseInfo.param.name); });
