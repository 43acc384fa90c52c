#pragma once

// Short texts of the menu-bar popover, the sidebar header and the History page
// that need no interface: the watching line, how many files need the user, the
// age of a move, the title of a moved set, shortened folder paths and the
// template group of a file. Pure functions; any thread. Numbers are plain
// decimal digits throughout.

#include "engine/DefaultRule.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Engine::PopoverText {

// "Paused", "Watching 3 folders" or "Watching 2 of 5".
QString watching(qint64 active, qint64 total);

// "1 needs you", "12 need you"; nothing below one.
std::optional<QString> needYou(qint64 count);

// "just now", "5 min ago", "2 h ago", "3 d ago".
QString ago(const QDateTime& date, const QDateTime& now);

// The lead's stem, then " · " and the type label of every member's name
// ("IMG_0042 · RAW, JPEG, XMP").
QString setTitle(const QString& name, const QStringList& fileNames);

// "RAW" for camera raw files, "JPEG", "HEIC", else the extension upper-cased.
QString typeLabel(const QString& fileName);

// The path below the base folder, cut to its last components behind "…/"
// when it has more than maxComponents of them.
QString shortPath(const QString& path, const QString& base, qint64 maxComponents);

// The first template that lists the file's extension; else a group of that
// one extension named after it ("PSD files"); none for a name without one.
// Callers pass DefaultRule::all().
std::optional<DefaultRule> group(const QString& fileName, const QList<DefaultRule>& templates);

} // namespace Engine::PopoverText
