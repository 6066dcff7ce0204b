#pragma once

#include <QRect>
#include <QSize>

// The arithmetic of printing at a scale: an A4 preview page turned like the printer's
// page, the scale at which the picture fits it, and where the picture lands on the
// preview and on the printed page.
namespace printing {

inline constexpr int kPreviewShort = 210;
inline constexpr int kPreviewLong = 297;
inline constexpr int kPreviewMargin = 5;

// The preview page in preview pixels: 210 x 297 upright, 297 x 210 for landscape.
QSize previewPageSize(bool landscape);
// The largest scale (preview pixels per picture pixel) at which the whole picture fits
// the preview page inside its margin.
double fitScale(QSize previewPage, QSize picture);
// Where the picture lies on a surface of the given size when drawn at scale: its size
// rounded half to even, centred with truncating division. Right and bottom are exclusive
// edges (left + width, top + height).
struct Placement {
    int left, top, right, bottom;
};
Placement centredAt(QSize surface, QSize picture, double scale);
// The picture's rectangle on the printed page, in printer pixels: the preview's scale
// carried over by the ratio of the page's printable width to the preview page's width.
Placement printRect(QSize printablePage, int previewPageWidth, QSize picture, double printScale);

} // namespace printing
