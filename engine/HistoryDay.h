#pragma once

// The day sections of the History: "Today", "Yesterday", "Earlier This Week",
// then one section per month. Pure functions; any thread. The month titles
// follow the user's current locale at the time of the call.

#include "engine/Calendar.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <utility>

namespace Engine::HistoryDay {

template <typename Item>
struct Section {
    QString title;
    QList<Item> items;
};

// The title of the section that the date falls in, seen from now.
QString title(const QDateTime& date, const QDateTime& now, const Calendar& calendar);

// Consecutive items with the same title share a section; items keep their
// order, so one title can head two sections when its items are apart.
template <typename Item, typename DateOf>
QList<Section<Item>> group(const QList<Item>& items, DateOf dateOf, const QDateTime& now, const Calendar& calendar)
{
    QList<Section<Item>> sections;
    for (const Item& item : items) {
        QString itemTitle = title(dateOf(item), now, calendar);
        if (!sections.isEmpty() && sections.last().title == itemTitle)
            sections.last().items.append(item);
        else
            sections.append(Section<Item> { std::move(itemTitle), { item } });
    }
    return sections;
}

// "Today" and "Yesterday": the rows under them show only the time of day.
bool isRecent(const QString& title);

} // namespace Engine::HistoryDay
