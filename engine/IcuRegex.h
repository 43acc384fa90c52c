#pragma once

// Regular expressions with ICU's syntax and semantics (look-behind,
// back-references, Unicode \d, \s and \b), which the date readers are written
// in. A compiled pattern is immutable and may be shared between threads; each
// search makes a matcher of its own, so matchers never cross threads.

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace Engine {

class IcuRegex {
public:
    struct Match {
        // Offsets and lengths in UTF-16 code units, as QString counts them.
        qsizetype start = 0;
        qsizetype end = 0;
        // Index 0 is the whole match, n the text of group n; a group that took
        // no part in the match is an empty text.
        QStringList groups;
    };

    // Case-insensitive unless told otherwise. A pattern that does not compile
    // gives an invalid regex that never matches.
    explicit IcuRegex(const QString& pattern, bool caseInsensitive = true);
    ~IcuRegex();
    IcuRegex(IcuRegex&&) noexcept;
    IcuRegex& operator=(IcuRegex&&) noexcept;
    IcuRegex(const IcuRegex&) = delete;
    IcuRegex& operator=(const IcuRegex&) = delete;

    bool isValid() const { return m_pattern != nullptr; }
    // The first match anywhere in the text.
    std::optional<Match> firstMatch(const QString& text) const;
    // Every match in text order.
    QList<Match> allMatches(const QString& text) const;

    // The text with every regular-expression metacharacter escaped, so that it
    // matches literally.
    static QString escaped(const QString& literal);

private:
    QList<Match> matches(const QString& text, bool onlyFirst) const;

    struct Compiled;
    std::unique_ptr<Compiled> m_pattern;
};

} // namespace Engine
