#include "app/theme/Quitting.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>

namespace Ui {

Quitting::Quitting(QAction* quit, QObject* parent)
    : QObject(parent)
    , m_quit(quit)
{
    // Before Qt's own handling of the quit, which closes the windows one by
    // one and gives up on the first that stays: a sheet that asks on its
    // close (the rule editor's "Discard this rule?") or refuses it (Sort Now
    // while it sorts) would cancel a logout's quit and leave the program to
    // be killed.
    qApp->installEventFilter(this);
}

Quitting::~Quitting()
{
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeEventFilter(this);
}

void Quitting::ask()
{
    // Once the user has let the work go: the answer's own click is done with
    // before the windows close.
    const auto quit = [] { QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); }); };
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        auto* asks = dynamic_cast<AsksBeforeQuit*>(window);
        if (asks && window->isVisible() && asks->askBeforeQuit(quit))
            return;
    }
    QCoreApplication::quit();
}

bool Quitting::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Quit:
        if (watched == QCoreApplication::instance())
            closeWithoutAsking();
        break;
    case QEvent::Show:
        // Qt hears a window's shortcut in that window alone, and a sheet
        // keeps the keys from the window it belongs to. Popups and the
        // popover take no window's commands; the chooser stands for the
        // desktop's own, which has keys of its own.
        if (m_quit && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            const Qt::WindowType type = widget->windowType();
            if (widget->isWindow() && (type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet)
                && !qobject_cast<QFileDialog*>(widget) && !widget->actions().contains(m_quit))
                widget->addAction(m_quit);
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void Quitting::closeWithoutAsking()
{
    // done() puts a dialog away as its Cancel's result without going through
    // its reject(), which may ask or refuse; a chooser or a question run
    // with exec() returns from it, and whoever opened it goes on as after a
    // Cancel. Closing one may close or delete others: each is looked at
    // afresh.
    QList<QPointer<QDialog>> open;
    if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
        open.append(modal);
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows)
        if (auto* dialog = qobject_cast<QDialog*>(window))
            open.append(dialog);
    for (const QPointer<QDialog>& dialog : std::as_const(open))
        if (dialog && dialog->isVisible())
            dialog->done(QDialog::Rejected);
}

} // namespace Ui
