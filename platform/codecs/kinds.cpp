// The one table of the kinds' operations, beside the kinds table of their facts, and what
// every kind does unless it says otherwise.
#include "platform/codecs/picture_kind.h"

#include "platform/codecs/bmp/bmp_kind.h"
#include "platform/codecs/gif/gif_kind.h"
#include "platform/codecs/heif/heif_kind.h"
#include "platform/codecs/ico/ico_kind.h"
#include "platform/codecs/jpeg/jpeg_kind.h"
#include "platform/codecs/jxl/jxl_kind.h"
#include "platform/codecs/png/png_kind.h"
#include "platform/codecs/svg/svg_kind.h"
#include "platform/codecs/tiff/tiff_kind.h"
#include "platform/codecs/webp/webp_kind.h"

#include <cerrno>

namespace platform {
namespace {

// Each kind, in the order of its facts in kKinds.
using KindOf = const PictureKind& (*)();
constexpr KindOf kOperations[] = {jpegKind, pngKind,  gifKind,  bmpKind, icoKind, tiffKind,
                                  heifKind, avifKind, webpKind, jxlKind, svgKind};
static_assert(std::size(kOperations) == std::size(kKinds), "a kind's facts without operations");

} // namespace

void PictureKind::readHeader(PictureFile& file) const {
    qtcodec::readHeader(file);
}

Decoded PictureKind::decode(const PictureFile& file, QSize scaledTo) const {
    return qtcodec::decode(file, scaledTo, profile(file.data));
}

int PictureKind::frameCount(const PictureFile& file) const {
    return qtcodec::imageCount(file);
}

int PictureKind::encode(const QImage&, int, QIODevice&) const {
    return ENOTSUP;
}

const PictureKind& pictureKind(PictureFormat format) {
    for (std::size_t i = 0; i < std::size(kKinds); ++i)
        if (kKinds[i].format == format) {
            const PictureKind& kind = kOperations[i]();
            Q_ASSERT(kind.format() == format);
            return kind;
        }
    return kOperations[0](); // unreachable: every format has its row
}

const PictureKind* kindOfExtension(QStringView extension) {
    const KindFacts* facts = kindForExtension(extension.toString().toLower());
    return facts ? &pictureKind(facts->format) : nullptr;
}

const PictureKind* kindOfDecoder(QByteArrayView decoder) {
    for (const KindFacts& facts : kKinds)
        if (readsKind(decoder, facts)) return &pictureKind(facts.format);
    return nullptr;
}

} // namespace platform
