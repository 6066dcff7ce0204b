#pragma once

#include "platform/codecs/room.h"

#include <QtGlobal>

#include <array>
#include <cstdint>
#include <memory>

namespace platform::colour {

// The conversion between two RGB profiles that are each made of three tone curves and a
// matrix (most profiles pictures carry, and most screens'), done on 8-bit pixels in fixed
// point: the source's curves as tables to linear light, one matrix from the source's
// colorants to the target's, the target's inverted curves as a fine table. It gives the
// pixels lcms2's own 8-bit conversion gives (perceptual and colorimetric are one for such
// profiles), several times faster, as it works on QImage's 32-bit pixels directly.
class MatrixShaper {
public:
    // The conversion between the two lcms2 profiles (cmsHPROFILE), or none when either is
    // of another kind (tables, grey, CMYK), or one this arithmetic cannot follow exactly
    // (a curve not starting at black, or reaching past white; an extreme matrix).
    static std::unique_ptr<const MatrixShaper> between(void* source, void* target);

    // Converts rows of 32-bit pixels 0xAARRGGBB; the alpha byte is copied.
    void run(const uchar* in, uchar* out, int width, int height, qsizetype inStride,
             qsizetype outStride) const;

    // The number of steps of the target's inverted curves, between black and white.
    static constexpr int kOutSteps = 16384;

private:
    MatrixShaper() = default;

    std::array<std::array<qint32, 256>, 3> toLinear_{};             // 1.14 fixed point
    std::array<std::array<qint32, 3>, 3> matrix_{};                 // 1.14 fixed point
    std::array<std::array<quint8, kOutSteps + 1>, 3> fromLinear_{}; // linear to 8-bit
};

} // namespace platform::colour
