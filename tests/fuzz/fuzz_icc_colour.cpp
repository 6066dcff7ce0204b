// The colour profile a file embeds, and the colour conversions made from it: the profile is
// read as the decoder of the file's kind reads it (the kind told by the file's first bytes),
// or the input is taken as a profile itself when it is no file of those kinds. Small
// pictures of each pixel layout are converted from the profile to the screen's (sRGB), and
// from sRGB to a screen publishing the profile.
#include "fuzz_input.h"

#include "platform/codecs/colour/colour_transform.h"
#include "platform/codecs/image_io.h"

#include <QImage>

#include <vector>

namespace {

QByteArray decoderOf(const QByteArray& file) {
    if (file.startsWith("\xFF\xD8")) return "jpeg";
    if (file.startsWith("\x89PNG\r\n\x1a\n")) return "png";
    if (file.startsWith("II*") || file.startsWith("MM\0*")) return "tiff";
    if (file.startsWith("GIF8")) return "gif";
    if (file.startsWith("RIFF") && file.mid(8, 4) == "WEBP") return "webp";
    return {};
}

const std::vector<QImage>& pictures() {
    static const std::vector<QImage> all = [] {
        QImage rgb(17, 5, QImage::Format_ARGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x)
                rgb.setPixel(x, y, qRgba(x * 15, y * 60, 255 - x * 15, 255 - y * 50));
        QImage indexed = rgb.convertToFormat(QImage::Format_Indexed8);
        return std::vector<QImage>{rgb,
                                   rgb.convertToFormat(QImage::Format_RGB32),
                                   rgb.convertToFormat(QImage::Format_Grayscale8),
                                   rgb.convertToFormat(QImage::Format_Grayscale16),
                                   rgb.convertToFormat(QImage::Format_RGB888),
                                   indexed};
    }();
    return all;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > fuzz::kMaxInput) return -1;
    const QByteArray input = fuzz::bytesOf(data, size);
    const QByteArray decoder = decoderOf(input);
    const QByteArray profile =
        decoder.isEmpty() ? input : platform::embeddedProfile(input, decoder);
    namespace colour = platform::colour;
    (void)colour::meansSrgb(profile);
    (void)colour::changesColours(profile);
    colour::prepare(profile);
    for (const QImage& picture : pictures()) {
        (void)colour::converted(picture, profile);
        (void)colour::converted(picture, {}, profile);
    }
    return 0;
}
