/*
 * Fetches a small JSON document and reduces it to a version text and an https page. fetch turns
 * away an address that isSecureServiceUrl rejects, waits for the reply as a coroutine and passes
 * its body to parse; a refused address, a network error or an unusable body comes back as a
 * problem text without an entry. isNewer stands apart, so comparing versions is left to the
 * caller.
 */
#include "platform/UpdateFeed.h"

#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QVersionNumber>

#include <QCoroNetwork>

#include <QPointer>

namespace Platform {

bool isSecureServiceUrl(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // Only a literal address can pass here: QHostAddress stays null for any other name, without a
    // lookup, and null is not loopback.
    return QHostAddress(url.host()).isLoopback();
}

namespace UpdateFeed {

std::optional<Entry> parse(const QByteArray& json)
{
    const QJsonDocument document = QJsonDocument::fromJson(json);
    if (!document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue version = object.value(QLatin1String("version"));
    const QJsonValue page = object.value(QLatin1String("page"));
    if (!version.isString() || !page.isString())
        return std::nullopt;
    const QString text = version.toString().trimmed();
    const QUrl url(page.toString(), QUrl::StrictMode);
    // Only a leading number is needed: "1.4.0-beta" passes and keeps its suffix in the entry,
    // while "v1.4" is refused.
    if (text.isEmpty() || QVersionNumber::fromString(text).isNull() || !url.isValid()
        || url.scheme().toLower() != QLatin1String("https") || url.host().isEmpty())
        return std::nullopt;
    return Entry { text, url };
}

bool isNewer(const QString& candidate, const QString& current)
{
    // Trailing zeros go first, so "1.4.0" and "1.4" are equal; otherwise the longer one would
    // count as later. Suffixes are ignored.
    const QVersionNumber a = QVersionNumber::fromString(candidate).normalized();
    const QVersionNumber b = QVersionNumber::fromString(current).normalized();
    return !a.isNull() && QVersionNumber::compare(a, b) > 0;
}

QCoro::Task<Fetched> fetch(QNetworkAccessManager& network, QUrl feed)
{
    if (!isSecureServiceUrl(feed))
        co_return Fetched { std::nullopt, QStringLiteral("the update address is not a secure one") };
    QNetworkRequest request(feed);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(60000);
    QNetworkReply* started = network.get(request);
    // The manager owns the reply and may be destroyed during the wait; this pointer then turns
    // null, where started would dangle.
    QPointer<QNetworkReply> reply(started);
    co_await started;
    if (!reply)
        co_return Fetched { std::nullopt, QStringLiteral("the request was stopped") };
    // Deletion waits for the event loop, so the reply can still be read below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        co_return Fetched { std::nullopt, reply->errorString() };
    // A feed is a few hundred bytes; anything large is not one.
    std::optional<Entry> entry = parse(reply->read(64 * 1024));
    if (!entry)
        co_return Fetched { std::nullopt, QStringLiteral("the answer was not an update feed") };
    co_return Fetched { std::move(entry), QString() };
}

} // namespace UpdateFeed

} // namespace Platform
