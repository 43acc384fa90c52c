// The "Undo Move" of a notification, from the notification server through the
// notifier and the model to the engine, on a real store and real files.

#include "app/shell/Notifier.h"

#include "platform/Notifications.h"
#include "platform/Sounds.h"
#include "tests/shell/FakeNotificationServer.h"
#include "tests/shell/ModelFixture.h"
#include "tests/support/PrivateBus.h"
#include "tests/support/Wait.h"

#include <QCoroTask>
#include <QDBusMessage>
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Reports success without making a sound, so the notifier can be built on a machine with no audio.
class SilentPlayer final : public Platform::SoundPlayer {
public:
    bool play(const QString&) override { return true; }
};

} // namespace

TEST(NotificationUndo, TheActionPutsTheFileBack)
{
    TestSupport::PrivateBus bus;
    if (!bus.isRunning())
        GTEST_SKIP() << "no dbus-daemon to run a private bus";
    TestSupport::FakeNotificationServer server;
    QDBusConnection serverBus = bus.connect(s("server"));
    // The object is exported before the name is claimed, so a client that finds the name also
    // finds the methods behind it.
    ASSERT_TRUE(serverBus.registerObject(s("/org/freedesktop/Notifications"), &server, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(s("org.freedesktop.Notifications")));

    TestSupport::ModelFixture f;
    f.settings.setBool(s("defaultRules.addedToExistingFolders"), true);
    f.settings.setBool(s("onboarding.done"), true);
    f.settings.setBool(s("notify.sorted"), true);
    Platform::DesktopNotifications notifications(bus.connect(s("client")));
    SilentPlayer player;
    Shell::Notifier notifier(f.settings, notifications, player,
        Shell::Notifier::Options { f.dir.filePath(s("sounds")), f.dir.filePath(s("cache")) });
    // Built by hand because makeModel() passes a null notifier, and the undo has to travel through
    // this one.
    f.model = std::make_unique<Shell::AppModel>(Shell::AppModel::Environment {
        *f.store, f.settings, f.clock, f.dialogs, f.dir.filePath(s("reports")), &notifier,
        &f.thermal, &f.power, &f.memory });

    // addRecord() writes the source file and a record that says "moved", but moves nothing. The
    // rename below makes the disk agree with the record, and it needs the dst folder to exist
    // first.
    Store::MoveRecord* record = f.addRecord(s("a.pdf"), Store::MoveStatus::moved, 10);
    QDir().mkpath(f.dir.filePath(s("dst")));
    ASSERT_TRUE(QFile::rename(record->sourcePath(), record->destinationPath()));

    // The record's uuid is what leads from the notification back to this record; the empty last
    // field marks the note as a success.
    QCoro::waitFor(notifier.post({ Sort::SortedNote {
        record->uuid().toString(QUuid::WithoutBraces), s("a.pdf"), s("x/dst"), std::nullopt } }));
    ASSERT_EQ(server.shown.size(), 1);
    QDBusMessage action = QDBusMessage::createSignal(s("/org/freedesktop/Notifications"),
        s("org.freedesktop.Notifications"), s("ActionInvoked"));
    // 41 has to be the id the fake server gave the notification above, since an action for another
    // id is ignored.
    action << uint(41) << s("undo-move");
    serverBus.send(action);

    // The signal crosses the bus and is handled in the event loop, so the status is polled while
    // events run; on a timeout the record's note is printed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return record->status() == Store::MoveStatus::undone; }, TestSupport::settleTimeoutMs)) << record->note().toStdString();
    EXPECT_TRUE(QFile::exists(record->sourcePath()));
    EXPECT_FALSE(QFile::exists(record->destinationPath()));
}
