/*
 * Builds the editor's sentences and small draft edits from the arguments alone, without keeping
 * state between calls. The example sentence runs a fixed sample file name through the draft's
 * rename pattern and subfolder, then words the outcome by action. The preview lines turn a
 * finished survey into a count and, for files left out, one sample reason. Missing input is
 * answered with a neutral phrase, an empty string or no value, so callers need no checks of their
 * own.
 */
#include "app/rules/RuleEditorTexts.h"

#include "engine/RenamePattern.h"
#include "engine/Words.h"

#include <QFileInfo>
#include <QLocale>

namespace Ui::RuleEditorTexts {

namespace {

const QString kExampleName = QStringLiteral("Invoice.pdf");
const QString kExampleCamera = QStringLiteral("Canon EOS R8");
const QString kTitleToken = QStringLiteral("{title}");
const QString kTitleShown = QStringLiteral("✦ title");

// The destination without trailing slashes, as a directory URL reads it.
QString trimmedDirectory(const QString& path)
{
    QString trimmed = path;
    // The length check keeps a bare "/" from being trimmed to nothing: "/data/Invoices//" becomes
    // "/data/Invoices", while "/" stays as it is.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    return trimmed;
}

} // namespace

Engine::Condition fieldChanged(Engine::Condition condition, Engine::Condition::Field field)
{
    condition.field = field;
    // Always the field's default, even where the old comparison is allowed:
    // the row starts over for the new field.
    condition.comparison = Engine::comparisons(field).constFirst();
    // The old value is discarded too, since text typed for one field has no meaning in another. A
    // kind starts with a value because it has no text field to type one into.
    condition.value = field == Engine::Condition::Field::kind ? QStringLiteral("pdf") : QString();
    return condition;
}

QString valueHint(Engine::Condition::Field field)
{
    using Field = Engine::Condition::Field;
    // There is no default case, so a compiler that checks enum switches can point out a field
    // added later without a hint.
    switch (field) {
    case Field::fileExtension:
        return QStringLiteral("pdf");
    case Field::name:
    case Field::pdfText:
        return QStringLiteral("faktura");
    case Field::source:
        return QStringLiteral("github.com");
    case Field::dateAdded:
        return QStringLiteral("2026");
    case Field::kind:
        break;
    }
    return {};
}

QString insertToken(const QString& pattern, const QString& token)
{
    // A pattern that is empty or already ends in a space gets no further one: "" gives "{date}",
    // and both "{date}" and "{date} " followed by "{name}" give "{date} {name}".
    if (pattern.isEmpty() || pattern.endsWith(QLatin1Char(' ')))
        return pattern + token;
    return pattern + QLatin1Char(' ') + token;
}

const QList<InsertItem>& insertItems()
{
    // Built on the first call and shared from then on, which is why a reference can be returned.
    // The two flags on the last entry put a divider before it and mark it as needing the language
    // model.
    static const QList<InsertItem> items {
        { QStringLiteral("Date (2026-11-14)"), QStringLiteral("{date}") },
        { QStringLiteral("Year"), QStringLiteral("{year}") },
        { QStringLiteral("Month"), QStringLiteral("{month}") },
        { QStringLiteral("Time (142530)"), QStringLiteral("{time}") },
        { QStringLiteral("Original Name"), QStringLiteral("{name}") },
        { QStringLiteral("Number (001)"), QStringLiteral("{counter}") },
        { QStringLiteral("Camera"), QStringLiteral("{camera}") },
        { QStringLiteral("Title from Contents"), kTitleToken, true, true },
    };
    return items;
}

QString titleNotice(bool languageModelAvailable)
{
    if (languageModelAvailable)
        return QStringLiteral("The on-device language model writes {title} from the document’s text when the file "
                              "is sorted. Nothing leaves this computer. A title can be wrong; Undo Move brings back "
                              "the original name.");
    return QStringLiteral("{title} needs an on-device language model, which is not available on this system. "
                          "Files keep their name.");
}

QString destinationPanelMessage(Engine::RuleAction action)
{
    return action == Engine::RuleAction::copy ? QStringLiteral("Choose the folder this rule files copies into.")
                                              : QStringLiteral("Choose the folder this rule moves files into.");
}

QString exampleText(const Store::RuleDraft& draft, const QDateTime& now, const Engine::Calendar& calendar)
{
    // The title is not known here, so a "{title}" still in the name after the pattern is applied
    // is shown as a marker instead.
    const QString newName
        = Engine::RenamePattern::apply(draft.renamePattern, kExampleName, now, calendar, kExampleCamera)
              .replace(kTitleToken, kTitleShown);
    // Must come before the destination check: a kept file is only renamed, so an empty destination
    // is no reason to ask for one.
    if (draft.action == Engine::RuleAction::keep)
        return QStringLiteral("Example: Invoice.pdf → renamed ") + newName;
    if (draft.destination.isEmpty())
        return QStringLiteral("Choose a destination to see an example.");

    // Trimming matters for the parent taken below. For "/data/Invoices/" QFileInfo would give
    // "/data/Invoices" as the path, and the folder's own name would be cut off along with it.
    // Trimmed, the parent is "/data", and "/data/Invoices/2026" is shown as "Invoices/2026".
    const QString destination = trimmedDirectory(draft.destination);
    QString shown = Engine::folderFor(draft.subfolder, destination, now, calendar);
    // From the destination's own name on: "Invoices/2026".
    const QString parent = QFileInfo(destination).path();
    shown.remove(parent + QLatin1Char('/'));
    if (draft.action == Engine::RuleAction::copy)
        return QStringLiteral("Example: Invoice.pdf → copied to ") + shown + QLatin1Char('/') + newName;
    return QStringLiteral("Example: Invoice.pdf → ") + shown + QLatin1Char('/') + newName;
}

QString previewTooltip(const QString& folderName)
{
    return QStringLiteral("Show which files in ") + (folderName.isEmpty() ? QStringLiteral("the folder") : folderName)
        + QStringLiteral(" match now. Nothing is moved.");
}

QString previewResultLine(const QList<Sort::PlannedMove>& preview, const QString& folderName)
{
    if (preview.isEmpty())
        return QStringLiteral("No file in ") + (folderName.isEmpty() ? QStringLiteral("the folder") : folderName)
            + QStringLiteral(" matches.");
    const qsizetype n = preview.size();
    // The verb has to agree with the count: one file "matches", two "match". Zero has been
    // answered above.
    return Engine::Words::files(n) + (n == 1 ? QStringLiteral(" matches") : QStringLiteral(" match"))
        + QStringLiteral(". Nothing is moved.");
}

std::optional<QString> nonMatchLine(const QList<Engine::Sorter::FileEntry>& unmatched,
    const QHash<QString, Engine::MatchReason>& reasons)
{
    if (unmatched.isEmpty() || reasons.isEmpty())
        return std::nullopt;
    const Engine::Sorter::FileEntry& first = unmatched.constFirst();
    const auto reason = reasons.constFind(first.path);
    // Only the first file is looked up. If it has no reason the whole line is dropped, even when a
    // later file has one.
    if (reason == reasons.cend())
        return std::nullopt;
    const qsizetype n = unmatched.size();
    // The count covers all unmatched files, though one is named, and QLocale writes it with the
    // user's digits and grouping.
    return QLocale().toString(n) + (n == 1 ? QStringLiteral(" file does not match") : QStringLiteral(" files do not match"))
        + QStringLiteral(". For example ") + first.name + QStringLiteral(": ") + reason->text + QLatin1Char('.');
}

ProblemLines problemLines(const Store::RuleProblems& problems, bool showProblems)
{
    // Three empty optionals, so a new rule doesn't open with complaints about fields not yet
    // filled in.
    if (!showProblems)
        return {};
    return { problems.name, problems.condition, problems.destination };
}

} // namespace Ui::RuleEditorTexts
