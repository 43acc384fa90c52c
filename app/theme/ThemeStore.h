#pragma once

// The user's accent theme: kept in the setting "appearance.accent" and
// announced when it changes. One instance for the run, made in main() and
// handed to the views that choose or draw the accent; GUI thread.

#include "app/theme/Theme.h"

#include <QColor>
#include <QObject>
#include <QString>

namespace Platform {
class Settings;
}

namespace Ui {

class ThemeStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString themeID READ themeID WRITE setThemeID NOTIFY themeIDChanged)
public:
    explicit ThemeStore(Platform::Settings& settings, QObject* parent = nullptr);

    // The stored id, kept as stored even when no theme has it.
    QString themeID() const { return m_themeID; }
    // Writes the id to the settings every time; announces only a change.
    void setThemeID(const QString& id);

    // The theme with the stored id, else the system theme.
    const Theme& theme() const { return Theme::withID(m_themeID); }

    // The desktop's own accent (the platform palette's highlight), which the
    // system theme follows.
    QColor platformAccent() const { return m_platformAccent; }
    void setPlatformAccent(const QColor& color);

    // The current theme's colour and its light-or-dark form.
    QColor accentColor() const { return theme().color(m_platformAccent); }
    QColor adaptiveAccentColor(AppearanceKind appearance) const
    {
        return theme().adaptiveColor(appearance, m_platformAccent);
    }

    static QString settingsKey();

Q_SIGNALS:
    void themeIDChanged(const QString& id);
    // The colours of the current theme changed: another theme, or the desktop's
    // accent while the system theme is chosen.
    void themeChanged();

private:
    void readSettings();

    Platform::Settings& m_settings;
    QString m_themeID;
    QColor m_platformAccent;
};

} // namespace Ui
