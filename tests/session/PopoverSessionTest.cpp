// The tray item and its popover in a real X session: a window manager that
// activates and deactivates windows, a tray host, real clicks and keys.

#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QAbstractButton>
#include <QApplication>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

class PopoverSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        TW_REQUIRE_SESSION();
        ASSERT_TRUE(Session::startTray()) << "trayer did not start";
    }
    void TearDown() override { Session::stopTray(); }
};

TEST_F(PopoverSession, TrayItemOpensThePopover)
{
    Session::ProgramFixture p;
    p.moved(p.addFolder(s("Downloads")), s("invoice.pdf"));
    p.start();
    ASSERT_TRUE(p.openPopoverFromTray());
    EXPECT_TRUE(Session::waitUntil([&] { return Session::hasXFocus(p.popover.get()); }));
    EXPECT_FALSE(Session::isMapped(p.window.get()));
    Session::pressKey("Escape");
    EXPECT_TRUE(Session::waitUntil([&] { return !Session::isMapped(p.popover.get()); }));
}

} // namespace
