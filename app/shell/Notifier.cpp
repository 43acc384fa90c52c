/*
 * Turns a burst of sorted files into at most one desktop notification, and plays a sound for it by
 * a separate route. Posting is a coroutine that builds the text, asks the server for its
 * capabilities, sends the notification and stores the returned id with the move's record. When the
 * server reports the undo action for a stored id, that record goes to the installed undo handler.
 * Sounds are looked up by name and played on a one-thread pool, with a cached copy of the shipped
 * sound as the fallback.
 */
#include "app/shell/Notifier.h"

#include "engine/Words.h"
#include "platform/FileSystem.h"
#include "platform/Notifications.h"
#include "platform/Settings.h"
#include "platform/Sounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>

namespace Shell {

namespace {

const QString kNotify = QStringLiteral("notify.sorted");
const QString kSound = QStringLiteral("sound.sorted");
const QString kSoundName = QStringLiteral("sound.name");
const QString kPopResource = QStringLiteral(":/sounds/Pop.wav");

QString defaultCacheFolder()
{
    // Only the path is built here; soundFile() makes the folder when it has to copy the shipped
    // sound.
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/Tidewren");
}

} // namespace

const QString Notifier::undoAction = QStringLiteral("undo-move");
const QString Notifier::undoTitle = QStringLiteral("Undo Move");
const QString Notifier::defaultSound = QStringLiteral("Pop");

Notifier::Notifier(Platform::Settings& settings, Platform::DesktopNotifications& notifications,
    Platform::SoundPlayer& sounds, QObject* parent)
    : Notifier(settings, notifications, sounds, Options { Platform::Sounds::themeFolder(), defaultCacheFolder() },
          parent)
{
}

Notifier::Notifier(Platform::Settings& settings, Platform::DesktopNotifications& notifications,
    Platform::SoundPlayer& sounds, Options options, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_notifications(notifications)
    , m_sounds(sounds)
    , m_options(std::move(options))
{
    m_soundLane.setMaxThreadCount(1);
    connect(&m_notifications, &Platform::DesktopNotifications::actionInvoked, this, &Notifier::onAction);
}

std::optional<NotificationContent> Notifier::content(const QList<Sort::SortedNote>& notes)
{
    if (notes.isEmpty())
        return std::nullopt;
    if (notes.size() == 1) {
        const Sort::SortedNote& note = notes.constFirst();
        // A failed file carries no record, and without one post() offers no undo.
        if (note.problem)
            return NotificationContent { QStringLiteral("Not moved: ") + note.fileName, *note.problem, std::nullopt };
        return NotificationContent { note.fileName, QStringLiteral("Moved to ") + note.folder, note.moveID };
    }
    // With five notes of which two have a problem, the title counts three files as sorted and then
    // adds ", 2 not moved".
    const qint64 failed = std::count_if(notes.cbegin(), notes.cend(), [](const Sort::SortedNote& n) {
        return n.problem.has_value();
    });
    QString title = QStringLiteral("Sorted ") + Engine::Words::files(notes.size() - failed);
    if (failed > 0)
        title += QStringLiteral(", ") + QString::number(failed) + QStringLiteral(" not moved");
    // The first three names are taken in the order given, failed files included, so five notes end
    // in " and 2 more".
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(3, notes.size()); ++i)
        names << notes.at(i).fileName;
    QString body = names.join(QStringLiteral(", "));
    if (notes.size() > 3)
        body += QStringLiteral(" and ") + QString::number(notes.size() - 3) + QStringLiteral(" more");
    return NotificationContent { title, body, std::nullopt };
}

void Notifier::postSorted(const QList<Sort::SortedNote>& notes)
{
    // Detached on purpose: the notification is handed over when the server answers.
    post(notes);
}

// The list is taken by value because postSorted() drops the task: the coroutine can still be
// suspended when the caller's list is gone.
QCoro::Task<> Notifier::post(QList<Sort::SortedNote> notes)
{
    // An unset setting counts as off, so nothing is posted until it is turned on.
    if (!m_settings.boolValue(kNotify).value_or(false))
        co_return;
    const std::optional<NotificationContent> content = Notifier::content(notes);
    if (!content)
        co_return;

    // The notifier may be destroyed while the server is answering, so members are touched after a
    // wait only once this pointer has been checked.
    QPointer<Notifier> self(this);
    QCoro::Task<QStringList> asking = m_notifications.capabilities();
    const QStringList capabilities = co_await asking;
    if (!self)
        co_return;
    Platform::DesktopNotifications::Notification notification;
    notification.appName = QStringLiteral("Tidewren");
    notification.icon = QStringLiteral("tidewren");
    notification.summary = content->title;
    // File names are text, never markup, on servers that read markup.
    notification.body = capabilities.contains(QStringLiteral("body-markup")) ? content->body.toHtmlEscaped()
                                                                             : content->body;
    const bool offersUndo = content->moveID && capabilities.contains(QStringLiteral("actions"));
    // The list pairs the key that comes back in onAction() with the label the user sees.
    if (offersUndo)
        notification.actions = { undoAction, undoTitle };
    notification.hints = {
        { QStringLiteral("desktop-entry"), QStringLiteral("tidewren") },
        { QStringLiteral("suppress-sound"), true },
        { QStringLiteral("category"), QStringLiteral("transfer.complete") },
    };
    QCoro::Task<std::optional<uint>> posting = m_notifications.notify(notification);
    const std::optional<uint> id = co_await posting;
    // Without an id there is nothing a later action could be matched to.
    if (!self || !id || !offersUndo)
        co_return;
    // If the server hands out an id again, it keeps its one place in the order and only its record
    // is replaced. A second entry would later evict an id that is still listed.
    if (!m_undoable.contains(*id))
        m_undoableOrder.append(*id);
    m_undoable.insert(*id, *content->moveID);
    // The 101st id pushes out the oldest, and its undo action is then ignored.
    while (m_undoableOrder.size() > kKeptUndoable)
        m_undoable.remove(m_undoableOrder.takeFirst());
}

void Notifier::onAction(uint id, const QString& actionKey)
{
    if (actionKey != undoAction)
        return;
    // Ids that were not stored here, or have been pushed out since, are ignored.
    const auto it = m_undoable.constFind(id);
    if (it == m_undoable.constEnd())
        return;
    // The copy stays valid even if the handler causes m_undoable to change.
    const QString recordID = it.value();
    undoMove(recordID);
}

void Notifier::setUndoHandler(QObject* context, std::function<void(const QString&)> undo)
{
    m_undoContext = context;
    m_undo = std::move(undo);
}

void Notifier::undoMove(const QString& recordID)
{
    if (!m_undoContext || !m_undo)
        return;
    m_undo(recordID);
}

QCoro::Task<bool> Notifier::requestAuthorization()
{
    QCoro::Task<bool> asking = m_notifications.isAvailable();
    co_return co_await asking;
}

QStringList Notifier::availableSounds() const
{
    QStringList names;
    // A folder that is missing or empty gives no names, which leaves just the default sound.
    const QStringList files = QDir(m_options.soundFolder).entryList(QDir::Files, QDir::NoSort);
    for (const QString& file : files) {
        const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
        const QString name = dot < 0 ? file : file.left(dot);
        // The sound theme's speaker tests ("Front Left", a test tone) are
        // voices and signals for setting up speakers, not sounds for a sorted file.
        if (name.startsWith(QLatin1String("audio-channel-")) || name == QLatin1String("audio-test-signal"))
            continue;
        names << name;
    }
    if (!names.contains(defaultSound))
        names << defaultSound;
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<QString> Notifier::soundFile(const Options& options, const QString& name)
{
    // Such a name cannot be a file directly in the sound folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    const QDir folder(options.soundFolder);
    // The pattern is wider than the name: "bell.*" also finds "bell.old.ogg". Cutting the last
    // extension leaves "bell.old", which the comparison below rejects. Among exact matches the
    // first by file name wins.
    const QStringList matches = folder.entryList({ name + QStringLiteral(".*") }, QDir::Files, QDir::Name);
    for (const QString& file : matches) {
        if (file.left(file.lastIndexOf(QLatin1Char('.'))) == name)
            return folder.filePath(file);
    }
    // The shipped sound is used only when the theme folder has no file of that name.
    if (name != defaultSound)
        return std::nullopt;
    // The sound library reads files, not the program's resources: the shipped
    // sound is put into the cache once.
    const QString target = options.cacheFolder + QStringLiteral("/Pop.wav");
    QFile resource(kPopResource);
    // A missing target has size 0 and is therefore copied, as is one whose size differs from the
    // resource.
    if (QFileInfo(target).size() != resource.size()) {
        (void)Platform::FileSystem::makePrivateFolder(options.cacheFolder);
        // QFile::copy() does not overwrite, so an outdated copy has to go first.
        QFile::remove(target);
        if (!resource.copy(target))
            return std::nullopt;
        Platform::FileSystem::makePrivateFile(target);
    }
    return target;
}

void Notifier::playSortedSound()
{
    // Only a stored false silences the sound; unset counts as on, unlike the notification setting.
    if (m_settings.boolValue(kSound) == std::optional<bool>(false))
        return;
    playSound(m_settings.stringValue(kSoundName).value_or(defaultSound));
}

void Notifier::playSound(const QString& name)
{
    // The options and the name are copied for the other thread, while the player is held by
    // reference and must outlive the lane.
    m_soundLane.start([&sounds = m_sounds, options = m_options, name] {
        if (const std::optional<QString> file = soundFile(options, name))
            sounds.play(*file);
    });
}

} // namespace Shell
