#pragma once

// Handing things to the desktop: opening a web page and starting a new mail
// with an attachment. Programs are started
// with argument lists, never through a shell. GUI thread.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>

namespace Platform {
class Clock;
}

namespace Platform::Desktop {

// Opens a web page in the user's browser; only https and http addresses.
bool openWebPage(const QUrl& url);

struct Mail {
    QString address;
    QString subject;
    std::optional<QString> body;
    std::optional<QString> attachment; // an absolute file path
};

// The arguments for xdg-email: "--utf8", then subject, body and attachment
// when given, then the address.
QStringList emailArguments(const Mail& mail);

// Opens a new mail in the user's mail program and tells `done`, on the GUI
// thread, whether it was opened. xdg-email exits 0 once it has handed the
// mail over and non-zero when the desktop has no mail program (3) or the
// command is missing: only its exit says whether a mail is there. Some mail
// programs are run in the foreground until they close; one that is still
// running after `patience` (on `clock`) without failing counts as opened, and
// is left running. The command may still fail after that, as xdg-email does
// when it looks for a mail program long: `done` then hears a second time,
// that no mail was opened. It never hears more than twice, and never
// "opened" after "not opened".
void composeMail(const Mail& mail, Clock& clock, std::function<void(bool opened)> done,
    const QString& program = QStringLiteral("xdg-email"),
    std::chrono::milliseconds patience = std::chrono::seconds(5));

} // namespace Platform::Desktop
