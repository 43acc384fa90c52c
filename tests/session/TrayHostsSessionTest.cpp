// Whether the desktop has a tray host, followed as hosts come and go: an X
// tray (trayer) and an item host on the session bus, each started, stopped
// and started again.

#include "platform/TrayHosts.h"
#include "tests/session/ItemHost.h"
#include "tests/session/Session.h"

#include <gtest/gtest.h>

namespace {

// Checks that a Platform::TrayHosts object tracks tray hosts live, for an X tray and for an item
// host on the session bus. Each test builds the tracker before any host runs, then takes one host
// through start, stop and start, waiting for the tracker's state after each step and counting
// presentChanged. TearDown stops the tray even when a failed ASSERT leaves a test early.
class TrayHostsSession : public ::testing::Test {
protected:
    void SetUp() override { TW_REQUIRE_SESSION(); }
    void TearDown() override { Session::stopTray(); }
};

TEST_F(TrayHostsSession, FollowsAnXTrayThatComesGoesAndComesBack)
{
    Platform::TrayHosts hosts(QDBusConnection::sessionBus());
    int changes = 0;
    QObject::connect(&hosts, &Platform::TrayHosts::presentChanged, &hosts, [&] { ++changes; });
    EXPECT_FALSE(hosts.present());
    EXPECT_FALSE(Platform::TrayHosts::presentNow(QDBusConnection::sessionBus()));

    ASSERT_TRUE(Session::startTray());
    ASSERT_TRUE(Session::waitUntil([&] { return hosts.xTray(); }));
    EXPECT_TRUE(Platform::TrayHosts::presentNow(QDBusConnection::sessionBus()));
    EXPECT_FALSE(hosts.itemHost());
    Session::stopTray();
    // Absence must be seen before the restart, or the next wait could pass on the first tray's
    // state.
    ASSERT_TRUE(Session::waitUntil([&] { return !hosts.present(); }));
    ASSERT_TRUE(Session::startTray());
    ASSERT_TRUE(Session::waitUntil([&] { return hosts.present(); }));
    // Came, went, came back: one signal each, so 3; a repeated signal for an unchanged state would
    // raise the count.
    EXPECT_EQ(changes, 3);
}

TEST_F(TrayHostsSession, FollowsAnItemHostOnTheBus)
{
    Platform::TrayHosts hosts(QDBusConnection::sessionBus());
    int changes = 0;
    QObject::connect(&hosts, &Platform::TrayHosts::presentChanged, &hosts, [&] { ++changes; });
    Session::ItemHost host;

    // A watcher without a host shows no item.
    ASSERT_TRUE(host.start(false));
    // Once the watcher has been asked about its host, the checks below test the answer rather than
    // a watcher not yet noticed.
    ASSERT_TRUE(Session::waitUntil([&] { return host.hostQuestions() > 0; }));
    Session::settle();
    EXPECT_FALSE(hosts.present());
    EXPECT_FALSE(Platform::TrayHosts::presentNow(QDBusConnection::sessionBus()));

    host.registerHost();
    ASSERT_TRUE(Session::waitUntil([&] { return hosts.itemHost(); }));
    EXPECT_TRUE(Platform::TrayHosts::presentNow(QDBusConnection::sessionBus()));
    EXPECT_FALSE(hosts.xTray());
    host.stop();
    ASSERT_TRUE(Session::waitUntil([&] { return !hosts.present(); }));
    ASSERT_TRUE(host.start());
    ASSERT_TRUE(Session::waitUntil([&] { return hosts.present(); }));
    // Registering, stopping and restarting give 3; the watcher without a host must add nothing.
    EXPECT_EQ(changes, 3);
}

} // namespace
