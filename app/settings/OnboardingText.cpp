/*
 * Turns the flow's step and its sorting and previewing flags into the state of the bottom bar, and
 * counts, paths and tray presence into wording. Nothing is stored here, so a caller must ask again
 * whenever the flow changes.
 */
#include "app/settings/OnboardingText.h"

#include "app/theme/DesktopWords.h"
#include "engine/Words.h"

#include <QFileInfo>

namespace Ui::OnboardingText {

Bar bar(std::optional<Shell::OnboardingStep> step, bool sorting, bool previewing)
{
    using Shell::OnboardingStep;
    Bar bar;
    // With no step the defaults stand: the empty title is what makes the frame hide its main
    // button.
    if (!step)
        return bar;
    bar.showsBack = *step != OnboardingStep::welcome;
    bar.mainTitle = *step == OnboardingStep::preview ? QStringLiteral("Start Tidewren") : QStringLiteral("Continue");
    bar.mainBusy = *step == OnboardingStep::preview && sorting;
    // While a preview is pending the button stays visible but disabled, because mainBusy follows
    // sorting alone.
    bar.mainEnabled = *step != OnboardingStep::preview || (!sorting && !previewing);
    bar.backEnabled = !sorting;
    bar.skipEnabled = !sorting;
    return bar;
}

QString choicesTitle(int choices)
{
    switch (choices) {
    case 0:
        return QStringLiteral("Nothing is sent");
    case 1:
        return QStringLiteral("One choice");
    default:
        return QStringLiteral("Two choices");
    }
}

QString whereItLives(bool hasTray)
{
    if (hasTray)
        return DesktopWords::livesInTheTray();
    return DesktopWords::livesWithoutATray();
}

int shownMoves(int planned)
{
    return planned < 5 ? planned : 4;
}

QString sortNowTitle(int planned)
{
    if (planned == 1)
        return QStringLiteral("Sort this file now");
    return QStringLiteral("Sort these ") + Engine::Words::files(planned) + QStringLiteral(" now");
}

QString sortChoiceHeading(const QString& folderName)
{
    return QStringLiteral("Files already in ") + folderName;
}

QString folderName(const QString& path)
{
    QString trimmed = path;
    // "/home/Downloads//" loses both slashes, since QFileInfo gives an empty name for a path
    // ending in one. The size check keeps "/" itself.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    if (trimmed == QStringLiteral("/"))
        return trimmed;
    return QFileInfo(trimmed).fileName();
}

} // namespace Ui::OnboardingText
