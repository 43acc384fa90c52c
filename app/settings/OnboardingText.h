#pragma once

// What the first-run flow's frame and preview show, derived from the flow's
// state. Pure; GUI thread or any.

#include "app/shell/Onboarding.h"

#include <QString>

#include <optional>

namespace Ui::OnboardingText {

// The bottom bar of the flow.
struct Bar {
    bool showsBack = false;
    // Empty when there is no main button (no step).
    QString mainTitle;
    bool mainEnabled = false;
    // The finishing sort shows a progress indicator in the main button's place.
    bool mainBusy = false;
    // While the finishing sort runs nothing may change the folder it sorts.
    bool backEnabled = true;
    bool skipEnabled = true;
};
Bar bar(std::optional<Shell::OnboardingStep> step, bool sorting, bool previewing);

// The choices step's title for the choices this build asks: "Two choices",
// "One choice", or what holds when there is none to make.
QString choicesTitle(int choices);

// The preview's hint of where Tidewren lives once set up: the tray, or, with
// none on the desktop, its window.
QString whereItLives(bool hasTray);

// How many planned moves the preview card lists: all of up to four, else four.
int shownMoves(int planned);
// "Sort this file now", "Sort these 12 files now".
QString sortNowTitle(int planned);
// "Files already in Downloads".
QString sortChoiceHeading(const QString& folderName);
// The folder's name for the preview: the last component of the path.
QString folderName(const QString& path);

} // namespace Ui::OnboardingText
