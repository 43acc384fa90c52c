/*
 * Turns the sheet's plain values into display text and small decisions, holding no state, so a
 * result depends on the arguments and, for wording, on the installed translation. The starter
 * names are filtered against the existing rules first, that set feeds the count, and the count
 * feeds the button title. The two progress and empty-answer texts branch on whether a wish was
 * typed.
 */
#include "app/suggestions/MagicRulesState.h"

#include "app/store/Models.h"

#include <QCoreApplication>

namespace Ui::MagicRules {

namespace {

QString tr(const char* text)
{
    // Free functions have no QObject context, so the fixed "MagicRules" context is what
    // translation entries must match.
    return QCoreApplication::translate("MagicRules", text);
}

} // namespace

QString lastComponent(const QString& path)
{
    QString trimmed = path;
    // Stopping at one character keeps the root: "/" stays "/", while "/a/b//" shrinks to "/a/b"
    // and yields "b".
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    const QString last = slash < 0 ? trimmed : trimmed.mid(slash + 1);
    // For "/" nothing follows the slash, so the root itself is returned instead of an empty name.
    return last.isEmpty() ? trimmed : last;
}

QString addTitle(int count)
{
    if (count == 0)
        return tr("Add Rules");
    return tr("Add %1 %2").arg(count).arg(count == 1 ? tr("Rule") : tr("Rules"));
}

QString matchesText(int matches)
{
    if (matches < 1)
        return {};
    if (matches == 1)
        return tr("1 file now");
    return QString::number(matches) + tr(" files now");
}

QString summary(const Shell::RuleSuggestion& suggestion)
{
    QString text = Store::Rule::conditionsSummary(suggestion.conditions, false) + QStringLiteral(" → ")
        + suggestion.folderName;
    switch (suggestion.subfolder) {
    case Engine::SubfolderPattern::year:
        text += QStringLiteral("/") + tr("Year");
        break;
    case Engine::SubfolderPattern::yearMonth:
        text += QStringLiteral("/") + tr("Year and month");
        break;
    // Any other pattern adds no suffix, so the text ends at the folder name.
    default:
        break;
    }
    return text;
}

QString emptyAnswerText(const QString& wish)
{
    return wish.isEmpty() ? tr("No group of files here needs a rule. Describe one instead.")
                          : tr("No rule came out of that. Say what kind of file, and where it goes.");
}

QString thinkingText(const QString& wish, const QString& path)
{
    return wish.isEmpty() ? tr("Looking at the files in ") + lastComponent(path) + QStringLiteral("…")
                          : tr("Writing rules…");
}

QString descriptionFooter(bool modelAvailable)
{
    return modelAvailable
        ? tr("Leave the description empty to get rules for the kinds of files in the folder and for words their "
             "names share. The language model reads the file names on this computer. Nothing leaves it.")
        : tr("The language model is off or not on this computer, so suggestions come from the kinds of files in "
             "the folder only.");
}

QString watchFooter(const QString& path, bool isWatched)
{
    if (path.isEmpty() || isWatched)
        return {};
    return tr("Tidewren starts watching ") + lastComponent(path) + tr(" when you add the rules.");
}

QSet<QString> newStarters(const QSet<QString>& chosen, const QSet<QString>& existingRuleNames)
{
    // subtract() changes the set it is called on, so it works on a copy.
    return QSet<QString>(chosen).subtract(existingRuleNames);
}

int addCount(const std::optional<QList<Shell::RuleSuggestion>>& suggestions, const QSet<QUuid>& refused,
    const QSet<QString>& newStarterNames)
{
    // Expects names already passed through newStarters(); otherwise starters with an existing rule
    // would be counted too. With 2 names and 3 ticked suggestions, one of them refused, the result
    // is 4. No answer yet counts as no suggestions.
    int count = static_cast<int>(newStarterNames.size());
    for (const Shell::RuleSuggestion& suggestion : suggestions.value_or(QList<Shell::RuleSuggestion>()))
        count += suggestion.isChosen && !refused.contains(suggestion.id);
    return count;
}

bool acceptsAnswer(quint64 answerSerial, const QString& askedPath, quint64 latestSerial, const QString& path)
{
    // Both tests are needed: the serial rejects an older answer for the same folder, and the path
    // rejects the latest answer once another folder is chosen.
    return answerSerial == latestSerial && askedPath == path;
}

} // namespace Ui::MagicRules
