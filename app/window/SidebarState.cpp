/*
 * Reduces surveys and folder statuses to the sidebar's figures, and the inputs of a survey to one
 * comparable string. No state is kept between calls. The key from watchKey() is meant for
 * comparing with another key, not for taking apart, since the rule and folder lists go into it as
 * hashes.
 */
#include "app/window/SidebarState.h"

#include <QHashFunctions>

namespace Ui::SidebarState {

namespace {

// The key is never stored, so any hash that is stable within the run serves.
QString hashText(const QString& text)
{
    return QString::number(static_cast<qint64>(qHash(text, 0)));
}

QString flag(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

qint64 unsortedCount(const QHash<QUuid, Sort::FolderSurvey>& surveys)
{
    // Two surveys with 3 matched and 4 unmatched files, and 2 matched and none unmatched, give 9;
    // no surveys give 0.
    qint64 count = 0;
    for (const Sort::FolderSurvey& survey : surveys)
        count += survey.matched.size() + survey.unmatched.size();
    return count;
}

qint64 watchingCount(bool sortingPaused, const QList<Store::FolderStatus>& statuses)
{
    if (sortingPaused)
        return 0;
    return std::count(statuses.cbegin(), statuses.cend(), Store::FolderStatus::watching);
}

// Pausing the folder /a turns its part from "/a|false|false|true" into "/a|true|false|true", and
// so changes the text behind the last hash. The order counts as well: callers must list the same
// folders in the same order to get the same key.
QString watchKey(qint64 unsortedGeneration, const QStringList& ruleKeys, const QList<FolderKey>& folders)
{
    QStringList folderKeys;
    folderKeys.reserve(folders.size());
    for (const FolderKey& folder : folders)
        folderKeys << folder.path + QLatin1Char('|') + flag(folder.isPaused) + QLatin1Char('|')
                + flag(folder.includesSubfolders) + QLatin1Char('|') + flag(folder.reachable);
    return QString::number(unsortedGeneration) + QLatin1Char('-') + hashText(ruleKeys.join(QChar(0x1E)))
        + QLatin1Char('-') + hashText(folderKeys.join(QLatin1Char(';')));
}

} // namespace Ui::SidebarState
