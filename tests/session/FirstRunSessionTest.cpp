// The first run in a real X session: the window as the window manager maps
// and activates it at first launch, walked to the Folders page with the
// keyboard alone.

#include "app/shell/OnboardingFlow.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

TEST(FirstRunSession, ReturnWalksFromTheWelcomeToTheFoldersPage)
{
    TW_REQUIRE_SESSION();
    Session::ProgramFixture p(true);
    Shell::OnboardingFlow& flow = p.model().onboarding();
    ASSERT_EQ(flow.step(), Shell::OnboardingStep::welcome);
    flow.setPath(p.dir.makeFolder(s("Downloads")));
    p.dir.write(s("Downloads/statement.pdf"), "pdf");
    p.start();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isActive(p.window()); }));
    // The first screen starts at its main button, so Return and Space work
    // before anything was clicked.
    auto* main = p.window()->findChild<QPushButton*>(s("continueButton"));
    ASSERT_TRUE(main);
    EXPECT_TRUE(Session::waitUntil([&] { return QApplication::focusWidget() == main; }));

    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return flow.step() == Shell::OnboardingStep::choices; }));
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return flow.step() == Shell::OnboardingStep::folder; }));
    // On the starter-rules box Return still continues, and leaves the box alone.
    auto* starters = p.window()->findChild<QCheckBox*>(s("starterRulesCheckBox"));
    ASSERT_TRUE(starters);
    for (int i = 0; i < 12 && QApplication::focusWidget() != starters; ++i) {
        Session::pressKey("Tab");
        Session::settle();
    }
    ASSERT_EQ(QApplication::focusWidget(), starters);
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return flow.step() == Shell::OnboardingStep::preview; }));
    ASSERT_TRUE(Session::waitUntil([&] { return !flow.previewing() && main->isEnabled(); }));
    EXPECT_EQ(flow.planned().size(), 1);
    flow.setOpenAtLogin(false);
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !flow.step(); }));
    EXPECT_EQ(p.model().sidebar(), Store::SidebarItem::folders);
    ASSERT_EQ(p.model().folders().size(), 1);
    EXPECT_EQ(p.model().folders().at(0)->rules().size(), 4); // the starter rules, still chosen
    EXPECT_TRUE(QFile::exists(p.dir.filePath(s("Downloads/statement.pdf")))); // left where it was
}

} // namespace
