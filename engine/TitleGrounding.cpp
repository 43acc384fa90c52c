/*
 * Checks that the words of a suggested title occur in a document's text. Title and text are folded
 * the same way, then the title is split into words and each significant one is searched for in the
 * folded text, first whole and then as two joined pieces. The first word that fails rejects the
 * title. Lengths count user-perceived characters, while slicing uses the matching UTF-16 offsets.
 */
#include "engine/TitleGrounding.h"

#include <QTextBoundaryFinder>

#include <unicode/unistr.h>

namespace Engine::TitleGrounding {

namespace {

constexpr qsizetype minimumWordLength = 3;
// Twice the minimum piece length, the shortest word that can be split into two valid pieces.
constexpr qsizetype minimumCompoundLength = 6;
constexpr qsizetype minimumPieceLength = 3;

// Upper and lower case match (with full case folding, so "ß" matches "ss"),
// and accented letters match their plain forms: the marks that a canonical
// decomposition splits off are dropped.
QString fold(const QString& text)
{
    icu::UnicodeString folded(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    folded.foldCase();
    // The length must be passed, since ICU's buffer need not end in a null character.
    const QString caseFolded(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length());
    const QString decomposed = caseFolded.normalized(QString::NormalizationForm_D);
    QString stripped;
    stripped.reserve(decomposed.size());
    const QList<uint> points = decomposed.toUcs4();
    for (const uint point : points) {
        // "é" decomposes into "e" and a mark, and only the "e" is kept. "ø" has no canonical
        // decomposition and stays distinct from "o".
        if (QChar::category(char32_t(point)) == QChar::Mark_NonSpacing)
            continue;
        for (const QChar c : QChar::fromUcs4(char32_t(point)))
            stripped.append(c);
    }
    // Recomposes what remains, such as Hangul syllables that the decomposition took apart.
    return stripped.normalized(QString::NormalizationForm_C);
}

// Offsets in UTF-16 units at which the user-perceived characters of a text
// begin, followed by the text's length.
QList<qsizetype> characterBounds(const QString& text)
{
    // A text of n characters gives n + 1 bounds; an empty one gives just 0, so its length counts
    // as zero.
    QList<qsizetype> bounds { 0 };
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() > 0)
        bounds.append(finder.position());
    if (bounds.last() != text.size())
        bounds.append(text.size());
    return bounds;
}

bool isWordCharacter(QStringView character)
{
    if (character.isEmpty())
        return false;
    // The first code point decides, so a letter followed by combining marks stays a word
    // character.
    const char32_t first = character.toUcs4().value(0);
    return QChar::isLetterOrNumber(first);
}

// A title word the model may have joined from two words of the text
// ("strømregning" from "strøm" and "regning").
bool isFoundAsCompound(const QString& word, const QList<qsizetype>& bounds, const QString& text)
{
    const qsizetype length = bounds.size() - 1;
    // Both pieces keep at least three characters. For the 12 characters of "strømregning" the
    // split runs from 3 to 9, and 5 gives "strøm" and "regning".
    for (qsizetype split = minimumPieceLength; split <= length - minimumPieceLength; ++split) {
        const qsizetype at = bounds.at(split);
        if (text.contains(QStringView(word).left(at)) && text.contains(QStringView(word).mid(at)))
            return true;
    }
    return false;
}

} // namespace

const QSet<QString>& stopWords()
{
    static const QSet<QString> words = [] {
        QSet<QString> set;
        // Entries must be in folded form, lower case without accents, because they are compared
        // with folded title words.
        for (const char* word : { "fra", "for", "til", "med", "som", "den", "det", "the", "from", "and", "with" })
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

QStringList words(const QString& text)
{
    QStringList result;
    const QList<qsizetype> bounds = characterBounds(text);
    // -1 means that no run is open. "Invoice 2024-05" gives "Invoice", "2024" and "05".
    qsizetype runStart = -1;
    for (qsizetype i = 0; i + 1 < bounds.size(); ++i) {
        const qsizetype from = bounds.at(i);
        const QStringView character = QStringView(text).mid(from, bounds.at(i + 1) - from);
        if (isWordCharacter(character)) {
            if (runStart < 0)
                runStart = from;
        } else if (runStart >= 0) {
            result.append(text.mid(runStart, from - runStart));
            runStart = -1;
        }
    }
    // A run that reaches the end of the text meets no separator, so it is closed here.
    if (runStart >= 0)
        result.append(text.mid(runStart));
    return result;
}

bool isGrounded(const QString& title, const QString& text)
{
    const QString foldedText = fold(text);
    const QStringList titleWords = words(fold(title));
    if (titleWords.isEmpty())
        return false;
    for (const QString& word : titleWords) {
        const QList<qsizetype> bounds = characterBounds(word);
        const qsizetype length = bounds.size() - 1;
        // Skipped words neither support nor reject a title, so one made up only of such words
        // passes.
        if (length < minimumWordLength || stopWords().contains(word))
            continue;
        // A match inside a longer word counts: "invoice" is found in "invoices".
        if (foldedText.contains(word))
            continue;
        if (length < minimumCompoundLength || !isFoundAsCompound(word, bounds, foldedText))
            return false;
    }
    return true;
}

} // namespace Engine::TitleGrounding
