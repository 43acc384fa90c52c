#pragma once

// The program's icon in the desktop's tray. Until the popover exists, clicking
// it opens the main window; its menu opens the window or quits. Owned by main().

#include <QObject>

class QSystemTrayIcon;
class QMenu;

namespace Ui {

class Appearance;

class TrayIcon : public QObject {
    Q_OBJECT
public:
    explicit TrayIcon(QObject* parent = nullptr);
    ~TrayIcon() override;

    // False when the desktop has no tray; the main window is then shown at start.
    static bool isAvailable();
    void show();
    // Shows the wren in a colour for the desktop's appearance, and again at each switch.
    void followAppearance(Appearance& appearance);

Q_SIGNALS:
    void openRequested();

private:
    QSystemTrayIcon* m_icon = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace Ui
