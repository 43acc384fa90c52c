/*
 * Checks how Updates fetches a release feed, remembers a newer version and reports the outcome of
 * a check. The fixture replaces the outside world: a local HTTP server is the feed, a fake clock
 * runs the schedule and a callback collects the pages that would be opened. A check goes from the
 * schedule or from checkForUpdates to the server, and its result shows in readyVersion and answer.
 * The last test covers the feed parser, the version comparison and the URL rule directly.
 */
#include "app/shell/Updates.h"

#include "platform/Settings.h"
#include "platform/UpdateFeed.h"
#include "tests/shell/LocalHttpServer.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QSignalSpy>

#include <QCoroTask>

#include <gtest/gtest.h>

using Shell::Updates;

namespace {

class UpdatesTest : public ::testing::Test {
protected:
    UpdatesTest()
        : settings(dir.filePath(QStringLiteral("settings.json")))
    {
    }

    // An empty feed address stands for the local server. The callback holds this fixture's
    // address, so the returned object must not outlive the test, which is why tests keep it in a
    // local variable.
    std::unique_ptr<Updates> updates(bool start = true, QUrl feed = {})
    {
        Updates::Options options;
        options.feed = feed.isEmpty() ? server.url(QStringLiteral("/feed.json")) : feed;
        options.currentVersion = QStringLiteral("1.4.0");
        options.openPage = [this](const QUrl& url) {
            opened << url;
            return true;
        };
        return std::make_unique<Updates>(settings, clock, start, options);
    }

    // The version is repeated in the page address, so the opened page tells which release was
    // acted on.
    void serve(const QByteArray& version)
    {
        server.respond(200, "{\"version\":\"" + version + "\",\"page\":\"https://example.org/releases/" + version + "\"}");
    }

    // Must stay declared before settings: members are initialized in declaration order, and the
    // constructor builds the settings path from dir.
    TestSupport::TempDir dir;
    Platform::Settings settings;
    TestSupport::FakeClock clock;
    TestSupport::LocalHttpServer server;
    QList<QUrl> opened;
};

} // namespace

TEST_F(UpdatesTest, ANewerReleaseWaitsUntilTheFeedWithdrawsIt)
{
    serve("1.5.0");
    auto wrapper = updates();
    // The spy has to exist before the clock moves, or it could miss the signal. The clock only
    // starts the check; the reply travels over real HTTP and therefore needs the wait below.
    QSignalSpy ready(wrapper.get(), &Updates::readyVersionChanged);
    clock.advance(std::chrono::milliseconds(1)); // the first scheduled check
    ASSERT_TRUE(ready.wait(5000));
    EXPECT_EQ(wrapper->readyVersion(), QStringLiteral("1.5.0"));
    wrapper->installNow();
    EXPECT_EQ(opened, QList<QUrl> { QUrl(QStringLiteral("https://example.org/releases/1.5.0")) });

    // Two releases in turn: the second replaces the first.
    serve("1.6.0");
    QCoro::waitFor(wrapper->checkForUpdates());
    EXPECT_EQ(wrapper->readyVersion(), QStringLiteral("1.6.0"));
    wrapper->installNow();
    EXPECT_EQ(opened.last(), QUrl(QStringLiteral("https://example.org/releases/1.6.0")));

    // Nothing newer any more: the row goes.
    serve("1.4.0");
    QCoro::waitFor(wrapper->checkForUpdates());
    EXPECT_EQ(wrapper->readyVersion(), std::nullopt);
    EXPECT_FALSE(wrapper->canInstallNow());
}

TEST_F(UpdatesTest, AFailedCheckKeepsWhatWasKnownAndRetriesLater)
{
    serve("1.5.0");
    auto wrapper = updates();
    QCoro::waitFor(wrapper->checkForUpdates());
    server.respond(500, "oops");
    QCoro::waitFor(wrapper->checkForUpdates());
    EXPECT_EQ(wrapper->readyVersion(), QStringLiteral("1.5.0"));
    // 9.9 is newer than 1.5.0, so only the file page can be the reason for refusal. An
    // unacceptable page rejects the whole feed, version included.
    server.respond(200, "{\"version\":\"9.9\",\"page\":\"file:///bin/sh\"}");
    QCoro::waitFor(wrapper->checkForUpdates());
    EXPECT_EQ(wrapper->readyVersion(), QStringLiteral("1.5.0"));
}

TEST_F(UpdatesTest, WithoutAControllerNothingIsChecked)
{
    // There are two ways to have no controller: not being started, and a feed over plain http on a
    // host that is not local.
    std::unique_ptr<Updates> wrappers[] = { updates(false),
        updates(true, QUrl(QStringLiteral("http://example.org/feed.json"))) };
    for (const auto& wrapper : wrappers) {
        EXPECT_FALSE(wrapper->hasController());
        EXPECT_TRUE(wrapper->automaticChecks());
        wrapper->setAutomaticChecks(false);
        EXPECT_FALSE(wrapper->automaticChecks());
        QCoro::waitFor(wrapper->checkForUpdates());
        clock.advance(std::chrono::hours(48));
        EXPECT_EQ(wrapper->readyVersion(), std::nullopt);
    }
    EXPECT_TRUE(server.requests().isEmpty());
    // Without a controller the switch changes only the object itself; nothing is written to the
    // settings.
    EXPECT_FALSE(settings.contains(QStringLiteral("updates.automaticChecks")));
    EXPECT_TRUE(Updates::defaultFeed().isEmpty()); // a build without a feed
}

TEST_F(UpdatesTest, AutomaticChecksOffStopsTheSchedule)
{
    serve("1.5.0");
    auto wrapper = updates();
    wrapper->setAutomaticChecks(false);
    EXPECT_EQ(settings.boolValue(QStringLiteral("updates.automaticChecks")), false);
    EXPECT_FALSE(wrapper->automaticChecks());
    clock.advance(std::chrono::hours(48));
    // The pending timer itself has to be gone; a timer that fires and then does nothing would not
    // pass.
    EXPECT_EQ(clock.pendingTimers(), 0);
    EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(UpdatesTest, ACheckTheUserAskedForAlwaysAnswers)
{
    using Answer = Updates::Answer;
    auto wrapper = updates();
    EXPECT_EQ(wrapper->answer(), Answer::none);

    // Asked while a scheduled check is under way: that check's end answers.
    server.hold();
    clock.advance(std::chrono::milliseconds(1)); // the first scheduled check
    ASSERT_TRUE(TestSupport::settle([&] { return !server.requests().isEmpty(); }));
    QCoro::waitFor(wrapper->checkForUpdates());
    EXPECT_EQ(wrapper->answer(), Answer::checking);
    // Created after the answer became checking, so the next signal it sees is the end of the
    // check. The feed is set before the release because the held check is expected to end with it.
    QSignalSpy answered(wrapper.get(), &Updates::answerChanged);
    serve("1.4.0");
    server.release();
    ASSERT_TRUE(answered.wait(5000));
    EXPECT_EQ(wrapper->answer(), Answer::upToDate);

    struct Case {
        int status;
        QByteArray body;
        Answer answer;
    };
    const Case cases[] = {
        { 200, R"({"version":"1.5.0","page":"https://example.org/releases/1.5.0"})", Answer::found },
        { 200, R"({"version":"1.4.0","page":"https://example.org/releases/1.4.0"})", Answer::upToDate },
        { 503, "busy", Answer::failed },
        { 200, "<html>a captive portal</html>", Answer::failed },
    };
    // One object runs through the cases in turn, so each answer must replace the previous one.
    // Status 200 alone is not success: the HTML body counts as failed.
    for (const Case& c : cases) {
        server.respond(c.status, c.body);
        QCoro::waitFor(wrapper->checkForUpdates());
        EXPECT_EQ(wrapper->answer(), c.answer) << c.body.constData();
        // Only a failure says why, and it always does.
        EXPECT_EQ(wrapper->answerProblem().isEmpty(), c.answer != Answer::failed)
            << c.body.constData() << qPrintable(wrapper->answerProblem());
    }
}

TEST(UpdateFeed, ReadsOnlyAVersionAndASecurePage)
{
    struct Case {
        const char* json;
        bool valid;
    };
    // The version must be a string that reads as a version, so the number 5, "soon" and an empty
    // string fail. The page must use https, and the top level must be an object, not an array.
    const Case cases[] = {
        { R"({"version":"1.5.0","page":"https://example.org/r"})", true },
        { R"({"version":"1.5.0","page":"http://example.org/r"})", false },
        { R"({"version":"1.5.0","page":"file:///etc/passwd"})", false },
        { R"({"version":"","page":"https://example.org/r"})", false },
        { R"({"version":"soon","page":"https://example.org/r"})", false },
        { R"({"version":5,"page":"https://example.org/r"})", false },
        { R"(["1.5.0"])", false },
        { "not json", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(Platform::UpdateFeed::parse(c.json).has_value(), c.valid);
    }
    // Parts are compared as numbers: 10 is above 9, although as text "1.10" sorts before "1.9". A
    // missing part does not make the longer version newer, so 1.4.0 does not replace 1.4.
    EXPECT_TRUE(Platform::UpdateFeed::isNewer(QStringLiteral("1.10"), QStringLiteral("1.9")));
    EXPECT_FALSE(Platform::UpdateFeed::isNewer(QStringLiteral("1.4.0"), QStringLiteral("1.4")));
    // Plain http passes for the loopback address and fails for another host, while ftp fails even
    // on loopback.
    EXPECT_TRUE(Platform::isSecureServiceUrl(QUrl(QStringLiteral("http://127.0.0.1:80/x"))));
    EXPECT_TRUE(Platform::isSecureServiceUrl(QUrl(QStringLiteral("https://example.org/x"))));
    EXPECT_FALSE(Platform::isSecureServiceUrl(QUrl(QStringLiteral("http://example.org/x"))));
    EXPECT_FALSE(Platform::isSecureServiceUrl(QUrl(QStringLiteral("ftp://127.0.0.1/x"))));
}
