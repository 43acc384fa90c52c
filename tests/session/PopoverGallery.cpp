// Pictures of the popover's states in light and in dark, taken in the test's
// X session with the tray host, for looking at them: set
// TW_SESSION_SCREENSHOTS to a folder and run
//     build/tests/session/tw_session_tests --gtest_filter='PopoverPictures*'
// Without it the test is skipped.

#include "app/shell/Updates.h"
#include "app/theme/Themed.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QDir>
#include <QUrl>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class PopoverPictures : public ::testing::TestWithParam<bool> {
protected:
    // Runs after a skip or a failed assertion too, so an early return from the test leaves no tray
    // behind for the next look.
    void TearDown() override { Session::stopTray(); }
};

// Walks one popover through its states in a fixed order, each picture starting from the state the
// last one left, so moving or dropping a step changes the pictures after it.
TEST_P(PopoverPictures, EachState)
{
    TW_REQUIRE_SESSION();
    const QString folder = qEnvironmentVariable("TW_SESSION_SCREENSHOTS");
    if (folder.isEmpty())
        GTEST_SKIP() << "set TW_SESSION_SCREENSHOTS to a folder for the pictures";
    QDir().mkpath(folder);
    const bool dark = GetParam();
    const QString look = dark ? s("dark") : s("light");
    ASSERT_TRUE(Session::startTray());

    Session::ProgramFixture p;
    Store::WatchedFolder* downloads = p.addFolder(s("Downloads"));
    Store::WatchedFolder* scans = p.addFolder(s("Scans"));
    p.store().insert(new Store::WatchedFolder(p.dir.filePath(s("Gone"))));
    p.store().save();
    p.moved(downloads, s("setup-2.4.1.dmg"), 5400);
    p.moved(downloads, s("Screenshot 2025-03-02 at 14.30.png"), 86400 * 2);
    p.moved(downloads, s("IMG_0042.JPG"), 300);
    p.moved(downloads, s("Invoice-ACME-2025-0117.pdf"), 40);
    p.skipped(scans, s("notes-from-meeting.xyz"));
    p.skipped(scans, s("poster.psd"));
    p.skipped(scans, s("ubuntu-24.04.iso.part"), s("stillWriting"));
    p.makeViews();
    // Only the dark look sets a palette; the light one keeps what the fixture starts with.
    if (dark)
        p.appearance()->setPlatformPalette(Ui::Themed::darkPalette());
    p.start();
    // The crash and the update are both put in place before the popover opens, so the first
    // picture shows them together.
    p.model().setPendingCrash(p.dir.write(s("reports/Tidewren-2025-03-02.crash"), "crash"));
    p.model().updates().updateFound(s("2.5.0"), QUrl(s("https://example.invalid/releases/2.5.0")));

    // A picture that cannot be saved fails the test but does not end it, so the later states are
    // still taken. In the dark look, "moved" becomes popover-moved-dark.png.
    const auto picture = [&](const char* name) {
        Session::settle();
        EXPECT_TRUE(Session::screenshot(folder + s("/popover-") + s(name) + s("-") + look + s(".png")));
    };
    ASSERT_TRUE(p.openPopoverFromTray());
    picture("crash-and-update");
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("notNowButton")));
    // The model is waited for after the click, so that the picture shows the state after the crash
    // was dismissed and not the one before.
    ASSERT_TRUE(Session::waitUntil([&] { return !p.model().pendingCrash(); }));
    picture("moved");

    ASSERT_TRUE(Session::clickNamed(p.popover(), s("skippedTabButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().popoverTab() == Shell::PopoverTab::skipped; }));
    picture("skipped");
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("makeRuleButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return p.popover()->findChild<QWidget*>(s("ruleDraftCard")); }));
    picture("rule-card");
    // The draft is closed before the tab changes. This click has no wait of its own; the next one
    // is for the tab after it.
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("cancelRuleButton")));
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("movedTabButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().popoverTab() == Shell::PopoverTab::moved; }));
    // Undo is clicked only once the model is on the moved tab, and the picture waits until the
    // model reports the file as put back.
    ASSERT_TRUE(Session::clickNamed(p.popover(), s("undoButton")));
    ASSERT_TRUE(Session::waitUntil([&] { return p.model().popoverPutBack(); }));
    picture("put-back");
}

// The names replace the default numbering, so one look can be picked with a filter: true gives
// Looks/PopoverPictures.EachState/dark.
INSTANTIATE_TEST_SUITE_P(Looks, PopoverPictures, ::testing::Values(false, true),
    [](const ::testing::TestParamInfo<bool>& look) { return look.param ? "dark" : "light"; });

} // namespace
