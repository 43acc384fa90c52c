/*
 * Drives a CountService against a local HTTP server and checks when it sends the pending count,
 * what the request holds and what is taken off afterwards. A test usually seeds the settings with
 * store(), then builds a service on them and waits for sendIfDue with a fixed time, so the real
 * clock plays no part in what is due. Results are read from the service's state, from the stored
 * settings and from the requests the server received.
 */
#include "app/shell/CountService.h"

#include "platform/Settings.h"
#include "tests/shell/LocalHttpServer.h"
#include "tests/support/TempDir.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using Shell::CountService;
using TestSupport::LocalHttpServer;

namespace {

const QDateTime kNow(QDate(2026, 3, 7), QTime(10, 0), Qt::UTC);

class CountServiceTest : public ::testing::Test {
protected:
    CountServiceTest()
        : settings(dir.filePath(QStringLiteral("settings.json")))
    {
    }

    std::unique_ptr<CountService> service(bool live = true)
    {
        return std::make_unique<CountService>(settings,
            CountService::Options { live, QStringLiteral("1.4"), server.url(QStringLiteral("/api/count")) });
    }

    // Without lastSent an already stored date stays, so a test that stores twice has to remove
    // that key itself.
    void store(bool on, qint64 pending, std::optional<QDateTime> lastSent)
    {
        settings.setBool(QStringLiteral("publicCount.on"), on);
        settings.setInt(QStringLiteral("publicCount.pending"), pending);
        if (lastSent)
            settings.setDate(QStringLiteral("publicCount.lastSent"), *lastSent);
    }

    // Declared before settings because members are built in this order and settings takes its path
    // from dir.
    TestSupport::TempDir dir;
    Platform::Settings settings;
    LocalHttpServer server;
};

} // namespace

TEST_F(CountServiceTest, OnlyA204CountsAsAccepted)
{
    struct Case {
        int status;
        bool accepted;
    };
    for (const Case c : { Case { 204, true }, Case { 200, false }, Case { 500, false } }) {
        SCOPED_TRACE(c.status);
        store(true, 12, std::nullopt);
        // The 204 case leaves kNow stored as the last send. Without this the next cases would not
        // be due and would send nothing.
        settings.remove(QStringLiteral("publicCount.lastSent"));
        server.respond(c.status, "{}");
        auto count = service();
        QCoro::waitFor(count->sendIfDue(kNow));
        EXPECT_EQ(count->state().pending(), c.accepted ? 0 : 12);
        EXPECT_EQ(count->state().lastSent(), c.accepted ? std::optional(kNow) : std::nullopt);
        EXPECT_EQ(settings.intValue(QStringLiteral("publicCount.pending")), c.accepted ? 0 : 12);
        EXPECT_EQ(settings.dateValue(QStringLiteral("publicCount.lastSent")),
            c.accepted ? std::optional(kNow) : std::nullopt);
    }
    // The two refused answers must have been real requests; otherwise an unchanged count would
    // prove nothing.
    EXPECT_EQ(server.requests().size(), 3);
}

TEST_F(CountServiceTest, PostsExactlyTheCountAndVersionWithoutCookies)
{
    store(true, 3, std::nullopt);
    auto count = service();
    QCoro::waitFor(count->sendIfDue(kNow));
    // A second send the next day must not carry the cookie the server set.
    count->add(2);
    QCoro::waitFor(count->sendIfDue(kNow.addSecs(86400)));
    ASSERT_EQ(server.requests().size(), 2);
    for (const TestSupport::HttpRequest& request : server.requests()) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.path, "/api/count");
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_FALSE(request.headers.contains("cookie"));
    }
    // Compares the bytes, so field order and spacing matter. The second body says 2, not 5,
    // because the accepted 3 were taken off before.
    EXPECT_EQ(server.requests().at(0).body, R"({"sorted":3,"version":"1.4"})");
    EXPECT_EQ(server.requests().at(1).body, R"({"sorted":2,"version":"1.4"})");
}

TEST_F(CountServiceTest, SendsOnlyWhenADayHasPassed)
{
    struct Case {
        const char* name;
        QDateTime lastSent;
        bool sends;
    };
    // The limit is included: 86,400 seconds since the last send is enough, 86,399 is not. A last
    // send 600 seconds ahead, as after a clock was set back, counts as not due.
    const Case cases[] = {
        { "exactly 86,400 s", kNow.addSecs(-86400), true },
        { "one second less", kNow.addSecs(-86399), false },
        { "last send in the future", kNow.addSecs(600), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const qsizetype before = server.requests().size();
        store(true, 9, c.lastSent);
        auto count = service();
        QCoro::waitFor(count->sendIfDue(kNow));
        EXPECT_EQ(server.requests().size() - before, c.sends ? 1 : 0);
        EXPECT_EQ(count->state().pending(), c.sends ? 0 : 9);
    }
}

// One send carries 100,000 of the 250,000 and leaves 150,000. Two days have gone by since the last
// send, yet there is one request, not two; the last send becomes kNow, so the rest waits for
// another day.
TEST_F(CountServiceTest, SendsAtMostOneHundredThousandAndKeepsTheRest)
{
    store(true, 250000, kNow.addSecs(-2 * 86400));
    auto count = service();
    QCoro::waitFor(count->sendIfDue(kNow));
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(QJsonDocument::fromJson(server.requests().at(0).body)[QLatin1String("sorted")].toInteger(), 100000);
    EXPECT_EQ(count->state().pending(), 150000);
    EXPECT_EQ(count->state().lastSent(), kNow);
}

TEST_F(CountServiceTest, ChangesDuringASendStayAndOnlyTheAmountSentIsTakenOff)
{
    store(true, 10, std::nullopt);
    auto count = service();
    server.hold();
    QCoro::Task<> sending = count->sendIfDue(kNow);
    QSignalSpy received(&server, &LocalHttpServer::received);
    // Runs the event loop until the request has arrived at the held server, so the add below falls
    // between request and answer.
    ASSERT_TRUE(received.wait(5000));
    count->add(4);
    QCoro::waitFor(count->sendIfDue(kNow)); // one send at a time: returns at once
    EXPECT_EQ(server.requests().size(), 1);
    server.release();
    QCoro::waitFor(sending);
    // 10 were sent and 4 came in meanwhile: 14 less 10 leaves 4. Resetting to zero would lose
    // them.
    EXPECT_EQ(count->state().pending(), 4);

    // Switched off while in flight: nothing pending afterwards, the send still recorded.
    count->setOn(true);
    server.hold();
    QCoro::Task<> second = count->sendIfDue(kNow.addSecs(86400));
    ASSERT_TRUE(received.wait(5000));
    // The 4 in flight are cleared here, so the answer must not take them off a second time and
    // leave -4.
    count->setOn(false);
    server.release();
    QCoro::waitFor(second);
    EXPECT_EQ(count->state().pending(), 0);
    EXPECT_EQ(count->state().lastSent(), kNow.addSecs(86400));
}

TEST_F(CountServiceTest, AServiceThatIsNotLiveTouchesNothing)
{
    auto count = service(false);
    count->setOn(true);
    count->add(5);
    QCoro::waitFor(count->sendIfDue(kNow));
    EXPECT_FALSE(count->isOn());
    EXPECT_TRUE(settings.keys().isEmpty());
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(CountServiceTest, CountingWhileOffWritesNothingAndSwitchingOffClearsPending)
{
    auto count = service();
    count->add(5);
    EXPECT_TRUE(settings.keys().isEmpty());
    count->setOn(true);
    count->add(5);
    count->add(0); // still writes the keys, changes nothing
    // Only the add made while on is counted: 5, not 10.
    EXPECT_EQ(settings.intValue(QStringLiteral("publicCount.pending")), 5);
    count->setOn(false);
    EXPECT_EQ(settings.intValue(QStringLiteral("publicCount.pending")), 0);
    EXPECT_EQ(settings.boolValue(QStringLiteral("publicCount.on")), false);
}

TEST_F(CountServiceTest, WithoutAnEndpointOrWithAnInsecureOneNothingLeaves)
{
    store(true, 5, std::nullopt);
    for (const QUrl& endpoint : { QUrl(), QUrl(QStringLiteral("http://example.org/api/count")) }) {
        CountService count(settings, CountService::Options { true, QStringLiteral("1"), endpoint });
        QCoro::waitFor(count.sendIfDue(kNow));
        // Neither endpoint points to the local server, so its empty request list alone would not
        // tell; the count kept at 5 shows that no send was accepted.
        EXPECT_EQ(count.state().pending(), 5);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_TRUE(CountService::defaultEndpoint().isEmpty()); // a build without an endpoint
}

TEST_F(CountServiceTest, StoredValuesThatMakeNoSenseReadAsNothing)
{
    // An amount stored while the switch is off reads as 0, and so does a negative one. A last send
    // that is no date reads as never sent.
    store(false, 40, std::nullopt);
    EXPECT_EQ(service()->state().pending(), 0);
    store(true, -4, std::nullopt);
    settings.setString(QStringLiteral("publicCount.lastSent"), QStringLiteral("yesterday"));
    const auto count = service();
    EXPECT_EQ(count->state().pending(), 0);
    EXPECT_EQ(count->state().lastSent(), std::nullopt);
}
