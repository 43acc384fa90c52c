#include "tests/support/SmallVolume.h"

#include <QFile>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace TestSupport {

int onSmallVolume(const QString& folder, qint64 bytes, const std::function<int()>& fn)
{
    const QByteArray point = QFile::encodeName(folder);
    const QByteArray options = "size=" + QByteArray::number(bytes);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount("tmpfs", point.constData(), "tmpfs", 0, options.constData()) != 0)
            ::_exit(noSmallVolume);
        ::_exit(fn());
    }
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

} // namespace TestSupport
