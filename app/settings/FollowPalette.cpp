/*
 * Ties a piece of colouring code to a widget by an event filter object that runs it once at the
 * start and again at each palette change. The other helpers are all such pieces of code handed to
 * followPalette(). They read the palette at the time of the run, so they must not keep colours
 * from an earlier one.
 */
#include "app/settings/FollowPalette.h"

#include "app/theme/Icons.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QWidget>

namespace Ui {

namespace {

// A child of the widget it watches, so it goes when the widget goes, and the bare widget pointers
// its function captured are not used after that.
class PaletteFollower : public QObject {
public:
    PaletteFollower(QWidget* widget, std::function<void()> apply)
        : QObject(widget)
        , m_apply(std::move(apply))
    {
        widget->installEventFilter(this);
        run();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        // setPalette() inside the function sends PaletteChange straight back here; without the
        // flag it would recurse without end.
        if (event->type() == QEvent::PaletteChange && !m_applying)
            run();
        return false;
    }

private:
    void run()
    {
        m_applying = true;
        m_apply();
        m_applying = false;
    }

    std::function<void()> m_apply;
    bool m_applying = false;
};

} // namespace

void followPalette(QWidget* widget, std::function<void()> apply)
{
    new PaletteFollower(widget, std::move(apply));
}

void followTextColour(QWidget* widget, PopoverTheme::Role role)
{
    followPalette(widget, [widget, role] {
        // Read without the colour set before, so the appearance decides afresh.
        QPalette palette = widget->palette();
        palette.setColor(QPalette::WindowText, PopoverTheme::color(role, widget));
        widget->setPalette(palette);
    });
}

void followSecondaryText(QWidget* widget, QPalette::ColorRole role)
{
    followPalette(widget, [widget, role] {
        // The secondary colour of the labels around it, read from the palette the
        // widget inherits: its own holds the colour set last time.
        const QPalette inherited = widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette();
        QPalette palette = widget->palette();
        // The Disabled group is left as it is, so a disabled widget still looks disabled.
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive })
            palette.setColor(group, role, inherited.color(group, QPalette::PlaceholderText));
        widget->setPalette(palette);
    });
}

void followVisibleOutlines(QWidget* widget)
{
    followPalette(widget, [widget] {
        const QPalette inherited = widget->parentWidget() ? widget->parentWidget()->palette() : QApplication::palette();
        QPalette palette = widget->palette();
        const QColor base = inherited.color(QPalette::Base);
        // For a dark base the window colour becomes three times as bright: a grey of 30 gives 90.
        // From lightness 128 up the inherited window colour is put back, which undoes an earlier
        // dark setting.
        for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled })
            palette.setColor(group, QPalette::Window,
                base.lightness() < 128 ? base.lighter(300) : inherited.color(group, QPalette::Window));
        widget->setPalette(palette);
    });
}

void followSymbol(QLabel* label, const QString& symbol, int pixels, std::function<QColor(const QWidget*)> colour)
{
    label->setFixedSize(pixels, pixels);
    followPalette(label, [label, symbol, pixels, colour = std::move(colour)] {
        label->setPixmap(Icons::pixmap(symbol, pixels, colour(label), label->devicePixelRatioF()));
    });
}

} // namespace Ui
