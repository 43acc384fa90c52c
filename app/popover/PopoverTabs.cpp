/*
 * Draws the two-way switch above the popover's lists and passes the user's choice to the model. A
 * click writes the chosen tab into the model and does not restyle the buttons; their look changes
 * when PopoverTabs::setState is called with the counts and the tab now in force. That call makes
 * the titles and the badge and hands them to each TabButton, which compares them with what it
 * shows before it asks for a new layout and a repaint. The buttons lie on a Track, which paints
 * the rounded ground behind them.
 */
#include "app/popover/PopoverTabs.h"

#include "app/popover/PopoverParts.h"
#include "app/popover/PopoverState.h"
#include "app/shell/AppModel.h"
#include "engine/PopoverText.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace Ui::Popover {

// A flat button that paints its own title, badge and selection. It stands outside an anonymous
// namespace because the header declares it by name for PopoverTabs' members.
class TabButton : public QAbstractButton {
public:
    explicit TabButton(QWidget* parent = nullptr)
        : QAbstractButton(parent)
    {
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(systemFont(12));
    }

    // Returns early when nothing differs, so frequent refreshes cost no layout or repaint. The
    // selected title is set in a heavier weight and so may be wider, which is why the layout is
    // told to measure again.
    void setState(const QString& title, const std::optional<QString>& badge, bool selected)
    {
        if (title == text() && badge == m_badge && selected == m_selected)
            return;
        setText(title);
        setAccessibleName(title);
        m_badge = badge;
        m_selected = selected;
        setChecked(selected);
        setFont(systemFont(12, selected ? QFont::DemiBold : QFont::Normal));
        updateGeometry();
        update();
    }

    // Must add up the same parts as paintEvent: title, a gap of 6, then the badge text with 8 of
    // padding. A title of 60 and a badge text of 50 give 60 + 6 + 50 + 8 = 124, and the final 8
    // leaves 4 free on either side, 132 in all.
    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        int width = metrics.horizontalAdvance(text());
        if (m_badge)
            width += 6 + QFontMetrics(systemFont(11)).horizontalAdvance(*m_badge) + 8;
        return { width + 8, std::max(metrics.height(), QFontMetrics(systemFont(11)).height() + 4) + 8 };
    }
    // The two buttons share the track equally while both labels fit; with
    // counts in the thousands the wider label takes what it needs rather
    // than being cut.
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QColor shadow(0, 0, 0);
            shadow.setAlphaF(0.12f);
            painter.setPen(Qt::NoPen);
            painter.setBrush(shadow);
            painter.drawRoundedRect(QRectF(rect()).adjusted(0, 1, 0, 1), 5, 5);
            painter.setBrush(PopoverTheme::color(Role::raisedFill, this));
            painter.drawRoundedRect(QRectF(rect()), 5, 5);
        }
        // The ring is inset by 1 so that its 1.5 wide stroke, 0.75 to either side of the path,
        // stays inside the widget.
        if (hasFocus()) {
            painter.setPen(QPen(palette().color(QPalette::Highlight), 1.5));
            painter.setBrush(Qt::NoBrush);
            painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 5, 5);
        }
        const QFontMetrics metrics(font());
        const QFont badgeFont = systemFont(11);
        const QFontMetrics badgeMetrics(badgeFont);
        const int titleWidth = metrics.horizontalAdvance(text());
        const int badgeWidth = m_badge ? badgeMetrics.horizontalAdvance(*m_badge) + 8 : 0;
        // Title and badge are centred as one block, so a badge shifts the title to the left.
        const int total = titleWidth + (m_badge ? 6 + badgeWidth : 0);
        int x = (width() - total) / 2;
        painter.setFont(font());
        painter.setPen(PopoverTheme::color(m_selected ? Role::label : Role::secondaryLabel, this));
        // The extra pixel of width gives the title's last glyph some room beyond its measured
        // advance.
        painter.drawText(QRect(x, 0, titleWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
        if (m_badge) {
            x += titleWidth + 6;
            // The half-pixel offset and the smaller size put the 1 wide stroke on whole pixels.
            // With a text height of 14 in a button 30 high, the path runs from 6.5 to 23.5 and the
            // stroke covers 6 to 24, the 18 that sizeHint counts for the badge.
            const QRectF badge(x + 0.5, (height() - badgeMetrics.height() - 4) / 2.0 + 0.5, badgeWidth - 1,
                badgeMetrics.height() + 3);
            painter.setPen(QPen(PopoverTheme::color(Role::cardStroke, this), 1));
            painter.setBrush(PopoverTheme::color(Role::cardFill, this));
            painter.drawRoundedRect(badge, 4, 4);
            painter.setFont(badgeFont);
            painter.setPen(PopoverTheme::color(Role::accentText, this));
            painter.drawText(badge, Qt::AlignCenter, *m_badge);
        }
    }

private:
    std::optional<QString> m_badge;
    bool m_selected = false;
};

// The ground under both buttons; its layout's margin of 2 leaves a rim of it visible around them.
class Track : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PopoverTheme::color(Role::trackFill, this));
        painter.drawRoundedRect(QRectF(rect()), 7, 7);
    }
};

// The buttons start without a parent and are adopted when the track's layout takes them. The click
// handlers hold the model by reference, so it has to outlive this widget.
PopoverTabs::PopoverTabs(Shell::AppModel& model, QWidget* parent)
    : QWidget(parent)
    , m_moved(new TabButton)
    , m_skipped(new TabButton)
{
    auto* outer = bare(new QVBoxLayout(this), 0);
    outer->setContentsMargins(14, 0, 14, 0);
    auto* track = new Track;
    track->setObjectName(QStringLiteral("popoverTabs"));
    track->setAccessibleName(QCoreApplication::translate("Popover", "Moves"));
    outer->addWidget(track);
    auto* layout = bare(new QHBoxLayout(track), 0);
    layout->setContentsMargins(2, 2, 2, 2);
    m_moved->setObjectName(QStringLiteral("movedTabButton"));
    m_skipped->setObjectName(QStringLiteral("skippedTabButton"));
    // The handler changes the model alone; whoever watches the model calls setState with the new
    // tab.
    connect(m_moved, &QAbstractButton::clicked, this, [&model] { model.setPopoverTab(Shell::PopoverTab::moved); });
    connect(m_skipped, &QAbstractButton::clicked, this, [&model] { model.setPopoverTab(Shell::PopoverTab::skipped); });
    layout->addWidget(m_moved, 1);
    layout->addWidget(m_skipped, 1);
}

// The moved tab is given no badge, whatever the counts. For the skipped tab, needYou decides from
// the number whether there is a badge and what it says.
void PopoverTabs::setState(qint64 movedCount, qint64 skippedCount, qint64 needsYou, Shell::PopoverTab tab)
{
    m_moved->setState(movedTabTitle(movedCount), std::nullopt, tab == Shell::PopoverTab::moved);
    m_skipped->setState(
        skippedTabTitle(skippedCount), Engine::PopoverText::needYou(needsYou), tab == Shell::PopoverTab::skipped);
}

} // namespace Ui::Popover
