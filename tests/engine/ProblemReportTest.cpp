/*
 * Checks what goes into a problem report: the masking of personal names and identifiers, the
 * wording with and without a crash, and the choice of the newest crash report in a folder. Masking
 * and wording are tested as text in and text out. Only the last test writes files; it sets their
 * modification times by hand, so that the newest one does not depend on how fast they were
 * written.
 */
#include "engine/ProblemReport.h"

#include "tests/support/TempDir.h"

#include <QFile>

#include <gtest/gtest.h>

#include <utime.h>

namespace ProblemReport = Engine::ProblemReport;

namespace {

// The single ellipsis character, not three full stops, stands in for each masked folder name.
const QString kDots = QStringLiteral("\u2026");

// Sets access and modification time alike, in whole seconds. The assertion returns only from this
// helper: a failure is recorded, but the calling test goes on.
void setModified(const QString& path, qint64 seconds)
{
    utimbuf times { static_cast<time_t>(seconds), static_cast<time_t>(seconds) };
    ASSERT_EQ(::utime(QFile::encodeName(path).constData(), &times), 0);
}

} // namespace

// The own home becomes ~, and another user's name becomes dots. Under /media and /run/media both
// the user and the disk are hidden, under /mnt and /Volumes just the disk. A disk's name runs to
// the next slash, so "Backup Disk" goes as a whole. JSON may write a slash as \/, and the masked
// text keeps whichever form it found.
TEST(ProblemReportMask, HidesUserNamesDisksAndIdentifiers)
{
    struct Case {
        const char* name;
        QString home;
        QString text;
        QString masked;
    };
    const QString dots = kDots;
    // Three cases guard against masking too much: "media" counts only at the start of a path, and
    // a home of "/" or an empty one must not be replaced, as "/" occurs in every path here.
    // Identifiers, whether bare numbers or quoted, become the string "masked", which keeps the
    // JSON well formed: 501 turns into a quoted value, and the spaces around the colon stay.
    const Case cases[] = {
        { "home", QStringLiteral("/home/alex"), QStringLiteral("/home/alex/Documents/a.pdf"),
            QStringLiteral("~/Documents/a.pdf") },
        { "home in JSON", QStringLiteral("/home/alex"), QStringLiteral("\"\\/home\\/alex\\/Documents\""),
            QStringLiteral("\"~\\/Documents\"") },
        { "home with a trailing slash", QStringLiteral("/home/alex/"), QStringLiteral("at /home/alex/x"),
            QStringLiteral("at ~/x") },
        { "another user's home", QStringLiteral("/home/alex"), QStringLiteral("/home/sam/notes.txt"),
            QStringLiteral("/home/") + dots + QStringLiteral("/notes.txt") },
        { "another home in JSON", QStringLiteral("/home/alex"), QStringLiteral("\"\\/home\\/sam\\/x\""),
            QStringLiteral("\"\\/home\\/") + dots + QStringLiteral("\\/x\"") },
        { "removable disk", QStringLiteral("/home/alex"), QStringLiteral("/media/alex/Backup Disk/Photos/a.jpg"),
            QStringLiteral("/media/") + dots + QStringLiteral("/") + dots + QStringLiteral("/Photos/a.jpg") },
        { "removable disk under /run", QStringLiteral("/home/alex"),
            QStringLiteral("'/run/media/alex/USB STICK/a.jpg'"),
            QStringLiteral("'/run/media/") + dots + QStringLiteral("/") + dots + QStringLiteral("/a.jpg'") },
        { "removable disk in JSON", QStringLiteral("/home/alex"),
            QStringLiteral("\"\\/run\\/media\\/alex\\/Backup\\/a\""),
            QStringLiteral("\"\\/run\\/media\\/") + dots + QStringLiteral("\\/") + dots + QStringLiteral("\\/a\"") },
        { "mounted disk", QStringLiteral("/home/alex"), QStringLiteral("(/mnt/Archive/2024)"),
            QStringLiteral("(/mnt/") + dots + QStringLiteral("/2024)") },
        { "a media folder deeper in a path stays", QStringLiteral("/home/alex"),
            QStringLiteral("/usr/share/media/icons/x.png"), QStringLiteral("/usr/share/media/icons/x.png") },
        { "a home of / is no prefix", QStringLiteral("/"), QStringLiteral("/usr/lib/libc.so /opt/x"),
            QStringLiteral("/usr/lib/libc.so /opt/x") },
        { "no home", QString(), QStringLiteral("/usr/lib/libc.so"), QStringLiteral("/usr/lib/libc.so") },
        { "mac volumes", QStringLiteral("/Users/alex"),
            QStringLiteral("/Volumes/Backup Disk/Photos/a.jpg \\/Volumes\\/Backup Disk\\/Photos"),
            QStringLiteral("/Volumes/") + dots + QStringLiteral("/Photos/a.jpg \\/Volumes\\/") + dots
                + QStringLiteral("\\/Photos") },
        { "number identifier with spaces", QStringLiteral("/home/alex"), QStringLiteral("{\"userID\" : 501}"),
            QStringLiteral("{\"userID\" : \"masked\"}") },
        { "quoted identifier", QStringLiteral("/home/alex"),
            QStringLiteral("{\"incident_id\":\"7F3A-11\",\"app\":\"x\"}"),
            QStringLiteral("{\"incident_id\":\"masked\",\"app\":\"x\"}") },
    };
    for (const Case& c : cases) {
        // Puts the case's name into a failure message, as many of the texts look alike.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ProblemReport::mask(c.text, c.home), c.masked);
    }
}

// Only the start and the end of the text are checked, so the wording between them can change
// freely. The version and system appear in the second line.
TEST(ProblemReportText, NamesVersionSystemAndCrashOrAsksForADescription)
{
    const QString without = ProblemReport::text(std::nullopt, QStringLiteral("1.4"), QStringLiteral("Debian 12"));
    EXPECT_TRUE(without.startsWith(QStringLiteral("Tidewren problem report\nTidewren 1.4, Debian 12\n")));
    EXPECT_TRUE(without.endsWith(QStringLiteral("\n\nNo crash report. Please describe what happened in the mail.")));
    // The crash text comes last and is passed on as given, after one empty line.
    const QString with = ProblemReport::text(QStringLiteral("stack"), QStringLiteral("1.4"), QStringLiteral("D"));
    EXPECT_TRUE(with.endsWith(QStringLiteral("masked):\n\nstack")));
}

TEST(ProblemReportNewest, TakesTheProgramsNewestReportAfterTheDate)
{
    TestSupport::TempDir dir;
    const qint64 base = 1772870400; // 2026-03-07
    // The time is set after writing, because writing a file stamps it with the present time.
    setModified(dir.write(QStringLiteral("Tidewren-old.ips")), base - 100);
    setModified(dir.write(QStringLiteral("Tidewren-a.ips")), base + 10);
    setModified(dir.write(QStringLiteral("Tidewren-b.ips")), base + 20);
    setModified(dir.write(QStringLiteral("tidewren-c.ips")), base + 30); // not the program's (case)
    setModified(dir.write(QStringLiteral("Tidewren-d.crash")), base + 30);
    setModified(dir.write(QStringLiteral("Other-e.ips")), base + 30);
    dir.makeFolder(QStringLiteral("Tidewren-sub.ips"));

    const QDateTime since = QDateTime::fromSecsSinceEpoch(base, Qt::UTC);
    // Tidewren-b is the newest that fits, 20 s after the date. The files at 30 s would win by
    // time, but each fails on its name: the case of the prefix, the ending, or another program.
    // The folder's name fits, but it is not a file.
    EXPECT_EQ(ProblemReport::newestCrashReport(dir.path(), QStringLiteral("Tidewren"), since),
        dir.filePath(QStringLiteral("Tidewren-b.ips")));
    // The limit is now the very second of Tidewren-b, and a report must be later than it, not
    // equal.
    EXPECT_EQ(ProblemReport::newestCrashReport(dir.path(), QStringLiteral("Tidewren"), since.addSecs(20)),
        std::nullopt);
    // A folder that does not exist gives no report, also when no date is passed.
    EXPECT_EQ(ProblemReport::newestCrashReport(dir.filePath(QStringLiteral("missing")), QStringLiteral("Tidewren"),
                  std::nullopt),
        std::nullopt);
}
