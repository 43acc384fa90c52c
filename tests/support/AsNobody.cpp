/*
 * Lets a test started as root check what an ordinary user meets. The test first gets a temporary
 * folder owned by nobody, leaves its files there, and then starts this same program again under
 * setpriv, filtered to the one running test. The child's printed output decides between pass,
 * failure and skip: a filled whyNot means skip, and a failure without it is a real one.
 */
#include "tests/support/AsNobody.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

namespace TestSupport {

std::unique_ptr<QTemporaryDir> folderOfNobodys(std::string& whyNot)
{
    // Root reads and writes every file: only another user meets its modes.
    if (::geteuid() != 0) {
        whyNot = "needs the administrator to leave files that belong to another user";
        return nullptr;
    }
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        ADD_FAILURE() << "no temporary folder: " << folder->errorString().toStdString();
        whyNot = "no temporary folder";
        return nullptr;
    }
    // Needs root, which the check at the top has made sure of. Without the new owner the child
    // could not create its own temporary files here.
    if (::chown(QFile::encodeName(folder->path()).constData(), nobody, nobody) != 0) {
        ADD_FAILURE() << "cannot give " << folder->path().toStdString() << " to nobody";
        whyNot = "the temporary folder is not nobody's";
        return nullptr;
    }
    // Owning the folder is not enough: nobody must also be able to pass through the folders above
    // it.
    if (!nobodyReaches(folder->path())) {
        whyNot = "nobody cannot reach the test's folders here";
        return nullptr;
    }
    return folder;
}

::testing::AssertionResult passesAsNobody(
    const QString& folder, const char* variable, const QString& value, int timeoutMs, std::string& whyNot)
{
    // Null outside a running test, so this may only be called from within one.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), value);
    // Qt takes its temporary path from TMPDIR, so the child's temporary folders land where it may
    // write.
    environment.insert(QStringLiteral("TMPDIR"), folder);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    const QString id = QString::number(nobody);
    // Root's extra groups are cleared too, or the child could still open files through them.
    child.start(QStringLiteral("setpriv"),
        { QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id, QStringLiteral("--clear-groups"),
            QCoreApplication::applicationFilePath(),
            QStringLiteral("--gtest_filter=%1.%2")
                .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name())) });
    if (!child.waitForStarted())
        return ::testing::AssertionFailure() << "setpriv did not start: " << child.errorString().toStdString();
    // whyNot stays untouched, so a run that hangs fails the test instead of skipping it. The child
    // is killed when the QProcess goes out of scope.
    if (!child.waitForFinished(timeoutMs))
        return ::testing::AssertionFailure() << "the run as nobody did not end: " << child.readAll().toStdString();
    const QByteArray output = child.readAll();
    // No RUN line means the program never got as far as the test, for instance because nobody may
    // not execute it.
    if (!output.contains("[ RUN      ]") || output.contains("[  SKIPPED ]")) {
        whyNot = "the test cannot run as nobody here: " + output.toStdString();
        return ::testing::AssertionFailure() << whyNot;
    }
    // The exit code alone is not enough, since a filter that matches nothing also ends with 0.
    if (child.exitCode() != 0 || !output.contains("[       OK ]"))
        return ::testing::AssertionFailure() << output.toStdString();
    return ::testing::AssertionSuccess();
}

void runAgainAsNobody(const QString& folder, const char* variable, const QString& value, int timeoutMs)
{
    std::string whyNot;
    const auto passed = passesAsNobody(folder, variable, value, timeoutMs, whyNot);
    // The skip returns from this function only.
    if (!whyNot.empty())
        GTEST_SKIP() << whyNot;
    EXPECT_TRUE(passed);
}

} // namespace TestSupport
