/*
 * Checks how the date of a photo is found in the JSON file that a Takeout export puts beside it.
 * The photo's name gives a list of candidate names, the first that exists is read, and its
 * timestamp counts only inside a window that ends shortly after now. For a photo, a title in the
 * JSON must also fit the photo's name. The steps are tested one by one and then together through
 * date(), with a fixed now so that the window does not move.
 */
#include "engine/TakeoutSidecar.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

const QDateTime now = QDateTime(QDate(2026, 6, 1), QTime(12, 0), Qt::UTC);
// 1710497700 seconds: 15 March 2024 10:15:00 UTC.
const QDateTime march15 = QDateTime(QDate(2024, 3, 15), QTime(10, 15), Qt::UTC);

// Both arguments are put in as raw JSON, so a text value has to bring its own quotes:
// "\"1710497700\"" is text and "1710497700" a number. A null title leaves the key out.
QByteArray sidecarJson(const QByteArray& timestamp, const QByteArray& title = QByteArray())
{
    QByteArray json = "{\"photoTakenTime\": {\"timestamp\": " + timestamp + ", \"formatted\": \"x\"}";
    if (!title.isNull())
        json += ", \"title\": " + title;
    return json + "}";
}

} // namespace

TEST(TakeoutSidecar, CandidateNames)
{
    const QString forty = QString(36, QLatin1Char('a')) + QStringLiteral(".jpg");
    ASSERT_EQ(forty.size(), 40);
    // 40 characters and the 22 of the ending make 62, too long for the export, which cuts the
    // name. The cut is tried at 46, then 45 and 47 characters, before the uncut forms.
    const QString longItem = forty + QStringLiteral(".supplemental-metadata");
    ASSERT_EQ(longItem.size(), 62);

    struct Case {
        QString name;
        QStringList candidates;
    };
    // The copy mark moves from before the extension to the end of the item: IMG_1234(1).jpg
    // belongs to IMG_1234.jpg(1).json. An edited photo looks for the sidecar of its original. In
    // both cases the photo's own full name is tried last.
    const Case cases[] = {
        { QStringLiteral("IMG_1234.jpg"),
            { QStringLiteral("IMG_1234.jpg.supplemental-metadata.json"), QStringLiteral("IMG_1234.jpg.json") } },
        { QStringLiteral("IMG_1234(1).jpg"),
            { QStringLiteral("IMG_1234.jpg.supplemental-metadata(1).json"), QStringLiteral("IMG_1234.jpg(1).json"),
                QStringLiteral("IMG_1234(1).jpg.json") } },
        { QStringLiteral("IMG_1234-EDITED.jpg"),
            { QStringLiteral("IMG_1234.jpg.supplemental-metadata.json"), QStringLiteral("IMG_1234.jpg.json"),
                QStringLiteral("IMG_1234-EDITED.jpg.json") } },
        { forty,
            { longItem.left(46) + QStringLiteral(".json"), longItem.left(45) + QStringLiteral(".json"),
                longItem.left(47) + QStringLiteral(".json"), longItem + QStringLiteral(".json"),
                forty + QStringLiteral(".json") } },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TakeoutSidecar::candidates(c.name), c.candidates) << qPrintable(c.name);
    EXPECT_EQ(TakeoutSidecar::candidates(forty).first().size(), 51);
}

TEST(TakeoutSidecar, CutsLongNamesAtWholeCharacters)
{
    // "é" written as e and a combining accent is one character of two units.
    const QString accented = QString(44, QLatin1Char('a')) + QStringLiteral("e\u0301") + QStringLiteral("b.jpg");
    const QStringList names = TakeoutSidecar::candidates(accented);
    // 46 characters are 47 units here: 44 letters, the accented e with two units, and the b.
    // Counting units would end the first name before the b, and the cut at 45 would part the e
    // from its accent.
    EXPECT_EQ(names.at(0), QString(44, QLatin1Char('a')) + QStringLiteral("e\u0301b.json"));
    EXPECT_EQ(names.at(1), QString(44, QLatin1Char('a')) + QStringLiteral("e\u0301.json"));
}

TEST(TakeoutSidecar, StripsCopyMarkAndEditedEnding)
{
    // The copy mark stands after the edited ending, so it must come off first for the ending to be
    // found.
    const auto stripped = TakeoutSidecar::stripEdited(QStringLiteral("IMG_1234-edited(2).jpg"));
    EXPECT_EQ(stripped.base, QStringLiteral("IMG_1234.jpg"));
    EXPECT_EQ(stripped.copyMark, QStringLiteral("(2)"));
    EXPECT_EQ(TakeoutSidecar::stripEdited(QStringLiteral("notes")).base, QStringLiteral("notes"));
}

TEST(TakeoutSidecar, ParsesTimestampsInTheirWindow)
{
    struct Case {
        const char* label;
        QByteArray json;
        std::optional<QDateTime> moment;
    };
    // The window is closed at both ends: exactly one day after now (86400 seconds) still counts
    // and one second more does not. In the same way 631152000, the first second of 1990, counts
    // and the second before it does not.
    const QByteArray dayAfterNow = QByteArray::number(now.toSecsSinceEpoch() + 86'400);
    const QByteArray tooLate = QByteArray::number(now.toSecsSinceEpoch() + 86'401);
    const Case cases[] = {
        { "text", sidecarJson("\"1710497700\""), march15 },
        { "number", sidecarJson("1710497700"), march15 },
        { "text with spaces", sidecarJson("\"  1710497700\\t\""), march15 },
        { "zero", sidecarJson("0"), std::nullopt },
        { "negative", sidecarJson("\"-5\""), std::nullopt },
        { "before 1990", sidecarJson("631151999"), std::nullopt },
        { "start of 1990", sidecarJson("631152000"), QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC) },
        { "one day after now", sidecarJson(dayAfterNow), now.addSecs(86'400) },
        { "later still", sidecarJson(tooLate), std::nullopt },
        { "not a number", sidecarJson("\"soon\""), std::nullopt },
        { "boolean", sidecarJson("true"), std::nullopt },
        { "array at the top", "[1710497700]", std::nullopt },
        { "no photoTakenTime", "{\"creationTime\": {\"timestamp\": \"1710497700\"}}", std::nullopt },
        { "not JSON", "photoTakenTime 1710497700", std::nullopt },
    };
    TestSupport::TempDir dir;
    // Whatever is wrong with the file, the answer is no date. A missing file, checked after the
    // loop, gives the same.
    for (const Case& c : cases) {
        const QString path = dir.write(QStringLiteral("side.json"), c.json);
        EXPECT_EQ(TakeoutSidecar::dateFromSidecar(path, now), c.moment) << c.label;
    }
    EXPECT_EQ(TakeoutSidecar::dateFromSidecar(dir.filePath(QStringLiteral("missing.json")), now), std::nullopt);
}

TEST(TakeoutSidecar, RefusesFilesOverOneMebibyte)
{
    TestSupport::TempDir dir;
    QByteArray json = sidecarJson("1710497700");
    // Takes off the closing brace and opens a text value, so the padding keeps the JSON valid and
    // the timestamp readable. Size alone then decides between the two files.
    const QByteArray padded = json.left(json.size() - 1) + ", \"pad\": \"";
    const QByteArray closing = "\"}";
    // The x's fill what the start and the two closing characters leave, for exactly 1024 * 1024
    // bytes. The second file has one more and is refused.
    const QByteArray exact = padded + QByteArray(1'048'576 - padded.size() - closing.size(), 'x') + closing;
    ASSERT_EQ(exact.size(), 1'048'576);
    EXPECT_EQ(TakeoutSidecar::dateFromSidecar(dir.write(QStringLiteral("a.json"), exact), now), march15);
    const QByteArray over = padded + QByteArray(1'048'577 - padded.size() - closing.size(), 'x') + closing;
    EXPECT_EQ(TakeoutSidecar::dateFromSidecar(dir.write(QStringLiteral("b.json"), over), now), std::nullopt);
}

TEST(TakeoutSidecar, DateForAPhotoChecksTheTitle)
{
    struct Case {
        const char* photo;
        const char* sidecar;
        QByteArray title;
        std::optional<QDateTime> moment;
    };
    // A missing title is accepted, but one that names another photo rejects the sidecar even
    // though the file name fits. Case matters in that comparison. For an edited or numbered photo
    // the title is the original's name, so the stripped name is what it has to equal.
    const Case cases[] = {
        { "IMG_1234.jpg", "IMG_1234.jpg.supplemental-metadata.json", "\"IMG_1234.jpg\"", march15 },
        { "IMG_1234.jpg", "IMG_1234.jpg.json", QByteArray(), march15 },
        { "IMG_1234.jpg", "IMG_1234.jpg.json", "\"IMG_9999.jpg\"", std::nullopt },
        { "IMG_1234.jpg", "IMG_1234.jpg.json", "\"img_1234.jpg\"", std::nullopt },
        { "IMG_1234-EDITED.jpg", "IMG_1234.jpg.json", "\"IMG_1234.jpg\"", march15 },
        { "IMG_1234(1).jpg", "IMG_1234.jpg(1).json", "\"IMG_1234.jpg\"", march15 },
        // The title is composed (NFC) before it is compared with the name.
        { "Caf\u00e9.jpg", "Caf\u00e9.jpg.json", "\"Cafe\u0301.jpg\"", march15 },
        { "IMG_5555.jpg", "IMG_5556.jpg.json", QByteArray(), std::nullopt },
    };
    for (const Case& c : cases) {
        // A new folder for each case, since a sidecar left by an earlier one could be found first.
        TestSupport::TempDir dir;
        const QString photo = dir.write(QString::fromUtf8(c.photo));
        dir.write(QString::fromUtf8(c.sidecar), sidecarJson("1710497700", c.title));
        EXPECT_EQ(TakeoutSidecar::date(photo, now), c.moment) << c.photo << " " << c.sidecar;
    }
}

TEST(TakeoutSidecar, TheFirstExistingCandidateIsRead)
{
    TestSupport::TempDir dir;
    const QString photo = dir.write(QStringLiteral("IMG_1234.jpg"));
    dir.write(QStringLiteral("IMG_1234.jpg.json"), sidecarJson("1710497700"));
    // The two timestamps are 60 seconds apart, so the date tells which file was read.
    dir.write(QStringLiteral("IMG_1234.jpg.supplemental-metadata.json"), sidecarJson("1710497760"));
    EXPECT_EQ(TakeoutSidecar::sidecarPath(photo), dir.filePath(QStringLiteral("IMG_1234.jpg.supplemental-metadata.json")));
    EXPECT_EQ(TakeoutSidecar::date(photo, now), march15.addSecs(60));

    QStringList asked;
    // The second argument stands in for the check on disk. Saying no each time makes sidecarPath
    // go through all three candidates, in order, without touching any file.
    const auto none = TakeoutSidecar::sidecarPath(QStringLiteral("/photos/IMG_1234(1).jpg"), [&](const QString& path) {
        asked.append(path);
        return false;
    });
    EXPECT_EQ(none, std::nullopt);
    EXPECT_EQ(asked.first(), QStringLiteral("/photos/IMG_1234.jpg.supplemental-metadata(1).json"));
    EXPECT_EQ(asked.size(), 3);
}
