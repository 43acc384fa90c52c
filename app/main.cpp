#include <QApplication>

#include "app/window/MainWindow.h"

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tidewren"));
    QApplication::setOrganizationName(QStringLiteral("Tidewren"));
    Ui::MainWindow window;
    window.show();
    return QApplication::exec();
}
