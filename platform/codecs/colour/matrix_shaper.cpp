#include "platform/codecs/colour/matrix_shaper.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>

namespace platform::colour {
namespace {

constexpr int kOne = 1 << 14; // 1.0 in 1.14 fixed point

qint32 fixed14(double value) {
    return qint32(std::floor(value * kOne + 0.5));
}

// The tags that give a profile tables of its own for some intent; lcms2 uses those rather
// than the matrix and curves.
constexpr cmsTagSignature kTableTags[] = {
    cmsSigAToB0Tag, cmsSigAToB1Tag, cmsSigAToB2Tag, cmsSigBToA0Tag, cmsSigBToA1Tag, cmsSigBToA2Tag,
    cmsSigDToB0Tag, cmsSigDToB1Tag, cmsSigDToB2Tag, cmsSigBToD0Tag, cmsSigBToD1Tag, cmsSigBToD2Tag};

constexpr cmsTagSignature kCurveTags[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};

// An RGB profile of three curves and colorants, and nothing that would take their place.
bool isPlainMatrixShaper(cmsHPROFILE profile) {
    if (cmsGetColorSpace(profile) != cmsSigRgbData || cmsGetPCS(profile) != cmsSigXYZData ||
        !cmsIsMatrixShaper(profile))
        return false;
    return std::none_of(std::begin(kTableTags), std::end(kTableTags),
                        [profile](cmsTagSignature tag) { return cmsIsTag(profile, tag); });
}

using Matrix = std::array<std::array<double, 3>, 3>;

// The profile's colorants as the columns of a matrix from linear RGB to XYZ, as lcms2
// reads them (already adapted to the PCS's white).
bool colorants(cmsHPROFILE profile, Matrix& matrix) {
    const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                    cmsSigBlueColorantTag};
    for (int column = 0; column < 3; ++column) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[column]));
        if (!xyz) return false;
        matrix[0][column] = xyz->X;
        matrix[1][column] = xyz->Y;
        matrix[2][column] = xyz->Z;
    }
    return true;
}

// The target's matrix inverted, times the source's: linear source RGB to linear target RGB.
bool combined(const Matrix& source, const Matrix& t, Matrix& out) {
    const double det = t[0][0] * (t[1][1] * t[2][2] - t[1][2] * t[2][1]) -
                       t[0][1] * (t[1][0] * t[2][2] - t[1][2] * t[2][0]) +
                       t[0][2] * (t[1][0] * t[2][1] - t[1][1] * t[2][0]);
    if (!std::isfinite(det) || std::abs(det) < 1e-9) return false;
    Matrix inverse{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // The cofactor of (j, i); taking rows and columns cyclically gives its sign.
            const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
            inverse[i][j] = (t[a][c] * t[b][d] - t[a][d] * t[b][c]) / det;
        }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[i][j] = inverse[i][0] * source[0][j] + inverse[i][1] * source[1][j] +
                        inverse[i][2] * source[2][j];
    return true;
}

// True when the two curves give the same values: the same parameters of the same formula,
// or the same table.
bool sameCurve(const cmsToneCurve* a, const cmsToneCurve* b) {
    if (a == b) return true;
    const cmsInt32Number type = cmsGetToneCurveParametricType(a);
    if (type != cmsGetToneCurveParametricType(b)) return false;
    if (type != 0 && !std::equal(cmsGetToneCurveParams(a), cmsGetToneCurveParams(a) + 10,
                                 cmsGetToneCurveParams(b)))
        return false;
    const cmsUInt32Number entries = cmsGetToneCurveEstimatedTableEntries(a);
    return entries == cmsGetToneCurveEstimatedTableEntries(b) &&
           std::equal(cmsGetToneCurveEstimatedTable(a), cmsGetToneCurveEstimatedTable(a) + entries,
                      cmsGetToneCurveEstimatedTable(b));
}

// The first channel up to channel whose curve is the same as channel's.
int earlierSame(const std::array<const cmsToneCurve*, 3>& curves, int channel) {
    int first = 0;
    while (first < channel && !sameCurve(curves[first], curves[channel]))
        ++first;
    return first;
}

// The source's curve from 8-bit levels to linear light in 1.14 fixed point; false for a
// curve that reaches beyond white.
bool fillToLinear(const cmsToneCurve* curve, std::array<qint32, 256>& table) {
    for (int level = 0; level < 256; ++level) {
        const float y = cmsEvalToneCurveFloat(curve, float(level / 255.0));
        if (!(y >= 0.f && y <= 1.f)) return false;
        table[level] = fixed14(y);
    }
    return true;
}

// The target's curve inverted, from linear light in steps of 1 / kOutSteps to 8-bit levels.
bool fillFromLinear(const cmsToneCurve* curve,
                    std::array<quint8, MatrixShaper::kOutSteps + 1>& table) {
    cmsToneCurve* inverse = cmsReverseToneCurve(curve);
    if (!inverse) return false;
    for (int step = 0; step <= MatrixShaper::kOutSteps; ++step) {
        const float level =
            cmsEvalToneCurveFloat(inverse, float(step / double(MatrixShaper::kOutSteps)));
        // A curve of a damaged profile may give no number at all, which clamping keeps.
        if (std::isnan(level)) {
            cmsFreeToneCurve(inverse);
            return false;
        }
        const float value = std::clamp(level, 0.f, 1.f);
        // Rounded to 16 bits and then to 8, as lcms2 does.
        const quint32 word = quint32(std::floor(double(value) * 65535.0 + 0.5));
        table[step] = quint8(((word * 65281u + 8388608u) >> 24) & 0xffu);
    }
    cmsFreeToneCurve(inverse);
    return true;
}

} // namespace

std::unique_ptr<const MatrixShaper> MatrixShaper::between(void* source, void* target) {
    if (!isPlainMatrixShaper(source) || !isPlainMatrixShaper(target)) return nullptr;
    Matrix in{};
    Matrix out{};
    Matrix matrix{};
    if (!colorants(source, in) || !colorants(target, out) || !combined(in, out, matrix))
        return nullptr;
    std::unique_ptr<MatrixShaper> made(new MatrixShaper);
    for (int row = 0; row < 3; ++row) {
        // Kept within 8 so that no sum of a row can leave 32 bits for values up to white;
        // checked before the conversion to fixed point, which a colorant of a damaged
        // profile (1e30, not a number) would take beyond 32 bits.
        double reach = 0;
        for (int column = 0; column < 3; ++column)
            reach += std::abs(matrix[row][column]);
        if (!std::isfinite(reach) || reach >= 7.5) return nullptr;
        for (int column = 0; column < 3; ++column)
            made->matrix_[row][column] = fixed14(matrix[row][column]);
    }
    std::array<const cmsToneCurve*, 3> curves{};
    std::array<const cmsToneCurve*, 3> outCurves{};
    for (int channel = 0; channel < 3; ++channel) {
        curves[channel] = static_cast<const cmsToneCurve*>(cmsReadTag(source, kCurveTags[channel]));
        outCurves[channel] =
            static_cast<const cmsToneCurve*>(cmsReadTag(target, kCurveTags[channel]));
        if (!curves[channel] || !outCurves[channel]) return nullptr;
        // A curve lifting black takes lcms2's black point compensation, which this leaves out.
        if (cmsEvalToneCurveFloat(curves[channel], 0.f) != 0.f ||
            cmsEvalToneCurveFloat(outCurves[channel], 0.f) != 0.f)
            return nullptr;
    }
    for (int channel = 0; channel < 3; ++channel) {
        // Most profiles have one curve for all three channels: its tables are made once.
        const int in = earlierSame(curves, channel);
        if (in < channel)
            made->toLinear_[channel] = made->toLinear_[in];
        else if (!fillToLinear(curves[channel], made->toLinear_[channel]))
            return nullptr;
        const int out = earlierSame(outCurves, channel);
        if (out < channel)
            made->fromLinear_[channel] = made->fromLinear_[out];
        else if (!fillFromLinear(outCurves[channel], made->fromLinear_[channel]))
            return nullptr;
    }
    return made;
}

namespace {

// The fixed-point sum of a row as an index into the target's curve table; out-of-range
// sums, which only colours beyond the target's gamut give, end at black or white.
inline int levelOf(qint32 sum) {
    const qint32 index = (sum + kOne / 2) >> 14;
    if (quint32(index) <= quint32(MatrixShaper::kOutSteps)) [[likely]]
        return index;
    return index < 0 ? 0 : MatrixShaper::kOutSteps;
}

} // namespace

void MatrixShaper::run(const uchar* in, uchar* out, int width, int height, qsizetype inStride,
                       qsizetype outStride) const {
    const auto& m = matrix_;
    for (int y = 0; y < height; ++y) {
        const auto* from = reinterpret_cast<const quint32*>(in + y * inStride);
        auto* to = reinterpret_cast<quint32*>(out + y * outStride);
        for (int x = 0; x < width; ++x) {
            const quint32 pixel = from[x];
            const qint32 r = toLinear_[0][(pixel >> 16) & 0xff];
            const qint32 g = toLinear_[1][(pixel >> 8) & 0xff];
            const qint32 b = toLinear_[2][pixel & 0xff];
            const quint32 red = fromLinear_[0][levelOf(m[0][0] * r + m[0][1] * g + m[0][2] * b)];
            const quint32 green = fromLinear_[1][levelOf(m[1][0] * r + m[1][1] * g + m[1][2] * b)];
            const quint32 blue = fromLinear_[2][levelOf(m[2][0] * r + m[2][1] * g + m[2][2] * b)];
            to[x] = (pixel & 0xff000000u) | red << 16 | green << 8 | blue;
        }
    }
}

} // namespace platform::colour
