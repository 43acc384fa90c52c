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

void showItem(const QString& path, const QDBusConnection& bus, std::function<void(const QString&)> openFolder)
{
    const QString parent = QFileInfo(path).absolutePath();
    if (!bus.isConnected()) {
        openFolder(parent);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kObject, kService, QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kTimeoutMs));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
        [parent, openFolder = std::move(openFolder)](QDBusPendingCallWatcher* finished) {
            if (QDBusPendingReply<> reply = *finished; reply.isError())
                openFolder(parent);
            finished->deleteLater();
        });
}

void showItem(const QString& path)
{
    showItem(path, QDBusConnection::sessionBus(), openFolder);
}

} // namespace Platform::Reveal
