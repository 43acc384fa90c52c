/*
 * Hands paths to the file manager in one asynchronous bus call and falls back step by step when
 * that fails. showItems() gathers the distinct parent folders beforehand, since they are what the
 * fallback opens. openFolder() asks xdg-mime for a default program before it opens the folder
 * through Qt, and a dead end at either step goes to the handler that setUnanswered() stored.
 */
#include "platform/Reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

namespace Platform::Reveal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObject = QStringLiteral("/org/freedesktop/FileManager1");
// A file manager that is started on demand may take a moment; a bus with none
// answers at once with an error.
constexpr int kTimeoutMs = 5000;

std::function<void(const QString&)>& unanswered()
{
    // Built on first use, so it exists however early a caller sets or reads it.
    static std::function<void(const QString&)> handler;
    return handler;
}

void tellUnanswered(const QString& folder)
{
    if (unanswered())
        unanswered()(folder);
}

} // namespace

void setUnanswered(std::function<void(const QString& folder)> handler)
{
    unanswered() = std::move(handler);
}

void openFolder(const QString& folder)
{
    // xdg-open says nothing to the user when no program opens folders: ask
    // first which one would (a short question, answered without the GUI
    // thread waiting).
    auto* query = new QProcess;
    query->setProgram(QStringLiteral("xdg-mime"));
    query->setArguments({ QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("inode/directory") });
    query->setStandardErrorFile(QProcess::nullDevice());
    const auto open = [folder] {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
            tellUnanswered(folder);
    };
    QObject::connect(query, &QProcess::finished, query, [query, folder, open](int code, QProcess::ExitStatus status) {
        query->deleteLater();
        // A clean exit with empty output means no default program is registered. A crash or a
        // non-zero exit proves nothing about that, so opening is still tried.
        if (status == QProcess::NormalExit && code == 0 && query->readAllStandardOutput().trimmed().isEmpty())
            tellUnanswered(folder);
        else
            open();
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [query, open](QProcess::ProcessError error) {
        // Without xdg-mime the desktop's own launcher, if any, has the last word.
        if (error == QProcess::FailedToStart) {
            // A process that never started emits no finished(), so it is deleted here. Other
            // errors, such as a crash, are left to finished(), which keeps the folder from being
            // opened twice.
            query->deleteLater();
            open();
        }
    });
    query->start();
}

void showItems(const QStringList& paths, const QDBusConnection& bus, std::function<void(const QString&)> openFolder)
{
    if (paths.isEmpty())
        return;
    QStringList parents;
    QStringList urls;
    for (const QString& path : paths) {
        // For /a/x, /a/y and /b/z this yields the parents /a and /b, but three URLs.
        const QString parent = QFileInfo(path).absolutePath();
        if (!parents.contains(parent))
            parents << parent;
        urls << QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    }
    if (!bus.isConnected()) {
        for (const QString& parent : std::as_const(parents))
            openFolder(parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kService, QStringLiteral("ShowItems"));
    call << urls << QString();
    // The watcher has no parent and lives until its own handler deletes it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [parents, openFolder = std::move(openFolder)](QDBusPendingCallWatcher* finished) {
            // A timeout counts as an error too, so a silent file manager also leads to the folders
            // being opened.
            if (QDBusPendingReply<> reply = *finished; reply.isError())
                for (const QString& parent : parents)
                    openFolder(parent);
            finished->deleteLater();
        });
}

void showItem(const QString& path, const QDBusConnection& bus, std::function<void(const QString&)> openFolder)
{
    showItems({ path }, bus, std::move(openFolder));
}

void showItem(const QString& path)
{
    // Here openFolder is the function above; in the longer overloads the parameter hides it.
    showItems({ path }, QDBusConnection::sessionBus(), openFolder);
}

void showItems(const QStringList& paths)
{
    showItems(paths, QDBusConnection::sessionBus(), openFolder);
}

} // namespace Platform::Reveal
