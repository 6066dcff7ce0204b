// The viewer's own conversion between matrix-and-curves profiles gives the pixels lcms2's
// conversion gives, over a dense sample of all colours, and declines every other kind of
// profile, which lcms2 converts.
#include "fixtures.h"
#include "platform/codecs/colour/colour_transform.h"
#include "platform/codecs/colour/matrix_shaper.h"

#include <lcms2.h>

#include <functional>
#include <memory>

namespace colour = platform::colour;

namespace {

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile fromFile(const char* path) {
    return Profile(cmsOpenProfileFromFile(path, "r"));
}

Profile colord(const char* name) {
    return fromFile((std::string("/usr/share/color/icc/colord/") + name).c_str());
}

// An RGB profile of the primaries and white (x, y), with the same curve for each channel.
Profile madeRgb(cmsCIExyY white, cmsCIExyYTRIPLE primaries, cmsToneCurve* curve) {
    cmsToneCurve* curves[3] = {curve, curve, curve};
    Profile made(cmsCreateRGBProfile(&white, &primaries, curves));
    cmsFreeToneCurve(curve);
    return made;
}

constexpr cmsCIExyY kD65{0.3127, 0.3290, 1.0};
constexpr cmsCIExyYTRIPLE kSrgbPrimaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};

// sRGB's curve as an ICC parametric curve of type 4.
cmsToneCurve* srgbCurve() {
    const double p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    return cmsBuildParametricToneCurve(nullptr, 4, p);
}

Profile displayP3() {
    return madeRgb(kD65, {{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}},
                   srgbCurve());
}

Profile gamma18() {
    return madeRgb(kD65, kSrgbPrimaries, cmsBuildGamma(nullptr, 1.8));
}

// Rec. 709's camera curve as a parametric curve of type 4 (a straight foot, then a power).
Profile rec709Parametric() {
    const double p[5] = {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081};
    return madeRgb(kD65, kSrgbPrimaries, cmsBuildParametricToneCurve(nullptr, 4, p));
}

// A curve of 1024 samples, between gamma 2.2 and a slight S, with a wide-gamut D50 white.
Profile sampledCurves() {
    std::vector<cmsUInt16Number> samples(1024);
    for (size_t i = 0; i < samples.size(); ++i) {
        const double x = double(i) / double(samples.size() - 1);
        const double y = std::pow(x, 2.2) * 0.8 + (3 * x * x - 2 * x * x * x) * x * 0.2;
        samples[i] = cmsUInt16Number(std::lround(y * 65535));
    }
    return madeRgb(
        {0.3457, 0.3585, 1.0}, {{0.70, 0.29, 1.0}, {0.17, 0.78, 1.0}, {0.13, 0.04, 1.0}},
        cmsBuildTabulatedToneCurve16(nullptr, cmsUInt32Number(samples.size()), samples.data()));
}

Profile srgb() {
    return Profile(cmsCreate_sRGBProfile());
}

// Every colour whose channels are multiples of 3 (0 to 255), and every grey, as RGB32.
QImage denseSample() {
    QImage sample(86 * 86 + 1, 86, QImage::Format_RGB32);
    for (int r = 0; r < 86; ++r)
        for (int g = 0; g < 86; ++g)
            for (int b = 0; b < 86; ++b)
                sample.setPixel(r * 86 + g, b, qRgb(r * 3, g * 3, b * 3));
    for (int level = 0; level < 256; ++level)
        sample.setPixel(86 * 86, level % 86, qRgb(level, level, level));
    return sample;
}

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kRgb32 = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kRgb32 = TYPE_ARGB_8;
#endif

QImage byLcms(const QImage& in, cmsHPROFILE source, cmsHPROFILE target) {
    QImage out(in.size(), QImage::Format_RGB32);
    cmsHTRANSFORM transform =
        cmsCreateTransform(source, kRgb32, target, kRgb32, INTENT_PERCEPTUAL, cmsFLAGS_COPY_ALPHA);
    EXPECT_NE(transform, nullptr);
    if (!transform) return out;
    cmsDoTransformLineStride(transform, in.constBits(), out.bits(), cmsUInt32Number(in.width()),
                             cmsUInt32Number(in.height()), cmsUInt32Number(in.bytesPerLine()),
                             cmsUInt32Number(out.bytesPerLine()), 0, 0);
    cmsDeleteTransform(transform);
    return out;
}

struct Difference {
    int largest = 0;
    qint64 pixelsOff = 0; // pixels with any channel off by one level or more
};

Difference differenceOf(const QImage& a, const QImage& b) {
    Difference d;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int most =
                std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            d.largest = std::max(d.largest, most);
            d.pixelsOff += most > 0;
        }
    return d;
}

struct PairCase {
    const char* name;
    std::function<Profile()> source;
    std::function<Profile()> target;
};

void PrintTo(const PairCase& c, std::ostream* out) {
    *out << c.name;
}

class MatrixShaperPair : public ::testing::TestWithParam<PairCase> {};

TEST_P(MatrixShaperPair, GivesLcmsOwnPixelsWithinOneLevel) {
    const Profile source = GetParam().source();
    const Profile target = GetParam().target();
    ASSERT_TRUE(source && target);
    const auto shaper = colour::MatrixShaper::between(source.get(), target.get());
    ASSERT_NE(shaper, nullptr) << "converted by the viewer's own loop";
    const QImage in = denseSample();
    QImage out(in.size(), QImage::Format_RGB32);
    shaper->run(in.constBits(), out.bits(), in.width(), in.height(), in.bytesPerLine(),
                out.bytesPerLine());
    const Difference d = differenceOf(out, byLcms(in, source.get(), target.get()));
    EXPECT_LE(d.largest, 1);
    // lcms2 rounds the same way but for profiles of one set of primaries, whose curves it
    // joins into one table of its own rounding: a level apart there, now and then.
    EXPECT_LE(d.pixelsOff, in.width() * in.height() / 20) << "off by a level, now and then";
    EXPECT_GT(differenceOf(out, in).largest, 8) << "the colours were converted";
}

INSTANTIATE_TEST_SUITE_P(
    Colour, MatrixShaperPair,
    ::testing::Values(
        PairCase{"adobe_rgb_to_srgb", [] { return colord("AdobeRGB1998.icc"); }, srgb},
        PairCase{"prophoto_to_srgb", [] { return colord("ProPhotoRGB.icc"); }, srgb},
        PairCase{"display_p3_to_srgb", displayP3, srgb},
        PairCase{"swapped_primaries_to_srgb", [] { return colord("SwappedRedAndGreen.icc"); },
                 srgb},
        PairCase{"gamma_1_8_to_srgb", gamma18, srgb},
        PairCase{"parametric_curves_to_srgb", rec709Parametric, srgb},
        PairCase{"sampled_curves_to_srgb", sampledCurves, srgb},
        PairCase{"srgb_to_a_display_p3_screen", srgb, displayP3},
        PairCase{"prophoto_to_an_adobe_rgb_screen", [] { return colord("ProPhotoRGB.icc"); },
                 [] { return colord("AdobeRGB1998.icc"); }},
        PairCase{"adobe_rgb_to_a_screen_of_sampled_curves",
                 [] { return colord("AdobeRGB1998.icc"); }, sampledCurves},
        PairCase{"srgb_to_a_gamma_1_8_screen", srgb, gamma18}),
    [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.name); });

// Profiles of tables, of grey or of inks, and curves that do not start at black, are left to
// lcms2; the conversion of such a picture still happens.
TEST(MatrixShaper, LeavesOtherKindsOfProfileToLcms) {
    cmsToneCurve* grey = cmsBuildGamma(nullptr, 2.2);
    const Profile greyProfile(cmsCreateGrayProfile(cmsD50_xyY(), grey));
    cmsFreeToneCurve(grey);
    // A curve whose black is a dark grey: lcms2 compensates black points for it.
    const double lifted[4] = {2.2, 0.9, 0.1, 0.0};
    const Profile liftedBlack =
        madeRgb(kD65, kSrgbPrimaries, cmsBuildParametricToneCurve(nullptr, 3, lifted));
    const Profile lab(cmsCreateLab4Profile(nullptr));
    // Colorants no real profile has, as a damaged file may give them: the conversion's
    // matrix lies far beyond what fixed point holds.
    const Profile farColorants = madeRgb(kD65, kSrgbPrimaries, srgbCurve());
    const cmsCIEXYZ far{1e30, 1e30, 1e30};
    for (cmsTagSignature tag :
         {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
        cmsWriteTag(farColorants.get(), tag, &far);
    struct Case {
        const char* name;
        cmsHPROFILE profile;
    } cases[] = {
        {"grey", greyProfile.get()},
        {"lifted_black", liftedBlack.get()},
        {"lab", lab.get()},
        {"colorants far beyond any colour", farColorants.get()},
    };
    const Profile target = srgb();
    for (const Case& c : cases) {
        ASSERT_NE(c.profile, nullptr) << c.name;
        EXPECT_EQ(colour::MatrixShaper::between(c.profile, target.get()), nullptr) << c.name;
        EXPECT_EQ(colour::MatrixShaper::between(target.get(), c.profile), nullptr) << c.name;
    }
    // One of tables made from an RGB profile, through lcms2's device link.
    const Profile p3 = displayP3();
    cmsHTRANSFORM link =
        cmsCreateTransform(p3.get(), TYPE_RGB_16, target.get(), TYPE_RGB_16, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(link, nullptr);
    const Profile tables(cmsTransform2DeviceLink(link, 4.3, 0));
    cmsDeleteTransform(link);
    ASSERT_NE(tables, nullptr);
    EXPECT_TRUE(cmsIsTag(tables.get(), cmsSigAToB0Tag));
    EXPECT_EQ(colour::MatrixShaper::between(tables.get(), target.get()), nullptr);
}

} // namespace
