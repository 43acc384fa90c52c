#pragma once

// The count of sorted files the menu shows, and since when it counts: kept in
// the store's first tally row, made at the first file counted. A file undone
// lowers it again.
//
// GUI thread only, like the store's context it writes through.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "platform/Clock.h"

#include <QDateTime>
#include <QObject>

#include <functional>
#include <optional>

namespace Sort {

class SortedCount final : public QObject {
    Q_OBJECT

public:
    SortedCount(Store::Context& container, Platform::Clock& clock, QObject* parent = nullptr);

    // Told of every count, before it is stored: the program's own measures.
    void setOnCounted(std::function<void(int)> callback) { m_onCounted = std::move(callback); }
    void count(int n);
    // One file undone.
    void lower();
    // The tally row, made when there is none.
    Store::Tally* tally();

    int sortedFiles() const { return m_sortedFiles; }
    std::optional<QDateTime> countingSince() const { return m_countingSince; }

Q_SIGNALS:
    void sortedFilesChanged();
    void countingSinceChanged();

private:
    Store::Tally* insertTally();

    Store::Context& m_container;
    Platform::Clock& m_clock;
    std::function<void(int)> m_onCounted;
    Store::Tally* m_tally = nullptr;
    int m_sortedFiles = 0;
    std::optional<QDateTime> m_countingSince;
};

} // namespace Sort
