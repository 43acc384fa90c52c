// The real program in the test's X session quits whatever it shows: a sheet,
// the rule editor holding a new rule, an alert or the folder chooser, by
// SIGTERM as a logout sends it and by Ctrl+Q in its own windows, while new
// files arrive in Downloads and are sorted. The program ends within 3 s; a
// file that arrives after the quit stays where it is; nothing is lost; and
// the next start sorts the rest.

#include "app/store/Context.h"
#include "app/store/Models.h"
#include "tests/session/NotesProgram.h"
#include "tests/session/Session.h"
#include "tests/support/TempDir.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <csignal>
#include <functional>

#include <gtest/gtest.h>

namespace {

QString s(const char* text)
{
    return QString::fromUtf8(text);
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray contentsOf(const QString& name)
{
    return "note " + name.toUtf8();
}

enum class Shown { ruleEditorNamed, ruleEditorEmpty, magicRules, whichRule, alert, folderChooser };
enum class Quit { sigterm, controlQ };

struct QuitCase {
    const char* name;
    Shown shown;
    Quit quit;
};

void PrintTo(const QuitCase& c, std::ostream* out)
{
    *out << c.name;
}

// A quit ends the program within this; a quit that is lost never ends it.
constexpr qint64 kEndsWithinMs = 3000;

class QuitAnywhereSession : public ::testing::TestWithParam<QuitCase> {
protected:
    void SetUp() override
    {
        downloads = home.makeFolder(s("Downloads"));
        // Made, so that the folder chooser can be given it: a rule's
        // destination can't be watched, and the program says so in an alert.
        notes = home.makeFolder(s("Notes"));
        sample = home.write(s("sample.txt"), "a sample");
        storePath = home.filePath(s(".local/share/Lumkett/Lumkett.store"));
        home.write(s(".config/Tidewren/settings.json"), R"({"defaultRules.addedToExistingFolders":true})");
        ASSERT_TRUE(Session::makeNotesStore(storePath, downloads, notes));
    }

    void TearDown() override
    {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(20000);
        }
    }

    ::testing::AssertionResult startProgram() { return Session::startProgram(program, home); }

    QStringList windows() const { return Session::mappedWindowsOf(program.processId()); }
    bool shows(const QString& title) const { return windows().contains(title); }
    bool focused() const { return Session::processHasXFocus(program.processId()); }
    // X gives the keys to the program's window of that title.
    bool focusedOn(const QString& title) const { return Session::focusedWindowOf(program.processId()) == title; }
    QString describeWindows() const { return windows().join(s(" | ")); }

    // A new note in Downloads, whole as it lands, as a browser renames a finished download.
    void arrive()
    {
        const QString name = s("arrival-%1.txt").arg(++arrived, 3, 10, QLatin1Char('0'));
        const QString landing = home.write(s("incoming/") + name, contentsOf(name));
        ASSERT_TRUE(QFile::rename(landing, downloads + QLatin1Char('/') + name)) << name.toStdString();
        written.append(name);
    }

    // Runs until `condition` holds, a note arriving every so often meanwhile.
    bool arrivingUntil(const std::function<bool()>& condition, int timeoutMs = 30000)
    {
        QElapsedTimer sinceArrival;
        sinceArrival.start();
        return Session::waitUntil(
            [&] {
                if (sinceArrival.elapsed() > 200) {
                    arrive();
                    sinceArrival.start();
                }
                return condition();
            },
            timeoutMs);
    }

    // Gives a chooser of the program's the path typed into its name field;
    // true once the chooser has gone.
    bool choose(const QString& chooserTitle, const QString& path)
    {
        if (!Session::waitUntil([&] { return focusedOn(chooserTitle); }))
            return false;
        Session::typeTextElsewhere(path);
        // A Return may first close the name field's list of completions.
        for (int attempt = 0; attempt < 3; ++attempt) {
            Session::pressKeyElsewhere("Return");
            if (Session::waitUntil([&] { return !shows(chooserTitle); }, 3000))
                return true;
        }
        return false;
    }

    // Opens what the case shows over the main window, as a user does.
    ::testing::AssertionResult open(Shown shown)
    {
        switch (shown) {
        case Shown::ruleEditorNamed:
        case Shown::ruleEditorEmpty:
            Session::pressKeyElsewhere("n", true, true);
            if (!Session::waitUntil([&] { return focusedOn(s("Add Rule")); }))
                return ::testing::AssertionFailure() << "no rule editor: " << describeWindows().toStdString();
            if (shown == Shown::ruleEditorNamed) {
                // Once the sheet has settled in its place, with no control
                // focused, Tab reaches the name first. (A click would race the
                // window manager, which hands it on after the keys.)
                const auto editorPlace = [&] {
                    const qsizetype at = windows().indexOf(s("Add Rule"));
                    const QList<QRect> places = Session::mappedPlacesOf(program.processId());
                    return at >= 0 && at < places.size() ? places.at(at) : QRect();
                };
                QRect place;
                QElapsedTimer still;
                if (!Session::waitUntil([&] {
                        const QRect now = editorPlace();
                        if (now != place || !still.isValid()) {
                            place = now;
                            still.start();
                        }
                        return !place.isEmpty() && still.elapsed() > 700;
                    }))
                    return ::testing::AssertionFailure() << "the rule editor went";
                Session::pressKeyElsewhere("Tab");
                Session::typeTextElsewhere(s("Memo"));
            }
            break;
        case Shown::magicRules:
            Session::pressKeyElsewhere("n", false, true, true);
            if (!Session::waitUntil([&] { return focusedOn(s("Magic Rules")); }))
                return ::testing::AssertionFailure() << "no Magic Rules: " << describeWindows().toStdString();
            break;
        case Shown::whichRule:
            Session::pressKeyElsewhere("t", true, true);
            if (!choose(s("Choose a file to see which rule catches it. Nothing is moved."), sample))
                return ::testing::AssertionFailure() << "the file chooser: " << describeWindows().toStdString();
            if (!Session::waitUntil([&] { return focusedOn(s("Which Rule?")); }))
                return ::testing::AssertionFailure() << "no Which Rule?: " << describeWindows().toStdString();
            break;
        case Shown::alert:
            Session::pressKeyElsewhere("n", false, true);
            if (!choose(s("Choose a folder to watch for new files."), notes))
                return ::testing::AssertionFailure() << "the folder chooser: " << describeWindows().toStdString();
            if (!Session::waitUntil([&] { return windows().size() == 2 && focused(); }))
                return ::testing::AssertionFailure() << "no alert: " << describeWindows().toStdString();
            break;
        case Shown::folderChooser:
            Session::pressKeyElsewhere("n", false, true);
            if (!Session::waitUntil([&] { return focusedOn(s("Choose a folder to watch for new files.")); }))
                return ::testing::AssertionFailure() << "no folder chooser: " << describeWindows().toStdString();
            break;
        }
        return ::testing::AssertionSuccess();
    }

    TestSupport::TempDir home;
    QString downloads;
    QString notes;
    QString sample;
    QString storePath;
    QProcess program;
    int arrived = 0;
    QStringList written;
};

TEST_P(QuitAnywhereSession, TheProgramEndsAtOnceAndTheNextStartSortsTheRest)
{
    TW_REQUIRE_SESSION();
    const QuitCase& c = GetParam();
    ASSERT_TRUE(startProgram());
    // Without a tray the window opens at the start.
    ASSERT_TRUE(Session::waitUntil([&] { return windows().size() == 1 && focused(); }));
    ASSERT_TRUE(open(c.shown));
    Session::picture(s("quit-anywhere-%1").arg(s(c.name)));

    // Notes arriving now are sorted with the window up.
    const int before = arrived;
    ASSERT_TRUE(arrivingUntil([&] {
        const QStringList sorted = namesIn(notes);
        return std::any_of(sorted.cbegin(), sorted.cend(), [&](const QString& name) {
            return written.indexOf(name) >= before;
        });
    })) << "nothing was sorted with " << c.name << " open";

    Session::picture(s("quit-anywhere-%1-before").arg(s(c.name)));
    QElapsedTimer quitting;
    if (c.quit == Quit::sigterm) {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        quitting.start();
    } else {
        Session::pressKeyElsewhere("q", false, true);
        if (c.shown == Shown::ruleEditorNamed) {
            // The user's quit asks first, as Cancel does; "Discard Rule" carries it on.
            ASSERT_TRUE(Session::waitUntil([&] { return windows().size() == 3 && focused(); }))
                << "no question: " << describeWindows().toStdString();
            Session::pressKeyElsewhere("Tab");
            Session::pressKeyElsewhere("Return");
        }
        quitting.start();
    }
    // Notes that arrive after the quit are never begun.
    const int late = arrived;
    arrive();
    arrive();

    ASSERT_TRUE(Session::waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20000))
        << "the program still runs, " << quitting.elapsed() << " ms after the quit, with "
        << describeWindows().toStdString();
    EXPECT_LT(quitting.elapsed(), kEndsWithinMs);
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    for (int i = late; i < arrived; ++i)
        EXPECT_TRUE(QFileInfo::exists(downloads + QLatin1Char('/') + written.at(i)))
            << written.at(i).toStdString() << " was moved after the quit";
    // Each note is in one place, whole.
    for (const QString& name : std::as_const(written)) {
        const bool left = QFileInfo::exists(downloads + QLatin1Char('/') + name);
        const bool sorted = QFileInfo::exists(notes + QLatin1Char('/') + name);
        EXPECT_NE(left, sorted) << name.toStdString();
        EXPECT_EQ(TestSupport::readAll((left ? downloads : notes) + QLatin1Char('/') + name), contentsOf(name))
            << name.toStdString();
    }

    // The next start sorts what was left.
    ASSERT_TRUE(startProgram());
    ASSERT_TRUE(Session::waitUntil([&] { return namesIn(downloads).isEmpty(); }))
        << namesIn(downloads).join(s(", ")).toStdString() << " left unsorted";
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(Session::waitUntil([&] { return program.state() == QProcess::NotRunning; }));
    QStringList all = written;
    all.sort();
    EXPECT_EQ(namesIn(notes), all);
    auto reopened = Store::Context::open(storePath);
    ASSERT_TRUE(reopened.ok());
    QStringList recorded;
    for (const Store::MoveRecord* record : reopened.value()->fetch<Store::MoveRecord>()) {
        EXPECT_EQ(record->status(), Store::MoveStatus::moved)
            << record->fileName().toStdString() << ": " << record->skipReasonRaw().toStdString() << " "
            << record->note().toStdString() << " at " << record->sourcePath().toStdString();
        recorded.append(record->fileName());
    }
    recorded.sort();
    EXPECT_EQ(recorded, all) << "a moved note without its one record";
    // A new rule the quit dropped was never stored.
    EXPECT_EQ(reopened.value()->fetch<Store::Rule>().size(), 1);
}

INSTANTIATE_TEST_SUITE_P(Windows, QuitAnywhereSession,
    ::testing::Values(QuitCase { "RuleEditorNamedSigterm", Shown::ruleEditorNamed, Quit::sigterm },
        QuitCase { "RuleEditorNamedControlQ", Shown::ruleEditorNamed, Quit::controlQ },
        QuitCase { "RuleEditorEmptySigterm", Shown::ruleEditorEmpty, Quit::sigterm },
        QuitCase { "RuleEditorEmptyControlQ", Shown::ruleEditorEmpty, Quit::controlQ },
        QuitCase { "MagicRulesSigterm", Shown::magicRules, Quit::sigterm },
        QuitCase { "MagicRulesControlQ", Shown::magicRules, Quit::controlQ },
        QuitCase { "WhichRuleSigterm", Shown::whichRule, Quit::sigterm },
        QuitCase { "WhichRuleControlQ", Shown::whichRule, Quit::controlQ },
        QuitCase { "AlertSigterm", Shown::alert, Quit::sigterm },
        QuitCase { "AlertControlQ", Shown::alert, Quit::controlQ },
        QuitCase { "FolderChooserSigterm", Shown::folderChooser, Quit::sigterm }),
    [](const ::testing::TestParamInfo<QuitCase>& param) { return std::string(param.param.name); });

} // namespace
