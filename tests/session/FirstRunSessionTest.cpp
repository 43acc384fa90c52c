// The first run in a real X session: the window as the window manager maps
// and activates it at first launch, walked to the Folders page with the
// keyboard alone, and each step whole at the window's smallest size.

#include "app/shell/OnboardingFlow.h"
#include "tests/session/ProgramFixture.h"
#include "tests/session/Session.h"

#include <QApplication>
#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>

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
    QPushButton* main = p.startFirstRunWithWindow();
    ASSERT_TRUE(main);
    // The first screen starts at its main button, so Return and Space work
    // before anything was clicked.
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
    const bool openAtLogin = flow.openAtLogin();
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return flow.step() == Shell::OnboardingStep::preview; }));
    ASSERT_TRUE(Session::waitUntil([&] { return !flow.previewing() && main->isEnabled(); }));
    EXPECT_EQ(flow.planned().size(), 1);
    // The preview step, reached from a control of the folder step, starts at
    // its main button: the keys do not fall to "Open at Login", which the
    // next Space would switch off.
    Session::settle();
    const QWidget* focus = QApplication::focusWidget();
    EXPECT_NE(focus ? focus->objectName() : QString(), s("openAtLoginCheckBox"));
    EXPECT_TRUE(Session::waitUntil([&] { return QApplication::focusWidget() == main; }))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() + " "
                    + QApplication::focusWidget()->metaObject()->className()
                                        : std::string("nothing"));
    EXPECT_EQ(flow.openAtLogin(), openAtLogin);
    flow.setOpenAtLogin(false);
    Session::pressKey("Return");
    ASSERT_TRUE(Session::waitUntil([&] { return !flow.step(); }));
    EXPECT_EQ(p.model().sidebar(), Store::SidebarItem::folders);
    ASSERT_EQ(p.model().folders().size(), 1);
    EXPECT_EQ(p.model().folders().at(0)->rules().size(), 4); // the starter rules, still chosen
    EXPECT_TRUE(QFile::exists(p.dir.filePath(s("Downloads/statement.pdf")))); // left where it was
}

// What of a step is not whole: a text, card or button lower than its
// content needs, or out of the step's view where the step does not scroll to
// it. Empty when all is whole; `checked` counts the parts looked at.
QStringList unwholeParts(QWidget* page, int* checked)
{
    QStringList faults;
    *checked = 0;
    for (QWidget* part : page->findChildren<QWidget*>()) {
        const bool looked = qobject_cast<QLabel*>(part) || qobject_cast<QAbstractButton*>(part)
            || part->objectName().endsWith(s("Card")) || part->objectName().endsWith(s("Badge"));
        if (!looked || !part->isVisible())
            continue;
        ++*checked;
        const QString name = part->objectName() + s(" ") + QString::fromLatin1(part->metaObject()->className()) + s(" ")
            + (qobject_cast<QLabel*>(part) ? qobject_cast<QLabel*>(part)->text() : QString());
        const int needed = std::max({ part->minimumHeight(), part->minimumSizeHint().height(),
            part->hasHeightForWidth() ? part->heightForWidth(part->width()) : 0 });
        if (part->height() < needed)
            faults << name + s(" is %1 high of %2").arg(part->height()).arg(needed);
        const QRect place(part->mapTo(page, QPoint()), part->size());
        if (!page->rect().contains(place)) {
            auto* scroll = page->findChild<QScrollArea*>();
            if (!scroll || !scroll->verticalScrollBar()->isVisible() || scroll->verticalScrollBar()->maximum() <= 0)
                faults << name + s(" is out of view");
        }
    }
    return faults;
}

// Every text, card and button of each step keeps the height its content
// needs when the window is as small as it goes: what does not fit scrolls,
// nothing is squeezed or cut off.
TEST(FirstRunSession, EveryStepIsWholeAtTheSmallestWindow)
{
    TW_REQUIRE_SESSION();
    Session::ProgramFixture p(true);
    Shell::OnboardingFlow& flow = p.model().onboarding();
    p.startFirstRunOnDownloads();
    Ui::MainWindow& window = *p.window();
    ASSERT_TRUE(Session::waitUntil([&] { return Session::isMapped(&window); }));
    const QSize smallest = window.minimumSize();
    window.resize(smallest);
    ASSERT_TRUE(Session::waitUntil([&] { return window.size() == smallest; }));
    QWidget* view = window.findChild<QWidget*>(s("onboardingPage"));
    ASSERT_TRUE(view);
    auto* steps = view->findChild<QStackedWidget*>();
    ASSERT_TRUE(steps);
    for (Shell::OnboardingStep step : Shell::allOnboardingSteps()) {
        SCOPED_TRACE(Shell::rawValue(step));
        flow.setStep(step);
        ASSERT_TRUE(Session::waitUntil([&] { return !flow.previewing(); }));
        QWidget* page = steps->currentWidget();
        ASSERT_TRUE(page);
        // A step is laid out over several turns of the event loop (and the
        // window manager's answers), more of them on a loaded machine: it
        // is looked at once it has settled at the smallest size, and a part
        // that never comes whole fails when the wait runs out.
        int checked = 0;
        QStringList faults;
        Session::waitUntil([&] {
            faults = unwholeParts(page, &checked);
            return faults.isEmpty() && window.size() == smallest;
        });
        EXPECT_EQ(window.size(), smallest);
        EXPECT_TRUE(faults.isEmpty()) << qPrintable(faults.join(s("; ")));
        EXPECT_GT(checked, 3);
    }
}

} // namespace
