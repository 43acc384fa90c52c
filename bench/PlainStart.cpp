// The baseline of a start from exec: a plain Qt Widgets program that makes its
// application object and a window it does not show, and waits for events.

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QWidget window;
    window.resize(900, 600);
    return QApplication::exec();
}
