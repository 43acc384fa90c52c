#include "platform/Reveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace Platform::Reveal {

namespace {

const QString kService = QStringLiteral("org.freedesktop.FileManager1");
const QString kObject = QStringLiteral("/org/freedesktop/FileManager1");
// A file manager that is started on demand may take a moment; a bus with none
// answers at once with an error.
constexpr int kTimeoutMs = 5000;

} // namespace

void openFolder(const QString& folder)
{
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void showItems(const QStringList& paths, const QDBusConnection& bus, std::function<void(const QString&)> openFolder)
{
    if (paths.isEmpty())
        return;
    QStringList parents;
    QStringList urls;
    for (const QString& path : paths) {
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
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [parents, openFolder = std::move(openFolder)](QDBusPendingCallWatcher* finished) {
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
    showItems({ path }, QDBusConnection::sessionBus(), openFolder);
}

void showItems(const QStringList& paths)
{
    showItems(paths, QDBusConnection::sessionBus(), openFolder);
}

} // namespace Platform::Reveal
