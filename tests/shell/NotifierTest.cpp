/*
 * Tests the notifier's three outputs: the text built from sorted notes, the traffic with a
 * notification server, and the sound files handed to a player. The bus tests give the fake server
 * and the client separate connections to a private bus, so calls and action signals pass through a
 * real daemon. Signals arrive later than they are sent, so a test that expects an undo waits for
 * it, while one that expects none settles the bus first and then checks that the list is still
 * empty. The last test also runs its own executable as the server that the bus starts.
 */
#include "app/shell/Notifier.h"

#include "platform/Notifications.h"
#include "platform/Settings.h"
#include "platform/Sounds.h"
#include "tests/shell/FakeNotificationServer.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QFile>
#include <QMutex>
#include <QThread>
#include <QDBusMessage>
#include <QTest>

#include <QCoroTask>

#include <gtest/gtest.h>

using Shell::NotificationContent;
using Shell::Notifier;
using Sort::SortedNote;

namespace {

// Sounds play on the notifier's own lane: what was played, and whether any
// of it played on the thread that asked.
class FakePlayer final : public Platform::SoundPlayer {
public:
    // Runs on the notifier's lane while the test thread reads the results, so both fields change
    // under the mutex. m_onAsker never goes back to false: a single sound played on the asking
    // thread is enough to fail the check at the end.
    bool play(const QString& filePath) override
    {
        const QMutexLocker lock(&m_mutex);
        m_played << filePath;
        m_onAsker = m_onAsker || QThread::currentThread() == m_asker;
        return true;
    }
    // Returns a copy made under the lock, so the caller can go through it while more sounds are
    // being played.
    QStringList played() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_played;
    }
    bool playedOnAsker() const
    {
        const QMutexLocker lock(&m_mutex);
        return m_onAsker;
    }
    // Waits until `count` sounds have played.
    bool waitFor(qsizetype count) const
    {
        // played() takes the lock anew for each check, so the lane can add sounds in between. More
        // than `count` sounds also end the wait, which is why tests compare the list itself
        // afterwards.
        return TestSupport::settle([&] { return played().size() >= count; });
    }

private:
    mutable QMutex m_mutex;
    QStringList m_played;
    // Taken when the player is built, so build it on the same thread that will ask the notifier
    // for sounds.
    QThread* const m_asker = QThread::currentThread();
    bool m_onAsker = false;
};

// Only builds the message. The daemon stamps it with the connection that sends it, so the same
// signal is genuine from serverBus and forged from any other connection. The id is a uint because
// the signal carries an unsigned 32-bit number.
QDBusMessage actionSignal(uint id, const QString& key)
{
    QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    signal << id << key;
    return signal;
}

// A note without a problem counts as moved. The id is fixed so that a test can check that this
// very value reaches the undo handler.
SortedNote moved(const QString& name, const QString& folder = QStringLiteral("Paperwork/2026"))
{
    return SortedNote { QStringLiteral("6f1c0a52-2b0e-4b4c-9a57-0d5a3f2b7c11"), name, folder, std::nullopt };
}

// The problem text is what makes a note a failure; for a single note it also becomes the body of
// the notification.
SortedNote failed(const QString& name, const QString& problem)
{
    return SortedNote { QStringLiteral("id"), name, QStringLiteral("A/B"), problem };
}

} // namespace

// The title counts moved and failed files separately, while the body names the first three notes
// in their order, failures included. Five notes with a and d failed give "Sorted 3 files, 2 not
// moved" and "a, b, c and 2 more". Only a single moved file carries a moveID, the sign that it can
// be undone.
TEST(NotifierContent, TitlesAndBodiesForOneFewManyAndFailures)
{
    struct Case {
        const char* name;
        QList<SortedNote> notes;
        QString title;
        QString body;
        bool undo;
    };
    // Enough notes to need a thousands separator. The title groups its digits as 1,500, but the
    // remainder in the body, 1500 - 3 = 1497, is written without one.
    QList<SortedNote> many;
    for (int i = 0; i < 1500; ++i)
        many << moved(QStringLiteral("f%1.pdf").arg(i));
    const Case cases[] = {
        { "one moved", { moved(QStringLiteral("Invoice.pdf")) }, QStringLiteral("Invoice.pdf"),
            QStringLiteral("Moved to Paperwork/2026"), true },
        { "one not moved", { failed(QStringLiteral("a.pdf"), QStringLiteral("The disk is full.")) },
            QStringLiteral("Not moved: a.pdf"), QStringLiteral("The disk is full."), false },
        { "three", { moved(QStringLiteral("a")), moved(QStringLiteral("b")), moved(QStringLiteral("c")) },
            QStringLiteral("Sorted 3 files"), QStringLiteral("a, b, c"), false },
        { "four", { moved(QStringLiteral("a")), moved(QStringLiteral("b")), moved(QStringLiteral("c")),
                      moved(QStringLiteral("d")) },
            QStringLiteral("Sorted 4 files"), QStringLiteral("a, b, c and 1 more"), false },
        { "1,500", many, QStringLiteral("Sorted 1,500 files"), QStringLiteral("f0.pdf, f1.pdf, f2.pdf and 1497 more"),
            false },
        { "five with two failures",
            { failed(QStringLiteral("a"), QStringLiteral("x")), moved(QStringLiteral("b")), moved(QStringLiteral("c")),
                failed(QStringLiteral("d"), QStringLiteral("y")), moved(QStringLiteral("e")) },
            QStringLiteral("Sorted 3 files, 2 not moved"), QStringLiteral("a, b, c and 2 more"), false },
        { "all failed", { failed(QStringLiteral("a"), QStringLiteral("x")), failed(QStringLiteral("b"), QStringLiteral("y")) },
            QStringLiteral("Sorted 0 files, 2 not moved"), QStringLiteral("a, b"), false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<NotificationContent> content = Notifier::content(c.notes);
        // Stops here on an empty result, because the lines below dereference it.
        ASSERT_TRUE(content);
        EXPECT_EQ(content->title, c.title);
        EXPECT_EQ(content->body, c.body);
        EXPECT_EQ(content->moveID.has_value(), c.undo);
    }
    // No notes means no notification at all, rather than one with empty text.
    EXPECT_EQ(Notifier::content({}), std::nullopt);
}

class NotifierBusTest : public ::testing::Test {
protected:
    // A skip here also keeps the test body from running, so no test meets the pointers that are
    // still null. The server is registered before the client connects, and the notifier comes last
    // because it takes the settings, notifications and player made before it.
    void SetUp() override
    {
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        serverBus = std::make_unique<QDBusConnection>(bus.connect(QStringLiteral("server")));
        ASSERT_TRUE(serverBus->registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
            QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(serverBus->registerService(QStringLiteral("org.freedesktop.Notifications")));
        notifications = std::make_unique<Platform::DesktopNotifications>(bus.connect(QStringLiteral("client")));
        settings = std::make_unique<Platform::Settings>(dir.filePath(QStringLiteral("settings.json")));
        settings->setBool(QStringLiteral("notify.sorted"), true);
        notifier = std::make_unique<Notifier>(*settings, *notifications, player,
            Notifier::Options { dir.filePath(QStringLiteral("sounds")), dir.filePath(QStringLiteral("cache")) });
        // Undo requests only add their id to a list, so the tests see exactly what the notifier
        // let through.
        notifier->setUndoHandler(&undoContext, [this](const QString& id) { undone << id; });
    }

    // Lets every message already sent on the bus reach the client.
    void settle(QDBusConnection& sender)
    {
        // A round trip to the daemon after the send: the daemon has routed the
        // send before it answers.
        sender.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"));
        // The number of passes is fixed because callers expect nothing to happen and so have no
        // condition to wait for. Several passes are made since handling one event can queue
        // another.
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents();
    }

    // Members are destroyed in reverse order, so the notifier goes before the player, settings and
    // notifications it was given, and the bus goes last.
    TestSupport::PrivateBus bus;
    TestSupport::TempDir dir;
    TestSupport::FakeNotificationServer server;
    std::unique_ptr<QDBusConnection> serverBus;
    std::unique_ptr<Platform::DesktopNotifications> notifications;
    std::unique_ptr<Platform::Settings> settings;
    FakePlayer player;
    std::unique_ptr<Notifier> notifier;
    QObject undoContext;
    QStringList undone;
};

TEST_F(NotifierBusTest, OneMoveOffersUndoThatOnlyTheServerCanTrigger)
{
    QCoro::waitFor(notifier->post({ moved(QStringLiteral("Invoice.pdf")) }));
    ASSERT_EQ(server.shown.size(), 1);
    const TestSupport::FakeNotificationServer::Shown& shown = server.shown.constFirst();
    EXPECT_EQ(shown.summary, QStringLiteral("Invoice.pdf"));
    EXPECT_EQ(shown.body, QStringLiteral("Moved to Paperwork/2026"));
    // Actions come in pairs of key and label. The key is what ActionInvoked sends back; the label
    // is what the user sees.
    EXPECT_EQ(shown.actions, (QStringList { QStringLiteral("undo-move"), QStringLiteral("Undo Move") }));
    // Asks the server to stay silent, as the notifier has sounds of its own to play.
    EXPECT_EQ(shown.hints.value(QStringLiteral("suppress-sound")).toBool(), true);
    // The id the fake server gives its first notification; later ones count up from it.
    const uint id = 41;

    // Another program on the bus forges the action: ignored.
    QDBusConnection forger = bus.connect(QStringLiteral("forger"));
    forger.send(actionSignal(id, QStringLiteral("undo-move")));
    settle(forger);
    // The server itself, for an id it never gave us, or another action: ignored.
    serverBus->send(actionSignal(id + 7, QStringLiteral("undo-move")));
    serverBus->send(actionSignal(id, QStringLiteral("default")));
    settle(*serverBus);
    // Covers all three attempts at once: the wrong sender, the wrong id (48) and the wrong key.
    EXPECT_TRUE(undone.isEmpty());

    // Now sender, id and key all match, so the earlier silence came from the checks and not from a
    // handler that never runs.
    serverBus->send(actionSignal(id, QStringLiteral("undo-move")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !undone.isEmpty(); }, TestSupport::settleTimeoutMs));
    // The handler gets the id of the move, not the notification's number, and gets it once.
    EXPECT_EQ(undone, QStringList { QStringLiteral("6f1c0a52-2b0e-4b4c-9a57-0d5a3f2b7c11") });
}

TEST_F(NotifierBusTest, BodiesAreEscapedForMarkupAndUndoNeedsActions)
{
    // The list names markup but not actions, so file names must be escaped and no undo may be
    // offered.
    server.capabilities = { QStringLiteral("body"), QStringLiteral("body-markup") };
    QCoro::waitFor(notifier->post({ moved(QStringLiteral("<b>x</b>.pdf")), moved(QStringLiteral("a&b.pdf")) }));
    QCoro::waitFor(notifier->post({ moved(QStringLiteral("Invoice.pdf"), QStringLiteral("<i>A</i>/B")) }));
    ASSERT_EQ(server.shown.size(), 2);
    EXPECT_EQ(server.shown[0].summary, QStringLiteral("Sorted 2 files"));
    EXPECT_EQ(server.shown[0].body, QStringLiteral("&lt;b&gt;x&lt;/b&gt;.pdf, a&amp;b.pdf"));
    EXPECT_EQ(server.shown[1].body, QStringLiteral("Moved to &lt;i&gt;A&lt;/i&gt;/B"));
    EXPECT_TRUE(server.shown[1].actions.isEmpty()); // the server offers no actions

    // 42 is the second notification, the single move that would otherwise have an undo. It was
    // shown without the action, so a signal for it must have no effect even though it comes from
    // the server.
    serverBus->send(actionSignal(42, QStringLiteral("undo-move")));
    settle(*serverBus);
    EXPECT_TRUE(undone.isEmpty());
}

TEST_F(NotifierBusTest, NothingIsPostedUnlessSwitchedOn)
{
    // SetUp switched this on; removing the key tests the default, which is off.
    settings->remove(QStringLiteral("notify.sorted"));
    QCoro::waitFor(notifier->post({ moved(QStringLiteral("a.pdf")) }));
    EXPECT_TRUE(server.shown.isEmpty());
    // Authorization is still granted with the setting off, so the two do not depend on each other.
    EXPECT_TRUE(QCoro::waitFor(notifier->requestAuthorization()));
}

TEST_F(NotifierBusTest, OnlyTheNewestNotificationsKeepTheirUndo)
{
    // The <= posts one notification more than the limit, which pushes out the first. With a limit
    // of 3, the ids would run from 41 to 44 and 41 would lose its undo.
    for (qsizetype i = 0; i <= Notifier::kKeptUndoable; ++i)
        QCoro::waitFor(notifier->post({ moved(QStringLiteral("Invoice.pdf")) }));
    ASSERT_EQ(server.shown.size(), Notifier::kKeptUndoable + 1);
    const uint oldest = 41;
    const uint newest = oldest + static_cast<uint>(Notifier::kKeptUndoable);
    // The oldest is tried first, while the list is still empty; after the newest has added its id,
    // an empty list could no longer prove that this one was ignored.
    serverBus->send(actionSignal(oldest, QStringLiteral("undo-move")));
    settle(*serverBus);
    EXPECT_TRUE(undone.isEmpty());
    serverBus->send(actionSignal(newest, QStringLiteral("undo-move")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !undone.isEmpty(); }, TestSupport::settleTimeoutMs));
}

TEST_F(NotifierBusTest, UndoAfterTheEngineWentDoesNothing)
{
    QCoro::waitFor(notifier->post({ moved(QStringLiteral("Invoice.pdf")) }));
    // The null context stands for an engine that is gone. The handler itself would still add to
    // the list, so an empty list shows that it was not called.
    notifier->setUndoHandler(nullptr, [this](const QString& id) { undone << id; });
    serverBus->send(actionSignal(41, QStringLiteral("undo-move")));
    settle(*serverBus);
    EXPECT_TRUE(undone.isEmpty());
}

TEST(NotifierSound, PlaysTheChosenSoundUnlessSwitchedOff)
{
    TestSupport::TempDir dir;
    dir.write(QStringLiteral("sounds/Basso.oga"));
    dir.write(QStringLiteral("sounds/bell.oga"));
    // The sound theme's speaker tests are not offered.
    dir.write(QStringLiteral("sounds/audio-channel-front-left.oga"));
    dir.write(QStringLiteral("sounds/audio-test-signal.oga"));
    Platform::Settings settings(dir.filePath(QStringLiteral("settings.json")));
    // No connection was opened under this name, so the object is not connected to a bus. Playing
    // sounds must work without one.
    Platform::DesktopNotifications notifications(QDBusConnection(QStringLiteral("none")));
    FakePlayer player;
    Notifier notifier(settings, notifications, player,
        Notifier::Options { dir.filePath(QStringLiteral("sounds")), dir.filePath(QStringLiteral("cache")) });

    // Names are listed without their suffix, and capitals sort before small letters. "Pop" is
    // there although no such file was written, because it ships with the program.
    EXPECT_EQ(notifier.availableSounds(),
        (QStringList { QStringLiteral("Basso"), QStringLiteral("Pop"), QStringLiteral("bell") }));

    notifier.playSortedSound(); // absent settings: on, "Pop" (the shipped sound)
    ASSERT_TRUE(player.waitFor(1));
    EXPECT_EQ(player.played().at(0), dir.filePath(QStringLiteral("cache/Pop.wav")));
    // The shipped sound is written out to the cache folder so that the player gets a file path;
    // the size shows that the file has real content.
    EXPECT_GT(QFileInfo(player.played().at(0)).size(), 1000);

    settings.setString(QStringLiteral("sound.name"), QStringLiteral("bell"));
    notifier.playSortedSound();
    ASSERT_TRUE(player.waitFor(2));
    EXPECT_EQ(player.played().at(1), dir.filePath(QStringLiteral("sounds/bell.oga")));

    // None of these plays; the lane keeps the order asked in, so once the
    // last sound asked for has played, all before it have had their turn.
    settings.setString(QStringLiteral("sound.name"), QStringLiteral("Gone"));
    notifier.playSortedSound();
    settings.setString(QStringLiteral("sound.name"), QStringLiteral("../sounds/bell"));
    // From the sounds folder this name would lead to the existing bell.oga, so its silence shows
    // that a name from the settings is not followed as a path.
    notifier.playSortedSound();
    settings.setString(QStringLiteral("sound.name"), QStringLiteral("bell"));
    // The name is valid again, so only the switch can keep the next call silent.
    settings.setBool(QStringLiteral("sound.sorted"), false);
    notifier.playSortedSound();
    // The switch covers sorted files only: a sound asked for by name still plays, which lets this
    // one mark the end of the queue.
    notifier.playSound(QStringLiteral("Basso"));
    ASSERT_TRUE(player.waitFor(3));
    // Comparing the whole list shows that none of the three silent calls slipped a sound in
    // between.
    EXPECT_EQ(player.played(), (QStringList { dir.filePath(QStringLiteral("cache/Pop.wav")),
        dir.filePath(QStringLiteral("sounds/bell.oga")), dir.filePath(QStringLiteral("sounds/Basso.oga")) }));
    // A sound server that is slow to answer, or the sound library's first
    // load, never holds up the thread a sorted file is recorded on.
    EXPECT_FALSE(player.playedOnAsker());

    // A sounds folder that does not exist is no error; the shipped sound remains.
    Notifier empty(settings, notifications, player,
        Notifier::Options { dir.filePath(QStringLiteral("missing")), dir.filePath(QStringLiteral("cache")) });
    EXPECT_EQ(empty.availableSounds(), QStringList { QStringLiteral("Pop") });
}


// dunst, mako and xfce4-notifyd are often not running until the bus starts
// them for the first notification: one that answers counts, and a service the
// bus cannot start (its program fails) is none, or every notification would
// be lost without a word. Started by the bus, this test is that server.
TEST(NotificationService, OneTheBusStartsCountsWhenItAnswers)
{
    // The bus daemon sets this variable for the programs it starts, so its presence tells this
    // process to act as the server instead of running the cases.
    if (qEnvironmentVariableIsSet("DBUS_STARTER_ADDRESS")) {
        QDBusConnection bus = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_STARTER_ADDRESS"),
            QStringLiteral("starter"));
        // The object is registered before the name, because the daemon passes on the waiting call
        // as soon as the name is owned.
        TestSupport::FakeNotificationServer server;
        bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots);
        bus.registerService(Platform::DesktopNotifications::service);
        // Until the test's bus goes away.
        (void)TestSupport::settle([&] { return !bus.isConnected(); }, 60000);
        return;
    }
    struct Case {
        const char* name;
        QByteArray exec;
        bool available;
    };
    // The filter limits the started copy to this one test, so it goes straight to the server
    // branch above.
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath())
        + " --gtest_filter=NotificationService.OneTheBusStartsCountsWhenItAnswers";
    // The cases are a name nobody can start, a program that exits at once with a failure, and a
    // copy of this test that answers.
    for (const Case& c : { Case { "none", {}, false }, Case { "failsToStart", "/bin/false", false },
             Case { "answers", self, true } }) {
        SCOPED_TRACE(c.name);
        TestSupport::TempDir dir;
        const QString services = dir.makeFolder(QStringLiteral("services"));
        // An empty command writes no service file, which leaves the bus with nothing to start. The
        // file has to be in the folder before the bus is started on it below.
        if (!c.exec.isEmpty())
            dir.write(QStringLiteral("services/org.freedesktop.Notifications.service"),
                "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" + c.exec + "\n");
        TestSupport::PrivateBus bus(services);
        if (!bus.isRunning())
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        Platform::DesktopNotifications notifications(bus.connect(QString::fromLatin1(c.name)));
        // Nobody owns the name at this point, so a true result means that the bus started the
        // server and that it answered.
        EXPECT_EQ(QCoro::waitFor(notifications.isAvailable()), c.available);
    }
}
