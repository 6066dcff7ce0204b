// The colour conversion of a tagged picture at its first paint's size: a 782 x 521 picture
// of many hues from ProPhoto RGB to sRGB through the viewer's colour::converted, against
// lcms2's own transform of the same pixels (made once, as the viewer's is cached), in the
// same run, alternately. Also prints the time to make each transform.
#include "bench/bench_util.h"
#include "bench/photo_like.h"
#include "platform/codecs/colour/colour_transform.h"

#include <QFile>

#include <lcms2.h>

int main() {
    QFile file(bench::kProPhotoProfile);
    if (!file.open(QIODevice::ReadOnly)) return 2;
    const QByteArray icc = file.readAll();
    const QImage picture = photo_like::manyHues(782, 521);
    QImage out(picture.size(), QImage::Format_RGB32);

    cmsHPROFILE source = cmsOpenProfileFromMem(icc.constData(), cmsUInt32Number(icc.size()));
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    const cmsUInt32Number format = TYPE_BGRA_8;
#else
    const cmsUInt32Number format = TYPE_ARGB_8;
#endif
    cmsHTRANSFORM lcms = nullptr;
    const double lcmsMakeMs = bench::medianMs(1, [&] {
        lcms = cmsCreateTransform(source, format, srgb, format, INTENT_PERCEPTUAL,
                                  cmsFLAGS_NOCACHE | cmsFLAGS_COPY_ALPHA);
    });
    const double ownMakeMs = bench::medianMs(1, [&] { platform::colour::prepare(icc); });
    if (!lcms) return 2;

    const auto [lcmsMs, ownMs] = bench::interleavedMediansMs(
        41,
        [&] {
            cmsDoTransformLineStride(
                lcms, picture.constBits(), out.bits(), cmsUInt32Number(picture.width()),
                cmsUInt32Number(picture.height()), cmsUInt32Number(picture.bytesPerLine()),
                cmsUInt32Number(out.bytesPerLine()), 0, 0);
        },
        [&] { out = platform::colour::converted(picture, icc); });
    std::printf("transform made: lcms2 %.2f ms, viewer %.2f ms\n", lcmsMakeMs, ownMakeMs);
    std::printf("782 x 521 ProPhoto RGB to sRGB: lcms2 %.2f ms, viewer %.2f ms\n", lcmsMs, ownMs);
    cmsDeleteTransform(lcms);
    cmsCloseProfile(srgb);
    cmsCloseProfile(source);
    return bench::report("colour conversion", ownMs / lcmsMs, 0.6);
}
