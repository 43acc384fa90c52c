/*
 * Checks that a view's refresh is put off while the view is hidden and gathered into one while it
 * is shown. A request on a visible page waits for the event loop; on a hidden page it only leaves
 * a stale mark, which showing the page settles at once. The tests count callback runs before and
 * after processEvents to tell the two paths apart.
 */
#include "app/theme/RefreshWhenShown.h"

#include <QCoreApplication>
#include <QStackedWidget>

#include <gtest/gtest.h>

using namespace Ui;

namespace {

// Two pages in a window, as the main window holds its pages: only the current one is on screen.
struct Pages {
    QStackedWidget stack;
    QWidget* shown = new QWidget;
    QWidget* hidden = new QWidget;
    int refreshes = 0;
    // The callback holds this object's address, so a Pages must stay where it was built.
    RefreshWhenShown* refresh = new RefreshWhenShown(hidden, [this] { ++refreshes; });

    Pages()
    {
        // The stack becomes the pages' parent and deletes them with itself.
        stack.addWidget(shown);
        stack.addWidget(hidden);
        stack.setCurrentWidget(shown);
        stack.show();
    }
};

TEST(RefreshWhenShownTest, AHiddenViewOnlyNotesItIsStaleAndRefreshesOnceWhenShown)
{
    Pages pages;
    for (int i = 0; i < 5; ++i)
        pages.refresh->request();
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.refreshes, 0);
    EXPECT_TRUE(pages.refresh->isStale());

    pages.stack.setCurrentWidget(pages.hidden);
    EXPECT_EQ(pages.refreshes, 1) << "refreshed before it is first painted";
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.refreshes, 1);

    pages.stack.setCurrentWidget(pages.shown);
    pages.stack.setCurrentWidget(pages.hidden);
    EXPECT_EQ(pages.refreshes, 1) << "showing it again without a change costs nothing";
}

TEST(RefreshWhenShownTest, AShownViewRefreshesOncePerTurnAfterTheCaller)
{
    Pages pages;
    pages.stack.setCurrentWidget(pages.hidden);
    pages.refresh->request();
    pages.refresh->request();
    EXPECT_EQ(pages.refreshes, 0) << "never under the caller";
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.refreshes, 1);

    pages.refresh->request();
    pages.refresh->flush();
    EXPECT_EQ(pages.refreshes, 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.refreshes, 2) << "a flushed request does not run again";

    // Asked for while visible, but hidden before the turn ends: the request is kept, not dropped,
    // and runs inside the next show without another turn.
    pages.refresh->request();
    pages.stack.hide();
    QCoreApplication::processEvents();
    EXPECT_EQ(pages.refreshes, 2) << "the window closed before the turn ended";
    pages.stack.show();
    EXPECT_EQ(pages.refreshes, 3);
}

} // namespace
