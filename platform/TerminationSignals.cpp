#include "platform/TerminationSignals.h"

#include "platform/SafeFile.h"

#include <QSocketNotifier>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform {

namespace {

// The handler may only do async-signal-safe work: it writes the signal number
// into a socket that the event loop reads.
int g_pipe[2] = { -1, -1 };

void onSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    const int savedErrno = errno;
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    errno = savedErrno;
}

// Set by the handler while a StopWorkOnSignal lives: lock-free, as a
// handler's stores must be.
std::atomic<bool> g_heard { false };
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler stores into it");

void onSignalWhileWorking(int)
{
    g_heard.store(true);
    Platform::SafeFile::setStopping(true);
}

} // namespace

StopWorkOnSignal::StopWorkOnSignal()
{
    // The stop's flag lives in a function's static: made now, not first in the handler.
    (void)Platform::SafeFile::isStopping();
    struct sigaction action { };
    action.sa_handler = onSignalWhileWorking;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, &m_term);
    ::sigaction(SIGINT, &action, &m_int);
}

StopWorkOnSignal::~StopWorkOnSignal()
{
    ::sigaction(SIGTERM, &m_term, nullptr);
    ::sigaction(SIGINT, &m_int, nullptr);
}

bool StopWorkOnSignal::heard()
{
    return g_heard.load();
}

TerminationSignals::TerminationSignals(QObject* parent)
    : QObject(parent)
{
    if (g_pipe[0] >= 0)
        return;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readPipe);

    struct sigaction action { };
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

TerminationSignals::~TerminationSignals()
{
    if (!m_notifier)
        return;
    struct sigaction action { };
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void TerminationSignals::readPipe()
{
    unsigned char byte = 0;
    while (::read(g_pipe[1], &byte, 1) == 1)
        Q_EMIT received(byte);
}

} // namespace Platform
