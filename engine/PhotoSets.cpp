#include "engine/PhotoSets.h"

#include "engine/Text.h"

namespace Engine::PhotoSets {

namespace {

QSet<QString> setOf(std::initializer_list<const char*> extensions)
{
    QSet<QString> set;
    for (const char* extension : extensions)
        set.insert(QString::fromLatin1(extension));
    return set;
}

const QSet<QString>& sidecarExtensions()
{
    static const QSet<QString> set = setOf({ "xmp", "aae" });
    return set;
}

} // namespace

const QSet<QString>& pictureExtensions()
{
    static const QSet<QString> set = setOf({ "jpg", "jpeg", "heic", "heif" });
    return set;
}

const QSet<QString>& rawExtensions()
{
    static const QSet<QString> set = setOf({ "arw", "cr2", "cr3", "nef", "dng", "raf", "orf", "rw2" });
    return set;
}

QString baseName(const QString& fileName)
{
    const QString withoutLast = Text::stem(fileName);
    if (!sidecarExtensions().contains(Text::lowerExtension(fileName)))
        return withoutLast;
    const QString inner = Text::lowerExtension(withoutLast);
    if (pictureExtensions().contains(inner) || rawExtensions().contains(inner))
        return Text::stem(withoutLast);
    return withoutLast;
}

} // namespace Engine::PhotoSets
