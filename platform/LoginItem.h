#pragma once

// Opening the program at login through the desktop's autostart folder
// (~/.config/autostart/tidewren.desktop). The desktop never asks for approval.
// GUI thread.

#include <QString>

#include <optional>

namespace Platform {

struct LoginItem {
    bool isOn = false;
    bool needsApproval = false;
    std::optional<QString> note;

    // ~/.config/autostart ($XDG_CONFIG_HOME/autostart)
    static QString defaultFolder();
    // On while the autostart entry exists and the desktop has not switched it
    // off (Hidden, or GNOME's own switch).
    static LoginItem current(const QString& folder = defaultFolder());
    // Registers (writes the autostart entry for this program) or unregisters
    // (removes it); never fails, a failure comes back as a note.
    static LoginItem set(bool on, const QString& folder = defaultFolder(), const QString& program = {});
};

} // namespace Platform
