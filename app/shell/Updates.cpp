#include "app/shell/Updates.h"

#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "platform/Settings.h"
#include "platform/UpdateFeed.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QPointer>

#ifndef TIDEWREN_UPDATE_FEED
#define TIDEWREN_UPDATE_FEED ""
#endif

namespace Shell {

namespace {

const QString kAutomatic = QStringLiteral("updates.automaticChecks");
const QString kLastCheck = QStringLiteral("updates.lastCheck");

} // namespace

Updates::Updates(Platform::Settings& settings, Platform::Clock& clock, bool startUpdater, QObject* parent)
    : Updates(settings, clock, startUpdater, Options {}, parent)
{
}

Updates::Updates(Platform::Settings& settings, Platform::Clock& clock, bool startUpdater, Options options,
    QObject* parent)
    : QObject(parent)
    , m_settings(settings)
    , m_clock(clock)
    , m_options(std::move(options))
{
    if (m_options.currentVersion.isEmpty())
        m_options.currentVersion = QCoreApplication::applicationVersion();
    if (!m_options.openPage)
        m_options.openPage = [](const QUrl& url) { return Platform::Desktop::openWebPage(url); };
    m_controller = startUpdater && Platform::isSecureServiceUrl(m_options.feed);
    if (m_controller)
        scheduleNextCheck();
}

Updates::~Updates()
{
    if (m_timer)
        m_clock.cancel(*m_timer);
}

QUrl Updates::defaultFeed()
{
    return QUrl(QStringLiteral(TIDEWREN_UPDATE_FEED).trimmed());
}

bool Updates::automaticChecks() const
{
    if (!m_controller)
        return m_automaticChecksInTestRun;
    return m_settings.boolValue(kAutomatic).value_or(true);
}

void Updates::setAutomaticChecks(bool on)
{
    const bool before = automaticChecks();
    if (m_controller)
        m_settings.setBool(kAutomatic, on);
    else
        m_automaticChecksInTestRun = on;
    if (before != on) {
        Q_EMIT automaticChecksChanged();
        if (m_controller)
            scheduleNextCheck();
    }
}

void Updates::scheduleNextCheck(std::optional<QDateTime> retryAt)
{
    if (m_timer) {
        m_clock.cancel(*m_timer);
        m_timer.reset();
    }
    if (!m_controller || !automaticChecks())
        return;
    const QDateTime now = m_clock.now();
    QDateTime next = now;
    if (const auto last = m_settings.dateValue(kLastCheck); last && *last <= now)
        next = std::max(now, last->addSecs(checkInterval));
    if (retryAt)
        next = std::max(next, *retryAt);
    // A deadline on the wall clock, so a computer that slept checks when it wakes.
    m_timer = m_clock.scheduleAt(next, this, [this] {
        m_timer.reset();
        check(false); // detached on purpose: a check reports by itself
    });
}

void Updates::updateFound(const QString& version, const QUrl& page)
{
    m_readyPage = page;
    if (m_readyVersion != version) {
        m_readyVersion = version;
        Q_EMIT readyVersionChanged();
    }
}

void Updates::updateAborted()
{
    m_readyPage.reset();
    if (m_readyVersion) {
        m_readyVersion.reset();
        Q_EMIT readyVersionChanged();
    }
}

void Updates::installNow()
{
    if (m_readyPage)
        m_options.openPage(*m_readyPage);
}

QCoro::Task<> Updates::checkForUpdates()
{
    if (!m_controller)
        co_return;
    QCoro::Task<> checking = check(true);
    co_await checking;
}

QCoro::Task<> Updates::check(bool userAsked)
{
    if (m_checking) {
        if (userAsked)
            Q_EMIT userCheckFinished(m_readyVersion.has_value());
        co_return;
    }
    m_checking = true;
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setCookieJar(nullptr);
        m_network->setCache(nullptr);
    }
    QPointer<Updates> self(this);
    QCoro::Task<std::optional<Platform::UpdateFeed::Entry>> fetching
        = Platform::UpdateFeed::fetch(*m_network, m_options.feed);
    const std::optional<Platform::UpdateFeed::Entry> entry = co_await fetching;
    if (!self)
        co_return;
    m_checking = false;
    if (entry) {
        m_settings.setDate(kLastCheck, m_clock.now());
        if (Platform::UpdateFeed::isNewer(entry->version, m_options.currentVersion))
            updateFound(entry->version, entry->page);
        else
            updateAborted();
    }
    // A failed check keeps what was known; the schedule tries again an hour later.
    if (userAsked)
        Q_EMIT userCheckFinished(m_readyVersion.has_value());
    else if (entry)
        scheduleNextCheck();
    else
        scheduleNextCheck(m_clock.now().addSecs(retryDelay));
}

} // namespace Shell
