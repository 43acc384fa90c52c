/*
 * Feeds a file to SHA-256 chunk by chunk until its end; the plain form runs the stoppable one with
 * a question that always says yes.
 */
#include "engine/Digest.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace Engine::Digest {

std::optional<QString> ofFile(const QString& path)
{
    return ofFile(path, [] { return true; });
}

std::optional<QString> ofFile(const QString& path, const std::function<bool()>& goOn)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    std::vector<char> buffer(1 << 20);
    bool ok = true;
    for (;;) {
        // Asked again before a retry and before the read that finds the end, so a stop can come
        // that late.
        if (!goOn()) {
            ok = false;
            break;
        }
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ok = false;
            break;
        }
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.data(), n));
    }
    ::close(fd);
    // The hash covers only part of the file here, so it is dropped.
    if (!ok)
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace Engine::Digest
