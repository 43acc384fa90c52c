/*
 * Keeps the application palette in step with two sources, the accent store and the appearance, on
 * top of a remembered copy of the platform's own palette. A signal from either source runs
 * apply(), which has compose() build a palette from that copy and sets it on the application. In
 * the other direction, an event filter on the application picks up palette changes the platform
 * makes, refreshes the copy and passes it to both sources, whose signals lead back to apply(). A
 * flag held while the palette is being set keeps the two directions from feeding each other.
 */
#include "app/theme/Themed.h"

#include "app/theme/Appearance.h"
#include "app/theme/ThemeStore.h"

#include <QApplication>
#include <QEvent>

namespace Ui {

Themed::Themed(ThemeStore& store, Appearance& appearance, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_appearance(appearance)
    , m_platform(QGuiApplication::palette())
{
    // Both sources get the platform's values before their signals are connected, so the palette is
    // first set by the explicit apply() below and not once per signal.
    m_appearance.setPlatformPalette(m_platform);
    m_store.setPlatformAccent(m_platform.color(QPalette::Active, QPalette::Highlight));
    connect(&m_store, &ThemeStore::themeChanged, this, &Themed::apply);
    connect(&m_appearance, &Appearance::darkChanged, this, &Themed::apply);
    connect(&m_appearance, &Appearance::highContrastChanged, this, &Themed::apply);
    qApp->installEventFilter(this);
    apply();
}

Themed::~Themed()
{
    // The application object may already be gone when this is destroyed, and qApp is then null.
    if (qApp)
        qApp->removeEventFilter(this);
}

// When compose() uses this palette it replaces the Active and Inactive highlight, so of the
// highlight colours here only the Disabled one shows.
QPalette Themed::darkPalette()
{
    QPalette palette;
    // Inactive repeats Active, so a window keeps its colours when it loses the activation.
    const auto set = [&palette](QPalette::ColorRole role, QColor active, QColor disabled) {
        palette.setColor(QPalette::Active, role, active);
        palette.setColor(QPalette::Inactive, role, active);
        palette.setColor(QPalette::Disabled, role, disabled);
    };
    const QColor text(0xEC, 0xEC, 0xEE);
    const QColor dimText(0x80, 0x80, 0x86);
    set(QPalette::Window, QColor(0x2A, 0x2A, 0x2E), QColor(0x2A, 0x2A, 0x2E));
    set(QPalette::WindowText, text, dimText);
    set(QPalette::Base, QColor(0x1E, 0x1E, 0x21), QColor(0x26, 0x26, 0x29));
    set(QPalette::AlternateBase, QColor(0x25, 0x25, 0x29), QColor(0x25, 0x25, 0x29));
    set(QPalette::ToolTipBase, QColor(0x3A, 0x3A, 0x3F), QColor(0x3A, 0x3A, 0x3F));
    set(QPalette::ToolTipText, text, dimText);
    set(QPalette::PlaceholderText, QColor(0x8E, 0x8E, 0x93), dimText);
    set(QPalette::Text, text, dimText);
    set(QPalette::Button, QColor(0x3A, 0x3A, 0x3F), QColor(0x30, 0x30, 0x34));
    set(QPalette::ButtonText, text, dimText);
    set(QPalette::BrightText, QColor(0xFF, 0x45, 0x3A), QColor(0xFF, 0x45, 0x3A));
    set(QPalette::Light, QColor(0x4A, 0x4A, 0x50), QColor(0x3A, 0x3A, 0x3F));
    set(QPalette::Midlight, QColor(0x40, 0x40, 0x45), QColor(0x34, 0x34, 0x38));
    set(QPalette::Mid, QColor(0x30, 0x30, 0x34), QColor(0x2C, 0x2C, 0x30));
    set(QPalette::Dark, QColor(0x1A, 0x1A, 0x1C), QColor(0x1A, 0x1A, 0x1C));
    set(QPalette::Shadow, QColor(0x0A, 0x0A, 0x0C), QColor(0x0A, 0x0A, 0x0C));
    set(QPalette::Highlight, QColor(0x0A, 0x84, 0xFF), QColor(0x45, 0x45, 0x4A));
    set(QPalette::HighlightedText, QColor(Qt::white), dimText);
    set(QPalette::Link, QColor(0x7C, 0xC0, 0xFF), dimText);
    set(QPalette::LinkVisited, QColor(0xB9, 0xA6, 0xFF), dimText);
    return palette;
}

QPalette Themed::compose(const QPalette& platform, bool platformIsDark, bool dark, const ThemeStore& store,
    bool highContrast)
{
    // Only the roles set here override the platform's; the rest keep following it.
    QPalette palette = dark && !platformIsDark ? darkPalette() : QPalette();
    const Theme& theme = store.theme();
    if (theme.isSystem()) {
        if (dark && !platformIsDark) {
            const QColor accent = platform.color(QPalette::Active, QPalette::Highlight);
            palette.setColor(QPalette::Active, QPalette::Highlight, accent);
            palette.setColor(QPalette::Inactive, QPalette::Highlight, accent);
        }
        return palette;
    }
    const QColor base = theme.color(store.platformAccent());
    const QColor adaptive = theme.adaptiveColor({ dark, highContrast }, store.platformAccent());
    // Disabled is left out, so disabled controls don't take the accent.
    for (const auto group : { QPalette::Active, QPalette::Inactive }) {
        palette.setColor(group, QPalette::Highlight, base);
        palette.setColor(group, QPalette::HighlightedText, theme.markColor());
        palette.setColor(group, QPalette::Link, adaptive);
    }
    return palette;
}

void Themed::apply()
{
    const bool platformIsDark = Appearance::paletteIsDark(m_platform);
    // Setting the palette sends the application a palette change; without the flag eventFilter()
    // would store the composed palette as the platform's.
    m_applying = true;
    QApplication::setPalette(
        compose(m_platform, platformIsDark, m_appearance.isDark(), m_store, m_appearance.isHighContrast()));
    m_applying = false;
}

bool Themed::eventFilter(QObject* watched, QEvent* event)
{
    // A palette change the program did not make comes from the platform (the
    // desktop switched its colours): take it as the new base.
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !m_applying) {
        // While a dark palette of the program's own stands in, the platform's is hidden behind it.
        const bool standIn = m_appearance.isDark() && !Appearance::paletteIsDark(m_platform);
        if (!standIn) {
            // Read before the copy is overwritten, as it is the last highlight known to be the
            // desktop's.
            const QColor highlight = m_platform.color(QPalette::Active, QPalette::Highlight);
            m_platform = QGuiApplication::palette();
            // A coloured theme has put its own highlight there.
            if (!m_store.theme().isSystem())
                m_platform.setColor(QPalette::Active, QPalette::Highlight, highlight);
            // The copy is complete by now because a signal from here can run apply() at once, and
            // that reads it.
            m_appearance.setPlatformPalette(m_platform);
            m_store.setPlatformAccent(m_platform.color(QPalette::Active, QPalette::Highlight));
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Ui
