// The real program in the test's X session quits while the Sort Now… sheet
// sorts a few thousand files into another folder: with Ctrl+Q pressed in the
// sheet, and with SIGTERM as a logout sends it. The program ends at once;
// the files it had not begun stay in Downloads as they were, with no record;
// and the next start finishes what was under way and leaves those files to
// the usual rules: still marked as handled, they stay where they are.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "engine/SorterFiles.h"
#include "tests/session/NotesProgram.h"
#include "tests/session/Session.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>

#include <algorithm>
#include <csignal>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

// Enough that the sort is well under way, and far from done, when the quit comes.
constexpr int kFiles = 2000;
// The Sort Now sheet is at least this tall once it lists the planned moves,
// and far shorter while it checks the folder.
constexpr int kPlannedSheetHeight = 300;

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentsOf(const QString& name)
{
    return "note " + name.toUtf8();
}

enum class Quit { controlQ, sigterm };

struct QuitCase {
    const char* name;
    Quit quit;
};

void PrintTo(const QuitCase& c, std::ostream* out)
{
    *out << c.name;
}

class QuitSession : public ::testing::TestWithParam<QuitCase> {
protected:
    void SetUp() override
    {
        downloads = home.makeFolder(s("Downloads"));
        notes = home.filePath(s("Notes"));
        storePath = home.filePath(s(".local/share/Lumkett/Lumkett.store"));
        // The starter rules stay out of it: the folder has the test's rule alone.
        home.write(s(".config/Tidewren/settings.json"), R"({"defaultRules.addedToExistingFolders":true})");
        QSet<quint64> handled;
        for (int i = 0; i < kFiles; ++i) {
            const QString name = s("note-%1.txt").arg(i, 4, 10, QLatin1Char('0'));
            const QString path = home.write(s("Downloads/") + name, contentsOf(name));
            const auto number = Engine::Sorter::fileNumber(path);
            ASSERT_TRUE(number);
            handled.insert(*number);
        }
        // The files were there when the folder was added: only Sort Now sorts them.
        ASSERT_TRUE(Session::makeNotesStore(storePath, downloads, notes, handled));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(20000);
        }
    }

    // Starts the program as a user does; true once its start is done.
    ::testing::AssertionResult startProgram() { return Session::startProgram(program, home); }

    // Ends the program as a logout does; true once it has.
    bool endProgram()
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        return Session::waitUntil([&] { return program.state() == QProcess::NotRunning; });
    }

    TestSupport::TempDir home;
    QString downloads;
    QString notes;
    QString storePath;
    QProcess program;
};

TEST_P(QuitSession, AQuitWhileTheSheetSortsEndsTheProgramAndLeavesTheRestInPlace)
{
    TW_REQUIRE_SESSION();
    ASSERT_TRUE(startProgram());
    // Without a tray the window opens at the start, on the Folders page.
    ASSERT_TRUE(Session::waitUntil([&] {
        return Session::mappedWindowsOf(program.processId()).size() == 1
            && Session::processHasXFocus(program.processId());
    }));
    Session::picture(s("quit-window"));

    // A click on the folder's name chooses it, and Sort Folder Now… opens
    // the sheet. The window may still be settling as the first click comes:
    // the pair is tried again until the sheet is there.
    const bool sheetOpened = Session::waitUntil([&] {
        const QList<QRect> places = Session::mappedPlacesOf(program.processId());
        if (places.size() == 2)
            return true;
        if (places.size() == 1) {
            Session::click(places.first().topLeft() + QPoint(310, 87));
            Session::pressKeyElsewhere("s", false, true, true);
        }
        return Session::waitUntil([&] { return Session::mappedPlacesOf(program.processId()).size() == 2; }, 3000);
    });
    ASSERT_TRUE(sheetOpened) << "the sheet did not open";
    Session::picture(s("quit-sheet"));
    // Return sorts once the survey has planned the moves: the sheet grows by
    // the list of them. Until then the sort button is off, and a Return does
    // nothing; pressed as the sheet opens, it must not reach Cancel.
    Session::pressKeyElsewhere("Return");
    ASSERT_TRUE(Session::waitUntil(
        [&] {
            // The sheet is the narrower of the two windows.
            const QList<QRect> places = Session::mappedPlacesOf(program.processId());
            return places.size() == 2
                && std::min(places.first(), places.last(), [](const QRect& a, const QRect& b) {
                       return a.width() < b.width();
                   }).height() >= kPlannedSheetHeight;
        },
        240000))
        << "the sheet never showed the plan";
    QElapsedTimer sincePress;
    ASSERT_TRUE(Session::waitUntil(
        [&] {
            if (QFileInfo::exists(notes) && !namesIn(notes).isEmpty())
                return true;
            if (!sincePress.isValid() || sincePress.elapsed() > 250) {
                Session::pressKeyElsewhere("Return");
                sincePress.start();
            }
            return false;
        },
        240000))
        << "the sort never began";
    Session::picture(s("quit-sorting"));

    QElapsedTimer quitting;
    quitting.start();
    if (GetParam().quit == Quit::controlQ)
        Session::pressKeyElsewhere("q", false, true);
    else
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // The program ends at once; the bound is far from what any end takes,
    // and a quit that is lost never ends.
    const bool ended = Session::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000);
    ASSERT_TRUE(ended) << "the program still runs, " << quitting.elapsed() << " ms after the quit; "
                       << namesIn(notes).size() << " of " << kFiles << " files moved meanwhile";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // The files not begun are where they were, as they were.
    const QStringList left = namesIn(downloads);
    ASSERT_FALSE(left.isEmpty()) << "every file was moved: the quit came too late to tell";
    ASSERT_LT(left.size(), kFiles);
    for (const QString& name : left)
        ASSERT_EQ(TestSupport::readAll(downloads + QLatin1Char('/') + name), contentsOf(name)) << name.toStdString();
    const auto recordsNaming = [&](const QStringList& names) {
        auto reopened = Store::Context::open(storePath);
        EXPECT_TRUE(reopened.ok());
        QStringList named;
        if (!reopened.ok())
            return named;
        for (const Store::MoveRecord* record : reopened.value()->fetch<Store::MoveRecord>())
            if (names.contains(record->fileName()))
                named.append(record->fileName() + s(": ") + record->note());
        return named;
    };
    EXPECT_EQ(recordsNaming(left), QStringList()) << "files not begun have records";

    // The next start finishes what was under way; the files it had not
    // begun stay marked as handled, so that only another Sort Now sorts them.
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(endProgram());
    EXPECT_EQ(namesIn(downloads), left);
    EXPECT_TRUE(namesIn(storePath + s("-pending")).isEmpty()) << "a journal was left";
    auto reopened = Store::Context::open(storePath);
    ASSERT_TRUE(reopened.ok());
    const QList<Store::WatchedFolder*> folders = reopened.value()->fetch<Store::WatchedFolder>();
    ASSERT_EQ(folders.size(), 1);
    const QSet<quint64> handled = Store::WatchedFolder::handledSetFrom(folders.constFirst()->handledData());
    for (const QString& name : left)
        EXPECT_TRUE(handled.contains(Engine::Sorter::fileNumber(downloads + QLatin1Char('/') + name).value_or(0)))
            << name.toStdString();
    QStringList recorded;
    for (const Store::MoveRecord* record : reopened.value()->fetch<Store::MoveRecord>()) {
        EXPECT_EQ(record->status(), Store::MoveStatus::moved) << record->fileName().toStdString();
        recorded.append(record->fileName());
    }
    recorded.sort();
    EXPECT_EQ(recorded, namesIn(notes)) << "a moved file without its one record";
}

INSTANTIATE_TEST_SUITE_P(Quits, QuitSession,
    ::testing::Values(QuitCase { "ControlQ", Quit::controlQ }, QuitCase { "Sigterm", Quit::sigterm }),
    [](const ::testing::TestParamInfo<QuitCase>& param) { return std::string(param.param.name); });

} // namespace
