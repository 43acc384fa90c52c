/*
 * Checks rule drafts, makes them from files or extensions, and writes them and the order of rules
 * into store records. The functions that make drafts only fill in values; nothing reaches the
 * store until saveRule() has passed the draft through validate(). saveRule() and moveRules()
 * change the live records first and save afterwards, so both note the old state beforehand and
 * hand commitOrTakeBack() a function that restores it.
 */
#include "app/shell/RuleOperations.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/DefaultRule.h"
#include "engine/PopoverText.h"
#include "engine/SorterFiles.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QUrl>

#include <algorithm>

namespace Shell::RuleOps {

namespace {

using Engine::Condition;
using Engine::RuleAction;

// validate() and saveRule() both split through here, so they agree on what counts as a tag.
QList<QString> tagsOf(const Store::RuleDraft& draft)
{
    return Store::Rule::splitTags(draft.tags);
}

// What a rule holds, as it was before a change, to put back when the
// change is not saved.
struct RuleFields {
    QString name;
    // Becomes null if the folder is deleted in the meantime, so putBack() can't pass on a dangling
    // pointer.
    QPointer<Store::WatchedFolder> folder;
    // The stored bytes, not the decoded conditions, so they go back unchanged.
    QByteArray conditions;
    QString destination;
    bool matchAll = true;
    QString action;
    QString subfolder;
    QString renamePattern;
    QString dateSource;
    bool fillsMissingDate = false;
    QString tags;

    // Has to be built before the first setter runs on the rule, or it would record the new values.
    explicit RuleFields(const Store::Rule& rule)
        : name(rule.name())
        , folder(rule.folder())
        , conditions(rule.conditionsData())
        , destination(rule.destinationPath())
        , matchAll(rule.matchAll())
        , action(rule.actionRaw())
        , subfolder(rule.subfolderRaw())
        , renamePattern(rule.renamePattern())
        , dateSource(rule.dateSourceRaw())
        , fillsMissingDate(rule.fillsMissingDate())
        , tags(rule.tagsRaw())
    {
    }

    // Covers each field saveRule() sets on an existing rule. A field newly set there must be added
    // here as well, or it would keep its new value after a failed save. The order is left out
    // because saveRule() gives one only to new rules.
    void putBack(Store::Rule& rule) const
    {
        rule.setName(name);
        rule.setFolder(folder);
        rule.setConditionsData(conditions);
        rule.setDestinationPath(destination);
        rule.setMatchAll(matchAll);
        rule.setActionRaw(action);
        rule.setSubfolderRaw(subfolder);
        rule.setRenamePattern(renamePattern);
        rule.setDateSourceRaw(dateSource);
        rule.setFillsMissingDate(fillsMissingDate);
        rule.setTagsRaw(tags);
    }
};

bool commitOrTakeBack(Store::Context& context, const Commit& commit, const std::function<void()>& takeBack)
{
    // The caller's commit takes the change back itself. Running takeBack here too would remove a
    // new rule twice.
    if (commit)
        return commit(takeBack);
    if (context.save())
        return true;
    takeBack();
    (void)context.save(); // what is taken back is as the store holds it
    return false;
}

Condition extensionIs(const QString& value)
{
    return Condition { Condition::Field::fileExtension, Condition::Comparison::equals, value };
}

} // namespace

// A folder ID that matches none of the folders falls back to the first one, just like a draft
// without an ID. The order of `folders` therefore matters.
Store::WatchedFolder* folderFor(const Store::RuleDraft& draft, const QList<Store::WatchedFolder*>& folders)
{
    if (draft.folderID) {
        for (Store::WatchedFolder* folder : folders)
            if (folder->uuid() == *draft.folderID)
                return folder;
    }
    return folders.isEmpty() ? nullptr : folders.constFirst();
}

// The checks don't stop at the first problem, so one call can report on name, condition,
// destination and folder together.
Store::RuleProblems validate(const Store::RuleDraft& draft, const QList<Store::WatchedFolder*>& folders)
{
    Store::RuleProblems problems;
    if (Engine::Text::trimmed(draft.name).isEmpty())
        problems.name = QStringLiteral("Give the rule a name.");

    // One unfinished condition is enough to refuse the draft. Blanks alone count as empty;
    // isThisYear compares with no typed value and is exempt.
    const bool conditionMissing = draft.conditions.isEmpty()
        || std::any_of(draft.conditions.cbegin(), draft.conditions.cend(), [](const Condition& condition) {
               return condition.comparison != Condition::Comparison::isThisYear
                   && Engine::Text::trimmed(condition.value).isEmpty();
           });
    if (conditionMissing)
        problems.condition = QStringLiteral("Type what to look for.");

    // A rule that keeps files has no destination, so the message about its missing effect takes
    // that place.
    if (draft.action == RuleAction::keep) {
        if (Engine::Text::trimmed(draft.renamePattern).isEmpty() && tagsOf(draft).isEmpty())
            problems.destination = QStringLiteral(
                "Add a new name or a tag. A rule that keeps a file in place has to change something.");
    } else if (draft.destination.isEmpty()) {
        problems.destination = QStringLiteral("Choose a destination folder.");
    } else {
        for (const Store::WatchedFolder* folder : folders) {
            if (Engine::Sorter::isInside(folder->path(), draft.destination)) {
                problems.destination = QStringLiteral("Files moved here would be sorted again: ")
                    + folder->displayName() + QStringLiteral(" is a watched folder inside it.");
                // There is room for one message, so the first such folder is the one named.
                break;
            }
        }
    }

    // folderFor() falls back to the first folder, so this happens only when there are no folders.
    if (!folderFor(draft, folders))
        problems.folder = QStringLiteral("Add a watched folder first.");
    return problems;
}

// Finds or creates the rule, sets its fields, then saves. The fields are set on the live record,
// so until the save succeeds the change can still be undone.
Store::Rule* saveRule(Store::Context& context, const Store::RuleDraft& draft, const std::optional<QUuid>& ruleID,
    const QList<Store::WatchedFolder*>& folders, const QList<Store::Rule*>& rules, const Commit& commit)
{
    const Store::RuleProblems problems = validate(draft, folders);
    if (problems.name || problems.condition || problems.destination || problems.folder)
        return nullptr;
    Store::WatchedFolder* folder = folderFor(draft, folders);
    if (!folder)
        return nullptr;

    const QString name = Engine::Text::trimmed(draft.name);
    // A destination left over in the draft from another action is dropped for a rule that keeps
    // files in place.
    const QString destination = draft.action != RuleAction::keep && !draft.destination.isEmpty()
        ? Platform::FileSystem::standardized(draft.destination)
        : QString();

    Store::Rule* rule = nullptr;
    // An ID that is no longer among `rules` leaves `rule` null, and the draft is stored as a new
    // rule.
    if (ruleID) {
        const auto found = std::find_if(rules.cbegin(), rules.cend(),
            [&ruleID](const Store::Rule* candidate) { return candidate->uuid() == *ruleID; });
        if (found != rules.cend())
            rule = *found;
    }
    // Taken before any setter. Being empty also tells the take-back below that the rule is new and
    // has to be removed instead of restored.
    const std::optional<RuleFields> before = rule ? std::optional<RuleFields>(std::in_place, *rule) : std::nullopt;
    if (rule) {
        rule->setName(name);
        rule->setFolder(folder);
        rule->setConditions(draft.conditions);
        rule->setDestinationPath(destination);
    } else {
        // One above the highest order of all given rules, whatever their folder: orders 0, 4 and 2
        // give 5, and no rules give 0.
        qint64 order = 0;
        for (const Store::Rule* other : rules)
            order = std::max(order, other->order() + 1);
        rule = new Store::Rule(name, folder, draft.conditions, destination);
        rule->setOrder(order);
        context.insert(rule);
    }
    rule->setMatchAll(draft.matchAll);
    rule->setActionRaw(Engine::rawValue(draft.action));
    rule->setSubfolderRaw(Engine::rawValue(draft.subfolder));
    rule->setRenamePattern(Engine::Text::trimmed(draft.renamePattern));
    rule->setDateSourceRaw(Engine::rawValue(draft.dateSource));
    rule->setFillsMissingDate(draft.fillsMissingDate);
    rule->setTagsRaw(tagsOf(draft).join(QStringLiteral(", ")));
    // Refers to locals of this call, so a commit must use the function before it returns and not
    // keep it.
    const bool saved = commitOrTakeBack(context, commit, [&context, rule, &before] {
        if (before)
            before->putBack(*rule);
        else
            context.remove(rule);
    });
    // After a failed save a new rule has been removed, so its pointer must not be handed out.
    return saved ? rule : nullptr;
}

Store::RuleDraft emptyDraft(const std::optional<QUuid>& folderID)
{
    Store::RuleDraft draft;
    draft.folderID = folderID;
    // The empty value makes validate() ask for input until something is typed.
    draft.conditions = { extensionIs(QString()) };
    return draft;
}

Store::RuleDraft draftFromFile(const Store::MoveRecord& record, const std::optional<QUuid>& folderID,
    const QStringList& downloadSources)
{
    Store::RuleDraft draft = emptyDraft(folderID);
    draft.conditions = { extensionIs(Engine::Text::lowerExtension(record.fileName())) };
    // Each usable source overwrites the one before, so with two of them the second gives the host.
    std::optional<QString> host;
    for (const QString& source : downloadSources) {
        // Strict parsing drops malformed entries, and entries without a host are passed over as
        // well.
        const QUrl url(source, QUrl::StrictMode);
        const QString entryHost = url.isValid() ? url.host(QUrl::FullyEncoded) : QString();
        if (!entryHost.isEmpty())
            host = entryHost;
    }
    if (host)
        draft.conditions.append(Condition { Condition::Field::source, Condition::Comparison::contains, *host });
    return draft;
}

Store::RuleDraft draftForExtension(const QString& extension, const Store::WatchedFolder& folder)
{
    Store::RuleDraft draft = emptyDraft(folder.uuid());
    if (!extension.isEmpty()) {
        draft.name = extension.toUpper() + QStringLiteral(" files");
        draft.conditions = { extensionIs(extension) };
    }
    return draft;
}

// Needs both a default group for the file name and a watched folder that is the file's direct
// parent.
std::optional<Store::RuleDraft> draftForSkipped(const Store::MoveRecord& record,
    const QList<Store::WatchedFolder*>& folders)
{
    const std::optional<Engine::DefaultRule> group
        = Engine::PopoverText::group(record.fileName(), Engine::DefaultRule::all());
    if (!group)
        return std::nullopt;
    const QString parent = QFileInfo(record.sourcePath()).path();
    const std::optional<QString> realParent = Platform::FileSystem::realPath(parent);
    const auto folder = std::find_if(folders.cbegin(), folders.cend(), [&](const Store::WatchedFolder* candidate) {
        // The plain comparison comes first and needs no disk access, so it also holds for a folder
        // that can't be resolved. Resolved paths then match a folder watched through a link.
        if (candidate->path() == parent)
            return true;
        const std::optional<QString> real = Platform::FileSystem::realPath(candidate->path());
        return real && realParent && *real == *realParent;
    });
    if (folder == folders.cend())
        return std::nullopt;

    Store::RuleDraft draft = emptyDraft((*folder)->uuid());
    draft.name = group->name;
    // Removes the empty condition from emptyDraft(), which validate() would refuse.
    draft.conditions.clear();
    for (const QString& extension : group->extensions)
        draft.conditions.append(extensionIs(extension));
    // A file has one extension, so several extension conditions can't all hold at once; any one
    // has to do.
    draft.matchAll = false;
    draft.destination = QDir(parent).filePath(group->name);
    return draft;
}

// The order values belong to positions: they are worked out for the old list, then given to
// whichever rule stands at each position after the move.
void moveRules(Store::WatchedFolder& folder, const QList<int>& offsets, int toOffset, const Commit& commit)
{
    QList<Store::Rule*> list = folder.sortedRules();
    // Holds the original values, ties included, for a failed save.
    QList<std::pair<QPointer<Store::Rule>, qint64>> ordersBefore;
    for (Store::Rule* rule : std::as_const(list))
        ordersBefore.append({ rule, rule->order() });
    QList<qint64> orders;
    for (const Store::Rule* rule : list) {
        // Each value is at least one above the one before: 5, 5, 7 becomes 5, 6, 7.
        const qint64 order = orders.isEmpty() ? rule->order() : std::max(rule->order(), orders.constLast() + 1);
        orders.append(order);
    }

    QList<int> sorted;
    // Offsets outside the list and repeated ones are dropped. Sorting then keeps the moved rules
    // in their present order, however they were selected.
    for (int offset : offsets)
        if (offset >= 0 && offset < list.size() && !sorted.contains(offset))
            sorted.append(offset);
    std::sort(sorted.begin(), sorted.end());
    QList<Store::Rule*> moving;
    int insertAt = std::clamp(toOffset, 0, static_cast<int>(list.size()));
    for (int offset : sorted) {
        moving.append(list.at(offset));
        // Each moved rule that stood before the target shifts it down by one. Moving offsets 0 and
        // 1 of A B C D to 3 lowers it to 1; C D remain, and the result is C A B D.
        if (offset < toOffset)
            --insertAt;
    }
    for (Store::Rule* rule : moving)
        list.removeOne(rule);
    for (int i = 0; i < moving.size(); ++i)
        list.insert(insertAt + i, moving.at(i));

    for (int i = 0; i < list.size(); ++i)
        list.at(i)->setOrder(orders.at(i));
    // A folder without a context keeps the new order in memory, and nothing is saved.
    if (Store::Context* context = folder.context())
        commitOrTakeBack(*context, commit, [&ordersBefore] {
            // A rule deleted while the commit ran is null here and is skipped.
            for (const auto& [rule, order] : ordersBefore)
                if (rule)
                    rule->setOrder(order);
        });
}

QString cannotFindNotice(const QString& path)
{
    // Names just the last part of the path, not where it lay.
    return QStringLiteral("Tidewren can’t find ") + Engine::Text::lastComponent(path)
        + QStringLiteral(". It was moved or renamed after sorting.");
}

QString noFileManagerNotice(const QString& folder)
{
    return QStringLiteral("Tidewren can’t show ") + Engine::Text::lastComponent(folder)
        + QStringLiteral(": no file manager is installed.");
}

} // namespace Shell::RuleOps
