#include "app/sort/HandledFiles.h"

#include "app/store/HandledSet.h"

#include <utility>

namespace Sort {

HandledFiles::HandledFiles(std::function<QList<Store::WatchedFolder*>()> folders)
    : m_folders(std::move(folders))
{
}

QSet<quint64> HandledFiles::handledSet(const Store::WatchedFolder& folder)
{
    const QUuid id = folder.uuid();
    const auto it = m_sets.constFind(id);
    if (it != m_sets.constEnd())
        return *it;
    QSet<quint64> set = Store::WatchedFolder::handledSetFrom(folder.handledData());
    if (Store::WatchedFolder::handledNumbering(folder.handledData()) == Store::WatchedFolder::FileNumbering::byDevice)
        m_byDevice.insert(id);
    set.unite(m_pending.value(id));
    m_sets.insert(id, set);
    return set;
}

void HandledFiles::markHandled(const QSet<quint64>& set, const Store::WatchedFolder& folder)
{
    m_sets.insert(folder.uuid(), set);
    m_dirty.insert(folder.uuid());
}

void HandledFiles::addHandled(quint64 number, const Store::WatchedFolder& folder)
{
    const QUuid id = folder.uuid();
    auto it = m_sets.find(id);
    if (it == m_sets.end()) {
        (void)handledSet(folder);
        it = m_sets.find(id);
    }
    if (it->contains(number))
        return;
    it->insert(number);
    m_dirty.insert(id);
}

void HandledFiles::unmarkHandled(const QList<Platform::FileSystem::FileNumbers>& files,
                                 const Store::WatchedFolder& folder)
{
    QSet<quint64> set = handledSet(folder);
    bool removed = false;
    for (const Platform::FileSystem::FileNumbers& file : files) {
        removed = set.remove(file.number) || removed;
        removed = set.remove(file.earlier) || removed;
    }
    if (removed)
        markHandled(set, folder);
}

QList<Platform::FileSystem::FileNumbers> HandledFiles::numbersOf(const Engine::PhotoSet& set)
{
    QList<Platform::FileSystem::FileNumbers> numbers;
    for (const Engine::Sorter::FileEntry& file : set.all())
        numbers.append({ file.id, file.earlierId });
    return numbers;
}

void HandledFiles::addPending(const QUuid& folderID, const QList<Engine::PhotoSet>& sets)
{
    QSet<quint64>& pending = m_pending[folderID];
    pending.reserve(pending.size() + sets.size());
    for (const Engine::PhotoSet& group : sets) {
        pending.insert(group.lead.id);
        for (const Engine::Sorter::FileEntry& e : group.followers)
            pending.insert(e.id);
    }
}

void HandledFiles::clearPending(const QList<quint64>& ids, const QUuid& folderID)
{
    const auto it = m_pending.find(folderID);
    if (it == m_pending.end())
        return;
    // Finished files are handled only through the cached set; when memory
    // relief emptied it, it is loaded (with these files) before they leave
    // the pending ones, or they would never be stored and be handled again.
    if (!m_sets.contains(folderID)) {
        for (const Store::WatchedFolder* folder : m_folders())
            if (folder->uuid() == folderID) {
                (void)handledSet(*folder);
                break;
            }
    }
    for (const quint64 id : ids)
        it->remove(id);
    if (it->isEmpty())
        m_pending.erase(it);
    m_dirty.insert(folderID);
}

void HandledFiles::flush()
{
    if (m_dirty.isEmpty())
        return;
    for (Store::WatchedFolder* folder : m_folders()) {
        const QUuid id = folder->uuid();
        if (!m_dirty.contains(id))
            continue;
        const auto it = m_sets.constFind(id);
        if (it == m_sets.constEnd())
            continue;
        // Files still on the chain are never stored as handled: after a stop
        // in the middle of a batch they are looked at again.
        const QByteArray data = Store::handledDataWithout(*it, numbering(id), m_pending.value(id));
        if (data != folder->handledData())
            folder->setHandledData(data);
    }
    m_dirty.clear();
}

void HandledFiles::layOut()
{
    const auto remade = [](QSet<quint64>& set) {
        QSet<quint64> fresh;
        fresh.reserve(set.size());
        for (const quint64 number : std::as_const(set))
            fresh.insert(number);
        set = std::move(fresh);
    };
    for (QSet<quint64>& set : m_sets)
        remade(set);
    for (QSet<quint64>& set : m_pending)
        remade(set);
}

void HandledFiles::markExisting(Store::WatchedFolder& folder, const QList<Engine::Sorter::FileEntry>& filesNow)
{
    QSet<quint64> set;
    for (const Engine::Sorter::FileEntry& entry : filesNow)
        set.insert(entry.id);
    const QUuid id = folder.uuid();
    m_sets.insert(id, set);
    m_dirty.remove(id);
    m_byDevice.remove(id);
    folder.setHandledData(
        Store::handledDataWithout(set, Store::WatchedFolder::FileNumbering::byVolume, m_pending.value(id)));
}

Store::WatchedFolder::FileNumbering HandledFiles::numbering(const QUuid& folderID) const
{
    // A set read in the earlier form may still hold such numbers until a scan
    // has read them again; it is stored in that form until then.
    return m_byDevice.contains(folderID) ? Store::WatchedFolder::FileNumbering::byDevice
                                         : Store::WatchedFolder::FileNumbering::byVolume;
}

void HandledFiles::forgetSets()
{
    m_sets.clear();
    m_byDevice.clear();
}

} // namespace Sort
