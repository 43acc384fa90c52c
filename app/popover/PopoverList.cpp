#include "app/popover/PopoverList.h"

#include "app/popover/MovedList.h"
#include "app/popover/PopoverParts.h"
#include "app/popover/PopoverTabs.h"
#include "app/popover/ReceiptCard.h"
#include "app/popover/ReceiptSlot.h"
#include "app/popover/SkippedList.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"

#include <QEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace Ui::Popover {

namespace {

constexpr int spacing = 6;
// The moved list of the measured copy is at least this tall.
constexpr int movedMinimum = 120;

int heightAt(const QWidget* widget, int width)
{
    return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
}

} // namespace

PopoverList::PopoverList(Shell::AppModel& model, Actions actions, int width, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_actions(std::move(actions))
    , m_width(width)
    , m_layout(bare(new QVBoxLayout(this), spacing))
    , m_slot(new ReceiptSlot(model, m_actions))
    , m_tabs(new PopoverTabs(model))
    , m_moved(new MovedList(model, m_actions))
    , m_scroll(new QScrollArea)
    , m_skipped(new SkippedList(model, m_actions))
{
    setObjectName(QStringLiteral("popoverList"));
    m_layout->addWidget(m_slot);
    m_layout->addWidget(m_tabs);
    m_layout->addWidget(m_moved);
    // Within the steady height the skipped files scroll.
    m_scroll->setObjectName(QStringLiteral("skippedScrollArea"));
    // Tab goes from control to control; a focused control scrolls itself into view.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_skipped->setAutoFillBackground(false);
    m_scroll->setWidget(m_skipped);
    m_layout->addWidget(m_scroll, 1);
    m_layout->addStretch(1);
    // The open card grows the list: the scroll area follows its content.
    m_skipped->installEventFilter(this);
}

bool PopoverList::cardOpen() const
{
    return m_model.popoverDraftRow().has_value();
}

void PopoverList::refresh(const QList<PopoverMoveGroup>& groups, const Shell::HistoryCounts& counts)
{
    const Shell::PopoverTab tab = m_model.popoverTab();
    m_hasGroups = !groups.isEmpty();
    m_hasItems = m_hasGroups || !counts.skipped.isEmpty();
    m_slot->setGroups(groups);
    m_tabs->setVisible(m_hasItems);
    if (m_hasItems)
        m_tabs->setState(counts.sortedThisWeek, counts.skippedCount, counts.needsYou, tab);
    const bool movedShown = m_hasItems && tab == Shell::PopoverTab::moved && m_hasGroups;
    const bool skippedShown = m_hasItems && tab == Shell::PopoverTab::skipped;
    m_moved->setGroups(groups);
    m_moved->setVisible(movedShown);
    if (skippedShown)
        m_skipped->setMoves(Store::plainRecords(counts.skipped));
    m_scroll->setVisible(skippedShown);
    // The scroll area takes the height left on the Skipped tab; elsewhere the rows stay at the top.
    m_layout->setStretch(m_layout->count() - 1, skippedShown && !cardOpen() ? 0 : 1);
    if (m_hasItems && !cardOpen() && m_hasGroups) {
        if (!m_measure) {
            m_measure = new ReceiptCard(m_model, groups.first(), m_actions, this);
            m_measure->hide();
        } else {
            m_measure->setGroup(groups.first());
        }
    }
    fitHeight();
}

int PopoverList::steadyHeight() const
{
    int receipt = 0;
    if (m_hasGroups) {
        receipt = heightAt(m_measure, m_width);
    } else {
        if (!m_measureEmpty) {
            auto* text = new WrappedText(ReceiptSlot::emptyText(m_model), systemFont(12), Role::secondaryLabel);
            auto* self = const_cast<PopoverList*>(this);
            self->m_measureEmpty = padded(text, 14, 0, 14, 0);
            self->m_measureEmpty->setParent(self);
            self->m_measureEmpty->hide();
        }
        receipt = heightAt(m_measureEmpty, m_width);
    }
    // The moved list's rows were set from the same groups, shown or not.
    const int moved = std::max(movedMinimum, heightAt(m_moved, m_width));
    return receipt + spacing + m_tabs->sizeHint().height() + spacing + moved;
}

void PopoverList::fitHeight()
{
    if (m_hasItems && !cardOpen()) {
        setFixedHeight(steadyHeight());
        m_scroll->setMinimumHeight(0);
        m_scroll->setMaximumHeight(QWIDGETSIZE_MAX);
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        return;
    }
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (m_scroll->isVisibleTo(this)) {
        // The card is open: the list at its natural height, not scrolled.
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setFixedHeight(heightAt(m_skipped, m_width));
    }
}

bool PopoverList::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_skipped && event->type() == QEvent::LayoutRequest && cardOpen())
        fitHeight();
    return QWidget::eventFilter(watched, event);
}

} // namespace Ui::Popover
