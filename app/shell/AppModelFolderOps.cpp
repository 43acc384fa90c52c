#include "app/shell/AppModel.h"

#include "app/sort/SortEngine.h"
#include "app/shell/Dialogs.h"
#include "app/shell/FolderOperations.h"
#include "platform/FileSystem.h"
#include "platform/FolderBookmark.h"
#include "platform/Settings.h"

#include <QPointer>
#include <QTimer>

namespace Shell {

void AppModel::relocateFolder(Store::WatchedFolder* folder)
{
    if (!folder || refusedForStore(whyNoFolderChanges()))
        return;
    const std::optional<QString> path = m_dialogs.pickFolder(QStringLiteral("Where is “") + folder->displayName()
            + QStringLiteral("” now? Its rules and settings stay."),
        QStringLiteral("Choose"), std::nullopt);
    if (path)
        moveFolder(folder, *path);
}

void AppModel::moveFolder(Store::WatchedFolder* folder, const QString& path)
{
    if (!folder || refusedForStore(whyNoFolderChanges()))
        return;
    // The checks of a new folder: two records on one path would share one
    // watcher, and a folder inside a destination would sort its files again.
    const QString standardized = Platform::FileSystem::standardized(path);
    if (const std::optional<QString> refusal = FolderOps::relocationRefusal(*folder, standardized, folders(), rules())) {
        setRefusedFolder(refusal);
        return;
    }
    m_engine->unwatch(folder->path());
    const QString pathBefore = folder->path();
    const std::optional<QByteArray> bookmarkBefore = folder->bookmark();
    const QByteArray handledBefore = folder->handledData();
    folder->setPath(standardized);
    folder->setBookmark(Platform::FolderBookmark::make(standardized));
    // What lies in the new place already is sorted only when the user asks.
    m_engine->markExistingHandled(folder);
    const QPointer<Store::WatchedFolder> moved(folder);
    saveOrTakeBack(QStringLiteral("the folder keeps its place."), [moved, pathBefore, bookmarkBefore, handledBefore] {
        if (!moved)
            return;
        moved->setPath(pathBefore);
        moved->setBookmark(bookmarkBefore);
        moved->setHandledData(handledBefore);
    });
    m_engine->refreshFolders();
}

void AppModel::removeFolder(Store::WatchedFolder* folder)
{
    if (!folder || refusedForStore(whyNoFolderChanges()))
        return;
    m_engine->unwatch(folder->path());
    m_container.remove(folder);
    const QPointer<Store::WatchedFolder> removed(folder);
    if (!saveOrTakeBack(QStringLiteral("the folder is not removed."), [this, removed] {
            if (removed)
                m_container.takeBackRemoval(removed);
        })) {
        // Watched again as it was, now that the store holds it still.
        if (removed && !removed->isDeleted())
            m_engine->watch(removed);
        return;
    }
    setSelectedFolder(std::nullopt);
}

void AppModel::setDelay(qint64 seconds, Store::WatchedFolder* folder)
{
    if (!folder || refusedForStore(whyNoFolderChanges()))
        return;
    const qint64 before = folder->delaySeconds();
    folder->setDelaySeconds(seconds);
    const QPointer<Store::WatchedFolder> changed(folder);
    saveOrTakeBack(QStringLiteral("the folder's wait is not changed."), [changed, before] {
        if (changed)
            changed->setDelaySeconds(before);
    });
    m_engine->scheduleScan(folder->path());
}

void AppModel::setIncludesSubfolders(bool on, Store::WatchedFolder* folder)
{
    if (!folder || refusedForStore(whyNoFolderChanges()))
        return;
    const QByteArray handledBefore = folder->handledData();
    folder->setIncludesSubfolders(on);
    // Files already in the subfolders are not sorted by switching them on.
    m_engine->markExistingHandled(folder);
    const QPointer<Store::WatchedFolder> changed(folder);
    saveOrTakeBack(QStringLiteral("the folder's subfolders are not changed."), [changed, on, handledBefore] {
        if (!changed)
            return;
        changed->setIncludesSubfolders(!on);
        changed->setHandledData(handledBefore);
    });
    // The change stream keeps the reach it was made with: watch anew (which
    // scans), so that files saved into a subfolder are seen from now on.
    m_engine->watch(folder);
}

void AppModel::offerSortExisting(Store::WatchedFolder* folder)
{
    if (!folder)
        return;
    if (!m_sortOffersConnected) {
        m_sortOffersConnected = true;
        connect(this, &AppModel::sortExistingFolderChanged, this, &AppModel::offerNextSort);
        connect(m_engine.get(), &Sort::SortEngine::progressChanged, this, &AppModel::offerNextSort);
    }
    m_sortOffers.append(folder);
    offerNextSort();
}

void AppModel::offerNextSort()
{
    // One sheet at a time, and none over a planned sort that is still running:
    // they would share one Stop button and one progress.
    while (!m_sortOffers.isEmpty() && !m_sortExistingFolder && !m_engine->progress()) {
        const QPointer<Store::WatchedFolder> next = m_sortOffers.takeFirst();
        if (next && !next->isDeleted())
            setSortExistingFolder(next);
    }
}

} // namespace Shell

namespace Shell {

QCoro::Task<> AppModel::addFolderAndOfferSort(QString path)
{
    QSet<QString> watchedBefore;
    const QList<Store::WatchedFolder*> before = folders();
    for (const Store::WatchedFolder* folder : before)
        watchedBefore.insert(folder->path());
    Store::WatchedFolder* folder = addFolder(path, true);
    if (!folder || watchedBefore.contains(folder->path()))
        co_return;

    QList<Engine::RuleSpec> rules;
    for (const Store::Rule* rule : folder->sortedRules())
        rules.append(rule->spec());
    const QPointer<AppModel> self(this);
    const QPointer<Store::WatchedFolder> added(folder);
    const QString folderPath = folder->path();
    const bool subfolders = folder->includesSubfolders();
    const QStringList excluded = m_engine->destinationPaths();
    const bool keepsPhotoSets = m_engine->keepsPhotoSets();
    const bool skipIdentical = m_engine->skipIdentical();
    QCoro::Task<Sort::FolderSurvey> surveying = Sort::SortEngine::survey(
        std::move(rules), folderPath, subfolders, excluded, keepsPhotoSets, false, {}, skipIdentical, m_clock.now());
    const Sort::FolderSurvey survey = co_await std::move(surveying);
    if (!self || !added || added->isDeleted())
        co_return;
    if (!survey.matched.isEmpty())
        offerSortExisting(added);
}

bool AppModel::addDroppedFolders(const QList<QUrl>& urls)
{
    const QStringList paths = FolderOps::droppedFolderPaths(urls);
    if (paths.isEmpty())
        return false;
    setSidebar(Store::SidebarItem::folders);
    m_droppedPaths.append(paths);
    if (!m_addingDropped)
        QTimer::singleShot(0, this, [this] { addDroppedInTurn(); }); // detached on purpose: adds in turn
    m_addingDropped = true;
    return true;
}

QCoro::Task<> AppModel::addDroppedInTurn()
{
    // Strictly one after another: each survey ends before the next folder is
    // added, and a later drop joins the same queue.
    const QPointer<AppModel> self(this);
    while (self && !m_droppedPaths.isEmpty()) {
        const QString path = m_droppedPaths.takeFirst();
        co_await addFolderAndOfferSort(path);
    }
    if (self)
        m_addingDropped = false;
}

} // namespace Shell
