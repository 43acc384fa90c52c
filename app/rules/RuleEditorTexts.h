#pragma once

// What the rule editor shows, worked out from the draft alone: the condition
// row's reset on a field change, the value hints, token insertion, the example
// sentence, the preview's result and non-match lines, and the notices. Pure
// functions the widgets bind to; any thread.

#include "app/sort/FolderSurvey.h"
#include "app/store/RuleDraft.h"
#include "engine/Calendar.h"
#include "engine/Condition.h"
#include "engine/RuleSpec.h"
#include "engine/SorterFiles.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace Ui::RuleEditorTexts {

// The condition after its field changed to `field`: the field's default
// comparison, and "pdf" for a kind or an empty value otherwise.
Engine::Condition fieldChanged(Engine::Condition condition, Engine::Condition::Field field);

// The grey prompt of the value field; empty for a kind, which has no field.
QString valueHint(Engine::Condition::Field field);

// The token appended at the end of the pattern, one space apart.
QString insertToken(const QString& pattern, const QString& token);

struct InsertItem {
    QString label;
    QString token;
    // A divider goes before the item.
    bool dividerBefore = false;
    // Needs the on-device language model.
    bool needsLanguageModel = false;
};
// The Insert menu of the rename row, in menu order.
const QList<InsertItem>& insertItems();

// The notice under the tags while the pattern holds "{title}".
QString titleNotice(bool languageModelAvailable);

// The folder panel's message for the destination of an action.
QString destinationPanelMessage(Engine::RuleAction action);

// What the rule would do with "Invoice.pdf" now.
QString exampleText(const Store::RuleDraft& draft, const QDateTime& now, const Engine::Calendar& calendar);

// The Preview button's tooltip; `folderName` is empty without a folder.
QString previewTooltip(const QString& folderName);

// The line beside the Preview button for the plans of the last run.
QString previewResultLine(const QList<Sort::PlannedMove>& preview, const QString& folderName);

// The sentence on the files the rule leaves; none when the first of them has no reason.
std::optional<QString> nonMatchLine(const QList<Engine::Sorter::FileEntry>& unmatched,
    const QHash<QString, Engine::MatchReason>& reasons);

// The problem lines shown: none before the first save attempt.
struct ProblemLines {
    std::optional<QString> name;
    std::optional<QString> condition;
    std::optional<QString> destination;

    bool operator==(const ProblemLines&) const = default;
};
ProblemLines problemLines(const Store::RuleProblems& problems, bool showProblems);

} // namespace Ui::RuleEditorTexts
