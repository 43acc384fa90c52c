/*
 * Asks a language model for a document title and accepts an answer only after tidying and checking
 * it. suggest() takes the language from the start of the text, builds the rules and the request,
 * and passes each answer through dropNumbers(), clean() and a grounding check. Both tidying steps
 * use the first non-empty line alone, so whatever a model adds below it is ignored. Character
 * limits are counted in graphemes, not UTF-16 units.
 */
#include "app/sort/DocumentTitle.h"

#include "engine/TitleGrounding.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace Sort::DocumentTitle {

namespace {

// Limits count user-perceived characters.
constexpr int kShortestText = 19;
constexpr int kLanguageSample = 600;
constexpr int kModelSample = 1500;
constexpr int kMostWords = 8;
constexpr int kLongestTitle = 80;

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 10 && u <= 13) || u == 133 || u == 8232 || u == 8233;
}

QString firstLine(const QString& text)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && !isLineBreak(text.at(end)))
            ++end;
        // Empty lines, including the gap inside CR LF, are passed over, but a line of spaces
        // counts as the first line and ends up as no title.
        if (end > start)
            return text.mid(start, end - start);
        start = end + 1;
    }
    return QString();
}

QStringList spaceWords(const QString& line)
{
    return line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

bool hasNumericCharacter(const QString& word)
{
    for (const QChar c : word) {
        if (c.isNumber())
            return true;
    }
    return false;
}

QString trimPunctuation(const QString& word)
{
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && word.at(start).isPunct())
        ++start;
    while (end > start && word.at(end - 1).isPunct())
        --end;
    return word.mid(start, end - start);
}

bool isTrimmedFromTitle(QChar c)
{
    static const QString characters = QString::fromUtf8(" \"'\u201C\u201D\u2018\u2019.,*`");
    return characters.contains(c);
}

} // namespace

int characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// The first `limit` user-perceived characters.
QString leftCharacters(const QString& text, int limit)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    qsizetype position = 0;
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            return text;
        // Moves by whole graphemes, so the cut never parts a surrogate pair or a letter from its
        // combining accent.
        position = next;
        ++count;
    }
    return text.left(position);
}

QString dropNumbers(const QString& text)
{
    QStringList kept;
    for (const QString& word : spaceWords(firstLine(text))) {
        if (hasNumericCharacter(word))
            continue;
        // Punctuation is stripped for the comparison only; a kept word retains its own. "Invoice,
        // nr. 1042 Rent" becomes "Invoice, Rent".
        const QString bare = trimPunctuation(word).toLower();
        if (bare == QLatin1String("kr") || bare == QLatin1String("nok") || bare == QLatin1String("nr"))
            continue;
        kept.append(word);
    }
    return kept.join(QLatin1Char(' '));
}

std::optional<QString> clean(const QString& text)
{
    QString line = firstLine(text);
    line.remove(QLatin1Char(':'));
    line.replace(QLatin1Char('/'), QLatin1Char('-'));
    line.replace(QLatin1Char('\\'), QLatin1Char('-'));
    QString title = spaceWords(line).mid(0, kMostWords).join(QLatin1Char(' '));

    // Only the ends are trimmed: "Lease: House/Garden." in quotes has become "Lease House-Garden."
    // by now, and loses its quotes and full stop here.
    qsizetype start = 0;
    qsizetype end = title.size();
    while (start < end && isTrimmedFromTitle(title.at(start)))
        ++start;
    while (end > start && isTrimmedFromTitle(title.at(end - 1)))
        --end;
    // The cut at 80 can land just after a space, hence the last trim.
    title = leftCharacters(title.mid(start, end - start), kLongestTitle).trimmed();
    if (title.isEmpty())
        return std::nullopt;
    return title;
}

// Six words are asked for while clean() keeps eight, so a slightly long answer survives uncut.
QString instructions(const QString& languageName)
{
    return QStringLiteral("You name documents for a filing archive. Answer with a short file title only: "
                          "what the document is and who it is from. Write the title in ")
        + languageName
        + QStringLiteral(". Use only words that appear in the document text; never add names, places or words "
                         "of your own, and do not translate. At most six words. No dates, no numbers, no file "
                         "extension.");
}

QString prompt(const QString& trimmedText)
{
    return QStringLiteral("Document text:\n") + leftCharacters(trimmedText, kModelSample);
}

std::optional<QString> suggest(const QString& text)
{
    return suggest(text, Platform::LanguageModel::system(), Platform::LanguageRecognizer::system());
}

std::optional<QString> suggest(const QString& text, Platform::LanguageModel& model,
                               const Platform::LanguageRecognizer& recognizer)
{
    const QString t = text.trimmed();
    // Exactly 19 characters is still refused, so 20 is the least that reaches the model.
    if (characterCount(t) <= kShortestText || !model.isAvailable())
        return std::nullopt;

    const QString code = recognizer.dominantLanguage(leftCharacters(t, kLanguageSample)).value_or(QStringLiteral("en"));
    const QString language = Platform::englishLanguageName(code).value_or(QStringLiteral("English"));
    const QString rules = instructions(language);
    const QString request = prompt(t);

    for (int attempt = 0; attempt < 2; ++attempt) {
        const std::optional<QString> answer = model.respond(rules, request);
        // A failed request ends the attempts, whereas an unusable answer earns one more try with
        // the same texts.
        if (!answer)
            return std::nullopt;
        // Numbers go first so that they do not use up the eight words.
        const std::optional<QString> title = clean(dropNumbers(*answer));
        // Checked against the whole trimmed text, not just the 1500 characters the model was sent.
        if (title && Engine::TitleGrounding::isGrounded(*title, t))
            return title;
    }
    return std::nullopt;
}

} // namespace Sort::DocumentTitle
