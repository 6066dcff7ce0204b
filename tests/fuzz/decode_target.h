#pragma once

// Decoding a picture file's bytes as the viewer does when it opens a file under a name
// ending in extension: the checks and the header, the full picture, the picture at a smaller
// size, and each converted to the screen's colours (sRGB).
#include "fuzz_input.h"

#include "platform/codecs/colour/colour_transform.h"
#include "platform/codecs/heif/heif_boxes.h"
#include "platform/codecs/image_io.h"

#include <QGuiApplication>

#include <algorithm>

namespace fuzz {

// Pictures whose header, any of whose coded HEIF items, or whose GIF canvas claims more
// pixels than this are not decoded: within the viewer's decoding limit, but a decode of them only
// makes a run slower.
inline constexpr qint64 kMaxDecodedPixels = qint64(1) << 22;

// The pixels of the logical screen a file read as a GIF declares (its frames are drawn on
// it), read where a GIF has it; 0 for a file not read as a GIF.
inline qint64 gifCanvasPixels(const QByteArray& bytes, const QString& extension) {
    if (bytes.size() < 10 || (extension != QLatin1String(".gif") && !bytes.startsWith("GIF8")))
        return 0;
    const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
    return qint64(p[6] | p[7] << 8) * qint64(p[8] | p[9] << 8);
}

// Converts the decoded picture to the screen's colours unless it has more pixels than the
// bound: a GIF's header gives the size of its first frame, but the picture is its canvas.
inline void convertWithinBound(platform::Decoded& decoded) {
    if (qint64(decoded.image.width()) * decoded.image.height() <= kMaxDecodedPixels)
        platform::colour::convertForScreen(decoded, {});
}

// A GUI application on the offscreen platform, made once: drawing a drawing's text needs
// its fonts, as the viewer has them.
inline void ensureGuiApplication() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    (void)app;
}

inline int decodeAs(const uint8_t* data, size_t size, const QString& extension) {
    if (size > kMaxInput) return -1;
    ensureGuiApplication();
    static const bool configured = (platform::configureImageReaders(), true);
    (void)configured;
    const platform::PictureFile file =
        platform::pictureFileOf(bytesOf(data, size), QStringLiteral("fuzzed") + extension);
    if (!file.ok()) return 0;
    if (qint64(file.size.width()) * file.size.height() > kMaxDecodedPixels ||
        platform::heifDeclaredPixels(bytesOf(data, size)) > kMaxDecodedPixels ||
        gifCanvasPixels(bytesOf(data, size), extension) > kMaxDecodedPixels)
        return 0;
    platform::Decoded full = platform::decodePictureFile(file);
    convertWithinBound(full);
    if (file.size.isValid() && !file.size.isEmpty()) {
        const QSize smaller(std::max(1, file.size.width() / 3),
                            std::max(1, file.size.height() / 3));
        platform::Decoded first = platform::decodePictureFile(file, smaller);
        convertWithinBound(first);
    }
    return 0;
}

} // namespace fuzz

// libFuzzer makes the application before the first input, where what it allocates once and
// keeps is not taken for a leak of that input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::ensureGuiApplication();
    return 0;
}
