/*
 * Starts helper programs for web pages and new mails. composeMail returns at once; the answer
 * comes later through the event loop, from the patience timer, the exit of the process or its
 * failure to start. These three share one state that decides which answers reach the caller.
 */
#include "platform/Desktop.h"

#include "platform/Clock.h"

#include <QProcess>

#include <memory>

namespace Platform::Desktop {

bool openWebPage(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http")))
        return false;
    // True means that xdg-open was started, not that a page was shown.
    return QProcess::startDetached(QStringLiteral("xdg-open"), { url.toString(QUrl::FullyEncoded) });
}

QStringList emailArguments(const Mail& mail)
{
    QStringList arguments { QStringLiteral("--utf8"), QStringLiteral("--subject"), mail.subject };
    // An unset body leaves the option out, while an empty one is still passed.
    if (mail.body)
        arguments << QStringLiteral("--body") << *mail.body;
    if (mail.attachment)
        arguments << QStringLiteral("--attach") << *mail.attachment;
    arguments << mail.address;
    return arguments;
}

void composeMail(const Mail& mail, Clock& clock, std::function<void(bool opened)> done, const QString& program,
    std::chrono::milliseconds patience)
{
    // No parent: a mail program still open when Tidewren quits must not be
    // killed with it.
    auto* process = new QProcess;
    process->setProgram(program);
    process->setArguments(emailArguments(mail));
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    enum class Told { nothing, opened, final };
    // Shared because answer is copied into three callbacks that must see the same state. After a
    // timeout, exit code 0 adds nothing, while exit code 3 reports false.
    auto told = std::make_shared<Told>(Told::nothing);
    auto answer = [told, done = std::move(done)](bool opened, bool last) {
        // A failure after the wait takes back the "opened" it was given.
        if (*told == Told::final || (*told == Told::opened && opened))
            return;
        *told = last ? Told::final : Told::opened;
        if (done)
            done(opened);
    };
    // The wait ends with the process: a timer never fires after its context.
    clock.schedule(patience, process, [answer] { answer(true, false); });
    QObject::connect(process, &QProcess::finished, process,
        [process, answer](int exitCode, QProcess::ExitStatus status) {
            // The exit code means something only after a normal exit, so a crash counts as not
            // opened.
            answer(status == QProcess::NormalExit && exitCode == 0, true);
            process->deleteLater();
        });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
        // Other errors leave the answer to finished, which never comes for a process that did not
        // start.
        if (error != QProcess::FailedToStart)
            return;
        answer(false, true);
        process->deleteLater();
    });
    process->start();
}

} // namespace Platform::Desktop
