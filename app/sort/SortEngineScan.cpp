// The face of the scans (ScanScheduler.h) and what scans read of the settings
// and the rules: the destinations they leave out and whether photo sets are kept.

#include "app/sort/SortEngine.h"

#include "platform/Settings.h"

namespace Sort {

void SortEngine::scheduleScan(const QString& path, const QSet<QString>& userAsked)
{
    m_scanner.scheduleScan(path, userAsked);
}

QStringList SortEngine::destinationPaths()
{
    QStringList paths;
    for (Store::WatchedFolder* folder : allFolders()) {
        for (Store::Rule* rule : folder->rules()) {
            if (rule->actionRaw() == QLatin1String("keep"))
                continue;
            if (!rule->destinationPath().isEmpty())
                paths.append(rule->destinationPath());
        }
    }
    return paths;
}

bool SortEngine::keepsPhotoSets() const
{
    return m_settings.boolValue(QStringLiteral("photo.sets")).value_or(true);
}

} // namespace Sort
