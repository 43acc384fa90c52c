/*
 * Checks the way from a picture or a scanned page to its text: which languages are used, how the
 * names of language data map to language codes and back, how large a page is drawn, and which
 * words come out. The helpers for languages and sizes are checked with plain values. The later
 * tests write small files into a temporary directory and look for known words in the result, so
 * they depend on the language data installed on the machine. Unreadable input is expected to give
 * an empty string, not an error.
 */
#include "engine/TextRecognizer.h"

#include "tests/engine/FactsFixtures.h"
#include "tests/support/TempDir.h"

#include <QTransform>

#include <gtest/gtest.h>

using namespace Engine;

namespace {

QStringList list(std::initializer_list<const char*> codes)
{
    QStringList out;
    for (const char* code : codes)
        out.append(QString::fromLatin1(code));
    return out;
}

} // namespace

// Each result holds entries of the supported list, spelled as they stand there, not the codes
// asked for: en-GB and de-AT come back as en-US and de-DE because the bases en and de agree.
TEST(TextRecognizer, ChoosesLanguagesByCodeAndBase)
{
    struct Case {
        const char* label;
        QStringList chosen;
        QStringList preferred;
        QStringList supported;
        QStringList expected;
    };
    // In the first case nb-NO has no supported match and is dropped, leaving en-US. In the second
    // the preferred fr-FR is supported but ignored, since something was chosen. zh-Hant brings
    // both zh entries, in the supported list's order, so zh-Hans stands first although the other
    // was asked for.
    const Case cases[] = {
        { "preferred when nothing is chosen", {}, list({ "nb-NO", "en-US" }), list({ "en-US", "fr-FR", "de-DE" }),
            list({ "en-US" }) },
        { "chosen by base", list({ "en-GB", "de-AT" }), list({ "fr-FR" }), list({ "en-US", "de-DE", "fr-FR" }),
            list({ "en-US", "de-DE" }) },
        { "one code brings several", list({ "zh-Hant" }), {}, list({ "zh-Hans", "zh-Hant" }),
            list({ "zh-Hans", "zh-Hant" }) },
        { "underscore separator", list({ "en_GB" }), {}, list({ "en", "de" }), list({ "en" }) },
        { "no repeats", list({ "en", "en-US" }), {}, list({ "en" }), list({ "en" }) },
        { "nothing supported matches", list({ "ja" }), {}, list({ "en", "de" }), {} },
        { "nothing supported", list({ "en" }), {}, {}, {} },
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextRecognizer::languages(c.chosen, c.preferred, c.supported), c.expected) << c.label;
    // The base is what stands before the separator, whatever its length; cutting at two letters
    // would give "yu".
    EXPECT_EQ(TextRecognizer::baseLanguage(QStringLiteral("yue-Hans")), QStringLiteral("yue"));
    EXPECT_EQ(TextRecognizer::baseLanguage(QStringLiteral("EN")), QStringLiteral("en"));
}

TEST(TextRecognizer, MapsLanguageDataToIdentifiers)
{
    // Script variants keep their script in the code, as chi_sim gives zh-Hans. The second row
    // holds data that stands for no language of its own here, such as the script detector or
    // vertical Japanese.
    const std::pair<const char*, const char*> cases[] = {
        { "eng", "en" }, { "deu", "de" }, { "fra", "fr" }, { "nor", "nb" }, { "chi_sim", "zh-Hans" },
        { "chi_tra", "zh-Hant" }, { "srp_latn", "sr-Latn" }, { "fil", "fil" },
        { "osd", "" }, { "equ", "" }, { "jpn_vert", "" }, { "ita_old", "" }, { "script/Latin", "" },
    };
    for (const auto& [data, identifier] : cases)
        EXPECT_EQ(TextRecognizer::identifierForData(QString::fromLatin1(data)), QString::fromLatin1(identifier)) << data;

    // This machine has English and German installed, and the script detector.
    const QStringList supported = TextRecognizer::supportedLanguages();
    EXPECT_TRUE(supported.contains(QStringLiteral("en"))) << qPrintable(supported.join(u' '));
    // Data without an identifier must be left out of the list; otherwise it would turn up here as
    // an empty entry.
    EXPECT_FALSE(supported.contains(QString()));
    EXPECT_EQ(TextRecognizer::dataForIdentifier(QStringLiteral("en")), QStringLiteral("eng"));
    EXPECT_EQ(TextRecognizer::dataForIdentifier(QStringLiteral("xx")), QString());
}

TEST(TextRecognizer, PageBitmapSizes)
{
    // The scale is 200 pixels per 72 points: 595 * 200 / 72 = 1652.8 and 842 * 200 / 72 = 2338.9,
    // both rounded to the nearest pixel.
    EXPECT_EQ(TextRecognizer::renderSize(QSizeF(595, 842)), QSize(1653, 2339));
    // At the usual scale this page would be 8333 by 5556 pixels; a large page is drawn at a
    // smaller scale instead, here exactly 2, with its proportions kept.
    EXPECT_EQ(TextRecognizer::renderSize(QSizeF(3000, 2000)), QSize(6000, 4000));
    EXPECT_EQ(TextRecognizer::renderSize(QSizeF(842, 595)), QSize(2339, 1653));
    EXPECT_EQ(TextRecognizer::renderSize(QSizeF(0, 842)), QSize());
    // 0.1 points come to 0.28 pixels, which rounds to no width at all. The result must be the
    // invalid QSize(), which is -1 by -1, not a size with one side zero.
    EXPECT_EQ(TextRecognizer::renderSize(QSizeF(0.1, 842)), QSize());
}

TEST(TextRecognizer, RecognisesPicturesUpright)
{
    TestSupport::TempDir dir;
    const QImage words = FactsFixtures::textPicture(QStringLiteral("INVOICE 2024"));
    const QString png = dir.filePath(QStringLiteral("receipt.png"));
    // Stops the test when the picture can't be written, as a failed recognition would then say
    // nothing about the recogniser.
    ASSERT_TRUE(words.save(png));
    // The message after << is evaluated only when the check fails, so the second, slow recognition
    // normally doesn't run.
    EXPECT_TRUE(TextRecognizer::textOfImage(png).contains(QLatin1String("INVOICE"))) << qPrintable(TextRecognizer::textOfImage(png));

    // Stored sideways with an orientation tag that turns it upright.
    const QImage sideways = words.transformed(QTransform().rotate(-90));
    // With y pointing down, rotate(-90) turns the picture counter-clockwise; orientation 6 asks
    // for a quarter turn clockwise on display, so the two cancel out.
    const QString jpeg = FactsFixtures::writeJpeg(dir.filePath(QStringLiteral("sideways.jpg")),
        { { "Exif.Image.Orientation", QStringLiteral("6") } }, sideways);
    EXPECT_TRUE(TextRecognizer::textOfImage(jpeg).contains(QLatin1String("INVOICE")));

    // Pictures Qt cannot decode are decoded by libheif.
    const QString heic = FactsFixtures::writeHeic(dir.filePath(QStringLiteral("receipt.heic")), words);
    // An empty path means no HEIC file was written; the check is then passed over and the test
    // goes on.
    if (!heic.isEmpty()) {
        EXPECT_TRUE(TextRecognizer::textOfImage(heic).contains(QLatin1String("INVOICE")));
    }

    // The word is in the file, but as plain text: only what can be decoded as a picture counts.
    EXPECT_EQ(TextRecognizer::textOfImage(dir.write(QStringLiteral("notes.txt"), "INVOICE 2024")), QString());
    EXPECT_EQ(TextRecognizer::textOfImage(dir.filePath(QStringLiteral("missing.png"))), QString());
    EXPECT_EQ(TextRecognizer::recognize(QImage()), QString());
}

TEST(TextRecognizer, ReadsTheFirstTwoPagesOfAScan)
{
    TestSupport::TempDir dir;
    const QString pdf = FactsFixtures::writeScannedPdf(dir.filePath(QStringLiteral("scan.pdf")),
        { QStringLiteral("ALPHA"), QStringLiteral("BRAVO"), QStringLiteral("CHARLIE") });
    const QString text = TextRecognizer::textOfPdf(pdf);
    // Comparing the whole list, not just looking for words, shows three things at once: CHARLIE on
    // the third page is left out, the pages keep their order, and one line break joins them with
    // none at the end, which would add an empty item.
    EXPECT_EQ(text.split(QLatin1Char('\n')), list({ "ALPHA", "BRAVO" })) << qPrintable(text);

    // The header alone looks like a PDF, but there is no page behind it.
    EXPECT_EQ(TextRecognizer::textOfPdf(dir.write(QStringLiteral("junk.pdf"), "%PDF-1.4 nothing")), QString());
}

TEST(TextRecognizer, AppliesThePagesOwnRotation)
{
    TestSupport::TempDir dir;
    const QString pdf = FactsFixtures::writeRotatedPdf(dir.filePath(QStringLiteral("rotated.pdf")), QStringLiteral("HELLO"));
    EXPECT_TRUE(TextRecognizer::textOfPdf(pdf).contains(QLatin1String("HELLO"))) << qPrintable(TextRecognizer::textOfPdf(pdf));
}
