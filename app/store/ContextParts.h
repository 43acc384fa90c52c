#pragma once

// What the store context's files share: the names of the schema as its SQL
// writes them. Internal to the context; GUI thread.

#include "app/store/Schema.h"

#include <QString>

namespace Store::ContextParts {

inline QString quoted(const char* name)
{
    return QLatin1Char('"') + QLatin1String(name) + QLatin1Char('"');
}

inline QString columnList(const Schema::ModelInfo& model)
{
    QString list = QStringLiteral("\"id\"");
    for (const auto& column : model.columns)
        list += QLatin1String(", ") + quoted(column.name);
    return list;
}

} // namespace Store::ContextParts
