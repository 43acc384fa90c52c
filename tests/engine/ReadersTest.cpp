/*
 * Checks the file readers, which live in a module loaded from beside the program, and how the
 * engine behaves without them. To get a run without the module, one test places this program in a
 * folder of its own and starts it there with an environment variable set. The child runs just the
 * ReadersAbsent test, and the parent judges it by its exit code and output. The same variable
 * makes the parent test skip itself, so a child does not start another.
 */
#include "engine/DateFill.h"
#include "engine/FileFactsReader.h"
#include "engine/ImageMetadata.h"
#include "engine/Readers.h"
#include "engine/TextRecognizer.h"

#include "tests/engine/FactsFixtures.h"
#include "tests/support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

using namespace Engine;

namespace {

// Only whether it is set counts; its value is not read.
const char* const kChildVariable = "TW_READERS_ABSENT_CHILD";

} // namespace

TEST(Readers, TheModuleIsFoundBesideTheProgram)
{
    Readers::Library* readers = Readers::library();
    ASSERT_NE(readers, nullptr);
    // Repeated calls hand out the same object.
    EXPECT_EQ(readers, Readers::library());
    // A module made for another interface refuses to be used.
    const QString beside = QCoreApplication::applicationDirPath() + QLatin1Char('/') + Readers::moduleFileName();
    // The module is already loaded, so this gives another reference to it, and dlclose below gives
    // back only that one.
    void* module = ::dlopen(QFile::encodeName(beside).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr);
    const auto entry = reinterpret_cast<Readers::Library* (*)(int)>(::dlsym(module, "tidewrenReaders"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(Readers::kInterfaceVersion + 1), nullptr);
    EXPECT_EQ(entry(Readers::kInterfaceVersion), readers);
    ::dlclose(module);
}

// Runs in a copy of this test program in a folder without the module (see
// the test below); skipped in the ordinary run.
TEST(ReadersAbsent, FilesReadAsUnreadableAndPhotosStayAsTheyWere)
{
    if (!qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP() << "runs only in a copy of the program without its readers";
    // The rest of the test means something only if this holds.
    EXPECT_EQ(Readers::library(), nullptr);

    TestSupport::TempDir dir;
    const QString pdf = FactsFixtures::writeTextPdf(dir.filePath(QStringLiteral("invoice.pdf")),
        { QStringLiteral("Invoice 2024-03-05") });
    // The PDF is a real one with text in it, so an empty result comes from the absent reader and
    // not from the file.
    EXPECT_EQ(FileFactsReader::pdfText(pdf), QString());
    EXPECT_EQ(FileFactsReader::documentText(pdf, FileKind::pdf), FileFactsReader::DocumentText());
    EXPECT_EQ(TextRecognizer::textOfPdf(pdf), QString());
    const QString picture = dir.filePath(QStringLiteral("receipt.png"));
    ASSERT_TRUE(FactsFixtures::textPicture(QStringLiteral("RECEIPT")).save(picture));
    EXPECT_EQ(TextRecognizer::textOfImage(picture), QString());

    // A plainly laid out JPEG is still read without exiv2.
    const QString dated = FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("dated.jpg")),
        { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:00") } });
    EXPECT_TRUE(ImageMetadata::read(dated).dateTaken.has_value());
    EXPECT_EQ(ImageMetadata::readWithExiv2(dated), ImageMetadata::Metadata());

    // A date fill is refused and leaves the photo and its folder as they were.
    const QString photo = FactsFixtures::writeJpeg(dir.makeFolder(QStringLiteral("photos")) + QStringLiteral("/IMG_1.jpg"));
    ASSERT_FALSE(photo.isEmpty());
    const QByteArray before = TestSupport::readAll(photo);
    const auto filled = DateFill::fill(photo, QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5)),
        dir.filePath(QStringLiteral("backups")), QTimeZone::systemTimeZone());
    // Ends the test if the fill went through, as error() may be read only after a refusal.
    ASSERT_FALSE(filled);
    EXPECT_EQ(filled.error(), DateFill::Refusal::checkFailed(DateFill::Reason::noWriter()));
    EXPECT_EQ(TestSupport::readAll(photo), before);
    // Hidden files are listed too, so that a temporary file left behind under a dotted name would
    // show.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("photos"))).entryList(QDir::Files | QDir::Hidden),
        QStringList { QStringLiteral("IMG_1.jpg") });
    EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("backups"))).isEmpty());
}

TEST(Readers, WithoutTheModuleTheProgramSaysSoAndReadsNothing)
{
    if (qEnvironmentVariableIsSet(kChildVariable))
        GTEST_SKIP();
    TestSupport::TempDir dir;
    // The same program in a folder of its own: the module is not beside it.
    const QString program = dir.filePath(QStringLiteral("tw_engine_tests"));
    const QByteArray self = QFile::encodeName(QCoreApplication::applicationFilePath());
    // A hard link saves copying the program but fails across file systems, hence the copy. A
    // symbolic link would not do: on Linux the program's folder is found from the resolved path,
    // which would lead back to the module.
    if (::link(self.constData(), QFile::encodeName(program).constData()) != 0) {
        ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), program));
    }
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kChildVariable), QStringLiteral("1"));
    child.setProcessEnvironment(environment);
    child.start(program, { QStringLiteral("--gtest_filter=ReadersAbsent.*") });
    // Up to two minutes; this is also false when the child could not be started.
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput() + child.readAllStandardError());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << qPrintable(output);
    // Exit code 0 alone would also come from a skipped test or a filter that matches nothing. A
    // skipped test is not counted as passed, so this line shows that the child's test really ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << qPrintable(output);
    // The message names the module's file, so renaming the module or rewording the warning must be
    // matched here.
    EXPECT_TRUE(output.contains(QStringLiteral("file readers (tidewren-readers.so) could not be loaded")))
        << qPrintable(output);
}
