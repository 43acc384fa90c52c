#pragma once

// Photos made by the tests: pictures from QImage, metadata through exiv2,
// and a child process for what root cannot be refused.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace PhotoFixtures {

// A picture whose pixels all differ a little, so one changed pixel shows.
QImage pattern(int width, int height);
// Saves a picture in a format QImage writes ("JPEG", "PNG", "TIFF").
bool save(const QImage& image, const QString& path, const char* format);

using Tags = std::vector<std::pair<const char*, const char*>>;
// Sets Exif tags ("Exif.Image.Orientation" = "6"); a null value removes one.
bool setExif(const QString& path, const Tags& tags);
std::optional<QString> exifValue(const QString& path, const char* key);

// A JPEG of width by height pixels written a row at a time, so that a
// picture of a hundred million pixels never stands whole in memory. Its
// pixels follow the pattern; `grain` adds noise, which makes the file about
// as large as a camera's at the same quality.
bool largeJpeg(const QString& path, int width, int height, int quality = 90, bool grain = false);

// A JPEG in ink colours (CMYK, or YCCK as Photoshop saves it), written a
// row at a time, its inks following a smooth pattern.
bool inkJpeg(const QString& path, int width, int height, bool ycck);

// A PNG written a row at a time with libpng, so that a hundred million
// pixels never stand whole in memory; its samples follow smooth ramps
// (every one different in a small picture, a small file in a large one).
enum class PngColour { grey = 0, rgb = 2, palette = 3, greyAlpha = 4, rgba = 6 };
struct PngShape {
    int width = 0;
    int height = 0;
    PngColour colour = PngColour::rgb;
    int depth = 8; // 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced = false;
    bool transparency = false; // a tRNS chunk: a colour, or palette entries, see-through
    double gamma = 0;          // a gAMA chunk when above 0
    // 8-bit samples of noise instead of ramps: the file is as large as its
    // pixels, as a camera's or a scan's nearly is.
    bool noise = false;
};
bool png(const QString& path, const PngShape& shape);

// A PNG whose header claims the size, with no real pixel data.
QByteArray pngHeaderOnly(quint32 width, quint32 height);

// Runs fn in a forked child, optionally as the user "nobody", and returns
// its exit status (or -1 when the child could not run or was killed).
int inChild(const std::function<int()>& fn, bool asNobody);
constexpr unsigned nobody = 65534;

} // namespace PhotoFixtures
