#pragma once

// Tags of a file (the user.xdg.tags attribute the desktop's file managers
// read) and the tests for an identical copy already filed. Stateless; any
// thread, also in parallel on different files.

#include "engine/Result.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace Engine::FileTags {

// The file's tag names in stored order; empty when there are none or they
// cannot be read.
QStringList read(const QString& path);
// Sets the file's tags to exactly `names`. Fails with a sentence naming the
// file, for example on a file system that keeps no attributes.
Result<Done, QString> write(const QStringList& names, const QString& path);
// Appends the names the file does not carry yet (trimmed, compared ignoring
// case, each once) and returns those that were added, in the order given.
Result<QStringList, QString> add(const QStringList& names, const QString& path);
// Drops the file's tags that equal one of `names`, ignoring case.
Result<Done, QString> remove(const QStringList& names, const QString& path);

} // namespace Engine::FileTags

namespace Engine::FileCompare {

// A file in folder with the same contents as `file`, filed under `name` or
// one of its numbered variants ("name 2.ext", "name 3.ext", ...), looked at
// in the order those names are handed out. Never the file itself.
std::optional<QString> identicalCopy(const QString& file, const QString& name, const QString& folder);

// Whether both files hold the same bytes; false on any failure.
bool sameContents(const QString& reference, const QString& other);
// The same, asking goOn before each chunk: false ends it, with false.
bool sameContents(const QString& reference, const QString& other, const std::function<bool()>& goOn);

} // namespace Engine::FileCompare
