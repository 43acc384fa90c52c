/*
 * Turns rules and watched folders into the strings, flags and rich text a list of rules puts on
 * screen, without touching a widget. sections() is the main path: it has summary() split each rule
 * into a condition half and an action half, which summaryHtml() joins and colours. Nothing is kept
 * between calls; the current time and the home folder come in as parameters.
 */
#include "app/rules/RulesPageTexts.h"

#include "app/store/Models.h"
#include "engine/RuleLine.h"

namespace Ui::RulesPageTexts {

namespace {

// usage() spells out the same 30 days in its tooltip, so the two must change together.
constexpr qint64 kStaleDays = 30;

// Escapes the text itself, so callers pass it raw; escaping it before would show the entities.
// HexArgb keeps the colour's alpha, which plain RGB would drop.
QString coloured(const QString& text, const QColor& colour)
{
    return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colour.name(QColor::HexArgb), text.toHtmlEscaped());
}

} // namespace

Summary summary(const Store::Rule& rule, const QString& home)
{
    const Engine::SubfolderPattern pattern = rule.subfolder();
    // The pattern none becomes an empty optional, not a label, so actionText() gets no subfolder
    // at all.
    const std::optional<QString> subfolder
        = pattern == Engine::SubfolderPattern::none ? std::nullopt : std::optional(Engine::label(pattern));
    return { Engine::RuleLine::ifClause(Store::Rule::conditionsSummary(rule.conditions(), rule.matchAll())),
        Engine::RuleLine::actionText(Engine::rawValue(rule.action()), rule.destinationPath(), home, subfolder,
            Store::Rule::splitTags(rule.tagsRaw())) };
}

// Goes through all rules once per folder. With folders A, B, C and rules r1 (B), r2 (A), r3 (B),
// the result is A with r2, then B with r1 and r3; C is left out.
QList<Section> sections(
    const QList<Store::WatchedFolder*>& folders, const QList<Store::Rule*>& rules, const QString& home)
{
    QList<Section> made;
    for (const Store::WatchedFolder* folder : folders) {
        Section section { folder->uuid(), folder->displayName(), folder->path(), {} };
        for (const Store::Rule* rule : rules) {
            // Compared by pointer, so a rule whose folder is not in the list lands in no section.
            if (rule->folder() == folder)
                section.rules.append({ rule->uuid(), rule->name(), summary(*rule, home), rule->isEnabled(),
                    rule->destinationPath() });
        }
        if (!section.rules.isEmpty())
            made.append(std::move(section));
    }
    return made;
}

QString summaryHtml(const Summary& summary, const QColor& secondary, const QColor& accent)
{
    // Without white-space:pre, rich text would fold runs of spaces in names and paths into one.
    return QStringLiteral("<span style=\"white-space:pre\">") + coloured(summary.ifClause, secondary)
        + coloured(QStringLiteral(" → "), accent) + summary.action.toHtmlEscaped() + QStringLiteral("</span>");
}

Usage usage(qint64 sorted, const std::optional<QDateTime>& lastMatched, const QDateTime& now,
    const Engine::Calendar& calendar)
{
    Usage result;
    result.text = Engine::RuleUse::text(sorted, lastMatched, now, calendar);
    result.stale = Engine::RuleUse::isStale(lastMatched, now, kStaleDays);
    result.tooltip = result.stale
        ? QStringLiteral("No file in over 30 days. Check the rule still fits, or turn it off.")
        : QStringLiteral("Files this rule has moved, and when it last moved one, as listed in History");
    return result;
}

EmptyState emptyState(bool hasFolders)
{
    if (!hasFolders)
        return { QStringLiteral("No Rules"), QStringLiteral("Add a watched folder first."),
            { QStringLiteral("Add Folder…") } };
    return { QStringLiteral("No Rules"), QStringLiteral("A rule tells Tidewren where a kind of file goes."),
        { QStringLiteral("Add Rule…"), QStringLiteral("Magic Rules…") } };
}

QString removeTitle(const std::optional<QString>& name)
{
    // A missing name leaves the quotes empty.
    return QStringLiteral("Remove the rule “") + name.value_or(QString()) + QStringLiteral("”?");
}

QString switchTooltip(bool on)
{
    return on ? QStringLiteral("Turn this rule off") : QStringLiteral("Turn this rule on");
}

// Web addresses are skipped, not refused: one followed by two files gives the first file. A
// folder's address is local too, so it counts.
std::optional<QString> firstFilePath(const QList<QUrl>& urls)
{
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            return url.toLocalFile();
    return std::nullopt;
}

} // namespace Ui::RulesPageTexts
