#pragma once

// Announces sorted files: one desktop notification per burst (with "Undo Move"
// when it names a single move and the server offers actions), the sorted-file
// sound, the list of sounds to choose from, and the undo that comes back from a
// notification. GUI thread; AppModel owns the one notifier and hands it to the
// engine as its SortNotifier. Sounds are found and played on a lane of their
// own, one after another: the sound library's first load and a sound server's
// answer never hold up the GUI thread a sorted file is recorded on.

#include "app/sort/SortNotifier.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <QCoroTask>

#include <functional>
#include <optional>

namespace Platform {
class DesktopNotifications;
class Settings;
class SoundPlayer;
}

namespace Shell {

// What one notification says.
struct NotificationContent {
    QString title;
    QString body;
    // The History record to undo through the "undo-move" action; only for a
    // single moved file.
    std::optional<QString> moveID;

    bool operator==(const NotificationContent&) const = default;
};

class Notifier : public QObject, public Sort::SortNotifier {
    Q_OBJECT
public:
    struct Options {
        // Where the sound theme lies; the shipped "Pop" is always offered.
        QString soundFolder;
        // Where the shipped sound is put so the sound library can read it.
        QString cacheFolder;
    };

    static const QString undoAction;    // "undo-move"
    static const QString undoTitle;     // "Undo Move"
    static const QString defaultSound;  // "Pop"

    Notifier(Platform::Settings& settings, Platform::DesktopNotifications& notifications,
        Platform::SoundPlayer& sounds, QObject* parent = nullptr);
    Notifier(Platform::Settings& settings, Platform::DesktopNotifications& notifications,
        Platform::SoundPlayer& sounds, Options options, QObject* parent = nullptr);

    // The title and body for a burst; none for an empty list.
    static std::optional<NotificationContent> content(const QList<Sort::SortedNote>& notes);

    // One notification for the burst when "notify.sorted" is on.
    void postSorted(const QList<Sort::SortedNote>& notes) override;
    // The same, for callers that want to know when it was handed over.
    QCoro::Task<> post(QList<Sort::SortedNote> notes);
    // The chosen sound once, unless "sound.sorted" is false. Returns at once;
    // the sound plays on the notifier's sound lane, in the order asked for.
    void playSortedSound() override;
    // The named sound once, whatever the settings say; nothing for an unknown
    // name. Returns at once, as playSortedSound().
    void playSound(const QString& name);
    // The sound names to choose from, sorted; "Pop" always among them.
    QStringList availableSounds() const;
    // Whether notifications can be shown: a notification server is on the bus
    // or the bus starts one on demand.
    QCoro::Task<bool> requestAuthorization();

    // Undo Move works for the newest this many notifications, so a long run
    // does not keep every id it was ever given.
    static constexpr qsizetype kKeptUndoable = 100;

    // Where undo requests go; nothing happens once `context` is gone.
    void setUndoHandler(QObject* context, std::function<void(const QString& recordID)> undo);
    void undoMove(const QString& recordID);

private:
    void onAction(uint id, const QString& actionKey);
    // The file of the named sound: any thread.
    static std::optional<QString> soundFile(const Options& options, const QString& name);

    Platform::Settings& m_settings;
    Platform::DesktopNotifications& m_notifications;
    Platform::SoundPlayer& m_sounds;
    Options m_options;
    // Notification id → History record, for notifications that offer undo;
    // only the newest kKeptUndoable, oldest first in m_undoableOrder.
    QHash<uint, QString> m_undoable;
    QList<uint> m_undoableOrder;
    QPointer<QObject> m_undoContext;
    std::function<void(const QString&)> m_undo;
    // One thread at most, so sounds play in order and the player is used by
    // one thread at a time. Last: it waits for a sound still being started
    // before the rest of the notifier goes.
    QThreadPool m_soundLane;
};

} // namespace Shell
