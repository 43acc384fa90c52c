#pragma once

// The stored form of a folder's handled-file set, written without the files
// still on their way: during a burst they are thousands, and a copy of the
// set without them, made after every batch, took the GUI thread a turn of
// its own. Any thread.

#include "app/store/Models.h"

#include <QByteArray>
#include <QSet>

namespace Store {

// As WatchedFolder::handledDataFrom(), leaving out the numbers in `leftOut`;
// with none left it is the empty form.
QByteArray handledDataWithout(const QSet<quint64>& numbers, WatchedFolder::FileNumbering numbering,
                              const QSet<quint64>& leftOut);

} // namespace Store
