#include "engine/Readers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QtGlobal>

#include <dlfcn.h>

#include <mutex>

namespace Engine::Readers {

namespace {

// The program's own file, followed through links, so that a link to it
// elsewhere still finds the module that came with it.
QString programFolder()
{
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

// Beside the program (the build tree, and every test and benchmark there),
// then where `cmake --install` puts it relative to the program.
QStringList candidates()
{
    const QString folder = programFolder();
    QStringList paths { folder + QLatin1Char('/') + moduleFileName() };
#ifdef TIDEWREN_READERS_INSTALLED_RELATIVE
    paths.append(QDir::cleanPath(folder + QLatin1Char('/') + QStringLiteral(TIDEWREN_READERS_INSTALLED_RELATIVE)
        + QLatin1Char('/') + moduleFileName()));
#endif
    return paths;
}

Library* load()
{
    QStringList problems;
    for (const QString& path : candidates()) {
        if (!QFileInfo::exists(path)) {
            problems.append(path + QStringLiteral(": not there"));
            continue;
        }
        // Kept loaded for the rest of the process: readers are handed out
        // to every thread and never given back.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            problems.append(QString::fromLocal8Bit(::dlerror()));
            continue;
        }
        using Entry = Library* (*)(int);
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "tidewrenReaders"));
        Library* library = entry ? entry(kInterfaceVersion) : nullptr;
        if (library)
            return library;
        problems.append(path + QStringLiteral(": made for another version of Tidewren"));
        ::dlclose(handle);
    }
    qCritical("Tidewren cannot read PDF text, recognise text or read and write photo metadata: its file readers "
              "(%s) could not be loaded (%s). Such files are sorted as if that could not be read.",
        qPrintable(moduleFileName()), qPrintable(problems.join(QStringLiteral("; "))));
    return nullptr;
}

} // namespace

QString moduleFileName()
{
    return QStringLiteral("tidewren-readers.so");
}

Library* library()
{
    static std::once_flag once;
    static Library* loaded = nullptr;
    std::call_once(once, [] { loaded = load(); });
    return loaded;
}

} // namespace Engine::Readers
