#include "app/shell/Onboarding.h"

namespace Shell {

namespace {

// The flow always has four steps, whatever cases are added for its screens.
constexpr int kStepCount = 4;

} // namespace

std::optional<OnboardingStep> onboardingStepFromRaw(int raw)
{
    if (raw < 0 || raw > 3)
        return std::nullopt;
    return static_cast<OnboardingStep>(raw);
}

QList<OnboardingStep> allOnboardingSteps()
{
    return { OnboardingStep::welcome, OnboardingStep::choices, OnboardingStep::folder, OnboardingStep::preview };
}

QString label(OnboardingStep step)
{
    return QStringLiteral("Step ") + QString::number(rawValue(step) + 1) + QStringLiteral(" of ")
        + QString::number(kStepCount);
}

} // namespace Shell
