#include "app/history/HistoryColumns.h"

#include <algorithm>

namespace Ui::HistoryColumns {

namespace {

enum Column { file, status, movedTo, rule, when };

// Who gives room up first: the rule, then where the file went, the time,
// the status; the file name last.
constexpr std::array<int, count> givingOrder { rule, movedTo, when, status, file };
// Who takes more room, and how much of it: the file name and where it went
// most, the rule some, the status up to its limit.
constexpr std::array<int, count> shares { 4, 1, 4, 2, 0 };

} // namespace

std::array<int, count> widths(int room, const std::array<Limits, count>& limits)
{
    std::array<int, count> result {};
    int total = 0;
    for (int column = 0; column < count; ++column) {
        result[column] = limits[column].ideal;
        total += result[column];
    }
    if (total > room) {
        int missing = total - room;
        const auto giveDownTo = [&](int column, int floor) {
            const int given = std::max(std::min(missing, result[column] - floor), 0);
            result[column] -= given;
            missing -= given;
        };
        for (int column : givingOrder) {
            if (limits[column].kept > 0)
                giveDownTo(column, std::max(limits[column].kept, limits[column].minimum));
        }
        for (int column : givingOrder)
            giveDownTo(column, limits[column].minimum);
        return result;
    }
    // Shared out in turns, so that a column that reaches its limit leaves
    // the rest to the others.
    int spare = room - total;
    while (spare > 0) {
        int weight = 0;
        for (int column = 0; column < count; ++column) {
            if (shares[column] > 0 && (limits[column].maximum == 0 || result[column] < limits[column].maximum))
                weight += shares[column];
        }
        if (weight == 0)
            break;
        int handedOut = 0;
        for (int column = 0; column < count; ++column) {
            if (shares[column] == 0 || (limits[column].maximum > 0 && result[column] >= limits[column].maximum))
                continue;
            int part = std::max(1, spare * shares[column] / weight);
            if (limits[column].maximum > 0)
                part = std::min(part, limits[column].maximum - result[column]);
            part = std::min(part, spare - handedOut);
            result[column] += part;
            handedOut += part;
            if (handedOut == spare)
                break;
        }
        spare -= handedOut;
        if (handedOut == 0)
            break;
    }
    return result;
}

} // namespace Ui::HistoryColumns
