/*
 * Builds the fixed tables of file groups from compact text literals and words the two preview
 * sentences. Each group's name and space-separated extensions pass through one helper into a
 * static list; the combined list is put together from the two others, and a group turns into rule
 * conditions only when asked. The sentences depend on their arguments and the default locale and
 * share nothing with the tables.
 */
#include "engine/DefaultRule.h"

#include <QLocale>

namespace Engine {

namespace {

// Splits the extensions at spaces, so "dwg dxf" gives two; a doubled space adds no empty
// extension.
DefaultRule group(const char* name, const char* extensions)
{
    return DefaultRule { QString::fromUtf8(name),
        QString::fromLatin1(extensions).split(QLatin1Char(' '), Qt::SkipEmptyParts) };
}

} // namespace

QList<Condition> DefaultRule::conditions() const
{
    QList<Condition> list;
    list.reserve(extensions.size());
    for (const QString& extension : extensions)
        list.append(Condition { Condition::Field::fileExtension, Condition::Comparison::equals, extension });
    return list;
}

const QList<DefaultRule>& DefaultRule::starters()
{
    // Built on the first call, while other threads calling it wait until it is complete.
    static const QList<DefaultRule> list {
        group("Archives", "dmg zip rar 7z tar gz tgz pkg iso"),
        group("Movies", "mp4 avi mov mkv m4v wmv webm"),
        group("Pictures", "jpg jpeg png gif heic webp tiff bmp svg"),
        group("Documents", "pdf md txt rtf doc docx xls xlsx ppt pptx pages numbers key csv odt"),
    };
    return list;
}

const QList<DefaultRule>& DefaultRule::more()
{
    static const QList<DefaultRule> list {
        group("3D Models", "stl 3mf obj fbx blend glb gltf ply step stp f3d skp scad"),
        group("CNC Files", "gcode nc ngc tap crv crv3d"),
        group("CAD Drawings", "dwg dxf"),
        group("Music", "mp3 wav flac m4a aac ogg aiff aif wma opus"),
        group("Books", "epub mobi azw3 azw cbz cbr"),
        group("Fonts", "ttf otf woff woff2 ttc"),
        group("Design Files", "psd ai sketch fig indd xd afdesign afphoto afpub eps"),
        group("Camera Raw", "raw cr2 cr3 nef arw dng orf rw2 raf"),
        group("Code", "py js ts tsx jsx swift html css json xml yaml yml sh sql php rb go rs c cpp h java ipynb"),
        group("Apps", "app exe msi apk ipa deb"),
        group("Subtitles", "srt vtt sub ass"),
        group("Calendar and Contacts", "ics vcf"),
        group("Maps and Tracks", "gpx kml kmz geojson fit"),
        group("Torrents", "torrent"),
        group("Mail", "eml msg mbox"),
    };
    return list;
}

const QList<DefaultRule>& DefaultRule::all()
{
    // Calling both functions here builds their lists first if need be, so it does not matter which
    // list is asked for first.
    static const QList<DefaultRule> list = starters() + more();
    return list;
}

namespace OnboardingRules {

QString previewText(qint64 count, const QString& folder)
{
    if (count <= 0)
        return QStringLiteral("No file in ") + folder + QStringLiteral(" fits a rule yet. New files are sorted as they arrive.");
    if (count == 1)
        return QStringLiteral("1 file in ") + folder + QStringLiteral(" fits a rule. Nothing has moved yet.");
    // The default locale groups the digits: 1234 reads "1,234" in an English one.
    return QLocale().toString(count) + QStringLiteral(" files in ") + folder
        + QStringLiteral(" fit a rule. Nothing has moved yet.");
}

std::optional<QString> moreText(qint64 total, qint64 shown)
{
    // 12 planned and 5 shown leave 7; equal counts, or more shown than planned, give nothing.
    const qint64 rest = total - shown;
    if (rest < 1)
        return std::nullopt;
    return QStringLiteral("and ") + QLocale().toString(rest) + QStringLiteral(" more");
}

} // namespace OnboardingRules

} // namespace Engine
