// The bare side of "scripts/bench firstpaint modern": a program that decodes a HEIC, AVIF,
// WebP or JPEG XL file in full with the kind's library, called the obvious way (libheif to
// interleaved RGBA, libjxl with its thread runner, libwebp to BGRA), paints it fitted and
// prints the moment of the paint on the system's monotonic clock.
// Usage: bench_barelib FILE
#include "bench/bench_util.h"

#include <QApplication>
#include <QFile>
#include <jxl/decode_cxx.h>
#include <jxl/thread_parallel_runner_cxx.h>
#include <libheif/heif.h>
#include <webp/decode.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

// The file decoded in full by its kind's library, called the obvious way.
QImage bareLibraryDecode(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray data = in.readAll();
    const auto* bytes = reinterpret_cast<const uint8_t*>(data.constData());
    // The suffix alone picks the library, and the match is case-sensitive. Whatever is not .heic,
    // .avif or .webp falls through to the JPEG XL decoder below, which aborts on data it cannot
    // read.
    if (file.endsWith(u".heic") || file.endsWith(u".avif")) {
        heif_context* context = heif_context_alloc();
        heif_image_handle* handle = nullptr;
        heif_image* decoded = nullptr;
        // The context reads straight from data, so data has to outlive it. The calls are chained
        // because each needs what the one before it produced, and the first failure ends the
        // process.
        if (heif_context_read_from_memory_without_copy(context, bytes, size_t(data.size()), nullptr)
                    .code != heif_error_Ok ||
            heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok ||
            heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              nullptr)
                    .code != heif_error_Ok)
            std::abort();
        int stride = 0;
        const uint8_t* plane =
            heif_image_get_plane_readonly(decoded, heif_channel_interleaved, &stride);
        // This QImage only borrows libheif's plane, whose rows may be padded, hence the explicit
        // stride. The deep copy must be made before the release calls below free those pixels.
        QImage image = QImage(plane, heif_image_get_width(decoded, heif_channel_interleaved),
                              heif_image_get_height(decoded, heif_channel_interleaved), stride,
                              QImage::Format_RGBA8888)
                           .copy();
        heif_image_release(decoded);
        heif_image_handle_release(handle);
        heif_context_free(context);
        return image;
    }
    if (file.endsWith(u".webp")) {
        int w = 0, h = 0;
        uint8_t* pixels = WebPDecodeBGRA(bytes, size_t(data.size()), &w, &h);
        if (!pixels) std::abort();
        // On a little-endian machine, the bytes B, G, R, A are what Format_ARGB32 holds in memory.
        // The copy detaches the picture from the buffer that WebPFree releases next.
        QImage image = QImage(pixels, w, h, QImage::Format_ARGB32).copy();
        WebPFree(pixels);
        return image;
    }
    JxlDecoderPtr decoder = JxlDecoderMake(nullptr);
    JxlThreadParallelRunnerPtr runner =
        JxlThreadParallelRunnerMake(nullptr, JxlThreadParallelRunnerDefaultNumWorkerThreads());
    JxlDecoderSetParallelRunner(decoder.get(), JxlThreadParallelRunner, runner.get());
    JxlDecoderSubscribeEvents(decoder.get(), JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
    JxlDecoderSetInput(decoder.get(), bytes, size_t(data.size()));
    // With the input closed, a truncated file cannot leave the loop waiting for more; it ends in
    // the abort branch.
    JxlDecoderCloseInput(decoder.get());
    // An alignment of 0 means rows without padding, which fits a QImage of four bytes per pixel:
    // 6000 pixels make 24000 bytes in both.
    const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
    JxlBasicInfo info{};
    QImage image;
    for (;;) {
        const JxlDecoderStatus status = JxlDecoderProcessInput(decoder.get());
        if (status == JXL_DEC_BASIC_INFO) {
            JxlDecoderGetBasicInfo(decoder.get(), &info);
        } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // The basic info arrives before this request, so the size is known. The decoder writes
            // into these bits until JXL_DEC_FULL_IMAGE, so image must not be reassigned or shared
            // meanwhile.
            image = QImage(int(info.xsize), int(info.ysize), QImage::Format_RGBA8888);
            JxlDecoderSetImageOutBuffer(decoder.get(), &format, image.bits(),
                                        size_t(image.sizeInBytes()));
        } else if (status == JXL_DEC_FULL_IMAGE) {
            return image;
        } else {
            std::abort();
        }
    }
}

int runBareLibrary(QApplication& app, const QString& file) {
    bench::BareView view(bareLibraryDecode(file), [] {
        const double ms = std::chrono::duration<double, std::milli>(
                              std::chrono::steady_clock::now().time_since_epoch())
                              .count();
        std::printf("%.3f\n", ms);
        // _Exit does not flush stdio, so without this the line could be lost when stdout is a
        // pipe.
        std::fflush(stdout);
        std::_Exit(0);
    });
    view.resize(900, 650);
    view.show();
    return app.exec();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    QApplication app(argc, argv);
    return runBareLibrary(app, QString::fromLocal8Bit(argv[1]));
}
