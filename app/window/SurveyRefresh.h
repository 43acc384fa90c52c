#pragma once

// Keeps the Unsorted surveys fresh while the main window shows its two
// columns: whenever the change key (the engine's unsorted counter, the rules'
// keys, the folders' paths and switches) takes a new value, the surveys are
// reloaded half a second later, so a burst of changes leads to one reload;
// a reload it started that is under way when the key changes stops and
// stores nothing.
// A reload reads every file of every watched folder again; when only the
// counter moved, and the saves since the last reload only moved files that
// no survey holds out of the watched folders, the surveys still hold as they
// are and are not read again: a new file sorted at once costs them nothing.
// Owned by the main window; GUI thread; waits on the model's clock.

#include "app/sort/FolderSurvey.h"
#include "app/store/StoredEnums.h"
#include "platform/Clock.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace Shell {
class AppModel;
}

namespace Ui {

class SurveyRefresh : public QObject {
    Q_OBJECT
public:
    explicit SurveyRefresh(Shell::AppModel& model, QObject* parent = nullptr);
    ~SurveyRefresh() override;

    // Started when the two columns are shown (a first reload follows), stopped
    // when they go away; a stop cancels the wait under way.
    void setActive(bool active);
    QString key() const { return m_key; }

    // The key of the model as it stands.
    static QString currentKey(Shell::AppModel& model);

    // A move record that saves since the last reload touched, as it is now.
    struct TouchedMove {
        // False for a record deleted since.
        bool exists = false;
        Store::MoveStatus status = Store::MoveStatus::moved;
        QString sourcePath;
        QString destinationPath;
        QString ruleName;
        // Whether an item (a link included) is at the source path now.
        bool sourceThere = true;
    };
    // Whether surveys made before these changes find what a survey made now
    // would: each record moved its file out of its folder (nothing is left
    // at the source), no survey holds a file of that name, and it went to
    // no watched folder (`watchedPaths`, as stored and as resolved) and
    // nowhere a survey plans a move to (the same rule, or the same folder),
    // where the names a survey planned could be taken now. Any other change
    // (a file left, undone, come back, waiting or gone) or none known asks
    // for a reload.
    static bool surveysStillHold(const QList<TouchedMove>& touched, const QList<Sort::FolderSurvey>& surveys,
        const QStringList& watchedPaths);

Q_SIGNALS:
    // A reload of the surveys has begun.
    void reloadStarted();

private:
    // `shapeToo`: the rules or folders may have changed too.
    void keyMayHaveChanged(bool shapeToo);
    void restart();
    // At the end of the wait: reloads, unless only sorted files changed
    // that the surveys never held.
    void reloadUnlessStillHolding();
    bool stillHolding();

    Shell::AppModel& m_model;
    bool m_active = false;
    QString m_key;
    // The key without the engine's counter: the rules and folders.
    QString m_shape;
    std::optional<Platform::Clock::TimerId> m_wait;
    // The wait under way follows changes of the engine's counter alone.
    bool m_countOnly = false;
    // The move records saved since the last reload began, with whether
    // any of them was deleted.
    QSet<qint64> m_touched;
    bool m_touchedDeleted = false;
    // The model's run of the last reload started here.
    std::optional<quint64> m_reload;
};

} // namespace Ui
