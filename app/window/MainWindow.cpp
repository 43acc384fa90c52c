#include "app/window/MainWindow.h"

namespace Ui {

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent)
{
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Tidewren"));
    setMinimumSize(720, 440);
    resize(920, 600);
}

} // namespace Ui
