/*
 * Turns plain UTF-8 literals into the conditions, rules and file facts that tests hand to the
 * engine. The named one-line helpers go through condition(), which compares with equals unless
 * told otherwise. Their results are listed in rule(), and disabled() can wrap the finished spec to
 * switch it off.
 */
#pragma once

// Small builders of rules and facts for the deciding tests.

#include "engine/Condition.h"
#include "engine/FileFacts.h"
#include "engine/RuleSpec.h"

#include <QString>

namespace DecideFixtures {

using Field = Engine::Condition::Field;
using Comparison = Engine::Condition::Comparison;

inline Engine::Condition condition(Field field, const char* value, Comparison comparison = Comparison::equals)
{
    return Engine::Condition { field, comparison, QString::fromUtf8(value) };
}

inline Engine::Condition extensionIs(const char* extension) { return condition(Field::fileExtension, extension); }
inline Engine::Condition nameContains(const char* text) { return condition(Field::name, text, Comparison::contains); }
inline Engine::Condition contentsContain(const char* text) { return condition(Field::pdfText, text, Comparison::contains); }
inline Engine::Condition sourceContains(const char* text) { return condition(Field::source, text, Comparison::contains); }
inline Engine::Condition kindIs(const char* kind) { return condition(Field::kind, kind); }

inline Engine::RuleSpec rule(const char* name, QList<Engine::Condition> conditions, bool matchAll = true)
{
    Engine::RuleSpec spec;
    spec.name = QString::fromUtf8(name);
    spec.conditions = std::move(conditions);
    spec.matchAll = matchAll;
    // The destination follows from the name: a rule called A goes to /dest/A. Rules need different
    // names if a test is to tell them apart by destination.
    spec.destination = QStringLiteral("/dest/") + spec.name;
    return spec;
}

inline Engine::RuleSpec disabled(Engine::RuleSpec spec)
{
    spec.isEnabled = false;
    return spec;
}

inline Engine::FileFacts facts(const char* name) { return Engine::FileFacts::fromName(QString::fromUtf8(name)); }

} // namespace DecideFixtures
