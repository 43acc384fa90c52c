#pragma once

// Handing things to the desktop: opening a web page and starting a new mail
// with an attachment. Programs are started
// with argument lists, never through a shell. GUI thread.

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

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

// Opens a new mail in the user's mail program; false when the program could
// not be started.
bool composeMail(const Mail& mail, const QString& program = QStringLiteral("xdg-email"));

} // namespace Platform::Desktop
