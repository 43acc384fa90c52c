/*
 * Checks the steps that turn a document's text into a short file title. The two text helpers run
 * on tables of input and expected output; the whole path through suggest runs against a scripted
 * model and recognizer. Those fakes note what they were handed, so a test can tell a request never
 * sent from one whose answer was turned down, though both end in no title.
 */
#include "app/sort/DocumentTitle.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace Sort;

namespace {

// Notes the prompt before it looks for an answer, so promptsSeen counts failed requests too.
// respond does not look at `available`: a caller that skipped isAvailable would show up in
// promptsSeen.
class FakeModel final : public Platform::LanguageModel {
public:
    bool available = true;
    // An entry of nullopt plays a failed request, and so does a list that has run out.
    QList<std::optional<QString>> answers; // handed out in order
    QStringList instructionsSeen;
    QStringList promptsSeen;

    bool isAvailable() const override { return available; }
    std::optional<QString> respond(const QString& instructions, const QString& prompt) override
    {
        instructionsSeen.append(instructions);
        promptsSeen.append(prompt);
        if (answers.isEmpty())
            return std::nullopt;
        return answers.takeFirst();
    }
};

class FakeRecognizer final : public Platform::LanguageRecognizer {
public:
    std::optional<QString> code;
    // Mutable because dominantLanguage is const; holds the last text only.
    mutable QString seen;
    std::optional<QString> dominantLanguage(const QString& text) const override
    {
        seen = text;
        return code;
    }
};

// The tests' good titles take their words from this text, since suggest turns down words the
// document lacks.
const QString kInvoice = QStringLiteral("Invoice from Nordlys Energi for electricity in March, total 1 234 kr");

} // namespace

TEST(DocumentTitle, DropNumbersKeepsTheFirstLinesWordsWithoutNumbers)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // "Nr." and currency words go along with the numbers. The ½ is a number to Unicode but not a
    // decimal digit, so a check for digits alone would keep it.
    const Case cases[] = {
        { "Strom Rechnung 2024 1.234,50 kr", "Strom Rechnung" },
        { "Faktura Nr. 17 NOK, Telenor", "Faktura Telenor" },
        { "\n\n  Second line\nthird", "Second line" },
        { "Vol ½ Report", "Vol Report" },
        { "", "" },
    };
    for (const Case& c : cases)
        EXPECT_EQ(DocumentTitle::dropNumbers(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(DocumentTitle, CleanMakesAFileNameFragment)
{
    struct Case {
        const char* in;
        const char* out; // nullptr: none
    };
    const Case cases[] = {
        { "Invoice Telenor,", "Invoice Telenor" },
        { "\u201CPower bill, Nordlys\u201D", "Power bill, Nordlys" },
        { "\n\nFirst line\nsecond line", "First line" },
        { "   \nSecond", nullptr }, // a line of spaces is not empty
        { "Report: Q/A\\Notes", "Report Q-A-Notes" },
        { "one two three four five six seven eight nine ten eleven twelve", "one two three four five six seven eight" },
        { "`*'.,", nullptr },
        { "", nullptr },
    };
    // A null `out` needs its own branch: fromUtf8 would make an empty string of it, and an empty
    // title is not the same as none.
    for (const Case& c : cases) {
        const auto got = DocumentTitle::clean(QString::fromUtf8(c.in));
        if (c.out)
            EXPECT_EQ(got, QString::fromUtf8(c.out)) << c.in;
        else
            EXPECT_EQ(got, std::nullopt) << c.in;
    }

    // 80 characters are kept, then trailing white space goes.
    const QString longWord = QString(79, QLatin1Char('a')) + QStringLiteral(" b") + QString(19, QLatin1Char('c'));
    // The cut after 80 falls just behind the space, which must then go, leaving 79. Trimming
    // before the cut would leave that space at the end.
    EXPECT_EQ(DocumentTitle::clean(longWord), QString(79, QLatin1Char('a')));
    // Characters are user-perceived: a flag is one character, not four code units.
    const QString flags = QString(79, QLatin1Char('x')) + QString::fromUtf8("\U0001F1F3\U0001F1F4z");
    // 79 letters and the flag make 80 characters but 83 code units; only the z is cut. Counting
    // code units would split the flag.
    EXPECT_EQ(DocumentTitle::clean(flags), QString(79, QLatin1Char('x')) + QString::fromUtf8("\U0001F1F3\U0001F1F4"));
}

TEST(DocumentTitle, SuggestSendsOnlyLongEnoughTextsToAnAvailableModel)
{
    FakeModel model;
    FakeRecognizer recognizer;
    model.answers = { QStringLiteral("never used") };

    // 23 characters as given but 19 once trimmed, so the limit of 20 applies to the trimmed text.
    EXPECT_EQ(DocumentTitle::suggest(QStringLiteral("  1234567890123456789 \n"), model, recognizer), std::nullopt);
    EXPECT_TRUE(model.promptsSeen.isEmpty());

    model.available = false;
    EXPECT_EQ(DocumentTitle::suggest(kInvoice, model, recognizer), std::nullopt);
    EXPECT_TRUE(model.promptsSeen.isEmpty());

    model.available = true;
    model.answers = { QStringLiteral("Invoice Nordlys Energi") };
    // None comes back here as well, because the answer's words are not in the digits; only the
    // noted prompt shows that the text was long enough.
    EXPECT_EQ(DocumentTitle::suggest(QStringLiteral("12345678901234567890"), model, recognizer), std::nullopt);
    EXPECT_FALSE(model.promptsSeen.isEmpty()) << "20 characters are sent";
}

TEST(DocumentTitle, SuggestBuildsTheRequestAndCleansTheAnswer)
{
    FakeModel model;
    FakeRecognizer recognizer;
    recognizer.code = QStringLiteral("de");
    // Long enough to pass both cuts, 1500 characters for the prompt and 600 for the recognizer,
    // with white space outside that must go before they are counted.
    const QString text = QStringLiteral("\n  ") + kInvoice + QString(2000, QLatin1Char('x')) + QStringLiteral("  \n");
    model.answers = { QStringLiteral("\u201CInvoice Nordlys Energi 2024, 1234 kr,\u201D\nmore") };

    EXPECT_EQ(DocumentTitle::suggest(text, model, recognizer), QStringLiteral("Invoice Nordlys Energi"));
    ASSERT_EQ(model.instructionsSeen.size(), 1);
    EXPECT_EQ(model.instructionsSeen.first(), DocumentTitle::instructions(QStringLiteral("German")));
    EXPECT_TRUE(model.instructionsSeen.first().contains(QStringLiteral("Write the title in German.")));
    const QString trimmed = text.trimmed();
    EXPECT_EQ(model.promptsSeen.first(), QStringLiteral("Document text:\n") + trimmed.left(1500));
    EXPECT_EQ(recognizer.seen, trimmed.left(600));
}

TEST(DocumentTitle, SuggestTriesOnceMoreThenGivesUp)
{
    FakeRecognizer recognizer;
    recognizer.code = QStringLiteral("zz"); // a code without a name

    {   // Numbers only, then a grounded title.
        FakeModel model;
        model.answers = { QStringLiteral("2024 1234"), QStringLiteral("Nordlys Energi") };
        EXPECT_EQ(DocumentTitle::suggest(kInvoice, model, recognizer), QStringLiteral("Nordlys Energi"));
        EXPECT_EQ(model.promptsSeen.size(), 2);
        EXPECT_TRUE(model.instructionsSeen.first().contains(QStringLiteral("Write the title in English.")));
    }
    {   // Words the document does not hold, twice: none after two requests.
        FakeModel model;
        // The third answer lies ready so that the count of two shows suggest stopping by itself,
        // not a list run out.
        model.answers = { QStringLiteral("Tax Return Oslo"), QStringLiteral("Bank Statement"), QStringLiteral("x") };
        EXPECT_EQ(DocumentTitle::suggest(kInvoice, model, recognizer), std::nullopt);
        EXPECT_EQ(model.promptsSeen.size(), 2);
    }
    {   // A failed request ends the attempt at once.
        FakeModel model;
        // The good title behind the failure would be returned if a failed request were tried
        // again.
        model.answers = { std::nullopt, QStringLiteral("Nordlys Energi") };
        EXPECT_EQ(DocumentTitle::suggest(kInvoice, model, recognizer), std::nullopt);
        EXPECT_EQ(model.promptsSeen.size(), 1);
    }
}
