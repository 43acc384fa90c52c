/*
 * Writes real PDFs, pictures, movies and odd files into a temporary folder and checks which facts
 * the reader returns for each request. Many tests go through readFacts, which fixes the moment and
 * the calendar; a few call pdfText, documentText or read with a Reading directly. Each test owns
 * its TempDir, so files and sidecars of one test can't date a photo of another. Expected times use
 * the system time zone, except where a source gives an absolute instant. Scanned PDFs and text
 * pictures need working text recognition on the machine that runs the tests.
 */
#include "engine/FileFactsReader.h"

#include "platform/FileSystem.h"
#include "tests/engine/FactsFixtures.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <QFile>

#include <sys/stat.h>

#include <thread>
#include <vector>

using namespace Engine;

namespace {

// A fixed moment keeps the results independent of the day the tests run. The dates the fixtures
// carry, from 2020 to 2024, all lie before it.
const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);

// Must use the same zone as local() and the startOfDay() expectations. With another zone here, the
// expected times would be off by the difference on a machine that doesn't run on UTC.
Calendar calendar()
{
    return Calendar::gregorian(QTimeZone::systemTimeZone());
}

// The two flags ask for document text and photo information. This form reads download sources even
// when both are false, unlike the form with a Reading, where they have a flag of their own.
FileFacts readFacts(const QString& path, bool text, bool photo)
{
    return FileFactsReader::read(path, text, photo, now, calendar());
}

// Exif's DateTimeOriginal and dates in file names carry no zone, so their expected values are
// wall-clock times of this machine.
QDateTime local(int y, int mo, int d, int h, int mi, int s)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::systemTimeZone());
}

// The seconds stand as a quoted string in the JSON, not as a number, which is how a Takeout
// sidecar holds them.
QByteArray sidecar(qint64 seconds)
{
    return "{\"photoTakenTime\": {\"timestamp\": \"" + QByteArray::number(seconds) + "\"}}";
}

} // namespace

// Reads one PDF twice with opposite flags, so a difference in the facts can only come from what
// was asked for.
TEST(FileFactsReader, PdfTextIsReadOnlyWhenAsked)
{
    TestSupport::TempDir dir;
    const QString pdf = FactsFixtures::writeTextPdf(dir.filePath(QStringLiteral("invoice.pdf")),
        { QStringLiteral("ACME Invoice date: 15.03.2024 Due date: 14.04.2024") });

    const FileFacts withText = readFacts(pdf, true, false);
    EXPECT_EQ(withText.name, QStringLiteral("invoice.pdf"));
    EXPECT_EQ(withText.kind, FileKind::pdf);
    EXPECT_TRUE(withText.pdfText.contains(QLatin1String("ACME Invoice"))) << qPrintable(withText.pdfText);
    EXPECT_FALSE(withText.textWasRecognized);
    // The text holds two dates, and the one labelled as the invoice date has to win over the due
    // date of 14 April. A document date has no time of day, so it is midnight at the start of that
    // day in the system zone.
    EXPECT_EQ(withText.documentDate, QDate(2024, 3, 15).startOfDay(QTimeZone::systemTimeZone()));
    EXPECT_TRUE(withText.dateAdded.has_value());

    // The photo flag is on here to show that it doesn't bring in the text of a PDF.
    const FileFacts withoutText = readFacts(pdf, false, true);
    EXPECT_EQ(withoutText.pdfText, QString());
    EXPECT_FALSE(withoutText.textWasRecognized);
    EXPECT_EQ(withoutText.documentDate, std::nullopt);
}

TEST(FileFactsReader, PdfTextStopsAfterFivePages)
{
    // Twelve pages, each with its own marker. The checks use 5 and 6, the last page read and the
    // first one left out. PAGEMARK1 would not do as a check, because it is also the beginning of
    // PAGEMARK10 to PAGEMARK12.
    TestSupport::TempDir dir;
    QStringList pages;
    for (int page = 1; page <= 12; ++page)
        pages.append(QStringLiteral("PAGEMARK%1").arg(page));
    const QString pdf = FactsFixtures::writeTextPdf(dir.filePath(QStringLiteral("long.pdf")), pages);
    const QString text = FileFactsReader::pdfText(pdf);
    EXPECT_TRUE(text.contains(QLatin1String("PAGEMARK5"))) << qPrintable(text);
    EXPECT_FALSE(text.contains(QLatin1String("PAGEMARK6")));
    // Five pages on lines of their own need at least four line breaks; more are allowed, since a
    // page's text may bring its own.
    EXPECT_GE(text.count(QLatin1Char('\n')), 4);
}

TEST(FileFactsReader, ScannedPdfIsRecognised)
{
    // The page holds only a picture, so the words can come from recognition alone. The date is
    // read day first: 05.03.2024 is 5 March, not 3 May.
    TestSupport::TempDir dir;
    const QString pdf = FactsFixtures::writeScannedPdf(dir.filePath(QStringLiteral("scan.pdf")),
        { QStringLiteral("Date 05.03.2024") });
    const FileFacts facts = readFacts(pdf, true, false);
    EXPECT_TRUE(facts.textWasRecognized);
    EXPECT_TRUE(facts.pdfText.contains(QLatin1String("05.03.2024"))) << qPrintable(facts.pdfText);
    EXPECT_EQ(facts.documentDate, QDate(2024, 3, 5).startOfDay(QTimeZone::systemTimeZone()));
}

TEST(FileFactsReader, OnlyPdfsAndPicturesHaveText)
{
    TestSupport::TempDir dir;
    const QString picture = dir.filePath(QStringLiteral("receipt.png"));
    ASSERT_TRUE(FactsFixtures::textPicture(QStringLiteral("RECEIPT")).save(picture));
    // The text of a picture arrives in pdfText too, and it counts as recognised because a picture
    // has no text layer.
    const FileFacts image = readFacts(picture, true, false);
    EXPECT_EQ(image.kind, FileKind::image);
    EXPECT_TRUE(image.pdfText.contains(QLatin1String("RECEIPT")));
    EXPECT_TRUE(image.textWasRecognized);

    const QString blank = dir.filePath(QStringLiteral("blank.png"));
    QImage white(120, 40, QImage::Format_RGB32);
    white.fill(Qt::white);
    ASSERT_TRUE(white.save(blank));
    // A picture without words has to equal a default DocumentText, so finding nothing leaves no
    // trace in the result.
    EXPECT_EQ(FileFactsReader::documentText(blank, FileKind::image), FileFactsReader::DocumentText());

    // The same phrase gives a document date when it stands in a PDF, so the empty date below shows
    // that the text file's contents were not used.
    const QString notes = dir.write(QStringLiteral("notes.txt"), "Invoice date: 15.03.2024");
    const QString archive = dir.write(QStringLiteral("bundle.zip"), "PK\x03\x04 not really");
    for (const QString& path : { notes, archive }) {
        const FileFacts facts = readFacts(path, true, true);
        EXPECT_EQ(facts.pdfText, QString()) << qPrintable(path);
        EXPECT_EQ(facts.documentDate, std::nullopt);
    }
}

TEST(FileFactsReader, PhotoDatesAndTheirFallbacks)
{
    TestSupport::TempDir dir;
    // Writes a JPEG under the given name. An empty field list gives a photo without a date of its
    // own, which leaves the name and the sidecar to supply one.
    const auto photoWith = [&](const char* name, FactsFixtures::ExifFields fields) {
        return FactsFixtures::writeJpeg(dir.filePath(QString::fromUtf8(name)), fields);
    };
    // The photo's own date wins over the date in its name.
    const QString taken = photoWith("IMG_20200101_101010.jpg",
        { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:00") },
            { "Exif.Image.Model", QStringLiteral("Pixel 8") }, { "Exif.Image.Make", QStringLiteral("Google") } });
    const FileFacts fromExif = readFacts(taken, false, true);
    EXPECT_EQ(fromExif.dateTaken, local(2021, 7, 4, 18, 30, 0));
    EXPECT_EQ(fromExif.cameraModel, QStringLiteral("Pixel 8"));
    EXPECT_TRUE(fromExif.hasCameraMakerData);
    // The name would give 1 January 2020, yet it isn't reported as a found date once the photo has
    // its own.
    EXPECT_EQ(fromExif.foundDate, std::nullopt);
    EXPECT_EQ(fromExif.dateOrigin(), DateOrigin::taken);

    // Without an image date the name wins over a sidecar.
    const QString named = photoWith("IMG_20200101_101010-2.jpg", {});
    // The sidecar says 15 March 2024 and the name 1 January 2020, so the found date tells which of
    // them was used. The "-2" after the time must not keep the name from being read.
    dir.write(QStringLiteral("IMG_20200101_101010-2.jpg.json"), sidecar(1710497700));
    const FileFacts fromName = readFacts(named, false, true);
    EXPECT_EQ(fromName.dateTaken, std::nullopt);
    EXPECT_EQ(fromName.foundDate, local(2020, 1, 1, 10, 10, 10));
    EXPECT_EQ(fromName.foundDateOrigin, DateOrigin::fileName);

    const QString exported = photoWith("holiday.jpg", {});
    dir.write(QStringLiteral("holiday.jpg.supplemental-metadata.json"), sidecar(1710497700));
    const FileFacts fromSidecar = readFacts(exported, false, true);
    // 1710497700 seconds are 19797 whole days and 36900 seconds, which is 15 March 2024 at 10:15
    // UTC. A timestamp is an absolute instant, so it is compared in UTC and not through local().
    EXPECT_EQ(fromSidecar.foundDate, QDateTime(QDate(2024, 3, 15), QTime(10, 15), Qt::UTC));
    EXPECT_EQ(fromSidecar.foundDateOrigin, DateOrigin::takeout);
    EXPECT_EQ(fromSidecar.dateOrigin(), DateOrigin::takeout);

    // Photo information not asked for: none of it is read.
    for (const QString& path : { taken, named, exported }) {
        const FileFacts plain = readFacts(path, false, false);
        EXPECT_EQ(plain.dateTaken, std::nullopt);
        EXPECT_EQ(plain.cameraModel, std::nullopt);
        EXPECT_FALSE(plain.hasCameraMakerData);
        EXPECT_EQ(plain.foundDate, std::nullopt);
        EXPECT_EQ(plain.foundDateOrigin, std::nullopt);
    }
}

TEST(FileFactsReader, MoviesAndRawFilesGetFoundDates)
{
    TestSupport::TempDir dir;
    // The date in a movie's name becomes a found date and never dateTaken, which stays empty here.
    const FileFacts movie = readFacts(dir.write(QStringLiteral("VID_20240315_101500.mp4")), false, true);
    EXPECT_EQ(movie.foundDate, local(2024, 3, 15, 10, 15, 0));
    EXPECT_EQ(movie.dateTaken, std::nullopt);

    const FileFacts raw = readFacts(dir.write(QStringLiteral("IMG_20240315_101500.CR3"), "not a raw file"), false, true);
    EXPECT_EQ(raw.foundDate, local(2024, 3, 15, 10, 15, 0));
    // A raw photo counts as a photo by its extension even when its kind is other, which is why the
    // file above gets its date although its content is no picture.
    EXPECT_TRUE(FileFactsReader::isPhotoFile(QStringLiteral("A.CR3"), FileKind::other));
    EXPECT_FALSE(FileFactsReader::isPhotoFile(QStringLiteral("A.txt"), FileKind::document));

    // A document with a dated name is neither photo nor movie.
    const FileFacts document = readFacts(dir.write(QStringLiteral("IMG_20240315_101500.txt")), false, true);
    EXPECT_EQ(document.foundDate, std::nullopt);
}

TEST(FileFactsReader, DownloadSourcesAreAlwaysRead)
{
    // Both flags are off, so the sources must come without being asked for. The empty referrer is
    // dropped instead of becoming an empty entry. The ASSERTs stop the test at once where the
    // temporary folder's file system refuses user attributes.
    TestSupport::TempDir dir;
    const QString file = dir.write(QStringLiteral("setup.zip"));
    ASSERT_EQ(Platform::FileSystem::writeAttribute(file, QStringLiteral("user.xdg.origin.url"), "https://example.org/setup.zip"), 0);
    ASSERT_EQ(Platform::FileSystem::writeAttribute(file, QStringLiteral("user.xdg.referrer.url"), ""), 0);
    const FileFacts facts = readFacts(file, false, false);
    EXPECT_EQ(facts.sources, QStringList { QStringLiteral("https://example.org/setup.zip") });
    EXPECT_EQ(facts.kind, FileKind::archive);
}

// What no rule asks for is not read: the kind then comes from the name's
// extension, not the content, and the download sources stay empty.
TEST(FileFactsReader, ContentTypeAndSourcesAreReadOnlyWhenAsked)
{
    TestSupport::TempDir dir;
    // A picture under a name that says nothing, downloaded from somewhere.
    const QString file = FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("photo.xyz")));
    ASSERT_EQ(Platform::FileSystem::writeAttribute(file, QStringLiteral("user.xdg.origin.url"), "https://example.org/p"), 0);

    // Of the positional flags, the second asks for photo information, the third for the content
    // type and the fourth for the sources. The extension xyz means nothing, so the kind is image
    // only when the content was looked at and other when just the name was.
    struct Case {
        FileFactsReader::Reading reading;
        FileKind kind;
        bool sources;
    };
    for (const Case& c : { Case { { false, false, true, true }, FileKind::image, true },
                           Case { { false, false, false, false }, FileKind::other, false },
                           Case { { false, false, false, true }, FileKind::other, true },
                           // Text and photo information need the content type.
                           Case { { false, true, false, false }, FileKind::image, false } }) {
        const FileFacts facts = FileFactsReader::read(file, c.reading, now, calendar());
        EXPECT_EQ(facts.kind, c.kind) << c.reading.contentType << c.reading.photoInfo;
        EXPECT_EQ(!facts.sources.isEmpty(), c.sources) << c.reading.sources;
        // Holds for each case, also the one with every flag off: the date added needs no request.
        EXPECT_TRUE(facts.dateAdded.has_value());
    }
}

TEST(FileFactsReader, BrokenFilesGiveEmptyFacts)
{
    TestSupport::TempDir dir;
    const QString photo = FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("whole.jpg")),
        { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:00") } });
    const QByteArray bytes = TestSupport::readAll(photo);
    // A third of the bytes still begins like a JPEG, so the file looks like a picture whose rest
    // is missing. The other file has a PDF header with nothing usable after it.
    const QString truncated = dir.write(QStringLiteral("cut.jpg"), bytes.left(bytes.size() / 3));
    const QString garbage = dir.write(QStringLiteral("broken.pdf"), "%PDF-1.7\n" + QByteArray(5000, '\x7f'));

    for (const QString& path : { truncated, garbage }) {
        const FileFacts facts = readFacts(path, true, true);
        EXPECT_EQ(facts.pdfText, QString()) << qPrintable(path);
        EXPECT_FALSE(facts.textWasRecognized);
        EXPECT_EQ(facts.documentDate, std::nullopt);
        EXPECT_EQ(facts.dateTaken, std::nullopt);
        EXPECT_EQ(facts.cameraModel, std::nullopt);
        // Neither name holds a date, so no fallback can hide what the broken content gave.
        EXPECT_EQ(facts.foundDate, std::nullopt);
        EXPECT_TRUE(facts.dateAdded.has_value());
    }

    // A file that is gone keeps its name and the kind its extension gives.
    const FileFacts gone = readFacts(dir.filePath(QStringLiteral("gone.pdf")), true, true);
    // Compares the whole value, so a missing file must not get a date added either, in contrast to
    // the broken files above, which exist.
    EXPECT_EQ(gone, FileFacts::fromName(QStringLiteral("gone.pdf")));
}

TEST(FileFactsReader, SeveralReadsAtOnceAgree)
{
    TestSupport::TempDir dir;
    // One file for each way of reading: recognition, Exif and a PDF's text layer.
    const QStringList paths {
        FactsFixtures::writeScannedPdf(dir.filePath(QStringLiteral("scan.pdf")), { QStringLiteral("Date 05.03.2024") }),
        FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("photo.jpg")),
            { { "Exif.Photo.DateTimeOriginal", QStringLiteral("2021:07:04 18:30:00") } }),
        FactsFixtures::writeTextPdf(dir.filePath(QStringLiteral("letter.pdf")), { QStringLiteral("Dated: 1 April 2024") }),
    };
    // A first pass on one thread sets the standard. It can be compared as a whole because the
    // moment and the calendar are the same in every call.
    QList<FileFacts> expected;
    for (const QString& path : paths)
        expected.append(readFacts(path, true, true));

    std::vector<std::thread> threads;
    // Sized before the threads start and never resized, so each thread appends to its own element
    // without a lock.
    std::vector<QList<FileFacts>> results(2);
    for (std::size_t t = 0; t < results.size(); ++t) {
        // The index is captured by value because the loop changes it while the thread runs. The
        // shared paths are only read.
        threads.emplace_back([&, t] {
            for (const QString& path : paths)
                results[t].append(readFacts(path, true, true));
        });
    }
    // The results may be compared only after both threads have finished writing them.
    for (std::thread& thread : threads)
        thread.join();
    for (const QList<FileFacts>& result : results)
        EXPECT_EQ(result, expected);
}

TEST(FileFactsReader, SpecialFilesAreNeverOpened)
{
    TestSupport::TempDir dir;
    // A pipe nobody writes to: opening it for reading would block for ever.
    const QString pipe = dir.filePath(QStringLiteral("IMG_20240315_101500.CR3"));
    // The CR3 name makes the pipe count as a photo file, and both flags are on, so the reader has
    // every reason to open it. If it did, the test would hang rather than fail.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const FileFacts facts = readFacts(pipe, true, true);
    EXPECT_EQ(facts.kind, FileKind::other);
    EXPECT_EQ(facts.dateTaken, std::nullopt);
    // Its name is still read.
    EXPECT_EQ(facts.foundDate, local(2024, 3, 15, 10, 15, 0));

    const QString folder = dir.makeFolder(QStringLiteral("Photos.zip"));
    // The name alone would make this an archive; being a folder overrides the extension.
    EXPECT_EQ(readFacts(folder, true, true).kind, FileKind::other);
}

// A huge file named like a PDF must not hold up the files after it: beyond the
// size limit its text is not read, below it reading stops at the time limit.
TEST(FileFactsReader, DocumentTextStopsAtItsLimits)
{
    TestSupport::TempDir dir;
    // Writes a PDF header and then stretches the file, whose added bytes read as zeros and take
    // hardly any disk space where sparse files are supported. It uses EXPECT because an ASSERT
    // can't return from a lambda that returns a value.
    const auto sparse = [&](const QString& name, qint64 size) {
        const QString path = dir.write(name, "%PDF-1.4\n");
        EXPECT_TRUE(QFile::resize(path, size));
        return path;
    };
    // 10 GiB, far above the 256 MB limit. The cast comes before the shift because 10 << 30 doesn't
    // fit in a 32-bit int.
    const QString huge = sparse(QStringLiteral("huge.pdf"), qint64(10) << 30);
    const FileFacts facts = readFacts(huge, true, false);
    EXPECT_EQ(facts.pdfText, QString());
    EXPECT_EQ(facts.textNote, QStringLiteral("Tidewren didn't read the text of this file: it is larger than 256 MB."));

    const QString big = sparse(QStringLiteral("big.pdf"), qint64(64) << 20);
    // 64 MiB is under the 256 MiB allowed here, so the size can't end the reading and the 100
    // milliseconds have to.
    const FileFactsReader::TextLimits limits { qint64(256) << 20, std::chrono::milliseconds(100) };
    const FileFactsReader::DocumentText cut = FileFactsReader::documentText(big, FileKind::pdf, limits);
    EXPECT_EQ(cut.text, QString());
    EXPECT_EQ(cut.note, QStringLiteral("Tidewren stopped reading the text of this file: it took too long."));
}
