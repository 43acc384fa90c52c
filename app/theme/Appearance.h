#pragma once

// Whether the desktop wants a dark appearance: the desktop portal's
// "color-scheme" setting (D-Bus), else the lightness of the platform's window
// colour. Announces every change, so views repaint without a restart. One
// instance, made in main() before the windows; GUI thread.

#include "app/theme/Theme.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QPalette>
#include <QVariant>

namespace Ui {

class Appearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY darkChanged)
public:
    enum class Scheme { noPreference, dark, light };

    // Asks the portal on the session bus.
    explicit Appearance(QObject* parent = nullptr);
    // Asks the portal on `bus` (tests use a private bus).
    explicit Appearance(const QDBusConnection& bus, QObject* parent = nullptr);

    bool isDark() const { return m_dark; }
    bool isHighContrast() const { return m_highContrast; }
    AppearanceKind kind() const { return { m_dark, m_highContrast }; }
    Scheme portalScheme() const { return m_scheme; }

    // The palette the platform gave, before any palette of the program's own;
    // it decides when the portal states no preference.
    void setPlatformPalette(const QPalette& palette);

    // A palette is dark when its window colour is darker than middle grey.
    static bool paletteIsDark(const QPalette& palette);
    // The secondary text colour of a palette: its text colour, dimmed.
    static QColor secondaryText(const QPalette& palette);
    // The portal's number for "color-scheme": 1 dark, 2 light, anything else none.
    static Scheme schemeFromPortal(const QVariant& value);

Q_SIGNALS:
    void darkChanged(bool dark);
    void highContrastChanged(bool highContrast);

private Q_SLOTS:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void readPortal(const QString& key);
    void takePortalValue(const QString& key, const QVariant& value);
    void update();

    QDBusConnection m_bus;
    Scheme m_scheme = Scheme::noPreference;
    bool m_platformDark = false;
    bool m_dark = false;
    bool m_highContrast = false;
};

} // namespace Ui
