#pragma once

// The names in destination folders, for the identical-copy test: which entries
// of a folder are a name or one of its numbered variants ("name 2.ext", ...).
// Each folder is read once and then kept current from its inotify events,
// which are taken in before every answer (the kernel queues them before the
// change returns), so an answer is the one a fresh read of the folder would
// give. A folder that cannot be watched is read for every question, as is one
// whose path now leads to another folder. Thread-safe; process-wide.

#include <QString>
#include <QStringList>

#include <optional>

namespace Engine::FolderNames {

// The entries of folder that are `name` or "stem N.ext" with N a plain whole
// number from 2 (extension as Text::extension sees it), in no particular
// order; nothing when the folder cannot be read.
std::optional<QStringList> variantsOf(const QString& folder, const QString& name);

// Lays each folder's names out afresh in one go, with what changed since it
// was read. A burst of work adds names one at a time on the workers that
// ask, spread over the memory that work used: called once the work is over,
// this lets that memory go back to the system. Answers stay the same.
void layOutChanges();

// Forgets every folder: the next question reads afresh. For memory relief.
void forgetAll();

} // namespace Engine::FolderNames
