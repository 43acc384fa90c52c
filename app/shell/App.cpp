#include "app/shell/App.h"

#include "app/sort/Detached.h"
#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/shell/SettingsMigration.h"
#include "app/shell/Updates.h"
#include "app/store/Context.h"
#include "app/store/WriteProblem.h"
#include "platform/FileSystem.h"
#include "platform/Settings.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace Shell {

namespace {

constexpr qint64 kBreakSeconds = 3600;

// What stands in the way of a store that could not be opened, and what the
// user can do. A disk that is full or cannot be written to is said as such:
// the store on it may be whole, and only a store that is not is ever to be
// moved aside.
QString whatToDo(const QString& storePath)
{
    const QString folder = storePath.left(storePath.lastIndexOf(QLatin1Char('/')));
    const QString kept = QStringLiteral(" Your History, folders and rules are kept as they are.");
    if (QFileInfo(folder).isDir()) {
        // The same words as a save that fails while the program runs.
        if (const auto problem = Store::writeProblem(folder, { storePath }))
            return problem->cause() + QLatin1Char(' ') + problem->remedy() + QStringLiteral(" Then start Tidewren again.")
                + kept;
        const bool storeThere = QFileInfo::exists(storePath);
        if (storeThere && Store::Context::isWhole(storePath))
            return QStringLiteral("The database itself is whole: there is no need to move it aside. Start "
                                  "Tidewren again once the cause above is put right.");
    }
    return QStringLiteral("To start afresh, quit, move that file aside (rename it, for example to "
                          "Lumkett.store.old) and start Tidewren again: it makes a new database and the "
                          "old file is kept as it is.");
}

} // namespace

App::App(Platform::Settings& settings, Platform::Clock& clock, Dialogs& dialogs, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(clock)
    , m_dialogs(dialogs)
{
}

App::~App()
{
    // Work on the engine's threads reads the model's objects and the
    // program's statics: a quit in the middle of a burst must not pull them
    // from under a listing. What runs stops at its next step (a copy between
    // two of its parts), so that a large file on a slow disk never holds the
    // quit; what has not started is dropped, and nothing after this waits
    // for it.
    Sort::finishWork();
    // The model and its engine go before the store they work on.
    m_model.reset();
    m_container.reset();
}

QString App::defaultStorePath()
{
    // The store keeps the name it was first written under, Lumkett, so that
    // the History and rules of an earlier version are found.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)
        + QStringLiteral("/Lumkett");
    // A folder that cannot be made shows up as a store that cannot be opened.
    Platform::FileSystem::makePrivateFolder(folder);
    return folder + QStringLiteral("/Lumkett.store");
}

std::optional<QString> App::start(const QString& legacySettingsPath, const QString& storePath,
    const QString& crashReportFolder)
{
    if (m_model)
        return std::nullopt;
    migrateSettings(legacySettingsPath, m_settings);
    auto opened = Store::Context::open(storePath);
    if (!opened)
        return QStringLiteral("Could not open the database at ") + storePath + QStringLiteral(": ") + opened.error()
            + QStringLiteral("\n\n") + whatToDo(storePath);
    m_container = std::move(opened.value());
    m_model = std::make_unique<AppModel>(AppModel::Environment { *m_container, m_settings, m_clock, m_dialogs,
        crashReportFolder, m_notifier, m_thermal, m_power, m_memory });
    connectModel();
    return std::nullopt;
}

void App::connectModel()
{
    const auto changed = [this] { Q_EMIT commandsChanged(); };
    connect(m_model.get(), &AppModel::sidebarChanged, this, changed);
    connect(m_model.get(), &AppModel::selectedRuleChanged, this, changed);
    connect(m_model.get(), &AppModel::selectedFolderChanged, this, changed);
    connect(m_model.get(), &AppModel::historyGenerationChanged, this, changed);
    connect(&m_model->engine(), &Sort::SortEngine::pausedUntilChanged, this, changed);
    connect(&m_model->engine(), &Sort::SortEngine::statusesChanged, this, changed);
}

Store::WatchedFolder* App::targetFolder() const
{
    if (m_model->sidebar() != Store::SidebarItem::folders)
        return nullptr;
    return m_model->selectedFolderModel();
}

CommandInputs App::commandInputs() const
{
    CommandInputs in;
    if (!m_model)
        return in;
    AppModel& model = *m_model;
    const std::optional<Store::SidebarItem> page = model.sidebar();
    in.onRulesPage = page == Store::SidebarItem::rules;
    in.onFoldersPage = page == Store::SidebarItem::folders;
    in.hasSelectedRule = model.selectedRule().has_value();
    const QList<Store::WatchedFolder*> folders = model.folders();
    in.folderCount = static_cast<int>(folders.size());
    in.anyFolderHasRules = std::any_of(folders.cbegin(), folders.cend(),
        [](const Store::WatchedFolder* folder) { return !folder->rules().isEmpty(); });
    in.allPaused = model.allPaused();
    in.sortingPaused = model.engine().isPaused();
    if (const Store::WatchedFolder* target = targetFolder()) {
        const auto status = model.engine().status(*target);
        using Status = decltype(status);
        in.hasSelectedFolder = true;
        in.selectedFolderReachable = status == Status::watching || status == Status::paused;
        in.selectedFolderPaused = target->isPaused();
    }
    in.storeWritable = !model.storeProblem().has_value();
    in.hasUndoableMove = model.latestUndoable() != nullptr;
    in.canCheckForUpdates = model.updates().hasController();
    return in;
}

void App::showPage(Store::SidebarItem page)
{
    m_model->setSidebar(page);
    Q_EMIT mainWindowRequested();
}

void App::run(Command command)
{
    if (!m_model || !stateOf(commandStates(), command).enabled)
        return;
    AppModel& model = *m_model;
    switch (command) {
    case Command::about:
        showPage(Store::SidebarItem::about);
        break;
    case Command::checkForUpdates:
        // The General page answers, beside "Check Now", or says how this
        // build is updated when it has no feed.
        showPage(Store::SidebarItem::general);
        if (model.updates().hasController())
            model.updates().checkForUpdates(); // detached on purpose: it reports by itself
        break;
    case Command::settings:
        showPage(model.lastSettingsPage());
        break;
    case Command::addFolder:
        model.chooseFolderToWatch();
        break;
    case Command::addRule:
        model.newRule();
        break;
    case Command::magicRules:
        model.openMagicRules(nullptr);
        break;
    case Command::whichRule:
        model.chooseFileForWhichRule();
        break;
    case Command::moveRuleUp:
        model.moveSelectedRule(-1);
        break;
    case Command::moveRuleDown:
        model.moveSelectedRule(1);
        break;
    case Command::pauseAll:
        model.togglePauseAll();
        break;
    case Command::pauseForHour:
        if (model.engine().isPaused())
            model.endBreak();
        else
            model.startBreak(m_clock.now().addSecs(kBreakSeconds));
        break;
    case Command::sortFolderNow:
        model.setSortExistingFolder(targetFolder());
        break;
    case Command::pauseFolder:
        if (Store::WatchedFolder* folder = targetFolder())
            model.setPaused(!folder->isPaused(), folder);
        break;
    case Command::undoMove:
        model.undoLatest();
        break;
    case Command::findInHistory:
        model.setSidebar(Store::SidebarItem::history);
        break;
    case Command::showWelcome:
        model.onboarding().restart();
        Q_EMIT mainWindowRequested();
        break;
    case Command::sendProblemReport:
        model.sendProblemReport();
        break;
    }
    Q_EMIT commandsChanged();
}

} // namespace Shell
