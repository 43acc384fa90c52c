/*
 * Prepares a crash report in advance and writes it from a signal handler. install fills g_prepared
 * while the program is healthy and registers the handler. On a signal, the handler opens a new
 * file, formats two JSON objects through Out into stack buffers, adds the backtrace and the memory
 * map, then restores the default action and raises the signal again. The date code is shared with
 * timeStamp, which runs in normal context.
 */
#include "platform/CrashWriter.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QSysInfo>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform::CrashWriter {

namespace {

// Everything the handler needs is prepared at install time: after a crash the
// heap may be broken, so the handler only formats into fixed buffers.
struct Prepared {
    char folder[4096] = {};
    char app[64] = {};
    char header[1024] = {}; // the fixed members of the first JSON line
    char executable[1024] = {};
};

Prepared g_prepared;
// Set once a report is begun: another fatal signal raised while writing it skips straight to the
// default action instead of starting a second report.
volatile sig_atomic_t g_handling = 0;
constexpr int kSignals[] = { SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP };

// A tiny append-only buffer over a fixed array.
struct Out {
    char* data;
    // Counts the terminating zero too, so at most size - 1 characters fit and used stays below
    // size.
    size_t size;
    size_t used = 0;

    void text(const char* s)
    {
        // Text that does not fit is cut off silently; the buffer stays terminated.
        while (*s && used + 1 < size)
            data[used++] = *s++;
        data[used] = '\0';
    }
    void number(unsigned long long value, int minDigits = 1, int base = 10)
    {
        char digits[32];
        int n = 0;
        // Digits come out lowest first, and zero still gives one digit. For value 7 with two
        // digits, "7" is stored, "0" is added as padding, and the reversal gives "07".
        do {
            const int d = static_cast<int>(value % base);
            digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'a' + d - 10);
            value /= base;
        } while (value && n < 31);
        while (n < minDigits && n < 31)
            digits[n++] = '0';
        char reversed[33];
        for (int i = 0; i < n; ++i)
            reversed[i] = digits[n - 1 - i];
        reversed[n] = '\0';
        text(reversed);
    }
};

// Days since 1970-01-01 to a civil date (proleptic Gregorian); no library call,
// since gmtime is not safe inside a signal handler.
void civil(long long days, long long& y, unsigned& m, unsigned& d)
{
    // Moves day zero to 1 March of year 0, so that a leap day is the last day of its counted year.
    // Day 0 becomes 719468: era 4, day 135080 of the era, year 369 of the era, day 306 of the
    // year, month 10, which ends as 1970-01-01.
    days += 719468;
    // Division truncates towards zero; the subtraction makes it round down for negative counts. An
    // era is 400 years, or 146097 days.
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and five months from there have 153 days.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February close the counted year but belong to the next calendar year.
    if (m <= 2)
        ++y;
}

void writeStamp(Out& out, long long seconds, bool forName)
{
    long long days = seconds / 86400;
    long long rest = seconds % 86400;
    // The remainder takes the sign of the input: second -1 gives rest -1, which becomes 86399 on
    // day -1, that is 23:59:59 on 1969-12-31.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    long long y;
    unsigned m, d;
    civil(days, y, m, d);
    out.number(static_cast<unsigned long long>(y), 4);
    out.text("-");
    out.number(m, 2);
    out.text("-");
    out.number(d, 2);
    out.text(forName ? "-" : " ");
    out.number(static_cast<unsigned long long>(rest / 3600), 2);
    if (!forName)
        out.text(":");
    out.number(static_cast<unsigned long long>(rest % 3600 / 60), 2);
    if (!forName)
        out.text(":");
    out.number(static_cast<unsigned long long>(rest % 60), 2);
}

// write may take only part of the data, so the loop goes on with the rest and retries after an
// interruption. Other errors end it silently, as there is nobody to tell.
void writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char* text)
{
    writeAll(fd, text, std::strlen(text));
}

const char* signalName(int sig)
{
    switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGSYS: return "SIGSYS";
    case SIGTRAP: return "SIGTRAP";
    default: return "signal";
    }
}

int openReport(long long seconds)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Holds the longest name: 4095 characters of folder, 63 of app, 17 of time stamp, and the
        // separators, counter and extension.
        char path[4096 + 128];
        Out out { path, sizeof path };
        out.text(g_prepared.folder);
        out.text("/");
        out.text(g_prepared.app);
        out.text("-");
        writeStamp(out, seconds, true);
        if (attempt > 0) {
            out.text("-");
            out.number(static_cast<unsigned long long>(attempt));
        }
        out.text(".ips");
        // O_EXCL makes an existing name fail rather than be overwritten. The loop then tries the
        // suffixes "-1" to "-99"; any other error gives up at once.
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

void copyFile(int fd, const char* source)
{
    const int in = ::open(source, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        writeAll(fd, buffer, static_cast<size_t>(n));
    }
    ::close(in);
}

void handler(int sig, siginfo_t* info, void*)
{
    // The calls below change errno, so it is put back before the signal is raised again.
    const int savedErrno = errno;
    if (!g_handling) {
        g_handling = 1;
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const int fd = openReport(now.tv_sec);
        if (fd >= 0) {
            char line[2048];
            Out out { line, sizeof line };
            out.text("{");
            out.text(g_prepared.header);
            out.text(",\"timestamp\":\"");
            writeStamp(out, now.tv_sec, false);
            out.text(" +0000\"}\n");
            writeText(fd, line);

            // Uses the same buffer again, which is why the first object had to be written out
            // before this.
            Out body { line, sizeof line };
            body.text("{\"signal\":\"");
            body.text(signalName(sig));
            body.text("\",\"signal_number\":");
            body.number(static_cast<unsigned long long>(sig));
            body.text(",\"code\":");
            const int code = info ? info->si_code : 0;
            if (code < 0)
                body.text("-");
            // number takes only unsigned values, so the sign is written separately: -6 becomes "-"
            // and 6. Widening first keeps the negation of the smallest int from overflowing.
            body.number(static_cast<unsigned long long>(code < 0 ? -static_cast<long long>(code) : code));
            body.text(",\"fault_address\":\"0x");
            body.number(info ? reinterpret_cast<unsigned long long>(info->si_addr) : 0ull, 1, 16);
            body.text("\",\"pid\":");
            body.number(static_cast<unsigned long long>(::getpid()));
            body.text(",\"executable\":\"");
            body.text(g_prepared.executable);
            // The JSON ends here; what follows is plain text.
            body.text("\"}\n\nBacktrace:\n");
            writeText(fd, line);

            void* frames[128];
            const int count = ::backtrace(frames, 128);
            ::backtrace_symbols_fd(frames, count, fd);

            writeText(fd, "\nLoaded images:\n");
            copyFile(fd, "/proc/self/maps");
            ::fsync(fd);
            ::close(fd);
        }
    }
    // Let the signal do what it would have done without us.
    ::signal(sig, SIG_DFL);
    // The signal is blocked while its own handler runs, so the one raised next is delivered when
    // the handler returns, with the default action.
    errno = savedErrno;
    ::raise(sig);
}

void copyInto(char* target, size_t size, const QByteArray& source)
{
    const size_t n = std::min(size - 1, static_cast<size_t>(source.size()));
    std::memcpy(target, source.constData(), n);
    target[n] = '\0';
}

// JSON text of a string: quotes and control characters made safe.
QByteArray jsonString(const QString& text)
{
    QByteArray out;
    for (const char c : text.toUtf8()) {
        if (c == '"' || c == '\\')
            out += '\\';
        // Control characters are dropped, not escaped. The cast matters where char is signed: the
        // bytes of non-ASCII letters would be negative and be dropped as well.
        if (static_cast<unsigned char>(c) < 0x20)
            continue;
        out += c;
    }
    return out;
}

} // namespace

QString timeStamp(qint64 secondsSinceEpoch)
{
    char buffer[64];
    Out out { buffer, sizeof buffer };
    writeStamp(out, secondsSinceEpoch, true);
    return QString::fromLatin1(buffer);
}

bool install(const QString& folder, const QString& app, const QString& version)
{
    if (!QDir().mkpath(folder))
        return false;
    // Reports hold paths and stacks: only the user may read them.
    ::chmod(QFile::encodeName(folder).constData(), 0700);

    copyInto(g_prepared.folder, sizeof g_prepared.folder, QFile::encodeName(folder));
    copyInto(g_prepared.app, sizeof g_prepared.app, app.toUtf8());
    // Drawn now because the handler must not call the generator, so the id is fixed for the whole
    // run.
    const QByteArray incident = QByteArray::number(QRandomGenerator::system()->generate64(), 16);
    const QByteArray header = "\"app_name\":\"" + jsonString(app) + "\",\"app_version\":\"" + jsonString(version)
        + "\",\"os_version\":\"" + jsonString(QSysInfo::prettyProductName()) + " (kernel "
        + jsonString(QSysInfo::kernelVersion()) + ")\",\"bug_type\":\"crash\",\"incident_id\":\"" + incident + "\"";
    copyInto(g_prepared.header, sizeof g_prepared.header, header);
    char exe[1024] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    // readlink adds no terminator, so its returned length is used; a failure leaves the path
    // empty.
    copyInto(g_prepared.executable, sizeof g_prepared.executable,
        n > 0 ? jsonString(QString::fromLocal8Bit(exe, static_cast<int>(n))) : QByteArray());

    // The first backtrace() loads the unwinder, which allocates: do it now.
    void* frames[4];
    ::backtrace(frames, 4);

    // Static because the kernel goes on using this memory after install returns. An alternate
    // stack counts only for the thread that sets it.
    static char alternateStack[64 * 1024];
    stack_t stack {};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handler;
    // SA_ONSTACK moves the handler to that stack, since an overflowed one has no room left;
    // SA_SIGINFO supplies the code and the fault address.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int sig : kSignals)
        ::sigaction(sig, &action, nullptr);
    return true;
}

} // namespace Platform::CrashWriter
