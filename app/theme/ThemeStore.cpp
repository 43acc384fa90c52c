#include "app/theme/ThemeStore.h"

#include "platform/Settings.h"

#include <QGuiApplication>
#include <QPalette>

namespace Ui {

ThemeStore::ThemeStore(Platform::Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_platformAccent(QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight))
{
    m_themeID = m_settings.stringValue(settingsKey()).value_or(QStringLiteral("system"));
    // Another store on the same settings (or a reload) chose a theme.
    connect(&m_settings, &Platform::Settings::changed, this, [this](const QString& key) {
        if (key == settingsKey())
            readSettings();
    });
}

QString ThemeStore::settingsKey()
{
    return QStringLiteral("appearance.accent");
}

void ThemeStore::setThemeID(const QString& id)
{
    m_settings.setString(settingsKey(), id);
    readSettings();
    // A write that failed leaves the file as it was; the choice still holds for the run.
    if (m_themeID != id) {
        const Theme& before = theme();
        m_themeID = id;
        Q_EMIT themeIDChanged(id);
        if (!(before == theme()))
            Q_EMIT themeChanged();
    }
}

void ThemeStore::readSettings()
{
    const QString id = m_settings.stringValue(settingsKey()).value_or(QStringLiteral("system"));
    if (id == m_themeID)
        return;
    const Theme& before = theme();
    m_themeID = id;
    Q_EMIT themeIDChanged(id);
    if (!(before == theme()))
        Q_EMIT themeChanged();
}

void ThemeStore::setPlatformAccent(const QColor& color)
{
    if (color == m_platformAccent)
        return;
    m_platformAccent = color;
    if (theme().isSystem())
        Q_EMIT themeChanged();
}

} // namespace Ui
