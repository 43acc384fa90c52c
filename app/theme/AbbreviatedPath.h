#pragma once

// The text shown for a folder path, with the home folder written as "~".
// Only shapes displayed text; stored paths are never shortened. Any thread.

#include <QString>

namespace Ui {

// "~" for the home folder itself, "~/…" for a path inside it (everything
// behind the home folder kept as it is), any other path unchanged. Plain,
// case-sensitive text comparison; nothing is resolved. The home folder is
// read on every call.
QString abbreviatedPath(const QString& path);
// The same against a given home folder.
QString abbreviatedPath(const QString& path, const QString& home);

} // namespace Ui
