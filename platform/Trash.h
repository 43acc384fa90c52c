#pragma once

// The user's Trash (the freedesktop Trash). Any thread.

#include <QString>

namespace Platform::Trash {

// Moves the item to the Trash. Qt 6.4 writes the home Trash into the current
// folder when the data folder is missing, so that folder is made first.
// On failure returns false and, when asked, a sentence naming the item.
bool moveToTrash(const QString& path, QString* trashedPath = nullptr, QString* error = nullptr);

} // namespace Platform::Trash
