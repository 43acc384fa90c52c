/*
 * Joins a locale-formatted number to an English noun; zero takes the plural.
 */
#include "engine/Words.h"

#include <QLocale>

namespace Engine::Words {

QString files(qint64 count)
{
    return QLocale().toString(count) + (count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

} // namespace Engine::Words
