/*
 * Keeps a count of sorted files and posts it to an endpoint when it is due. The constructor loads
 * the state from the settings; add() and setOn() change a copy, hand it to setState() for the
 * signal and then call persist(). sendIfDue() posts the due amount and settles it only after the
 * server has confirmed it. When the service is not live, no setting is read or written and nothing
 * is sent.
 */
#include "app/shell/CountService.h"

#include "platform/Settings.h"
#include "platform/UpdateFeed.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <QCoroNetwork>

#ifndef TIDEWREN_PUBLIC_COUNT_ENDPOINT
#define TIDEWREN_PUBLIC_COUNT_ENDPOINT ""
#endif

namespace Shell {

namespace {

const QString kOn = QStringLiteral("publicCount.on");
const QString kPending = QStringLiteral("publicCount.pending");
const QString kLastSent = QStringLiteral("publicCount.lastSent");

} // namespace

CountService::CountService(Platform::Settings& settings, QObject* parent)
    : CountService(settings, Options {}, parent)
{
}

CountService::CountService(Platform::Settings& settings, Options options, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_live(options.live)
    , m_version(options.version)
    , m_endpoint(options.endpoint)
{
    // Missing settings mean off, nothing pending and never sent.
    if (m_live) {
        m_state = Engine::PublicCount(m_settings.boolValue(kOn).value_or(false),
            m_settings.intValue(kPending).value_or(0), m_settings.dateValue(kLastSent));
    }
}

CountService::~CountService() = default;

QUrl CountService::defaultEndpoint()
{
    QString base = QStringLiteral(TIDEWREN_PUBLIC_COUNT_ENDPOINT).trimmed();
    if (base.isEmpty())
        return {};
    // Several trailing slashes are cut as well as one, so the path is joined with a single slash.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QStringLiteral("/api/count"));
}

QString CountService::defaultVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("0") : version;
}

void CountService::setState(const Engine::PublicCount& state)
{
    const bool changed = !(state == m_state);
    // Assigned before the signal, so that a listener asking for the state gets the new one.
    m_state = state;
    if (changed)
        Q_EMIT stateChanged();
}

void CountService::persist()
{
    if (!m_live)
        return;
    m_settings.setBool(kOn, m_state.isOn());
    m_settings.setInt(kPending, m_state.pending());
    // A missing date is kept as a missing key, which the constructor reads back as never sent.
    if (const auto lastSent = m_state.lastSent())
        m_settings.setDate(kLastSent, *lastSent);
    else
        m_settings.remove(kLastSent);
}

void CountService::add(qint64 sorted)
{
    if (!m_live || !m_state.isOn())
        return;
    Engine::PublicCount next = m_state;
    next.add(sorted);
    setState(next);
    persist();
}

void CountService::setOn(bool on)
{
    if (!m_live)
        return;
    Engine::PublicCount next = m_state;
    next.setOn(on);
    setState(next);
    persist();
}

QCoro::Task<> CountService::sendIfDue(QDateTime now)
{
    // A second call during the wait would post the same amount again, since it is settled only
    // once the answer is in.
    if (!m_live || m_sending)
        co_return;
    const std::optional<qint64> amount = m_state.due(now);
    // Without an endpoint (or with one that would send in clear text) the
    // count stays on this computer.
    if (!amount || !Platform::isSecureServiceUrl(m_endpoint))
        co_return;
    m_sending = true;

    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        // No cookie jar keeps cookies, and no cache keeps answers.
        m_network->setCookieJar(nullptr);
        m_network->setCache(nullptr);
    }
    QNetworkRequest request(m_endpoint);
    // In milliseconds: a transfer that stalls for 60 seconds is aborted, which ends the wait
    // below.
    request.setTransferTimeout(60000);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // A redirect would carry the count elsewhere; only the endpoint answers.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    const QJsonObject body { { QStringLiteral("sorted"), static_cast<double>(*amount) },
        { QStringLiteral("version"), m_version } };

    QPointer<CountService> self(this);
    QNetworkReply* posted = m_network->post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
    QPointer<QNetworkReply> reply(posted);
    co_await posted;
    // The service (and with it the manager and the reply) may be gone by now.
    if (!self || !reply)
        co_return;
    // Not deleted at once, as the coroutine may be running from within the reply's own finished
    // signal.
    reply->deleteLater();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Only a 204 without a network error settles the amount; another answer, a redirect included,
    // leaves the state as it was.
    if (reply->error() == QNetworkReply::NoError && status.isValid() && status.toInt() == 204) {
        // Copied afresh, as add() or setOn() may have changed the state during the wait. If 120
        // were posted and 5 came in since, sent() is given the 120.
        Engine::PublicCount next = m_state;
        next.sent(*amount, now);
        setState(next);
        persist();
    }
    // Cleared after a failed post too, so that a later call can try again.
    m_sending = false;
}

} // namespace Shell
