#pragma once

// A small disk of its own for tests that must meet a full disk for real: a
// forked child unshares its mount namespace and mounts a tmpfs of the given
// size on a folder, so the machine's own mounts never change.

#include <QString>

#include <functional>

namespace TestSupport {

// The exit code that says the machine allows no private mount (not root).
constexpr int noSmallVolume = 77;

// Runs fn in the child with a tmpfs of `bytes` on `folder` (an existing
// folder); returns fn's result, noSmallVolume, or -1 when the child died.
int onSmallVolume(const QString& folder, qint64 bytes, const std::function<int()>& fn);

// Runs the running test again in a program of its own, with a tmpfs of
// `bytes` on `folder` and `variable` set to that folder, so that the test
// tells the run on the small disk by it; with `temporaryThere`, the test's
// temporary folders go there too. Returns what onSmallVolume returns.
int runTestAgainOnSmallVolume(const char* variable, const QString& folder, qint64 bytes, bool temporaryThere);

// Fills the file system that holds `folder` to its last byte with a file of
// its own there; true once a write was refused for want of space.
bool fillUp(const QString& folder);

} // namespace TestSupport
