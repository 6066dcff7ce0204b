/*
 * Turns page and picture sizes into placements by pure arithmetic, with no state kept between
 * calls. printRect only converts the preview's scale to printer pixels and then hands over to
 * centredAt, so preview and paper follow the same rounding and centring.
 */
#include "app/logic/print_geometry.h"

#include <cmath>
#include <cstdint>

namespace printing {

QSize previewPageSize(bool landscape) {
    return landscape ? QSize(kPreviewLong, kPreviewShort) : QSize(kPreviewShort, kPreviewLong);
}

double fitScale(QSize previewPage, QSize picture) {
    // An empty picture gives scale 0 instead of a division by zero.
    if (picture.width() <= 0 || picture.height() <= 0) return 0;
    const double byHeight = double(previewPage.height() - 2 * kPreviewMargin) / picture.height();
    const double byWidth = double(previewPage.width() - 2 * kPreviewMargin) / picture.width();
    return byHeight > byWidth ? byWidth : byHeight;
}

namespace {

// Nearest whole number, a half going to the even neighbour; saturates far outside int.
int roundHalfEven(double value) {
    const double r = std::nearbyint(value);
    // The negated comparisons also catch NaN, which must not reach the cast.
    if (!(r > -2147483648.0)) return INT32_MIN;
    if (!(r < 2147483647.0)) return INT32_MAX;
    return static_cast<int>(r);
}

} // namespace

Placement centredAt(QSize surface, QSize picture, double scale) {
    const int w = roundHalfEven(picture.width() * scale);
    const int h = roundHalfEven(picture.height() * scale);
    // A picture wider than the surface gets a negative left: (100 - 205) / 2 = -52.
    const int left = static_cast<int>((qint64(surface.width()) - w) / 2);
    const int top = static_cast<int>((qint64(surface.height()) - h) / 2);
    return {left, top, static_cast<int>(qint64(left) + w), static_cast<int>(qint64(top) + h)};
}

Placement printRect(QSize printablePage, int previewPageWidth, QSize picture, double printScale) {
    // 4200 printer pixels across a 210 wide preview page at scale 0.5 give 20 * 0.5 = 10.
    const double factor = double(printablePage.width()) / previewPageWidth * printScale;
    return centredAt(printablePage, picture, factor);
}

} // namespace printing
