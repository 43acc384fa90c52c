/*
 * Looks for a newer version in a feed, on a schedule and when the user asks, and opens the page of
 * a version it found. Both ways lead through check(), which fetches the feed, updates the ready
 * version and, for a scheduled check, sets the next timer from the time of the last success.
 * m_controller decides whether any of this runs: without it there is no timer and no request, and
 * the automatic setting stays in memory.
 */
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
    // The timer's callback uses this object, so it must not fire after the object is gone.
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
    // Automatic checks are on until the user has chosen otherwise.
    return m_settings.boolValue(kAutomatic).value_or(true);
}

void Updates::setAutomaticChecks(bool on)
{
    // Read before the write below, which would otherwise hide whether anything changed.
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
    // At most one timer is pending, so an earlier one goes first, also when checks have just been
    // switched off.
    if (m_timer) {
        m_clock.cancel(*m_timer);
        m_timer.reset();
    }
    if (!m_controller || !automaticChecks())
        return;
    const QDateTime now = m_clock.now();
    QDateTime next = now;
    // A last check in the future, as after the clock was set back, is ignored and the next check
    // is due now. An overdue one is due now as well, never in the past.
    if (const auto last = m_settings.dateValue(kLastCheck); last && *last <= now)
        next = std::max(now, last->addSecs(checkInterval));
    // A failed check does not record its time, so the date above may already be due. Without this
    // later limit it would be repeated at once.
    if (retryAt)
        next = std::max(next, *retryAt);
    // A deadline on the wall clock, so a computer that slept checks when it wakes.
    m_timer = m_clock.scheduleAt(next, this, [this] {
        // This timer has fired, so it is forgotten before the check sets a new one.
        m_timer.reset();
        check(false); // detached on purpose: a check reports by itself
    });
}

// The page is always replaced, since it may change for the same version, but the signal is sent
// only for a different version.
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
    setAnswer(Answer::checking);
    QCoro::Task<> checking = check(true);
    co_await checking;
}

void Updates::setAnswer(Answer answer, const QString& problem)
{
    if (m_answer == answer && m_answerProblem == problem)
        return;
    m_answer = answer;
    m_answerProblem = problem;
    Q_EMIT answerChanged();
}

QCoro::Task<> Updates::check(bool userAsked)
{
    // Only one fetch runs at a time. A user who asks meanwhile is noted, and the running check
    // gives the answer when it ends.
    if (m_checking) {
        if (userAsked)
            m_userWaiting = true;
        co_return;
    }
    m_checking = true;
    if (!m_network) {
        m_network = std::make_unique<QNetworkAccessManager>();
        m_network->setCookieJar(nullptr);
        m_network->setCache(nullptr);
    }
    // The object may be destroyed while the fetch is suspended. No member may be touched after the
    // wait until this pointer has been checked.
    QPointer<Updates> self(this);
    QCoro::Task<Platform::UpdateFeed::Fetched> fetching = Platform::UpdateFeed::fetch(*m_network, m_options.feed);
    const Platform::UpdateFeed::Fetched fetched = co_await fetching;
    if (!self)
        co_return;
    m_checking = false;
    const std::optional<Platform::UpdateFeed::Entry>& entry = fetched.entry;
    bool newer = false;
    if (entry) {
        m_settings.setDate(kLastCheck, m_clock.now());
        newer = Platform::UpdateFeed::isNewer(entry->version, m_options.currentVersion);
        if (newer)
            updateFound(entry->version, entry->page);
        else
            updateAborted();
    }
    // A check the user asked for always answers: found, up to date, or why not.
    if (userAsked || m_userWaiting) {
        m_userWaiting = false;
        if (!entry)
            setAnswer(Answer::failed, fetched.problem);
        else
            setAnswer(newer ? Answer::found : Answer::upToDate);
    }
    // A failed check keeps what was known; the schedule tries again an hour later.
    if (userAsked)
        co_return;
    if (entry)
        scheduleNextCheck();
    else
        scheduleNextCheck(m_clock.now().addSecs(retryDelay));
}

} // namespace Shell
