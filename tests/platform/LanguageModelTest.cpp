/*
 * Pins what the system-wide language services answer: the model reports itself unavailable and
 * gives nothing for either kind of request, while naming a language and recognising one still
 * work.
 */
#include "platform/LanguageModel.h"

#include <gtest/gtest.h>

using namespace Platform;

TEST(LanguageModel, SystemModelIsUnavailableAndNamesLanguagesInEnglish)
{
    EXPECT_FALSE(LanguageModel::system().isAvailable());
    EXPECT_EQ(LanguageModel::system().respond(QStringLiteral("i"), QStringLiteral("p")), std::nullopt);
    EXPECT_EQ(LanguageModel::system().generate(QStringLiteral("i"), QStringLiteral("p"), QJsonObject()), std::nullopt);

    EXPECT_EQ(englishLanguageName(QStringLiteral("de")), QStringLiteral("German"));
    EXPECT_EQ(englishLanguageName(QStringLiteral("en")), QStringLiteral("English"));
    // An unknown code and an empty string both give nullopt, not the code itself handed back as a
    // name.
    EXPECT_EQ(englishLanguageName(QStringLiteral("xq")), std::nullopt);
    EXPECT_EQ(englishLanguageName(QString()), std::nullopt);

    const LanguageRecognizer& recognizer = LanguageRecognizer::system();
    EXPECT_EQ(recognizer.dominantLanguage(QStringLiteral("This is the invoice for your order from the shop")),
              QStringLiteral("en"));
    EXPECT_EQ(recognizer.dominantLanguage(QStringLiteral("Das ist die Rechnung für Ihre Bestellung und nicht mehr")),
              QStringLiteral("de"));
    // Digits hold no words to judge by, so no language is guessed.
    EXPECT_EQ(recognizer.dominantLanguage(QStringLiteral("12345 678")), std::nullopt);
}
