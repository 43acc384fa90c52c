#pragma once

// The real program started by a test: its surroundings in a temporary home,
// and when its start is done.

#include "tests/support/TempDir.h"

#include <QProcessEnvironment>
#include <QString>

namespace TestSupport {

// The program's surroundings in `home`: its settings, data, state and cache
// there, and a runtime folder of its own, `runtimeName`, that only the user
// enters.
QProcessEnvironment programEnvironmentIn(const TempDir& home, const QString& runtimeName = QStringLiteral("runtime"));

// Whether the process with `pid` catches `signal`: the program's handlers
// are in place only once its start is done, and while the start finishes an
// undo its last run left.
bool catchesSignal(qint64 pid, int signal);

} // namespace TestSupport
