#pragma once

// The General settings form: login item and accent colour, updates and the
// public count, sound and notification, how long History lasts, text
// recognition languages and the safety switches. Every control reads its
// setting when the setting changes and writes it at once; a default shown while
// a key is absent is never written. GUI thread.

#include "platform/LoginItem.h"

#include <QWidget>

#include <QCoroTask>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

namespace Shell {
class AppModel;
}

namespace Ui {

class SettingsSection;
class ThemeStore;

class GeneralSettings : public QWidget {
    Q_OBJECT
public:
    // `autostartFolder` is where the login item lives (the desktop's own
    // unless a test says otherwise).
    GeneralSettings(Shell::AppModel& model, ThemeStore& themes, QWidget* parent = nullptr,
        const QString& autostartFolder = Platform::LoginItem::defaultFolder());

protected:
    // The login item may have changed since the page was last shown (the
    // first run's end writes it): it is read again each time.
    void showEvent(QShowEvent* event) override;

private:
    SettingsSection* buildLoginSection();
    SettingsSection* buildUpdatesSection();
    SettingsSection* buildSoundSection();
    SettingsSection* buildHistorySection();
    SettingsSection* buildSafetySection();
    // Shows every control as the settings and services hold it now.
    void refresh();
    void setLogin(const Platform::LoginItem& login);
    void setNotify(bool on);
    // A refusal turns the switch off again and shows why.
    QCoro::Task<> askForNotifications();

    Shell::AppModel& m_model;
    ThemeStore& m_themes;
    const QString m_autostartFolder;
    Platform::LoginItem m_login;
    bool m_notifyRefused = false;

    QCheckBox* m_loginSwitch = nullptr;
    QLabel* m_loginNote = nullptr;
    QWidget* m_loginNoteRow = nullptr;
    // Both switches are absent from a build without the service they switch.
    QCheckBox* m_updatesSwitch = nullptr;
    QLabel* m_updateAnswer = nullptr;
    QPushButton* m_releasePage = nullptr;
    QCheckBox* m_countSwitch = nullptr;
    QCheckBox* m_soundSwitch = nullptr;
    QWidget* m_soundRow = nullptr;
    QComboBox* m_soundPicker = nullptr;
    QCheckBox* m_notifySwitch = nullptr;
    QLabel* m_notifyRefusedLabel = nullptr;
    QWidget* m_notifyRefusedRow = nullptr;
    QComboBox* m_historyPicker = nullptr;
    QCheckBox* m_skipIdenticalSwitch = nullptr;
    QCheckBox* m_photoSetsSwitch = nullptr;
};

} // namespace Ui
