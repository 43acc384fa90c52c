#pragma once

// The fixed vocabulary of file groups: four starter rules a new watched folder
// can receive and fifteen further templates, each a folder name and its
// extensions; plus the two sentences under the first-run preview. Tables built
// once; any thread.

#include "engine/Condition.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace Engine {

struct DefaultRule {
    // Also the name of the rule and of its destination folder; unique, so it is the id.
    QString name;
    // Lower case, without a leading dot.
    QStringList extensions;

    const QString& id() const { return name; }
    // One "Extension is …" condition per extension, to be tested with match-any.
    QList<Condition> conditions() const;

    // Archives, Movies, Pictures, Documents.
    static const QList<DefaultRule>& starters();
    // The fifteen further templates.
    static const QList<DefaultRule>& more();
    // The starters followed by the further templates, nineteen in all.
    static const QList<DefaultRule>& all();
};

namespace OnboardingRules {

// The sentence under the first-run preview for `count` files of `folder`.
QString previewText(qint64 count, const QString& folder);
// "and 7 more" under a list showing `shown` of `total` planned moves; absent
// when nothing more is planned than shown.
std::optional<QString> moreText(qint64 total, qint64 shown);

} // namespace OnboardingRules

} // namespace Engine
