#pragma once

// How wide the History table's columns are for the room the table has: each
// starts at its ideal width; more room goes to the columns that show paths
// and names. Less room is first taken from what a column holds beyond what it
// keeps (the file name's column gives its extra room before a short text
// elsewhere is cut), then from the others, so that the file name is the last
// thing to be cut. Pure; any thread.

#include <array>

namespace Ui::HistoryColumns {

struct Limits {
    int minimum = 0;
    int ideal = 0;
    int maximum = 0; // 0 for no limit
    // Given up before any other column goes below its ideal width; 0 keeps
    // the ideal width.
    int kept = 0;
};

constexpr int count = 5; // File, Status, Moved To, Rule, When

// Below the sum of the minimums every column keeps its minimum (the table
// then scrolls sideways, the file name first in view).
std::array<int, count> widths(int room, const std::array<Limits, count>& limits);

} // namespace Ui::HistoryColumns
