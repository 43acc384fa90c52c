#include "platform/Reveal.h"
#include "tests/support/PrivateBus.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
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

} // namespace

#include "RevealTest.moc"
