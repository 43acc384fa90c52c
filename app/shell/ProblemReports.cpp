/*
 * Offers a stored crash report and packs it, or just the version and system, into a text file that
 * goes out as a mail attachment. A date in the settings separates reports already dealt with from
 * new ones: checkForCrashReport() reads it, and markSeen() moves it once the caller is done with
 * the offer. send() masks the crash text, has writeReport() replace the file, shows that file and
 * then asks for the mail. The answer comes through a callback, possibly later and possibly twice,
 * and is turned into the notice for the user.
 */
#include "app/shell/ProblemReports.h"

#include "engine/ProblemReport.h"
#include "platform/Clock.h"
#include "platform/FileSystem.h"
#include "platform/Reveal.h"
#include "platform/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TIDEWREN_SUPPORT_ADDRESS
// A build that defines this itself must give a quoted literal, since defaultOptions() puts it into
// QStringLiteral.
#define TIDEWREN_SUPPORT_ADDRESS ""
#endif

namespace Shell {

namespace {

// Holds a date, not a flag: the date of the last report dealt with, or the time of the first
// check.
const QString kSeen = QStringLiteral("problemReport.seen");

// write() may take fewer bytes than asked: of 10 bytes it may take 6, and the next round then
// offers the remaining 4. Empty data succeeds without a write.
bool writeAll(int fd, const QByteArray& data)
{
    const char* p = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        // A signal came before anything was written, so the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // Zero counts as failure too, or the loop could go round for ever without progress.
        if (n <= 0)
            return false;
        p += n;
        left -= n;
    }
    return true;
}

// The folder exists, is a real folder (not a link) of this user, and only the
// user can enter it.
bool makePrivateFolder(const QString& folder)
{
    // mkpath() also succeeds for a folder that is already there, so owner and mode still have to
    // be checked below.
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    // lstat() doesn't follow a link in the last part of the path, so a link to a folder fails the
    // S_ISDIR test.
    if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid())
        return false;
    // 077 covers the rights of group and others: 0755 leaves 055 and is narrowed to 0700, while
    // 0700 leaves 0 and needs no change.
    if ((info.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

} // namespace

const QString ProblemReports::fileName = QStringLiteral("Tidewren Problem Report.txt");

QString ProblemReports::systemVersion()
{
    return QSysInfo::prettyProductName() + QStringLiteral(", kernel ") + QSysInfo::kernelVersion();
}

ProblemReports::Options ProblemReports::defaultOptions()
{
    Options options;
    options.reportsFolder = Engine::ProblemReport::reportsFolder();
    options.outputFolder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
        + QStringLiteral("/Tidewren/Problem Report");
    // Read at this moment, so the application's version has to be set before the options are made.
    const QString version = QCoreApplication::applicationVersion();
    options.version = version.isEmpty() ? QStringLiteral("?") : version;
    options.os = systemVersion();
    options.home = QDir::homePath();
    options.supportAddress = QStringLiteral(TIDEWREN_SUPPORT_ADDRESS);
    options.composeMail = [](const Platform::Desktop::Mail& mail, Platform::Clock& clock,
                              std::function<void(bool)> done) {
        Platform::Desktop::composeMail(mail, clock, std::move(done));
    };
    options.reveal = [](const QString& path) { Platform::Reveal::showItem(path); };
    return options;
}

// Settings and clock are kept as references and must outlive this object; the options are its own.
ProblemReports::ProblemReports(Platform::Settings& settings, Platform::Clock& clock, Options options)
    : m_settings(settings)
    , m_clock(clock)
    , m_options(std::move(options))
{
}

// Asking doesn't move the stored date, so the same report can come back at the next check until
// markSeen() is called.
std::optional<QString> ProblemReports::checkForCrashReport()
{
    const std::optional<QDateTime> seen = m_settings.dateValue(kSeen);
    if (!seen) {
        m_settings.setDate(kSeen, m_clock.now());
        return std::nullopt;
    }
    return Engine::ProblemReport::newestCrashReport(m_options.reportsFolder, QStringLiteral("Tidewren"), seen);
}

void ProblemReports::markSeen(const std::optional<QString>& pendingCrash)
{
    if (!pendingCrash)
        return;
    // The report's own date is stored rather than the present time, so a crash that happened after
    // the offered one is still newer than the mark. Without a readable date the mark stays where
    // it was.
    if (const auto date = Engine::ProblemReport::fileDate(*pendingCrash))
        m_settings.setDate(kSeen, *date);
}

std::optional<QString> ProblemReports::writeReport(const QString& folder, const QString& text)
{
    if (!makePrivateFolder(folder))
        return std::nullopt;
    const QString target = folder + QLatin1Char('/') + fileName;
    const QByteArray targetPath = QFile::encodeName(target);
    // An old report must never be mailed in place of this one.
    if (::unlink(targetPath.constData()) != 0 && errno != ENOENT)
        return std::nullopt;
    // Lies in the target folder so that the rename stays on one file system. mkostemp() replaces
    // the X's in this buffer, which then holds the real name for rename and unlink.
    QByteArray temporary = QFile::encodeName(folder) + "/.report-XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    ::fchmod(fd, 0600);
    // Flushed before the rename, so the final name is not given to text that has yet to reach the
    // disk.
    const bool written = writeAll(fd, text.toUtf8()) && ::fsync(fd) == 0;
    // A statement of its own, so the descriptor is closed even when writing failed.
    const bool closed = ::close(fd) == 0;
    // The old report is already gone here, so a failure leaves no report under the final name.
    if (!written || !closed || ::rename(temporary.constData(), targetPath.constData()) != 0) {
        ::unlink(temporary.constData());
        return std::nullopt;
    }
    return target;
}

void ProblemReports::send(const std::optional<QString>& pendingCrash, std::function<void(Sent)> done)
{
    // Stays empty when the crash file can't be read; the report is then written without it.
    std::optional<QString> crash;
    if (pendingCrash) {
        // A pipe under a report's name would hold the window for ever.
        if (const auto bytes = Platform::FileSystem::readRegularFile(*pendingCrash))
            crash = Engine::ProblemReport::mask(QString::fromUtf8(*bytes), m_options.home);
    }
    const QString text = Engine::ProblemReport::text(crash, m_options.version, m_options.os);
    const std::optional<QString> report = writeReport(m_options.outputFolder, text);

    Platform::Desktop::Mail mail;
    mail.address = m_options.supportAddress;
    mail.subject = QStringLiteral("Tidewren problem report (") + m_options.version + QStringLiteral(")");
    mail.attachment = report;
    if (report) {
        // The file manager may not be there to show it, and the mail program
        // is open before it could tell: the body names the folder, masked like
        // the report, since it goes to the support address too.
        const QString folder = Engine::ProblemReport::mask(QFileInfo(*report).absolutePath(), m_options.home);
        mail.body = QStringLiteral("The problem report is attached as \u201C") + fileName + QStringLiteral("\u201D. ")
            + QStringLiteral("If it is missing, attach that file from the folder \u201C") + folder
            + QStringLiteral("\u201D.");
    } else {
        mail.body = QStringLiteral("Tidewren couldn't write the problem report, so nothing is attached. "
                                   "Please describe what happened in this mail.");
    }
    // Only a report that was really written is shown, and before the mail is asked for.
    if (report && m_options.reveal)
        m_options.reveal(*report);

    // The desktop may have no mail program and no file manager: every notice
    // says where the report is, so it can be sent by hand.
    auto earlier = std::make_shared<std::optional<QString>>();
    // May run after send() has returned, so it holds copies and no `this`. The shared `earlier`
    // survives between calls: an answer of true and a later false give two notices, the second
    // carrying the first in takesBack.
    auto told = [report, address = m_options.supportAddress, earlier, done = std::move(done)](bool opened) {
        Sent sent { report, std::nullopt, *earlier };
        if (!report && !opened) {
            sent.notice = QStringLiteral("Tidewren couldn't write the problem report or open your mail program. "
                                         "Please write to ")
                + address + QStringLiteral(" and describe what happened.");
        } else if (!report) {
            sent.notice = QStringLiteral("Tidewren couldn't write the problem report, so the new mail has no "
                                         "attachment. Please describe what happened in the mail.");
        } else if (!opened) {
            sent.notice = QStringLiteral("Tidewren couldn't open a mail program. Please send the report to ")
                + address + QStringLiteral(" from your mail. It is saved here:\n\n") + *report;
        } else {
            // Not every mail program takes attachments from the desktop's mail command.
            sent.notice = QStringLiteral("Your mail app may leave out the report. If the new mail has no attachment, ")
                + QStringLiteral("attach \u201C") + fileName + QStringLiteral("\u201D to it. It is saved here:\n\n")
                + *report;
        }
        *earlier = sent.notice;
        if (done)
            done(std::move(sent));
    };
    // Without a mail function the answer is "not opened" at once, and `done` runs before send()
    // returns.
    if (m_options.composeMail)
        m_options.composeMail(mail, m_clock, std::move(told));
    else
        told(false);
}

} // namespace Shell
