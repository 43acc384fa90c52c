#include "platform/Desktop.h"

#include <QProcess>

namespace Platform::Desktop {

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
