#pragma once

// An owned file descriptor, closed when it goes, and the bytes of a path as
// the system calls want them. Plain values; any thread.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>

#include <unistd.h>

namespace Platform {

inline QByteArray encodedPath(const QString& path)
{
    return QFile::encodeName(path);
}

class UniqueFd {
public:
    explicit UniqueFd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~UniqueFd()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool isOpen() const { return m_fd >= 0; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    // Hands the descriptor over; this one no longer closes it.
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now and reports the error of close, which is where some file
    // systems (NFS) report a failed write.
    int close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd;
};

} // namespace Platform
