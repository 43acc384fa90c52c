#include "app/shell/ProblemReports.h"

#include "platform/CrashWriter.h"
#include "platform/Settings.h"
#include "tests/support/FakeClock.h"
#include "tests/support/TempDir.h"
#include "tests/support/Wait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <utime.h>

using Shell::ProblemReports;

namespace {

class ProblemReportsTest : public ::testing::Test {
protected:
    ProblemReportsTest()
        : settings(dir.filePath(QStringLiteral("settings.json")))
    {
    }

    ProblemReports::Options options()
    {
        ProblemReports::Options o;
        o.reportsFolder = dir.filePath(QStringLiteral("DiagnosticReports"));
        o.outputFolder = dir.filePath(QStringLiteral("out"));
        o.version = QStringLiteral("1.4");
        o.os = QStringLiteral("Debian 12");
        o.home = QStringLiteral("/home/alex");
        o.supportAddress = QStringLiteral("support@example.org");
        o.composeMail = [this](const Platform::Desktop::Mail& mail, Platform::Clock&, std::function<void(bool)> done) {
            mails << mail;
            done(mailOpens);
        };
        o.reveal = [this](const QString& path) { revealed << path; };
        return o;
    }

    // The answer of a mail program that answers at once.
    static ProblemReports::Sent send(ProblemReports& reports, const std::optional<QString>& crash)
    {
        std::optional<ProblemReports::Sent> answer;
        reports.send(crash, [&](ProblemReports::Sent sent) { answer = std::move(sent); });
        EXPECT_TRUE(answer);
        return answer.value_or(ProblemReports::Sent {});
    }

    TestSupport::TempDir dir;
    Platform::Settings settings;
    TestSupport::FakeClock clock;
    QList<Platform::Desktop::Mail> mails;
    QStringList revealed;
    bool mailOpens = true;
};

// A real fault, not a raised signal: the report must come from the crash
// path. The undefined-behaviour sanitizer would stop at the null store
// before the fault, so it is told to let this one through.
[[noreturn, gnu::no_sanitize_undefined]] void crashInto(const QString& folder)
{
    Platform::CrashWriter::install(folder, QStringLiteral("Tidewren"), QStringLiteral("1.4"));
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    std::abort();
}

} // namespace

TEST_F(ProblemReportsTest, ACrashedChildLeavesAReportThatTheNextStartOffers)
{
    const QString folder = dir.filePath(QStringLiteral("DiagnosticReports"));
    ProblemReports reports(settings, clock, options());
    // The first start only remembers when it was.
    clock.advance(std::chrono::hours(1));
    EXPECT_EQ(reports.checkForCrashReport(), std::nullopt);
    settings.setDate(QStringLiteral("problemReport.seen"), QDateTime::currentDateTimeUtc().addSecs(-60));

    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(crashInto(folder), ::testing::KilledBySignal(SIGSEGV), "");

    const QStringList written = QDir(folder).entryList({ QStringLiteral("Tidewren-*.ips") }, QDir::Files);
    ASSERT_EQ(written.size(), 1);
    const QString report = QDir(folder).filePath(written.constFirst());
    EXPECT_EQ(QFileInfo(report).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
    const QByteArray text = TestSupport::readAll(report);
    EXPECT_TRUE(text.contains("\"app_name\":\"Tidewren\"")) << text.left(300).constData();
    EXPECT_TRUE(text.contains("\"signal\":\"SIGSEGV\""));
    EXPECT_TRUE(text.contains("Backtrace:"));

    const std::optional<QString> offered = reports.checkForCrashReport();
    EXPECT_EQ(offered, report);
    // Dealt with: not offered again at the start after.
    reports.markSeen(offered);
    EXPECT_EQ(reports.checkForCrashReport(), std::nullopt);
}

TEST_F(ProblemReportsTest, SendingAttachesAPrivateMaskedReport)
{
    const QString crash = dir.write(QStringLiteral("DiagnosticReports/Tidewren-2026-03-07-100000.ips"),
        "{\"incident_id\":\"ABC\"}\nat /home/alex/Downloads/a.pdf on /media/alex/USB/x\n");
    // A report left by an earlier send, readable by anyone, is replaced.
    dir.write(QStringLiteral("out/") + ProblemReports::fileName, "old");
    ProblemReports reports(settings, clock, options());
    const ProblemReports::Sent sent = send(reports, crash);

    const QString expected = dir.filePath(QStringLiteral("out/") + ProblemReports::fileName);
    ASSERT_EQ(sent.report, expected);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(expected).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.filePath(QStringLiteral("out"))).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const QString text = QString::fromUtf8(TestSupport::readAll(expected));
    EXPECT_TRUE(text.startsWith(QStringLiteral("Tidewren problem report\nTidewren 1.4, Debian 12\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("{\"incident_id\":\"masked\"}")));
    EXPECT_TRUE(text.contains(QStringLiteral("at ~/Downloads/a.pdf on /media/\u2026/\u2026/x")));

    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].address, QStringLiteral("support@example.org"));
    EXPECT_EQ(mails[0].subject, QStringLiteral("Tidewren problem report (1.4)"));
    EXPECT_EQ(mails[0].attachment, expected);
    EXPECT_EQ(revealed, QStringList { expected });
    EXPECT_TRUE(sent.notice.has_value());
}

TEST_F(ProblemReportsTest, AFailedWriteAttachesNothingAndSaysSo)
{
    dir.write(QStringLiteral("blocked"), "a file where the folder should be");
    ProblemReports::Options o = options();
    o.outputFolder = dir.filePath(QStringLiteral("blocked/out"));
    ProblemReports reports(settings, clock, o);
    const ProblemReports::Sent sent = send(reports, std::nullopt);
    EXPECT_EQ(sent.report, std::nullopt);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].attachment, std::nullopt);
    EXPECT_TRUE(mails[0].body->contains(QStringLiteral("nothing is attached")));
    EXPECT_TRUE(revealed.isEmpty());
    ASSERT_TRUE(sent.notice);
    EXPECT_TRUE(sent.notice->contains(QStringLiteral("no attachment")));
}

TEST_F(ProblemReportsTest, WithoutACrashTheReportAsksForADescription)
{
    ProblemReports reports(settings, clock, options());
    const ProblemReports::Sent sent = send(reports, dir.filePath(QStringLiteral("vanished.ips")));
    ASSERT_TRUE(sent.report);
    EXPECT_TRUE(QString::fromUtf8(TestSupport::readAll(*sent.report))
                    .endsWith(QStringLiteral("No crash report. Please describe what happened in the mail.")));
}

TEST(Desktop, TheMailProgramGetsAnArgumentListNotAShellLine)
{
    TestSupport::TempDir dir;
    const QString log = dir.filePath(QStringLiteral("args"));
    const QString script = dir.write(QStringLiteral("fake-xdg-email"),
        QByteArray("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '") + QFile::encodeName(log) + "'; done\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Platform::Desktop::Mail mail { QStringLiteral("support@example.org"), QStringLiteral("Report $(touch pwned); x"),
        std::nullopt, dir.filePath(QStringLiteral("Tidewren Problem Report.txt")) };
    TestSupport::FakeClock clock;
    std::optional<bool> opened;
    Platform::Desktop::composeMail(mail, clock, [&](bool answer) { opened = answer; }, script);
    ASSERT_TRUE(QTest::qWaitFor([&] { return opened.has_value(); }, TestSupport::settleTimeoutMs));
    EXPECT_TRUE(*opened);
    EXPECT_EQ(QString::fromUtf8(TestSupport::readAll(log)).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList { QStringLiteral("--utf8"), QStringLiteral("--subject"), QStringLiteral("Report $(touch pwned); x"),
            QStringLiteral("--attach"), dir.filePath(QStringLiteral("Tidewren Problem Report.txt")),
            QStringLiteral("support@example.org") }));
    EXPECT_FALSE(QFile::exists(QStringLiteral("pwned")));
}

// A desktop without a mail program: xdg-email exits 3 (or is missing). The
// mail was not opened, and the notice says where the report is, since no
// file manager may be there to show it either.
TEST_F(ProblemReportsTest, AMailProgramThatFailsIsToldWithTheReportsPath)
{
    struct Case {
        const char* name;
        QByteArray script; // empty: the command does not exist
        bool opened;
    };
    const Case cases[] = {
        { "exits 3, no mail program", "#!/bin/sh\nexit 3\n", false },
        { "command missing", {}, false },
        { "hands the mail over", "#!/bin/sh\nexit 0\n", true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString program = dir.filePath(QStringLiteral("missing-xdg-email"));
        if (!c.script.isEmpty()) {
            program = dir.write(QStringLiteral("xdg-email-") + QString::fromLatin1(c.name).left(4), c.script);
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        ProblemReports::Options o = options();
        o.composeMail = [program](const Platform::Desktop::Mail& mail, Platform::Clock& waits,
                            std::function<void(bool)> done) {
            Platform::Desktop::composeMail(mail, waits, std::move(done), program);
        };
        ProblemReports reports(settings, clock, o);
        std::optional<ProblemReports::Sent> sent;
        reports.send(std::nullopt, [&](ProblemReports::Sent answer) { sent = std::move(answer); });
        ASSERT_TRUE(QTest::qWaitFor([&] { return sent.has_value(); }, TestSupport::settleTimeoutMs));
        ASSERT_TRUE(sent->report);
        ASSERT_TRUE(sent->notice);
        EXPECT_TRUE(sent->notice->contains(*sent->report)) << sent->notice->toStdString();
        EXPECT_EQ(sent->notice->contains(QStringLiteral("couldn't open a mail program")), !c.opened)
            << sent->notice->toStdString();
        EXPECT_EQ(sent->notice->contains(QStringLiteral("support@example.org")), !c.opened);
    }
}

// xdg-email can take longer than the wait to find that there is no mail
// program; one that is still running then is a mail program left open. The
// first answer comes when the wait ends, and a failure after it takes the
// "opened" back, with the report's path, since no mail is there after all.
TEST_F(ProblemReportsTest, AMailCommandStillRunningAfterTheWaitIsOpenedUntilItFails)
{
    const struct {
        const char* name;
        int exitCode;
        bool failsLater;
    } cases[] = {
        { "a mail program left open, closed later", 0, false },
        { "no mail program, found out after the wait", 3, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs until the test lets it end.
        const QString program = dir.write(QStringLiteral("xdg-email-%1").arg(c.exitCode),
            QByteArray("#!/bin/sh\necho $$ > \"$0.tmp\"\nmv \"$0.tmp\" \"$0.started\"\n")
                + "while [ ! -e \"$0.go\" ]; do sleep 0.01; done\nexit " + QByteArray::number(c.exitCode) + "\n");
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ProblemReports::Options o = options();
        o.composeMail = [program](const Platform::Desktop::Mail& mail, Platform::Clock& waits,
                            std::function<void(bool)> done) {
            Platform::Desktop::composeMail(mail, waits, std::move(done), program);
        };
        ProblemReports reports(settings, clock, o);
        // Shared: the process may still be heard after the test is done.
        auto answers = std::make_shared<QList<ProblemReports::Sent>>();
        reports.send(std::nullopt, [answers](ProblemReports::Sent sent) { answers->append(std::move(sent)); });
        ASSERT_TRUE(TestSupport::settle([&] { return QFile::exists(program + QStringLiteral(".started")); }));
        clock.advance(std::chrono::milliseconds(4999));
        TestSupport::settle([] { return true; });
        EXPECT_TRUE(answers->isEmpty());

        clock.advance(std::chrono::milliseconds(1));
        ASSERT_EQ(answers->size(), 1);
        const ProblemReports::Sent opened = answers->constFirst();
        ASSERT_TRUE(opened.report && opened.notice);
        EXPECT_TRUE(opened.notice->startsWith(QStringLiteral("Your mail app may leave out the report.")))
            << opened.notice->toStdString();
        EXPECT_TRUE(opened.notice->contains(*opened.report));

        // Its end is heard when the process has been reaped: by then every
        // answer it gives has been given.
        const pid_t pid = TestSupport::readAll(program + QStringLiteral(".started")).trimmed().toInt();
        ASSERT_GT(pid, 0);
        dir.write(QFileInfo(program).fileName() + QStringLiteral(".go"), "");
        ASSERT_TRUE(TestSupport::settle([&] { return ::kill(pid, 0) != 0 && errno == ESRCH; }));
        TestSupport::settle([] { return true; });
        ASSERT_EQ(answers->size(), c.failsLater ? 2 : 1);
        if (!c.failsLater)
            continue;
        const ProblemReports::Sent failed = answers->at(1);
        ASSERT_TRUE(failed.notice);
        EXPECT_EQ(*failed.notice,
            QStringLiteral("Tidewren couldn't open a mail program. Please send the report to support@example.org from "
                           "your mail. It is saved here:\n\n")
                + *opened.report);
        // The window takes back the notice the failure proves wrong.
        EXPECT_EQ(failed.takesBack, opened.notice);
        EXPECT_EQ(opened.takesBack, std::nullopt);
    }
}

// The mail opens before the file manager could say whether it showed the
// report, and on a desktop without one nothing shows it: the body says
// where the file is rather than point at a window.
TEST_F(ProblemReportsTest, TheMailSaysWhereTheReportIsWithoutAWindowToPointAt)
{
    ProblemReports::Options o = options();
    o.home = dir.path();
    o.reveal = nullptr;
    ProblemReports reports(settings, clock, o);
    const ProblemReports::Sent sent = send(reports, std::nullopt);
    ASSERT_TRUE(sent.report);
    ASSERT_EQ(mails.size(), 1);
    EXPECT_EQ(mails[0].body,
        QStringLiteral("The problem report is attached as \u201CTidewren Problem Report.txt\u201D. If it is missing, "
                       "attach that file from the folder \u201C~/out\u201D."));
}
