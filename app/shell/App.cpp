#include "app/shell/App.h"

#include "app/shell/SettingsMigration.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace Shell {

App::App(Platform::Settings& settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
}

App::~App() = default;

QString App::defaultStorePath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Lumkett");
    // A folder that cannot be made shows up as a store that cannot be opened.
    QDir().mkpath(folder);
    return folder + QStringLiteral("/Lumkett.store");
}

std::optional<QString> App::start(const QString& legacySettingsPath, const QString& storePath)
{
    migrateSettings(legacySettingsPath, m_settings);
    if (!QFileInfo(QFileInfo(storePath).absolutePath()).isDir())
        return QStringLiteral("Could not open the database at ") + storePath + QStringLiteral(": ")
            + QStringLiteral("The folder does not exist.");
    return std::nullopt;
}

void App::setFirstRunWindow(bool on)
{
    if (m_firstRunWindow == on)
        return;
    m_firstRunWindow = on;
    Q_EMIT firstRunWindowChanged(on);
}

CommandInputs App::commandInputs() const
{
    return {};
}

void App::run(Command command)
{
    const CommandState& state = stateOf(commandStates(), command);
    if (!state.enabled)
        return;
    switch (command) {
    case Command::about:
    case Command::settings:
    case Command::showWelcome:
        Q_EMIT mainWindowRequested();
        break;
    default:
        break;
    }
}

} // namespace Shell
