// The face of the handled-file sets (HandledFiles.h): the sets are looked up
// by stored folder, and those of a folder added are the files there now.

#include "app/sort/SortEngine.h"

namespace Sort {

QSet<quint64> SortEngine::handledSet(const Store::WatchedFolder& folder)
{
    return m_handled.handledSet(folder);
}

void SortEngine::markHandled(const QSet<quint64>& set, const Store::WatchedFolder& folder)
{
    m_handled.markHandled(set, folder);
}

void SortEngine::addHandled(quint64 number, const Store::WatchedFolder& folder)
{
    m_handled.addHandled(number, folder);
}

void SortEngine::unmarkHandled(const QList<Platform::FileSystem::FileNumbers>& files,
                               const Store::WatchedFolder& folder)
{
    m_handled.unmarkHandled(files, folder);
}

void SortEngine::clearPending(const QList<quint64>& ids, const QUuid& folderID)
{
    m_handled.clearPending(ids, folderID);
}

void SortEngine::flushHandled()
{
    m_handled.flush();
}

void SortEngine::markExistingHandled(Store::WatchedFolder* folder)
{
    if (!folder)
        return;
    m_handled.markExisting(*folder, filesNow(*folder));
}

Store::WatchedFolder::FileNumbering SortEngine::handledNumbering(const QUuid& folderID) const
{
    return m_handled.numbering(folderID);
}

} // namespace Sort
