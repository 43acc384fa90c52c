#include "platform/Reveal.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QFile>
#include <QStringList>
#include <QTest>

namespace {

// Stands in for the desktop's file manager on a bus of the test's own.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        Q_UNUSED(startupId);
        shown += uris;
    }
};

const QString kService = QStringLiteral("org.freedesktop.FileManager1");

TEST(Reveal, asksTheFileManagerToSelectTheFile)
{
    TestSupport::PrivateBus privateBus;
    if (!privateBus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection bus = privateBus.connect(QStringLiteral("reveal-manager"));
    ASSERT_TRUE(bus.isConnected());
    FakeFileManager manager;
    ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
        QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(kService));

    QStringList opened;
    Platform::Reveal::showItem(QStringLiteral("/home/ann/Downloads/Report 50%.pdf"), bus,
        [&opened](const QString& folder) { opened << folder; });
    QTRY_COMPARE(manager.shown.size(), 1);
    // A file URL, percent-encoded, so names with spaces and "%" arrive whole.
    EXPECT_EQ(manager.shown.constFirst(), QStringLiteral("file:///home/ann/Downloads/Report%2050%25.pdf"));
    EXPECT_TRUE(opened.isEmpty());

    bus.unregisterService(kService);
    bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
}

TEST(Reveal, opensTheParentFolderWhenNoFileManagerAnswers)
{
    TestSupport::PrivateBus privateBus;
    if (!privateBus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    QDBusConnection bus = privateBus.connect(QStringLiteral("reveal-nobody"));
    ASSERT_TRUE(bus.isConnected());

    QStringList opened;
    Platform::Reveal::showItem(QStringLiteral("/home/ann/Downloads/a.pdf"), bus,
        [&opened](const QString& folder) { opened << folder; });
    QTRY_COMPARE(opened, QStringList { QStringLiteral("/home/ann/Downloads") });
}

TEST(Reveal, opensTheParentFolderWithoutASessionBus)
{
    QStringList opened;
    Platform::Reveal::showItem(QStringLiteral("/srv/a.pdf"), QDBusConnection(QStringLiteral("none")),
        [&opened](const QString& folder) { opened << folder; });
    EXPECT_EQ(opened, QStringList { QStringLiteral("/srv") });
}

// A desktop where nothing opens folders (no file manager installed): the
// program hears of it, so that it can say so, instead of a click that does
// nothing. Asked with the desktop's own tools, stood in for on PATH.
TEST(Reveal, saysSoWhenNothingOpensFolders)
{
    struct Case {
        const char* name;
        // The stand-in for xdg-mime's answer; none leaves it (and xdg-open) out.
        const char* xdgMime;
    };
    const Case cases[] = {
        { "no program is set for folders", "#!/bin/sh\nexit 0\n" },
        { "no desktop tools at all", nullptr },
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const QString tools = dir.makeFolder(QStringLiteral("bin"));
        if (c.xdgMime) {
            const QString script = dir.write(QStringLiteral("bin/xdg-mime"), c.xdgMime);
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", tools.toLocal8Bit());
        QStringList unanswered;
        Platform::Reveal::setUnanswered([&unanswered](const QString& folder) { unanswered << folder; });
        Platform::Reveal::openFolder(dir.path());
        QTRY_COMPARE_WITH_TIMEOUT(unanswered, QStringList { dir.path() }, 30000);
        Platform::Reveal::setUnanswered({});
        qputenv("PATH", path);
    }
}

} // namespace

#include "RevealTest.moc"
