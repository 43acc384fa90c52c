/*
 * Maps a rule's choice of date and a found date's origin to fixed English texts, each through a
 * switch that names every value.
 */
#include "engine/DateSource.h"

namespace Engine {

QString label(DateSource source)
{
    switch (source) {
    case DateSource::added:
        return QStringLiteral("Date added");
    case DateSource::taken:
        return QStringLiteral("Date taken");
    case DateSource::document:
        return QStringLiteral("Date in the document");
    }
    // Reached only by a value outside the enum, which gets an empty text.
    return {};
}

std::optional<QString> label(DateOrigin origin)
{
    switch (origin) {
    case DateOrigin::fileName:
        return QStringLiteral("Date from the file name");
    case DateOrigin::whatsApp:
        return QStringLiteral("Date received, from the WhatsApp name");
    case DateOrigin::takeout:
        return QStringLiteral("Date from the Google Takeout file");
    case DateOrigin::taken:
    case DateOrigin::added:
        break;
    }
    return std::nullopt;
}

} // namespace Engine
