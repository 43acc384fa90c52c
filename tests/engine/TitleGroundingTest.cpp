/*
 * Checks that a title is accepted only if its words can be found in the document's text, so that
 * an invented sender or year is turned down. A table of named cases runs through one parameterised
 * test, each reported separately; a further test covers how a title is cut into words.
 */
#include "engine/TitleGrounding.h"

#include <gtest/gtest.h>

using namespace Engine;

namespace {

struct GroundingCase {
    // Also becomes part of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* label;
    const char* title;
    const char* text;
    bool grounded;
    // GoogleTest finds this by argument type and prints the label; otherwise it would dump the
    // struct's bytes.
    friend void PrintTo(const GroundingCase& c, std::ostream* out) { *out << c.label; }
};

class TitleGroundingCases : public ::testing::TestWithParam<GroundingCase> { };

} // namespace

TEST_P(TitleGroundingCases, AcceptsOnlyWordsFoundInTheText)
{
    const GroundingCase& c = GetParam();
    EXPECT_EQ(TitleGrounding::isGrounded(QString::fromUtf8(c.title), QString::fromUtf8(c.text)), c.grounded);
}

// A word missing as a whole may be found in two parts of at least three letters: Kvittering passes
// as kvit and tering, but kvitt alone leaves ering missing. Rental passes as ren and tal, not as
// rent and al, and Water is too short to divide. Words like "A" and "B" are skipped and the title
// still passes, while a title without any word fails.
INSTANTIATE_TEST_SUITE_P(Titles, TitleGroundingCases,
    ::testing::Values(
        GroundingCase { "StopWordSkipped", "Faktura fra Kraftlaget", "FAKTURA nr 12\nKRAFTLAGET AS", true },
        GroundingCase { "InventedSender", "Invoice from Acme", "Invoice 2024 for services", false },
        GroundingCase { "CaseAndAccentsFolded", "Café Menu", "CAFE DU PORT menu of the day", true },
        GroundingCase { "FullCaseFolding", "Straße Rechnung", "STRASSE 4, rechnung", true },
        GroundingCase { "DecomposedAccentsFolded", "Cafe\u0301 Menu", "café menu", true },
        GroundingCase { "CompoundAfterFifth", "Strømregning Mars", "strøm for mars, regning nr 4", true },
        GroundingCase { "CompoundAtFourth", "Kvittering", "kvit og tering", true },
        GroundingCase { "CompoundPartsMissing", "Kvittering", "bare kvitt her", false },
        GroundingCase { "SixLettersSplitAtThree", "Rental", "ren and tal", true },
        GroundingCase { "SixLettersNoOtherSplit", "Rental", "rent and al", false },
        GroundingCase { "FiveLettersNeverSplit", "Water", "wat er", false },
        GroundingCase { "OnlyShortWords", "A B", "nothing alike", true },
        GroundingCase { "OnlyPunctuation", "— !? …", "anything", false },
        GroundingCase { "Empty", "", "anything", false },
        GroundingCase { "TheIsStopWord", "The Invoice", "your invoice", true },
        GroundingCase { "DigitsFormWords", "Rent 2024", "rent for 2024", true },
        GroundingCase { "DigitsMissing", "Rent 2025", "rent for 2024", false },
        GroundingCase { "FoundInsideLongerWord", "Port", "see the report", true },
        GroundingCase { "OtherScripts", "Счёт Май", "СЧЕТ за май", true }),
    [](const ::testing::TestParamInfo<GroundingCase>& param) { return std::string(param.param.label); });

TEST(TitleGrounding, WordsAreRunsOfLettersAndNumbers)
{
    // The dash, the colon, the apostrophe and the double space all divide, without leaving empty
    // words between them. Case and accents stay as written.
    EXPECT_EQ(TitleGrounding::words(QStringLiteral("Rent—2024: O'Brien  café")),
        (QStringList { QStringLiteral("Rent"), QStringLiteral("2024"), QStringLiteral("O"), QStringLiteral("Brien"),
            QStringLiteral("café") }));
    // A letter with a combining mark is one character of a word, not a break.
    EXPECT_EQ(TitleGrounding::words(QStringLiteral("cafe\u0301-bar")),
        (QStringList { QStringLiteral("cafe\u0301"), QStringLiteral("bar") }));
    // Separators alone give an empty list, not a list with an empty word.
    EXPECT_TRUE(TitleGrounding::words(QStringLiteral(" ,.; ")).isEmpty());
}
