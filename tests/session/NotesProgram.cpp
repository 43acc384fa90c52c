/*
 * Writes a store for the program to work on and runs the real program as a child process, up to
 * the point where it can take a quit signal. Both functions give each failure its own message, so
 * a test can assert directly on the call.
 */
#include "tests/session/NotesProgram.h"

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/Condition.h"
#include "tests/session/Session.h"
#include "tests/support/RealProgram.h"

#include <csignal>

namespace Session {

::testing::AssertionResult makeNotesStore(
    const QString& storePath, const QString& downloads, const QString& notes, const QSet<quint64>& handled)
{
    auto opened = Store::Context::open(storePath);
    if (!opened.ok())
        return ::testing::AssertionFailure() << "the store did not open";
    Store::Context& store = *opened.value();
    auto* folder = new Store::WatchedFolder(downloads);
    if (!handled.isEmpty())
        folder->setHandledData(Store::WatchedFolder::handledDataFrom(handled));
    store.insert(folder);
    store.insert(new Store::Rule(QStringLiteral("Notes"), folder,
        { Engine::Condition { Engine::Condition::Field::fileExtension, Engine::Condition::Comparison::equals,
            QStringLiteral("txt") } },
        notes));
    if (!store.save())
        return ::testing::AssertionFailure() << "the store was not saved";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult startProgram(QProcess& program, const TestSupport::TempDir& home)
{
    program.setProcessEnvironment(TestSupport::programEnvironmentIn(home));
    // The child's output goes straight to the test's own output, so it cannot be read back through
    // the QProcess.
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(TIDEWREN_PROGRAM), {});
    if (!program.waitForStarted(10000))
        return ::testing::AssertionFailure() << "the program did not start";
    // A started process may still be setting itself up, and a SIGTERM before its handler exists
    // would kill it outright instead of letting it quit.
    if (!waitUntil([&] { return TestSupport::catchesSignal(program.processId(), SIGTERM); }, 60000))
        return ::testing::AssertionFailure() << "the program's start never ended";
    return ::testing::AssertionSuccess();
}

} // namespace Session
