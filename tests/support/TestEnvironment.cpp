#include "tests/support/TestEnvironment.h"

#include <QByteArray>
#include <QFile>
#include <QtGlobal>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <ftw.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

namespace TestSupport {

namespace {

const char* const kPrivateShm = "TIDEWREN_TEST_PRIVATE_SHM";

// The home of this run, removed at exit.
QByteArray& runHome()
{
    static QByteArray home;
    return home;
}

// A tmpfs of this program's own on /dev/shm, in a mount namespace of its
// own: the machine's /dev/shm (and its .Trash-0) is never touched, and the
// mount goes with the process. Needs root and a single thread.
bool mountPrivateShm()
{
    if (::geteuid() != 0)
        return false;
    if (::unshare(CLONE_NEWNS) != 0)
        return false;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return false;
    return ::mount("tmpfs", "/dev/shm", "tmpfs", MS_NOSUID | MS_NODEV, "size=256m,mode=1777") == 0;
}

int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    return ::remove(path);
}

void removeRunHome()
{
    if (!runHome().isEmpty())
        (void)::nftw(runHome().constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
}

// Text recognition's OpenMP starts a spinning thread per core in every test
// process; with a few programs at once on a loaded machine one recognition
// then takes a minute. The limit is read when the library is loaded, before
// main(): set here, it needs the program started again, with its arguments.
void limitOpenMpThreads()
{
    if (!qEnvironmentVariableIsEmpty("OMP_THREAD_LIMIT"))
        return;
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return;
    QList<QByteArray> arguments = cmdline.readAll().split('\0');
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    ::execv("/proc/self/exe", argv.data());
}

} // namespace

void useTestEnvironment(const char* program)
{
    limitOpenMpThreads();
    // A child started by a test (a crash helper) inherits the set-up.
    if (qEnvironmentVariableIsEmpty(kPrivateShm) && mountPrivateShm())
        qputenv(kPrivateShm, "1");

    const char* slash = std::strrchr(program, '/');
    QByteArray pattern = qgetenv("TMPDIR");
    if (pattern.isEmpty())
        pattern = "/tmp";
    pattern += QByteArray("/") + (slash ? slash + 1 : program) + "-home-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {
        runHome() = pattern;
        std::atexit(removeRunHome);
    }
    const QByteArray home = runHome().isEmpty() ? QByteArray("/nonexistent") : runHome();
    for (const char* sub : { "/.config", "/.local", "/.local/share", "/.local/state", "/.cache", "/runtime" })
        (void)::mkdir(QByteArray(home + sub).constData(), 0700);
    qputenv("HOME", home);
    qputenv("XDG_CONFIG_HOME", home + "/.config");
    qputenv("XDG_DATA_HOME", home + "/.local/share");
    qputenv("XDG_CACHE_HOME", home + "/.cache");
    qputenv("XDG_STATE_HOME", home + "/.local/state");
    qputenv("XDG_RUNTIME_DIR", home + "/runtime");
    qputenv("TZ", "Europe/Berlin");
    qputenv("LANG", "en_US.UTF-8");
    qputenv("LC_ALL", "en_US.UTF-8");
    qputenv("TIDEWREN_TEST", "1");
    ::tzset();
    // Test discovery starts the program outside ctest's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

bool nobodyReaches(const QString& path)
{
    if (::geteuid() != 0)
        return false;
    const QByteArray folder = QFile::encodeName(path);
    const pid_t pid = ::fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0
            || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(2);
        ::_exit(::access(folder.constData(), X_OK) == 0 ? 0 : 1);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

QString otherFileSystem()
{
    return qEnvironmentVariableIsSet(kPrivateShm) ? QStringLiteral("/dev/shm") : QString();
}

std::unique_ptr<QTemporaryDir> folderOnOtherFileSystem(const QString& here)
{
    if (otherFileSystem().isEmpty())
        return nullptr;
    auto folder = std::make_unique<QTemporaryDir>(otherFileSystem() + QStringLiteral("/tidewren-test-XXXXXX"));
    struct stat hereStat {};
    struct stat thereStat {};
    if (!folder->isValid() || ::stat(QFile::encodeName(here).constData(), &hereStat) != 0
        || ::stat(QFile::encodeName(folder->path()).constData(), &thereStat) != 0 || hereStat.st_dev == thereStat.st_dev)
        return nullptr;
    return folder;
}

} // namespace TestSupport
