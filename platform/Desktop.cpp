#include "platform/Desktop.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFileInfo>
#include <QProcess>

namespace Platform::Desktop {

void reveal(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"), QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("ShowItems"));
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()
        && bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")).value()
        && bus.send(call))
        return;
    QProcess::startDetached(QStringLiteral("xdg-open"),
        { QUrl::fromLocalFile(QFileInfo(path).absolutePath()).toString(QUrl::FullyEncoded) });
}

bool openWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    return QProcess::startDetached(QStringLiteral("xdg-open"), { url.toString(QUrl::FullyEncoded) });
}

QStringList emailArguments(const Mail& mail)
{
    QStringList arguments { QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject };
    if (mail.body)
        arguments << QStringLiteral("--body") << *mail.body;
    if (mail.attachment)
        arguments << QStringLiteral("--attach") << *mail.attachment;
    arguments << mail.address;
    return arguments;
}

bool composeMail(const Mail& mail, const QString& program)
{
    return QProcess::startDetached(program, emailArguments(mail));
}

} // namespace Platform::Desktop
