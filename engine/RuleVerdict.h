#pragma once

// What each rule of a folder makes of one file, for the rule tester: it
// catches the file, it also matches but an earlier rule caught it, it misses
// (and why), or it is off. Pure; any thread.

#include "engine/Calendar.h"
#include "engine/FileFacts.h"
#include "engine/RuleSpec.h"

#include <QDateTime>
#include <QList>
#include <QString>

namespace Engine {

struct RuleVerdict {
    struct Kind {
        enum class Case { alsoMatches, catches, misses, off };

        Case value = Case::misses;
        // The earlier rule that caught the file; set for `alsoMatches` only.
        QString caughtBy;

        static Kind alsoMatches(const QString& caughtBy) { return { Case::alsoMatches, caughtBy }; }
        static Kind catches() { return { Case::catches, {} }; }
        static Kind misses() { return { Case::misses, {} }; }
        static Kind off() { return { Case::off, {} }; }

        bool operator==(const Kind& other) const = default;
    };

    QString ruleName;
    Kind kind;
    // The explanation shown beside the verdict.
    QString text;

    bool operator==(const RuleVerdict& other) const = default;

    // One verdict per rule, in the order first match tries them. The one
    // `catches` verdict belongs to the rule first match returns.
    static QList<RuleVerdict> verdicts(const FileFacts& facts, const QList<RuleSpec>& rules, const QDateTime& now,
        const Calendar& calendar);
};

} // namespace Engine
