#include "platform/codecs/colour/colour_transform.h"

#include "platform/codecs/colour/matrix_shaper.h"
#include "platform/codecs/image_io.h"

#include <QCryptographicHash>
#include <QHash>
#include <QtEndian>

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>

namespace platform::colour {
namespace {

// Transforms kept at most; more pairs of profiles than this start the cache anew.
constexpr qsizetype kMaxTransforms = 32;

// How a picture's pixels are laid out for lcms2.
enum class Pixels : char {
    Rgb,  // 8-bit RGB with an alpha byte that is copied (QImage's RGB32 and ARGB32)
    Grey, // 8-bit grey, converted to RGB32
};

#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
constexpr cmsUInt32Number kRgb32 = TYPE_BGRA_8;
#else
constexpr cmsUInt32Number kRgb32 = TYPE_ARGB_8;
#endif

// lcms2 reports damaged profiles through this; the profile is then not used, nothing more.
void ignoreError(cmsContext, cmsUInt32Number, const char*) {}

// An lcms2 context of its own with an error handler that only lets the call fail.
struct Context {
    cmsContext handle = cmsCreateContext(nullptr, nullptr);
    Context() {
        if (handle) cmsSetLogErrorHandlerTHR(handle, ignoreError);
    }
    ~Context() {
        if (handle) cmsDeleteContext(handle);
    }
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;
};

struct ProfileCloser {
    void operator()(void* profile) const { cmsCloseProfile(profile); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;

Profile openProfile(const Context& context, const QByteArray& icc) {
    if (!context.handle || icc.size() < 132 || icc.size() > kMaxProfileBytes) return nullptr;
    // A profile longer than its bytes has been cut off.
    if (qFromBigEndian<quint32>(icc.constData()) > quint64(icc.size())) return nullptr;
    return Profile(
        cmsOpenProfileFromMemTHR(context.handle, icc.constData(), cmsUInt32Number(icc.size())));
}

// A transform between two profiles for one layout of pixels; null when a profile cannot be
// used. Safe to run on several threads at once: it keeps no cache of the last pixel.
class Transform {
public:
    Transform(const QByteArray& source, const QByteArray& target, Pixels pixels) {
        const Profile in = openProfile(context_, source);
        const Profile out = openProfile(context_, target);
        if (!in || !out) return;
        const cmsColorSpaceSignature space =
            pixels == Pixels::Grey ? cmsSigGrayData : cmsSigRgbData;
        // A profile of another colour space than the pixels says nothing about them.
        if (cmsGetColorSpace(in.get()) != space || cmsGetColorSpace(out.get()) != cmsSigRgbData)
            return;
        // Most pairs are two matrices and curves: converted by the viewer's own loop.
        if (pixels == Pixels::Rgb) {
            matrixShaper_ = MatrixShaper::between(in.get(), out.get());
            if (matrixShaper_) return;
        }
        const cmsUInt32Number inFormat = pixels == Pixels::Grey ? TYPE_GRAY_8 : kRgb32;
        cmsUInt32Number flags = cmsFLAGS_NOCACHE;
        if (pixels == Pixels::Rgb) flags |= cmsFLAGS_COPY_ALPHA;
        handle_ = cmsCreateTransformTHR(context_.handle, in.get(), inFormat, out.get(), kRgb32,
                                        INTENT_PERCEPTUAL, flags);
    }
    ~Transform() {
        if (handle_) cmsDeleteTransform(handle_);
    }
    Transform(const Transform&) = delete;
    Transform& operator=(const Transform&) = delete;

    bool usable() const { return handle_ != nullptr || matrixShaper_ != nullptr; }
    void run(const QImage& in, QImage& out) const {
        if (matrixShaper_) {
            matrixShaper_->run(in.constBits(), out.bits(), in.width(), in.height(),
                               in.bytesPerLine(), out.bytesPerLine());
            return;
        }
        cmsDoTransformLineStride(handle_, in.constBits(), out.bits(), cmsUInt32Number(in.width()),
                                 cmsUInt32Number(in.height()), cmsUInt32Number(in.bytesPerLine()),
                                 cmsUInt32Number(out.bytesPerLine()), 0, 0);
    }

private:
    Context context_; // destroyed after the transform made in it
    cmsHTRANSFORM handle_ = nullptr;
    std::unique_ptr<const MatrixShaper> matrixShaper_;
};

QByteArray hashOf(const QByteArray& icc) {
    return QCryptographicHash::hash(icc, QCryptographicHash::Sha256);
}

std::mutex cacheMutex;
QHash<QByteArray, std::shared_ptr<const Transform>> transforms;
QHash<QByteArray, bool> srgbVerdicts;

std::shared_ptr<const Transform> transformFor(const QByteArray& source, const QByteArray& target,
                                              Pixels pixels) {
    const QByteArray key = hashOf(source) + hashOf(target) + char(pixels);
    {
        const std::lock_guard lock(cacheMutex);
        if (auto found = transforms.constFind(key); found != transforms.cend()) return *found;
    }
    // Made outside the lock: a large profile takes a while, and other pairs need not wait.
    auto made = std::make_shared<const Transform>(source, target, pixels);
    const std::lock_guard lock(cacheMutex);
    if (transforms.size() >= kMaxTransforms) transforms.clear();
    transforms.insert(key, made);
    return made;
}

// The colorants and tone curves of sRGB, to compare a profile with.
struct SrgbModel {
    std::array<cmsCIEXYZ, 3> colorants{};
    const cmsToneCurve* curve = nullptr;
    Profile profile;
};

const SrgbModel& srgbModel() {
    static const SrgbModel model = [] {
        SrgbModel m;
        m.profile = Profile(cmsCreate_sRGBProfile());
        const cmsTagSignature tags[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                        cmsSigBlueColorantTag};
        for (int i = 0; i < 3; ++i)
            m.colorants[i] = *static_cast<const cmsCIEXYZ*>(cmsReadTag(m.profile.get(), tags[i]));
        m.curve = static_cast<const cmsToneCurve*>(cmsReadTag(m.profile.get(), cmsSigRedTRCTag));
        return m;
    }();
    return model;
}

// True for a matrix-and-curves RGB profile whose primaries and curves are sRGB's within
// what the rounding of the profiles that call themselves sRGB differs by.
bool judgeSrgb(const QByteArray& icc) {
    const Context context;
    const Profile profile = openProfile(context, icc);
    if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData ||
        !cmsIsMatrixShaper(profile.get()) || cmsIsTag(profile.get(), cmsSigAToB0Tag) ||
        cmsIsTag(profile.get(), cmsSigBToA0Tag))
        return false;
    const SrgbModel& srgb = srgbModel();
    const cmsTagSignature colorants[] = {cmsSigRedColorantTag, cmsSigGreenColorantTag,
                                         cmsSigBlueColorantTag};
    const cmsTagSignature curves[] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
    for (int i = 0; i < 3; ++i) {
        const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile.get(), colorants[i]));
        const auto* curve = static_cast<const cmsToneCurve*>(cmsReadTag(profile.get(), curves[i]));
        if (!xyz || !curve) return false;
        const cmsCIEXYZ& want = srgb.colorants[i];
        if (std::abs(xyz->X - want.X) > 0.003 || std::abs(xyz->Y - want.Y) > 0.003 ||
            std::abs(xyz->Z - want.Z) > 0.003)
            return false;
        for (int step = 0; step <= 32; ++step) {
            const float at = float(step) / 32;
            if (std::abs(cmsEvalToneCurveFloat(curve, at) - cmsEvalToneCurveFloat(srgb.curve, at)) >
                0.5f / 255)
                return false;
        }
    }
    return true;
}

// Converts the picture's colour table in place of its pixels.
QImage convertedTable(const QImage& image, const QByteArray& source, const QByteArray& target);

// The picture converted, or null when the pair of profiles cannot be used for its pixels.
QImage apply(const QImage& image, const QByteArray& source, const QByteArray& target) {
    QImage in;
    Pixels pixels = Pixels::Rgb;
    switch (image.format()) {
    case QImage::Format_Indexed8:
        return convertedTable(image, source, target);
    case QImage::Format_Grayscale8:
        in = image;
        pixels = Pixels::Grey;
        break;
    case QImage::Format_Grayscale16:
        in = image.convertToFormat(QImage::Format_Grayscale8);
        pixels = Pixels::Grey;
        break;
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        in = image;
        break;
    default:
        in = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32
                                                           : QImage::Format_RGB32);
    }
    const std::shared_ptr<const Transform> transform = transformFor(source, target, pixels);
    if (in.isNull() || !transform->usable()) return {};
    QImage out(in.size(), pixels == Pixels::Grey ? QImage::Format_RGB32 : in.format());
    if (out.isNull()) return {};
    // Grey pixels bring no alpha byte along; RGB32 wants it opaque.
    if (pixels == Pixels::Grey) out.fill(Qt::white);
    transform->run(in, out);
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    return out;
}

QImage convertedTable(const QImage& image, const QByteArray& source, const QByteArray& target) {
    const QList<QRgb> table = image.colorTable();
    const bool grey = std::all_of(table.begin(), table.end(), [](QRgb c) {
        return qRed(c) == qGreen(c) && qGreen(c) == qBlue(c);
    });
    // The table as a row of pixels: grey ones for a grey profile, else RGB with alpha.
    QImage row(int(table.size()), 1, QImage::Format_ARGB32);
    for (int i = 0; i < table.size(); ++i)
        row.setPixel(i, 0, table[i]);
    QImage done = apply(row, source, target);
    if (done.isNull() && grey)
        done = apply(row.convertToFormat(QImage::Format_Grayscale8), source, target);
    if (done.isNull()) return {};
    QList<QRgb> converted(table.size());
    for (int i = 0; i < table.size(); ++i)
        converted[i] = (done.pixel(i, 0) & 0x00ffffff) | (table[i] & 0xff000000);
    QImage out = image;
    out.setColorTable(converted);
    return out;
}

} // namespace

const QByteArray& srgbProfile() {
    static const QByteArray bytes = [] {
        const Profile profile(cmsCreate_sRGBProfile());
        cmsUInt32Number size = 0;
        if (!profile || !cmsSaveProfileToMem(profile.get(), nullptr, &size)) return QByteArray();
        QByteArray icc(qsizetype(size), '\0');
        if (!cmsSaveProfileToMem(profile.get(), icc.data(), &size)) return QByteArray();
        return icc;
    }();
    return bytes;
}

bool meansSrgb(const QByteArray& icc) {
    if (icc.isEmpty() || icc == srgbProfile()) return true;
    const QByteArray key = hashOf(icc);
    {
        const std::lock_guard lock(cacheMutex);
        if (auto found = srgbVerdicts.constFind(key); found != srgbVerdicts.cend()) return *found;
    }
    const bool verdict = judgeSrgb(icc);
    const std::lock_guard lock(cacheMutex);
    if (srgbVerdicts.size() >= kMaxTransforms) srgbVerdicts.clear();
    srgbVerdicts.insert(key, verdict);
    return verdict;
}

bool changesColours(const QByteArray& source, const QByteArray& target) {
    return source != target && !(meansSrgb(source) && meansSrgb(target));
}

QImage converted(const QImage& image, const QByteArray& source, const QByteArray& target) {
    if (image.isNull()) return image;
    const bool fromSrgb = meansSrgb(source);
    const bool toSrgb = meansSrgb(target);
    if ((fromSrgb && toSrgb) || source == target) return image;
    const QByteArray& from = fromSrgb ? srgbProfile() : source;
    const QByteArray& to = toSrgb ? srgbProfile() : target;
    const bool grey =
        image.format() == QImage::Format_Grayscale8 || image.format() == QImage::Format_Grayscale16;
    try {
        // Grey pixels taken as sRGB are sRGB's greys.
        const QImage in = fromSrgb && grey ? image.convertToFormat(QImage::Format_RGB32) : image;
        QImage out = apply(in, from, to);
        // A profile that cannot be used is left out, the picture's first, then the screen's.
        if (out.isNull() && !fromSrgb && !toSrgb)
            out = apply(grey ? image.convertToFormat(QImage::Format_RGB32) : image, srgbProfile(),
                        to);
        if (out.isNull() && !fromSrgb && !toSrgb) out = apply(image, from, srgbProfile());
        return out.isNull() ? image : out;
    } catch (const std::bad_alloc&) {
        return image;
    }
}

void prepare(const QByteArray& source, const QByteArray& target) {
    const bool fromSrgb = meansSrgb(source);
    const bool toSrgb = meansSrgb(target);
    if ((fromSrgb && toSrgb) || source == target) return;
    transformFor(fromSrgb ? srgbProfile() : source, toSrgb ? srgbProfile() : target, Pixels::Rgb);
}

void convertForScreen(Decoded& decoded, const QByteArray& target) {
    decoded.shown = converted(decoded.image, decoded.iccProfile, target);
}

} // namespace platform::colour
