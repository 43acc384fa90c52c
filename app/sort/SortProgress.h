#pragma once

// Progress of a sort of the files already in a folder: first checking (the
// survey), then sorting, with the cause while it waits.

#include <optional>

namespace Sort {

struct SortProgress {
    enum class Phase { checking, sorting };
    enum class Pause { heat, memory };

    Phase phase = Phase::checking;
    int done = 0;
    int total = 0;
    std::optional<Pause> paused;

    bool operator==(const SortProgress&) const = default;
};

} // namespace Sort
