/*
 * Derives a dark flag and a high-contrast flag from the platform's palette and the desktop
 * portal's settings. Portal values come by two routes, the replies to the reads started in the
 * constructor and later SettingChanged signals, and both end in takePortalValue(). A colour-scheme
 * value or a new platform palette then goes through update(), which compares the result with the
 * last known state and emits darkChanged() when it differs. Contrast has its own comparison and
 * signal.
 */
#include "app/theme/Appearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>

namespace Ui {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString portalSettings = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString contrastKey = QStringLiteral("contrast");

// Older portals wrap the value of Read in a second variant.
QVariant unwrap(QVariant value)
{
    // A double wrapping such as variant(variant(1)) is peeled to 1; a plain value leaves the loop
    // at once.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

Appearance::Appearance(QObject* parent)
    : Appearance(QDBusConnection::sessionBus(), parent)
{
}

Appearance::Appearance(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
    m_platformDark = paletteIsDark(QGuiApplication::palette());
    // Set directly, not through update(), so isDark() has an answer before the portal replies and
    // construction emits no signal.
    m_dark = m_platformDark;
    qRegisterMetaType<QDBusVariant>();
    if (m_bus.isConnected()) {
        // Subscribed before the reads are sent, so a change made while they are under way is not
        // missed.
        m_bus.connect(portalService, portalPath, portalSettings, QStringLiteral("SettingChanged"), this,
            SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
        readPortal(colorSchemeKey);
        readPortal(contrastKey);
    }
}

void Appearance::setPlatformPalette(const QPalette& palette)
{
    m_platformDark = paletteIsDark(palette);
    update();
}

bool Appearance::paletteIsDark(const QPalette& palette)
{
    // Lightness runs from 0 to 255: 127 is dark, 128 is not.
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QColor Appearance::secondaryText(const QPalette& palette)
{
    QColor color = palette.color(QPalette::Active, QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

Appearance::Scheme Appearance::schemeFromPortal(const QVariant& value)
{
    bool ok = false;
    const uint number = unwrap(value).toUInt(&ok);
    if (!ok)
        return Scheme::noPreference;
    if (number == 1)
        return Scheme::dark;
    if (number == 2)
        return Scheme::light;
    return Scheme::noPreference;
}

void Appearance::readPortal(const QString& key)
{
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, portalSettings, QStringLiteral("Read"));
    call << appearanceGroup << key;
    // Asked without waiting: a portal that starts slowly must not hold up the windows.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher* finished) {
        // The watcher is the sender of this signal, so it is freed from the event loop and not
        // inside its own emission.
        finished->deleteLater();
        // A timeout after 2000 ms, a D-Bus error or a reply of another type all count as errors
        // here and leave the current state untouched.
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        if (!reply.isError())
            takePortalValue(key, reply.value().variant());
    });
}

void Appearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group == appearanceGroup)
        takePortalValue(key, value.variant());
}

void Appearance::takePortalValue(const QString& key, const QVariant& value)
{
    if (key == colorSchemeKey) {
        m_scheme = schemeFromPortal(value);
        update();
    } else if (key == contrastKey) {
        bool ok = false;
        // High contrast is the number 1 alone; 0, 2 or a value that is no number turns it off.
        const bool high = unwrap(value).toUInt(&ok) == 1 && ok;
        if (high != m_highContrast) {
            m_highContrast = high;
            Q_EMIT highContrastChanged(high);
        }
    }
}

void Appearance::update()
{
    // A stated scheme beats the palette: light from the portal gives false even over a dark
    // platform palette.
    const bool dark = m_scheme == Scheme::dark || (m_scheme == Scheme::noPreference && m_platformDark);
    if (dark == m_dark)
        return;
    m_dark = dark;
    Q_EMIT darkChanged(dark);
}

} // namespace Ui
