// The page bitmap sizes, shared by the engine and the readers module that
// draws the pages.

#include "engine/TextRecognizer.h"

#include <algorithm>
#include <cmath>

namespace Engine::TextRecognizer {

namespace {

constexpr double maximumPageSide = 6000.0;
constexpr double pageScale = 200.0 / 72.0;

} // namespace

double renderScale(const QSizeF& points)
{
    return std::min(maximumPageSide / std::max(points.width(), points.height()), pageScale);
}

QSize renderSize(const QSizeF& points)
{
    if (!(points.width() > 0) || !(points.height() > 0))
        return {};
    const double scale = renderScale(points);
    const double width = std::round(points.width() * scale);
    const double height = std::round(points.height() * scale);
    if (width < 1 || height < 1)
        return {};
    return QSize(int(width), int(height));
}

} // namespace Engine::TextRecognizer
