#pragma once

// A store left by the administrator (a start with sudo), for a test running
// as root that then runs itself again as nobody (AsNobody.h). Header only:
// the tests that use it link the store.

#include "app/store/Context.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QString>

#include <functional>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace TestSupport {

// In `folder` (nobody's): the store "Lumkett/Lumkett.store" holding what
// `fill` puts into it, left root's and only readable by others, in a folder
// of nobody's.
inline ::testing::AssertionResult leaveRootsStore(const QString& folder,
                                                  const std::function<void(Store::Context&)>& fill)
{
    const QString data = folder + QStringLiteral("/Lumkett");
    const QString storePath = data + QStringLiteral("/Lumkett.store");
    {
        auto opened = Store::Context::open(storePath);
        if (!opened)
            return ::testing::AssertionFailure() << opened.error().toStdString();
        fill(*opened.value());
        if (!opened.value()->save())
            return ::testing::AssertionFailure() << "the store was not saved";
    }
    if (::chown(QFile::encodeName(data).constData(), nobody, nobody) != 0)
        return ::testing::AssertionFailure() << "cannot give " << data.toStdString() << " to nobody";
    for (const char* suffix : { "", "-wal", "-shm" })
        (void)::chmod(QFile::encodeName(storePath + QLatin1String(suffix)).constData(), 0644);
    return ::testing::AssertionSuccess();
}

} // namespace TestSupport
