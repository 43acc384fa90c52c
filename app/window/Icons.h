#pragma once

// The window's icons by the symbol names the pages use ("folder", "eye").

#include <QIcon>
#include <QString>

namespace Ui {

QIcon symbolIcon(const QString& symbol);

} // namespace Ui
