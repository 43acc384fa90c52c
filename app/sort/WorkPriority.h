#pragma once

// How urgent and how long the engine's detached work is: the priority maps
// onto worker-thread nice levels, the lane onto the pools the work runs on.

namespace Sort {

// How urgent detached work is; mapped onto worker-thread nice levels.
enum class WorkPriority { userInitiated, utility, background };
// Which pools detached work runs on. What a new file waits for (listings,
// readiness, reviews, its facts and its move) takes the quick lane; long work
// (surveys, planned sorts) has pools of its own, so that it never keeps a
// new file's scan or move waiting for a thread.
enum class WorkLane { quick, lengthy };

} // namespace Sort
