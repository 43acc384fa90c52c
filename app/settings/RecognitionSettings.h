#pragma once

// The "Text in Scans" section: which languages text recognition reads, stored
// under "recognition.languages" (an empty list follows the desktop's
// languages). The installed languages are read once, when the section is made.
// GUI thread.

#include "app/settings/SettingsForm.h"
#include "app/settings/SettingsText.h"

class QMenu;
class QPushButton;

namespace Platform {
class Settings;
}

namespace Ui {

class RecognitionSettings : public SettingsSection {
    Q_OBJECT
public:
    // Without lists given, the installed and preferred languages of this computer.
    explicit RecognitionSettings(Platform::Settings& settings, QWidget* parent = nullptr);
    RecognitionSettings(Platform::Settings& settings, QStringList preferred, QStringList supported,
        QWidget* parent = nullptr);

    const SettingsText::Languages& languages() const { return m_languages; }
    QPushButton* menuButton() const { return m_button; }

private:
    void store(const QStringList& chosen);
    void refresh();

    Platform::Settings& m_settings;
    SettingsText::Languages m_languages;
    QPushButton* m_button = nullptr;
    QMenu* m_menu = nullptr;
};

} // namespace Ui
