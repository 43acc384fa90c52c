#pragma once

// Short words the interface builds its texts from. Pure functions; any thread.

#include <QString>

namespace Engine::Words {

// The file-count phrase: the count with the locale's digit grouping, a space,
// then "file" for exactly one and "files" otherwise ("1,234 files").
QString files(qint64 count);

} // namespace Engine::Words
