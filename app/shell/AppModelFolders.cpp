/*
 * Reads the watched folders and the rules from the store and adds to them. A new folder goes
 * through a fixed order: the refusals, the insert, the marking of files that lie there, the save,
 * the starter rules, and the watch last. Folder and starter rules are saved apart, and a save that
 * fails takes back only its own change. The folder list is kept until the store's membership
 * number moves, while the rules are fetched at each call.
 */
#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "app/shell/FolderOperations.h"
#include "app/shell/RuleOperations.h"
#include "engine/Condition.h"
#include "engine/DefaultRule.h"
#include "platform/FileSystem.h"

#include <QDir>

#include <algorithm>

namespace Shell {

namespace {

const QString kPictures = QStringLiteral("Pictures");

} // namespace

QList<Store::WatchedFolder*> AppModel::folders()
{
    // Read before the fetch and kept with its result: should the number move in between, the next
    // call fetches again instead of keeping an older list.
    const qint64 membership = m_container.membership(Store::Model::watchedFolder);
    if (m_foldersAt != membership) {
        // A failed fetch is tried again at the next call.
        const auto fetched = m_container.tryFetch<Store::WatchedFolder>(
            { {}, { { QStringLiteral("addedAt"), true } }, 0, 0 });
        m_folders = fetched.value_or(QList<Store::WatchedFolder*>());
        m_foldersAt = fetched ? std::optional(membership) : std::nullopt;
    }
    return m_folders;
}

QList<Store::Rule*> AppModel::rules()
{
    return m_container.fetch<Store::Rule>({ {}, { { QStringLiteral("order"), true } }, 0, 0 });
}

Store::WatchedFolder* AppModel::addFolder(const QString& path, bool starterRules)
{
    // Paths are compared as exact strings, hence the standardized form. A path already watched
    // only selects its folder and returns it, without starter rules and before a refusal is asked.
    const QString standardized = Platform::FileSystem::standardized(path);
    for (Store::WatchedFolder* folder : folders()) {
        if (folder->path() == standardized) {
            setSelectedFolder(folder->id());
            return folder;
        }
    }
    if (refusedForStore(whyNoFolderChanges()))
        return nullptr;
    // Files moved into a destination would be sorted again, and again.
    if (const std::optional<QString> refusal = FolderOps::destinationRefusal(standardized, rules())) {
        setRefusedFolder(*refusal);
        return nullptr;
    }

    auto* folder = new Store::WatchedFolder(standardized);
    m_container.insert(folder);
    // What already lies in the folder is sorted only when the user asks.
    m_engine->markExistingHandled(folder);
    if (!saveOrTakeBack(QStringLiteral("the folder is not added."), [this, folder] { m_container.remove(folder); }))
        return nullptr;
    // The result is not looked at: a folder whose starter rules failed to save is still watched.
    if (starterRules)
        addStarterRules(folder, standardized);
    m_engine->watch(folder);
    setSelectedFolder(folder->id());
    return folder;
}

// Returns how many rules were added, and 0 when refused, when no starter is missing or when the
// save failed. Without a set of names, each starter is considered.
int AppModel::addStarterRules(Store::WatchedFolder* folder, const QString& path,
    const std::optional<QSet<QString>>& only)
{
    if (refusedForStore(whyNoRuleChanges()))
        return 0;
    const QString base = Platform::FileSystem::standardized(path);
    const QList<Store::Rule*> all = rules();
    // New rules go behind those of all folders, not just this one: with orders 0, 1 and 4 in the
    // store, the first new rule gets 5 and the next 6.
    qint64 nextOrder = 0;
    for (const Store::Rule* rule : all)
        nextOrder = std::max(nextOrder, rule->order() + 1);

    const QList<Store::Rule*> existing = folder->rules();
    QList<Store::Rule*> made;
    for (const Engine::DefaultRule& starter : Engine::DefaultRule::starters()) {
        if (only && !only->contains(starter.name))
            continue;
        // Names compare exactly: a rule named "pictures" is another rule.
        const bool present = std::any_of(existing.cbegin(), existing.cend(),
            [&starter](const Store::Rule* rule) { return rule->name() == starter.name; });
        if (present)
            continue;
        auto* rule = new Store::Rule(starter.name, folder, QDir(base).filePath(starter.name));
        rule->setConditionsData(Engine::encodeConditions(starter.conditions()));
        rule->setMatchAll(false);
        if (starter.name == kPictures) {
            rule->setDateSourceRaw(Engine::rawValue(Engine::DateSource::taken));
            rule->setFillsMissingDate(true);
        }
        rule->setOrder(nextOrder++);
        m_container.insert(rule);
        made.append(rule);
    }
    if (made.isEmpty())
        return 0;
    const bool saved = saveOrTakeBack(QStringLiteral("the folder's starter rules are not added."), [this, made] {
        for (Store::Rule* rule : made)
            m_container.remove(rule);
    });
    return saved ? static_cast<int>(made.size()) : 0;
}

QCoro::Task<> AppModel::addPickedFolder(QString path)
{
    co_await addFolderAndOfferSort(std::move(path));
}

void AppModel::moveRules(Store::WatchedFolder* folder, const QList<int>& offsets, int toOffset)
{
    if (!folder || refusedForStore(whyNoRuleChanges()))
        return;
    // RuleOps passes in the closure that restores the old order, for a save that fails.
    RuleOps::moveRules(*folder, offsets, toOffset, [this](const std::function<void()>& takeBack) {
        return saveOrTakeBack(QStringLiteral("the rules keep their order."), takeBack);
    });
}

void AppModel::rescanAllFolders()
{
    for (const Store::WatchedFolder* folder : folders())
        m_engine->scheduleScan(folder->path());
}

} // namespace Shell
