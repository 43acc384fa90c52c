#include "app/window/SurveyRefresh.h"

#include "app/sort/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/shell/HistoryCounts.h"
#include "app/store/Context.h"
#include "app/store/Models.h"
#include "app/store/SavedChanges.h"
#include "app/window/SidebarState.h"
#include "engine/FolderFacts.h"
#include "engine/Text.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace Ui {

using namespace std::chrono_literals;

namespace {

// The key without the engine's counter, which comes first and is never negative.
QString shapeOf(const QString& key)
{
    return key.mid(key.indexOf(QLatin1Char('-')) + 1);
}

} // namespace

SurveyRefresh::SurveyRefresh(Shell::AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    // The engine's counter alone: the rules and folders stay as last read.
    connect(&model.engine(), &Sort::SortEngine::unsortedGenerationChanged, this, [this] { keyMayHaveChanged(false); });
    // A folder deleted or locked takes its files off the page and the badge;
    // one that comes back brings them again.
    connect(&model.engine(), &Sort::SortEngine::statusesChanged, this, [this] { keyMayHaveChanged(true); });
    // Folders and rules change through the store; a save of moved files alone
    // leaves the key as it was.
    connect(&model, &Shell::AppModel::changesSaved, this, [this](const Store::SavedChanges& changes) {
        if (m_active && changes.touches(Store::Model::moveRecord)) {
            for (const Store::SavedChanges::Move& move : changes.moves()) {
                m_touched.insert(move.row);
                if (move.kind == Store::SavedChanges::Kind::deleted)
                    m_touchedDeleted = true;
            }
        }
        if (changes.touches(Store::Model::watchedFolder) || changes.touches(Store::Model::rule))
            keyMayHaveChanged(true);
    });
}

SurveyRefresh::~SurveyRefresh()
{
    if (m_wait)
        m_model.clock().cancel(*m_wait);
}

QString SurveyRefresh::currentKey(Shell::AppModel& model)
{
    QStringList ruleKeys;
    // The store's own order; only equality of keys matters.
    for (const Store::Rule* rule : model.rules())
        ruleKeys << rule->watchKey();
    QList<SidebarState::FolderKey> folders;
    for (const Store::WatchedFolder* folder : model.folders()) {
        const Store::FolderStatus status = model.engine().status(*folder);
        folders.append({ folder->path(), folder->isPaused(), folder->includesSubfolders(),
            status != Store::FolderStatus::missing && status != Store::FolderStatus::noAccess });
    }
    return SidebarState::watchKey(model.engine().unsortedGeneration(), ruleKeys, folders);
}

void SurveyRefresh::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active) {
        m_key = currentKey(m_model);
        m_shape = shapeOf(m_key);
        m_countOnly = false;
        restart();
    } else {
        if (m_wait) {
            m_model.clock().cancel(*m_wait);
            m_wait.reset();
        }
        m_touched.clear();
        m_touchedDeleted = false;
        // Nobody sees what a survey under way would find.
        m_reload.reset();
        m_model.cancelUnsortedSurveys();
    }
}

void SurveyRefresh::keyMayHaveChanged(bool shapeToo)
{
    if (!m_active)
        return;
    // Reading the rules and folders asks the store, which first waits for
    // a commit under way: a sorted file does not.
    const QString key = shapeToo
        ? currentKey(m_model)
        : QString::number(m_model.engine().unsortedGeneration()) + QLatin1Char('-') + m_shape;
    if (key == m_key)
        return;
    // What a reload of ours under way reads is out of date before it ends:
    // it stops, and the one that follows half a second after the last
    // change reads the folders as they are then. A burst's thousands of
    // waiting files are not read again at every pause it makes.
    if (m_reload)
        m_model.stopUnsortedRun(*std::exchange(m_reload, std::nullopt));
    const QString shape = shapeOf(key);
    // A wait for a change of the rules or folders stays one.
    m_countOnly = shape == m_shape && (m_wait ? m_countOnly : true);
    m_key = key;
    m_shape = shape;
    restart();
}

void SurveyRefresh::restart()
{
    Platform::Clock& clock = m_model.clock();
    if (m_wait)
        clock.cancel(*m_wait);
    m_wait = clock.schedule(500ms, this, [this] {
        m_wait.reset();
        reloadUnlessStillHolding();
    });
}

void SurveyRefresh::reloadUnlessStillHolding()
{
    const bool holding = m_countOnly && stillHolding();
    m_countOnly = false;
    // Either way the surveys hold the saves so far, or the reload reads them.
    m_touched.clear();
    m_touchedDeleted = false;
    if (holding)
        return;
    Q_EMIT reloadStarted();
    m_model.loadUnsortedSurveys();
    m_reload = m_model.unsortedRun();
}

bool SurveyRefresh::stillHolding()
{
    // Surveys still to come (the first, or one under way) may hold anything;
    // changes not saved yet are not known.
    Store::Context& store = m_model.container();
    if (m_model.unsortedLoading() || m_touchedDeleted || m_touched.isEmpty() || store.hasChanges())
        return false;
    // A burst's hundreds of records, each read and its source looked at here,
    // cost the GUI thread tens of milliseconds where the reload costs a
    // worker: only a few files' saves are worth sparing the surveys.
    constexpr qsizetype kMostLookedAt = 32;
    if (m_touched.size() > kMostLookedAt)
        return false;
    QList<TouchedMove> touched;
    touched.reserve(m_touched.size());
    for (const qint64 row : std::as_const(m_touched)) {
        const Store::MoveRecord* record = store.record<Store::MoveRecord>({ Store::Model::moveRecord, row });
        if (!record)
            return false;
        touched.append({ true, record->status(), record->sourcePath(), record->destinationPath(), record->ruleName(),
            Platform::FileSystem::stat(record->sourcePath()).has_value() });
    }
    QStringList watched;
    for (const Store::WatchedFolder* folder : m_model.folders())
        watched << Shell::History::folderPaths(*folder);
    return surveysStillHold(touched, m_model.unsortedSurveys().values(), watched);
}

bool SurveyRefresh::surveysStillHold(const QList<TouchedMove>& touched, const QList<Sort::FolderSurvey>& surveys,
    const QStringList& watchedPaths)
{
    if (touched.isEmpty())
        return false;
    // By name, not path: a folder reached through a link is listed under
    // the one path and recorded under the other.
    QSet<QString> names;
    QSet<QString> rules;
    QSet<QString> planned;
    for (const TouchedMove& move : touched) {
        if (!move.exists || move.status != Store::MoveStatus::moved || move.sourceThere
            || move.destinationPath.isEmpty() || move.destinationPath == move.sourcePath)
            return false;
        for (const QString& folder : watchedPaths)
            if (Engine::FolderFacts::contains(move.destinationPath, folder, true))
                return false;
        names.insert(Engine::Text::lastComponent(move.sourcePath));
        rules.insert(move.ruleName);
        planned.insert(Engine::Text::parentFolder(move.destinationPath));
    }
    // Most saves move one file: a few names are compared (their lengths
    // first) faster than each of thousands of files is hashed.
    const QStringList few = names.size() <= 8 ? QStringList(names.cbegin(), names.cend()) : QStringList();
    const auto holdsName = [&names, &few](const Engine::Sorter::FileEntry& file) {
        if (few.isEmpty())
            return names.contains(file.name);
        return std::any_of(few.cbegin(), few.cend(), [&file](const QString& name) { return name == file.name; });
    };
    const auto holdsPlan = [&](const Sort::PlannedMove& move) {
        return holdsName(move.file) || std::any_of(move.followers.cbegin(), move.followers.cend(), holdsName)
            || rules.contains(move.ruleName) || planned.contains(move.folder);
    };
    for (const Sort::FolderSurvey& survey : surveys) {
        if (std::any_of(survey.unmatched.cbegin(), survey.unmatched.cend(), holdsName)
            || std::any_of(survey.matched.cbegin(), survey.matched.cend(), holdsPlan)
            || std::any_of(survey.alreadyFiled.cbegin(), survey.alreadyFiled.cend(), holdsPlan))
            return false;
    }
    return true;
}

} // namespace Ui
