/*
 * Gives a test a small tmpfs to fill, by forking a child that mounts it and reports back through
 * its exit code alone. One function runs a callable in that child; another hands it a callable
 * that executes the test program again, filtered to the running test and told by an environment
 * variable where the disk lies. That second run can then use up the space with a filler file.
 */
#include "tests/support/SmallVolume.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace TestSupport {

int onSmallVolume(const QString& folder, qint64 bytes, const std::function<int()>& fn)
{
    const QByteArray point = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        // A new namespace can still pass mounts on to the one it was copied from, so the whole
        // tree is made private before the tmpfs goes on.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", point.constData(), "tmpfs", 0, options.constData()) != 0)
            ::_exit(noSmallVolume);
        ::_exit(fn());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    // An exit status keeps only the low eight bits of fn's result: 256 would arrive as 0.
    return WEXITSTATUS(status);
}

int runTestAgainOnSmallVolume(const char* variable, const QString& folder, qint64 bytes, bool temporaryThere)
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QByteArray program = QFile::encodeName(QCoreApplication::applicationFilePath());
    const QByteArray filter = QByteArray("--gtest_filter=") + test->test_suite_name() + '.' + test->name();
    std::vector<char*> argv { const_cast<char*>(program.constData()), const_cast<char*>(filter.constData()), nullptr };
    QProcessEnvironment system = QProcessEnvironment::systemEnvironment();
    system.insert(QString::fromLatin1(variable), folder);
    if (temporaryThere)
        system.insert(QStringLiteral("TMPDIR"), folder);
    QList<QByteArray> environment;
    for (const QString& entry : system.toStringList())
        environment.append(QFile::encodeName(entry));
    // These pointers lead into the byte arrays of `environment`, which must stay alive and
    // unchanged until execve.
    std::vector<char*> envp;
    for (QByteArray& entry : environment)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    // Prepared before the fork: the child only executes it.
    return onSmallVolume(folder, bytes, [&] {
        ::execve(argv.front(), argv.data(), envp.data());
        // Reached only when execve failed, as a successful one does not return.
        return 127;
    });
}

bool fillUp(const QString& folder)
{
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray chunk(4096, 'f');
    bool full = false;
    for (;;) {
        const ssize_t n = ::write(fd, chunk.constData(), static_cast<size_t>(chunk.size()));
        if (n > 0)
            continue;
        // Any other error also ends the loop, but leaves the result false.
        full = n < 0 && errno == ENOSPC;
        break;
    }
    // The last bytes of a page that did not fit whole.
    while (full && ::write(fd, "f", 1) == 1) {
    }
    ::close(fd);
    return full;
}

} // namespace TestSupport
