/*
 * Checks the rules that need no file contents: raw values and labels of the enums, the kind that
 * follows from a name, a MIME type or a type identifier, and how FileFacts starts out, compares
 * and names the origin of its date. No file is written here. The kind tests cover two routes that
 * should agree, fileKindOf for names and fileKindOfType for types, and both fall back to other.
 */
#include "engine/ContentType.h"
#include "engine/DateSource.h"
#include "engine/FileFacts.h"

#include <QJsonDocument>
#include <QMimeDatabase>

#include <gtest/gtest.h>

using namespace Engine;

namespace {

// Decodes as UTF-8, which the accented names in the comparison of equivalent names need.
QString str(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

// Raw values match exactly: a different case or a shortened word gives an empty optional rather
// than a near match.
TEST(DateSource, RawValuesAreExactAndLabelsFollowTheTable)
{
    EXPECT_EQ(fromRaw<DateSource>(str("taken")), DateSource::taken);
    EXPECT_FALSE(fromRaw<DateSource>(str("Taken")));
    EXPECT_FALSE(fromRaw<DateSource>(str("doc")));
    // Comparing lists also fixes the order in which the cases are offered.
    EXPECT_EQ(allCases<DateSource>(), (QList<DateSource> { DateSource::added, DateSource::taken, DateSource::document }));
    EXPECT_EQ(label(DateSource::document), str("Date in the document"));
    EXPECT_EQ(rawValue(DateSource::document), str("document"));

    EXPECT_EQ(fromRaw<DateOrigin>(str("whatsApp")), DateOrigin::whatsApp);
    EXPECT_FALSE(fromRaw<DateOrigin>(str("whatsapp")));
    // Taken and added have no label at all, so whoever shows an origin must cope with an empty
    // one.
    EXPECT_FALSE(label(DateOrigin::taken));
    EXPECT_FALSE(label(DateOrigin::added));
    EXPECT_EQ(label(DateOrigin::whatsApp), str("Date received, from the WhatsApp name"));
    EXPECT_EQ(label(DateOrigin::fileName), str("Date from the file name"));
    EXPECT_EQ(label(DateOrigin::takeout), str("Date from the Google Takeout file"));
}

TEST(FileKind, RawValuesAndLabels)
{
    EXPECT_EQ(fromRaw<FileKind>(str("pdf")), FileKind::pdf);
    EXPECT_FALSE(fromRaw<FileKind>(str("PDF")));
    // The order is part of the check, so a new kind has to be added here at its place.
    EXPECT_EQ(allCases<FileKind>(),
        (QList<FileKind> { FileKind::pdf, FileKind::image, FileKind::document, FileKind::archive, FileKind::other }));
    EXPECT_EQ(label(FileKind::pdf), str("PDF"));
    EXPECT_EQ(label(FileKind::archive), str("Archive"));
}

// One row of the name table: a file name and the kind its extension should give.
struct KindCase {
    const char* fileName;
    FileKind kind;
};

// Its name, not its bytes, in the listing of tests.
void PrintTo(const KindCase& c, std::ostream* out)
{
    *out << c.fileName;
}

// Only carries the parameter type; the tests share no state.
class KindOfName : public testing::TestWithParam<KindCase> { };

TEST_P(KindOfName, FromExtension)
{
    EXPECT_EQ(fileKindOf(str(GetParam().fileName)), GetParam().kind);
}

// Covers upper case, a double extension, a name without one, an unknown one and a full path.
// Movies have no kind of their own and count as other.
INSTANTIATE_TEST_SUITE_P(Names, KindOfName,
    testing::Values(KindCase { "report.pdf", FileKind::pdf }, KindCase { "REPORT.PDF", FileKind::pdf },
        KindCase { "photo.jpg", FileKind::image }, KindCase { "drawing.svg", FileKind::image },
        KindCase { "notes.txt", FileKind::document }, KindCase { "data.csv", FileKind::document },
        KindCase { "letter.docx", FileKind::document }, KindCase { "letter.doc", FileKind::document },
        KindCase { "letter.odt", FileKind::document }, KindCase { "sheet.xlsx", FileKind::document },
        KindCase { "slides.pptx", FileKind::document }, KindCase { "book.pages", FileKind::document },
        KindCase { "backup.zip", FileKind::archive }, KindCase { "backup.tar.gz", FileKind::archive },
        KindCase { "backup.7z", FileKind::archive }, KindCase { "debian.iso", FileKind::archive },
        KindCase { "installer.dmg", FileKind::archive }, KindCase { "README", FileKind::other },
        KindCase { "file.zzqx", FileKind::other }, KindCase { "movie.mp4", FileKind::other },
        KindCase { "/home/me/Downloads/report.pdf", FileKind::pdf }),
    [](const testing::TestParamInfo<KindCase>& param) {
        // GoogleTest accepts only ASCII letters, digits and underscores in these names, so
        // "backup.tar.gz" becomes "backup_tar_gz". The results must also be unique: two file names
        // that differ just in punctuation would clash, while report.pdf and REPORT.PDF stay apart
        // by case. Keep new names in ASCII, since isLetterOrNumber also accepts letters such as é.
        QString name = QString::fromUtf8(param.param.fileName);
        for (QChar& c : name)
            if (!c.isLetterOrNumber())
                c = QLatin1Char('_');
        return name.toStdString();
    });

TEST(FileKind, FromContentTypeKeepsTheOrderOfTests)
{
    const QMimeDatabase db;
    struct Case {
        const char* mime;
        FileKind kind;
    };
    // Several of these types inherit from one another, so the kind depends on which question is
    // asked first. Swapping the tests in fileKindOfType would turn a Word document into an archive
    // or an SVG into a document.
    const Case cases[] = {
        { "application/pdf", FileKind::pdf },
        // A Word document inherits zip: the document list comes before the archive test.
        { "text/plain", FileKind::document },
        { "application/vnd.openxmlformats-officedocument.wordprocessingml.document", FileKind::document },
        { "application/vnd.oasis.opendocument.spreadsheet", FileKind::document },
        { "application/vnd.apple.keynote", FileKind::document },
        // An SVG inherits XML and so text, but images come first.
        { "image/svg+xml", FileKind::image },
        { "image/png", FileKind::image },
        { "application/zip", FileKind::archive },
        { "application/x-compressed-tar", FileKind::archive },
        { "application/x-cd-image", FileKind::archive },
        { "application/x-iso9660-image", FileKind::archive },
        { "application/x-raw-disk-image", FileKind::archive },
        { "application/octet-stream", FileKind::other },
        { "video/mp4", FileKind::other },
        { "inode/directory", FileKind::other },
    };
    // A type name the machine's MIME database doesn't know comes back invalid and so counts as
    // other, which can also make a row fail.
    for (const Case& c : cases)
        EXPECT_EQ(fileKindOfType(db.mimeTypeForName(str(c.mime))), c.kind) << c.mime;
    EXPECT_EQ(fileKindOfType(QMimeType()), FileKind::other);
}

TEST(ContentType, WordDocumentIsKnownByItsIdentifierOnly)
{
    const QMimeType docx = ContentType::forIdentifier(str("org.openxmlformats.wordprocessingml.document"));
    ASSERT_TRUE(docx.isValid());
    // The type conforms to none of the general types, so its kind can't be found by asking what it
    // inherits. It has to be recognised by itself, which the check after the loop confirms.
    for (auto standard : { ContentType::Standard::text, ContentType::Standard::presentation,
             ContentType::Standard::spreadsheet, ContentType::Standard::compositeContent })
        EXPECT_FALSE(ContentType::conforms(docx, standard));
    EXPECT_EQ(fileKindOfType(docx), FileKind::document);
    // Unknown identifiers and extensions give an invalid type, so callers have to test isValid().
    EXPECT_FALSE(ContentType::forIdentifier(str("com.example.unknown")).isValid());
    EXPECT_FALSE(ContentType::forExtension(str("zzqx")).isValid());
}

TEST(FileFacts, FromNameLeavesEverythingButNameAndKindEmpty)
{
    const FileFacts facts = FileFacts::fromName(str("report.pdf"));
    EXPECT_EQ(facts.name, str("report.pdf"));
    EXPECT_EQ(facts.kind, FileKind::pdf);
    EXPECT_FALSE(facts.dateAdded);
    EXPECT_TRUE(facts.sources.isEmpty());
    EXPECT_TRUE(facts.pdfText.isEmpty());
    EXPECT_FALSE(facts.textWasRecognized || facts.hasCameraMakerData);
    EXPECT_FALSE(facts.documentDate || facts.dateTaken || facts.cameraModel || facts.foundDate
        || facts.foundDateOrigin);
    EXPECT_EQ(facts, FileFacts::fromName(str("report.pdf")));

    // Changes one field at a time to show that equality looks at it. The copy is reset in between,
    // so the second difference comes from the sources alone.
    FileFacts read = facts;
    read.dateAdded = QDateTime::currentDateTimeUtc();
    EXPECT_NE(read, facts);
    read = facts;
    read.sources = QStringList { str("https://example.com") };
    EXPECT_NE(read, facts);
}

TEST(FileFacts, KindGivenOrFromTheName)
{
    // A kind that is given wins even when it contradicts the extension; the name decides only when
    // none is given.
    EXPECT_EQ(FileFacts(str("report.pdf"), FileKind::other).kind, FileKind::other);
    EXPECT_EQ(FileFacts(str("report.pdf")).kind, FileKind::pdf);
    // Canonically equivalent names are the same name.
    EXPECT_EQ(FileFacts(str("Caf\u00e9.txt")), FileFacts(str("Cafe\u0301.txt")));
}

TEST(FileFacts, DateOriginPrefersDateTakenThenFoundDate)
{
    const QDateTime when = QDateTime(QDate(2024, 3, 7), QTime(9, 30), Qt::UTC);
    FileFacts facts(str("IMG_1.jpg"));
    // Added is the answer when nothing better is known, even though dateAdded itself isn't set
    // here.
    EXPECT_EQ(facts.dateOrigin(), DateOrigin::added);

    facts.foundDate = when;
    facts.foundDateOrigin = DateOrigin::takeout;
    EXPECT_EQ(facts.dateOrigin(), DateOrigin::takeout);

    // Both dates are set now, and the date taken wins whatever origin the found date has.
    facts.foundDateOrigin = DateOrigin::fileName;
    facts.dateTaken = when;
    EXPECT_EQ(facts.dateOrigin(), DateOrigin::taken);

    // The found date is still set, but without an origin it doesn't count, so the answer falls
    // back to added. The two fields therefore have to be set together.
    facts.dateTaken.reset();
    facts.foundDateOrigin.reset();
    EXPECT_EQ(facts.dateOrigin(), DateOrigin::added);
}
