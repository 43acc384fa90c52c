#pragma once

// A short document title from the language model, for rename patterns with
// "{title}", and the clean-up that turns a model answer into a file-name
// fragment (the rule suggestions tidy model-proposed folder names with it).

#include "platform/LanguageModel.h"

#include <QString>

#include <optional>

namespace Sort::DocumentTitle {

// Asks the model for a title of the document text; absent when the text is
// too short, the model is unavailable, a request fails or two answers are not
// usable. Runs off the GUI thread; never throws.
std::optional<QString> suggest(const QString& text);
std::optional<QString> suggest(const QString& text, Platform::LanguageModel& model,
                               const Platform::LanguageRecognizer& recognizer);

// The first non-empty line without words that hold a number and without the
// words "kr", "nok" and "nr".
QString dropNumbers(const QString& text);

// The first non-empty line as a file-name fragment: no ":", "/" and "\" made
// "-", at most 8 words and 80 characters, quotes and stray punctuation trimmed;
// absent when nothing is left.
std::optional<QString> clean(const QString& text);

// The number of user-perceived characters of a text, and its first `limit`
// of them: the model's limits count what a reader counts.
int characterCount(const QString& text);
QString leftCharacters(const QString& text, int limit);

// The texts sent to the model.
QString instructions(const QString& languageName);
QString prompt(const QString& trimmedText);

} // namespace Sort::DocumentTitle
