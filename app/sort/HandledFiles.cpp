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
    set.unite(m_gone.value(id));
    m_sets.insert(id, set);
    return set;
}

void HandledFiles::markHandled(const QSet<quint64>& set, const Store::WatchedFolder& folder)
{
    const QUuid id = folder.uuid();
    if (const auto written = m_written.find(id); written != m_written.end()) {
        const auto before = m_sets.constFind(id);
        if (before == m_sets.constEnd()) {
            m_written.erase(written);
        } else {
            // A scan's set differs from the one before by the files it
            // handed to the chain, tens of thousands in a burst: pending,
            // they are not stored, and change the record only once they
            // leave the chain, which notes them then. Nor does a number the
            // record does not hold change it by leaving the set.
            const QSet<quint64> pending = m_pending.value(id);
            for (const quint64 number : set) {
                if (before->contains(number) || pending.contains(number))
                    continue;
                written->changed.insert(number);
            }
            for (const quint64 number : *before) {
                if (set.contains(number) || !written->form.contains(number))
                    continue;
                written->changed.insert(number);
            }
        }
    }
    // A gone file's number still in the set given is stored again: a scan's
    // holds one only when its listing still showed the file (begun before
    // the move ended, or the file was put back by hand), and it stays until
    // a scan lists the folder without it.
    if (const auto gone = m_gone.constFind(id); gone != m_gone.constEnd()) {
        for (const quint64 number : *gone)
            if (set.contains(number))
                changing(id, number);
        m_gone.erase(gone);
    }
    m_sets.insert(id, set);
    m_dirty.insert(id);
}

void HandledFiles::load(const QUuid& folderID)
{
    if (m_sets.contains(folderID))
        return;
    for (const Store::WatchedFolder* folder : m_folders())
        if (folder->uuid() == folderID) {
            (void)handledSet(*folder);
            return;
        }
}

QSet<quint64> HandledFiles::notStored(const QUuid& folderID) const
{
    QSet<quint64> numbers = m_pending.value(folderID);
    numbers.unite(m_gone.value(folderID));
    return numbers;
}

void HandledFiles::changing(const QUuid& folderID, quint64 number)
{
    const auto written = m_written.find(folderID);
    if (written == m_written.end())
        return;
    // Without the set, what changed cannot be told from what was there.
    if (!m_sets.contains(folderID)) {
        m_written.erase(written);
        return;
    }
    written->changed.insert(number);
}

const QByteArray& HandledFiles::written(const Store::WatchedFolder& folder, const QSet<quint64>& set)
{
    const QUuid id = folder.uuid();
    const Store::WatchedFolder::FileNumbering form = numbering(id);
    const QSet<quint64> pending = m_pending.value(id);
    const QSet<quint64> gone = m_gone.value(id);
    auto it = m_written.find(id);
    // The record holds what it was given last unless someone else gave it
    // another (it was read again, or set elsewhere): then it is made whole.
    const QByteArray stored = folder.handledData();
    if (it == m_written.end() || it->form.numbering() != form
        || stored.constData() != it->form.data().constData() || stored.size() != it->form.data().size()) {
        it = m_written.insert(id, Written { Store::HandledForm(set, form, notStored(id)), {} });
        it->form.shareWith(stored);
        return it->form.data();
    }
    for (const quint64 number : std::as_const(it->changed)) {
        if (set.contains(number) && !pending.contains(number) && !gone.contains(number))
            it->form.insert(number);
        else
            it->form.remove(number);
    }
    it->changed.clear();
    return it->form.data();
}

void HandledFiles::addHandled(quint64 number, const Store::WatchedFolder& folder)
{
    const QUuid id = folder.uuid();
    auto it = m_sets.find(id);
    if (it == m_sets.end()) {
        (void)handledSet(folder);
        it = m_sets.find(id);
    }
    // A file put back where it was moved from is stored again.
    if (const auto gone = m_gone.find(id); gone != m_gone.end() && gone->remove(number)) {
        if (gone->isEmpty())
            m_gone.erase(gone);
        changing(id, number);
        m_dirty.insert(id);
    }
    if (it->contains(number))
        return;
    changing(id, number);
    it->insert(number);
    m_dirty.insert(id);
}

void HandledFiles::unmarkHandled(const QList<Platform::FileSystem::FileNumbers>& files,
                                 const Store::WatchedFolder& folder)
{
    const QUuid id = folder.uuid();
    (void)handledSet(folder);
    QSet<quint64>& set = m_sets[id];
    const auto gone = m_gone.find(id);
    for (const Platform::FileSystem::FileNumbers& file : files) {
        for (const quint64 number : { file.number, file.earlier }) {
            if (!set.contains(number))
                continue;
            changing(id, number);
            set.remove(number);
            if (gone != m_gone.end())
                gone->remove(number);
            m_dirty.insert(id);
        }
    }
    if (gone != m_gone.end() && gone->isEmpty())
        m_gone.erase(gone);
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
    auto written = m_written.find(folderID);
    // Without the set, what changed cannot be told from what was there.
    if (written != m_written.end() && !m_sets.contains(folderID)) {
        m_written.erase(written);
        written = m_written.end();
    }
    // A new file's number is not in the record, and its going pending
    // changes nothing stored: a scan hands tens of thousands of such files
    // over in one turn. One that is must leave the record, and at once, or
    // a crash would pass it by.
    const auto gone = m_gone.find(folderID);
    const auto add = [&](const Engine::Sorter::FileEntry& e) {
        if (written != m_written.end() && written->form.contains(e.id))
            written->changed.insert(e.id);
        if (gone != m_gone.end())
            gone->remove(e.id);
        pending.insert(e.id);
    };
    for (const Engine::PhotoSet& group : sets) {
        add(group.lead);
        for (const Engine::Sorter::FileEntry& e : group.followers)
            add(e);
    }
    if (gone != m_gone.end() && gone->isEmpty())
        m_gone.erase(gone);
}

void HandledFiles::clearPending(const QList<quint64>& ids, const QUuid& folderID)
{
    const auto it = m_pending.find(folderID);
    if (it == m_pending.end())
        return;
    // Finished files are handled only through the cached set; when memory
    // relief emptied it, it is loaded (with these files) before they leave
    // the pending ones, or they would never be stored and be handled again.
    load(folderID);
    for (const quint64 id : ids)
        if (it->remove(id))
            changing(folderID, id);
    if (it->isEmpty())
        m_pending.erase(it);
    m_dirty.insert(folderID);
}

void HandledFiles::noteGone(const QList<quint64>& ids, const QUuid& folderID)
{
    load(folderID);
    const auto set = m_sets.constFind(folderID);
    if (set == m_sets.constEnd())
        return;
    QSet<quint64>& gone = m_gone[folderID];
    for (const quint64 id : ids) {
        if (!set->contains(id) || gone.contains(id))
            continue;
        changing(folderID, id);
        gone.insert(id);
        m_dirty.insert(folderID);
    }
    if (gone.isEmpty())
        m_gone.remove(folderID);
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
        const QByteArray& data = written(*folder, *it);
        if (data.constData() != folder->handledData().constData() || data.size() != folder->handledData().size())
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
    for (QSet<quint64>& set : m_gone)
        remade(set);
}

void HandledFiles::markExisting(Store::WatchedFolder& folder, const QList<Engine::Sorter::FileEntry>& filesNow)
{
    QSet<quint64> set;
    for (const Engine::Sorter::FileEntry& entry : filesNow)
        set.insert(entry.id);
    const QUuid id = folder.uuid();
    m_sets.insert(id, set);
    m_gone.remove(id);
    m_dirty.remove(id);
    m_byDevice.remove(id);
    const Written& written = *m_written.insert(
        id, Written { Store::HandledForm(set, Store::WatchedFolder::FileNumbering::byVolume, m_pending.value(id)), {} });
    folder.setHandledData(written.form.data());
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
    // The gone numbers stay: read again, a set is its record's, the pending
    // numbers and these.
    m_sets.clear();
    m_written.clear();
    m_byDevice.clear();
}

} // namespace Sort
