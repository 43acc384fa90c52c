/*
 * Builds the sheet's whole view in one pass: title and buttons first, which need only the folder
 * name, the plan and the sorting flag, then the body. The body is picked by early returns in a
 * fixed order: sorting, still checking, an empty plan, a plan. A running sort therefore wins over
 * a plan that is still passed in. Nothing is kept between calls.
 */
#include "app/window/SortExistingState.h"

#include "app/theme/DesktopWords.h"
#include "engine/DateFill.h"
#include "engine/Words.h"

namespace Ui {

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

std::optional<QString> dateLine(const QList<Sort::PlannedMove>& planned, const QLocale& locale)
{
    int fromNames = 0;
    int fromTakeout = 0;
    // Two origins count as names: three moves with fileName, whatsApp and takeout give 2 from
    // names and 1 from takeout. A move with another origin counts in neither.
    for (const Sort::PlannedMove& move : planned) {
        if (move.fillsDateFrom == Engine::DateOrigin::fileName || move.fillsDateFrom == Engine::DateOrigin::whatsApp)
            ++fromNames;
        else if (move.fillsDateFrom == Engine::DateOrigin::takeout)
            ++fromTakeout;
    }
    return Engine::DateFill::previewText(fromNames, fromTakeout, locale);
}

} // namespace

SortExistingView sortExistingView(const QString& folderName, const std::optional<QList<Sort::PlannedMove>>& planned,
    bool isSorting, const std::optional<Sort::SortProgress>& progress, const QLocale& locale)
{
    SortExistingView view;
    view.title = s("Sort ") + folderName + s(" Now");
    view.sorting = isSorting;
    view.firstButton = isSorting ? s("Stop") : s("Cancel");
    if (!planned)
        view.sortButton = s("Sort Files");
    else if (planned->size() == 1)
        view.sortButton = s("Sort 1 File");
    else
        view.sortButton = s("Sort ") + locale.toString(planned->size()) + s(" Files");
    // An empty plan reads "Sort 0 Files", so the button has to be off for it as well as for an
    // unset one.
    view.sortEnabled = planned && !planned->isEmpty() && !isSorting;

    auto bar = [&view](const Sort::SortProgress& at) {
        view.value = at.done;
        // A total of 0 gives the range 0 to 1, so the bar never gets an empty one.
        view.maximum = std::max(1, at.total);
    };
    if (isSorting) {
        if (!progress) {
            view.body = SortExistingView::Body::sortingIndicator;
            view.text = s("Sorting the files in ") + folderName + s("…");
            return view;
        }
        view.body = SortExistingView::Body::sortingBar;
        bar(*progress);
        // A pause replaces only the text; value and maximum keep the progress reached so far.
        if (progress->paused == Sort::SortProgress::Pause::heat)
            view.text = DesktopWords::pausedForHeat();
        else if (progress->paused == Sort::SortProgress::Pause::memory)
            view.text = DesktopWords::pausedForMemory();
        else
            view.text = s("Sorted ") + locale.toString(progress->done) + s(" of ") + locale.toString(progress->total);
        return view;
    }
    if (!planned) {
        // Progress of another phase does not measure the check, so it gets the indicator without
        // numbers.
        if (progress && progress->phase == Sort::SortProgress::Phase::checking) {
            view.body = SortExistingView::Body::checkingBar;
            bar(*progress);
            view.text = s("Checking ") + locale.toString(progress->done) + s(" of ")
                + Engine::Words::files(progress->total) + s("…");
        } else {
            view.body = SortExistingView::Body::checkingIndicator;
            view.text = s("Checking the files in ") + folderName + s("…");
        }
        return view;
    }
    if (planned->isEmpty()) {
        view.body = SortExistingView::Body::nothingToSort;
        view.text = s("No file in ") + folderName + s(" matches a rule.");
        return view;
    }
    view.body = SortExistingView::Body::plan;
    view.text = Engine::Words::files(planned->size()) + s(" would move. Each move shows up in History and can be undone.");
    // The other branches return before this line, which leaves dateLine unset for them.
    view.dateLine = dateLine(*planned, locale);
    return view;
}

} // namespace Ui
