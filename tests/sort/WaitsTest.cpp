// The waits of the engine's coroutines: a wait ends with the work's value,
// and when the waits go every coroutine still waiting ends at once, its
// frame freed, whether its work, turn or commit ever comes or not.

#include "app/sort/Waits.h"

#include "tests/support/Wait.h"

#include <QCoroTask>
#include <QFutureInterface>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct Outcome {
    // 0 is the empty value of a wait let go.
    int value = -1;
    bool ended = false;
};

// Each holds `outcome` in its frame: its use count says whether the frame is still there.
QCoro::Task<> waitForWork(Sort::Waits& waits, QFuture<int> work, std::shared_ptr<Outcome> outcome)
{
    outcome->value = co_await waits.work(work);
    outcome->ended = true;
}

QCoro::Task<> waitForTurns(Sort::Waits& waits, std::shared_ptr<Outcome> outcome)
{
    co_await waits.nextTurn();
    // Let go, the coroutine finds its object gone and ends; one that waits
    // again all the same does not hold the waits' end.
    co_await waits.nextTurn();
    outcome->ended = true;
}

// As a scan waits for a commit: resumed by whoever holds the id.
struct Opened {
    Sort::Waits& waits;
    Sort::Waits::Id& id;
    bool await_ready() const { return waits.closing(); }
    void await_suspend(std::coroutine_handle<> handle) { id = waits.open(handle); }
    void await_resume() const { }
};

QCoro::Task<> waitForResume(Sort::Waits& waits, Sort::Waits::Id& id, std::shared_ptr<Outcome> outcome)
{
    co_await Opened { waits, id };
    outcome->ended = true;
}

TEST(Waits, EachWaitEndsWithItsWorkItsTurnOrItsResume)
{
    Sort::Waits waits;
    QFutureInterface<int> work;
    work.reportStarted();
    auto worked = std::make_shared<Outcome>();
    auto turned = std::make_shared<Outcome>();
    auto resumed = std::make_shared<Outcome>();
    Sort::Waits::Id id = 0;
    waitForWork(waits, work.future(), worked);
    waitForTurns(waits, turned);
    waitForResume(waits, id, resumed);
    EXPECT_FALSE(worked->ended || turned->ended || resumed->ended);

    work.reportResult(7);
    work.reportFinished();
    waits.resumeLater(id);
    ASSERT_TRUE(TestSupport::settle([&] { return worked->ended && turned->ended && resumed->ended; }));
    EXPECT_EQ(worked->value, 7);
    for (const std::shared_ptr<Outcome>* outcome : { &worked, &turned, &resumed })
        EXPECT_EQ(outcome->use_count(), 1);
    // Resumed once only, however often it is asked.
    waits.resumeNow(id);
}

TEST(Waits, WaitsThatGoLetEveryCoroutineStillWaitingEnd)
{
    auto waits = std::make_unique<Sort::Waits>();
    // Work dropped at quit: it never finishes.
    QFutureInterface<int> dropped;
    dropped.reportStarted();
    QFutureInterface<int> late;
    late.reportStarted();
    auto droppedOutcome = std::make_shared<Outcome>();
    auto lateOutcome = std::make_shared<Outcome>();
    auto turned = std::make_shared<Outcome>();
    auto resumed = std::make_shared<Outcome>();
    Sort::Waits::Id id = 0;
    waitForWork(*waits, dropped.future(), droppedOutcome);
    waitForWork(*waits, late.future(), lateOutcome);
    waitForTurns(*waits, turned);
    waitForResume(*waits, id, resumed);
    waits->resumeLater(id);

    waits.reset();
    for (const std::shared_ptr<Outcome>* outcome : { &droppedOutcome, &lateOutcome, &turned, &resumed }) {
        EXPECT_TRUE((*outcome)->ended);
        EXPECT_EQ(outcome->use_count(), 1);
    }
    EXPECT_EQ(droppedOutcome->value, 0);
    // What comes after the waits went reaches no frame.
    late.reportResult(7);
    late.reportFinished();
    QCoreApplication::processEvents();
    EXPECT_EQ(lateOutcome->value, 0);
}

} // namespace
