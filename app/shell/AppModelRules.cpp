/*
 * Carries out the rule actions of the interface: saving, switching and removing rules, and opening
 * the editor on a draft. A change to the store goes through saveOrTakeBack() with a closure that
 * restores the earlier state when the save fails, so that the objects in memory keep matching the
 * store. The new-rule methods store nothing themselves: they pass a draft to setRuleEditor(), and
 * saveRule() is what writes a draft.
 */
#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "app/shell/RuleOperations.h"
#include "platform/DownloadSources.h"
#include "platform/FileSystem.h"
#include "platform/Reveal.h"

#include <QPointer>

namespace Shell {

Store::WatchedFolder* AppModel::folderFor(const Store::RuleDraft& draft)
{
    return RuleOps::folderFor(draft, folders());
}

Store::RuleProblems AppModel::validate(const Store::RuleDraft& draft)
{
    return RuleOps::validate(draft, folders());
}

// Gives null when the store takes no rule changes or RuleOps::saveRule() yields no rule; the
// selection then stays as it was.
Store::Rule* AppModel::saveRule(const Store::RuleDraft& draft, const std::optional<QUuid>& ruleID)
{
    if (refusedForStore(whyNoRuleChanges()))
        return nullptr;
    Store::Rule* rule = RuleOps::saveRule(m_container, draft, ruleID, folders(), rules(),
        [this](const std::function<void()>& takeBack) {
            return saveOrTakeBack(QStringLiteral("the rule is not saved."), takeBack);
        });
    if (rule)
        setSelectedRule(rule->id());
    return rule;
}

void AppModel::editRule(const Store::Rule& rule)
{
    setSidebar(Store::SidebarItem::rules);
    // The rule's uuid marks the request as an edit; the new-rule methods pass nullopt there.
    setRuleEditor(RuleEditorRequest { QUuid::createUuid(), Store::RuleDraft::fromRule(rule), rule.uuid() });
}

void AppModel::newRuleFromFile(const Store::MoveRecord& record)
{
    if (refusedForStore(whyNoRuleChanges()))
        return;
    // Only the download sources are read: no document text, no photo data.
    const QStringList sources = Platform::DownloadSources::of(record.currentPath());
    // Stays empty when no watched folder is found for the place the file came from. The sources
    // above are read where the file is now, which may be elsewhere.
    std::optional<QUuid> folderID;
    if (const Store::WatchedFolder* folder = m_engine->watchedFolder(record.sourcePath()))
        folderID = folder->uuid();
    setRuleEditor(RuleEditorRequest { QUuid::createUuid(), RuleOps::draftFromFile(record, folderID, sources), std::nullopt });
}

void AppModel::newRule(const QString& forExtension, const Store::WatchedFolder& in)
{
    if (refusedForStore(whyNoRuleChanges()))
        return;
    setRuleEditor(RuleEditorRequest { QUuid::createUuid(), RuleOps::draftForExtension(forExtension, in), std::nullopt });
}

void AppModel::setEnabled(bool on, Store::Rule* rule)
{
    if (!rule || refusedForStore(whyNoRuleChanges()))
        return;
    // Read before the change, as the take-back needs the old value: a rule that was already on
    // stays on if this save fails.
    const bool was = rule->isEnabled();
    rule->setEnabled(on);
    const QPointer<Store::Rule> changed(rule);
    saveOrTakeBack(on ? QStringLiteral("the rule is not turned on.") : QStringLiteral("the rule is not turned off."),
        [changed, was] {
            if (changed)
                changed->setEnabled(was);
        });
}

void AppModel::removeRule(Store::Rule* rule)
{
    if (!rule || rule->isDeleted() || refusedForStore(whyNoRuleChanges()))
        return;
    m_container.remove(rule);
    const QPointer<Store::Rule> removed(rule);
    if (!saveOrTakeBack(QStringLiteral("the rule is not removed."), [this, removed] {
            if (removed)
                m_container.takeBackRemoval(removed);
        }))
        return;
    // Reached only once the removal is saved; a removal taken back keeps the selection.
    setSelectedRule(std::nullopt);
}

void AppModel::revealMovedFile(const Store::MoveRecord& record)
{
    const QString path = record.currentPath();
    if (Platform::FileSystem::exists(path))
        Platform::Reveal::showItem(path);
    else
        setNotice(RuleOps::cannotFindNotice(path));
}

std::optional<Store::RuleDraft> AppModel::ruleDraft(const Store::MoveRecord& forSkipped)
{
    return RuleOps::draftForSkipped(forSkipped, folders());
}

} // namespace Shell
