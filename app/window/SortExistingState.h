#pragma once

// What the sort-existing sheet shows in each of its states (checking, nothing
// to sort, a plan, sorting): the body, its texts and progress, and the two
// buttons. A pure function of the sheet's state and the engine's progress;
// any thread.

#include "app/sort/FolderSurvey.h"
#include "app/sort/SortProgress.h"

#include <QList>
#include <QLocale>
#include <QString>

#include <optional>

namespace Ui {

struct SortExistingView {
    enum class Body {
        sortingIndicator, // sorting, before the engine's first progress
        sortingBar,
        checkingBar,
        checkingIndicator, // checking, before the survey's first report
        plan,
        nothingToSort,
    };

    Body body = Body::checkingIndicator;
    QString title;
    // The indicator's or bar's label, the plan's count text or the nothing text.
    QString text;
    // The bar; a total below one counts as one.
    int value = 0;
    int maximum = 1;
    // Only for a plan in which photos get a date.
    std::optional<QString> dateLine;
    // "Cancel", or "Stop" while sorting.
    QString firstButton;
    bool sorting = false;
    QString sortButton;
    bool sortEnabled = false;

    bool operator==(const SortExistingView&) const = default;
};

SortExistingView sortExistingView(const QString& folderName, const std::optional<QList<Sort::PlannedMove>>& planned,
    bool isSorting, const std::optional<Sort::SortProgress>& progress, const QLocale& locale = QLocale());

} // namespace Ui
