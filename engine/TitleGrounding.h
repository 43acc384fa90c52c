#pragma once

// Guards a document title suggested by a language model: the title is used only
// when each of its significant words can be found in the document's own text.
// Pure functions; any thread. The stop words are a constant set built once.

#include <QSet>
#include <QString>
#include <QStringList>

namespace Engine::TitleGrounding {

// Words that never count when a title is tested ("the", "from", "fra", …).
const QSet<QString>& stopWords();

// True when every word of the title of three or more characters that is not a
// stop word occurs in the text (case and accents folded), or is a compound of
// two pieces of at least three characters that each occur in it. A title
// without any word is never grounded.
bool isGrounded(const QString& title, const QString& text);

// The runs of letters and numbers of a text, in order.
QStringList words(const QString& text);

} // namespace Engine::TitleGrounding
