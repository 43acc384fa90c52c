#pragma once

// The update feed: one small JSON document served over HTTPS that names the
// newest release and the page it is published on,
//   {"version": "1.4.0", "page": "https://…/releases/1.4.0"}
// Nothing from the feed is ever run or installed: a newer version is only
// shown, and the page opened on request. Also the rule for the addresses the
// program talks to. Any thread for the parsing; fetching on the GUI thread.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <optional>

class QNetworkAccessManager;

namespace Platform {

// https, or http to this computer only (127.0.0.1, ::1, localhost), so that
// nothing leaves the computer in clear text.
bool isSecureServiceUrl(const QUrl& url);

namespace UpdateFeed {

struct Entry {
    QString version;
    QUrl page;

    bool operator==(const Entry&) const = default;
};

// None for anything but an object with a version string and an https page.
std::optional<Entry> parse(const QByteArray& json);

// True when `candidate` is a later version than `current` ("1.10" > "1.9").
bool isNewer(const QString& candidate, const QString& current);

// What a fetch brought: the entry, or why there is none.
struct Fetched {
    std::optional<Entry> entry;
    // A sentence fragment for the user ("Connection refused"); empty with an entry.
    QString problem;
};

// Reads the feed without cookies or cache.
QCoro::Task<Fetched> fetch(QNetworkAccessManager& network, QUrl feed);

} // namespace UpdateFeed

} // namespace Platform
