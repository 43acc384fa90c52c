#pragma once

// The steps of the first-run flow. Plain values; any thread.

#include <QList>
#include <QString>

#include <optional>

namespace Shell {

enum class OnboardingStep { welcome = 0, choices = 1, folder = 2, preview = 3 };

// None outside 0 to 3.
std::optional<OnboardingStep> onboardingStepFromRaw(int raw);
inline int rawValue(OnboardingStep step) { return static_cast<int>(step); }
QList<OnboardingStep> allOnboardingSteps();
// "Step 2 of 4".
QString label(OnboardingStep step);

} // namespace Shell
