#include "app/window/SurveyRefresh.h"

#include "app/engine/SortEngine.h"
#include "app/shell/AppModel.h"
#include "app/store/SavedChanges.h"
#include "app/window/SidebarState.h"

#include <chrono>

namespace Ui {

using namespace std::chrono_literals;

SurveyRefresh::SurveyRefresh(Shell::AppModel& model, QObject* parent)
    : QObject(parent)
    , m_model(model)
{
    connect(&model.engine(), &Sort::SortEngine::unsortedGenerationChanged, this, &SurveyRefresh::keyMayHaveChanged);
    // Folders and rules change through the store; a save of moved files alone
    // leaves the key as it was.
    connect(&model, &Shell::AppModel::changesSaved, this, [this](const Store::SavedChanges& changes) {
        if (changes.touches(Store::Model::watchedFolder) || changes.touches(Store::Model::rule))
            keyMayHaveChanged();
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
    for (const Store::WatchedFolder* folder : model.folders())
        folders.append({ folder->path(), folder->isPaused(), folder->includesSubfolders() });
    return SidebarState::watchKey(model.engine().unsortedGeneration(), ruleKeys, folders);
}

void SurveyRefresh::setActive(bool active)
{
    if (m_active == active)
        return;
    m_active = active;
    if (active) {
        m_key = currentKey(m_model);
        restart();
    } else {
        if (m_wait) {
            m_model.clock().cancel(*m_wait);
            m_wait.reset();
        }
        // Nobody sees what a survey under way would find.
        m_model.cancelUnsortedSurveys();
    }
}

void SurveyRefresh::keyMayHaveChanged()
{
    if (!m_active)
        return;
    const QString key = currentKey(m_model);
    if (key == m_key)
        return;
    m_key = key;
    restart();
}

void SurveyRefresh::restart()
{
    Platform::Clock& clock = m_model.clock();
    if (m_wait)
        clock.cancel(*m_wait);
    m_wait = clock.schedule(500ms, this, [this] {
        m_wait.reset();
        Q_EMIT reloadStarted();
        m_model.loadUnsortedSurveys();
    });
}

} // namespace Ui
