// Decoding a HEIC through libheif with our HEVC decoder (libde265 with a worker thread per
// core) against libheif's own (libde265 with one), alternately in the same run, each to
// interleaved RGBA as the viewer asks: a 6000 x 4000 photo as heif-enc writes it (rows
// coded for parallel decoding), and a 512 x 512 picture, the size of a phone photo's tiles,
// where more threads have nothing to share and must cost nothing.
#include "bench/bench_util.h"
#include "platform/codecs/heif/hevc_decoder.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <libheif/heif.h>

namespace {

// Decodes the primary picture of file with the decoder named id, to interleaved RGBA.
void decode(const QByteArray& file, const char* id) {
    heif_context* context = heif_context_alloc();
    heif_context_set_max_decoding_threads(context, QThread::idealThreadCount());
    heif_image_handle* handle = nullptr;
    heif_decoding_options* options = heif_decoding_options_alloc();
    options->decoder_id = id;
    heif_image* decoded = nullptr;
    if (heif_context_read_from_memory_without_copy(context, file.constData(), size_t(file.size()),
                                                   nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(context, &handle).code != heif_error_Ok ||
        heif_decode_image(handle, &decoded, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                          options)
                .code != heif_error_Ok)
        std::abort();
    heif_image_release(decoded);
    heif_decoding_options_free(options);
    heif_image_handle_release(handle);
    heif_context_free(context);
}

// The median ratio of our decoder's time to libheif's own over runs alternate pairs.
double ratioOfDecoders(const QString& path, int runs, const char* name) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray file = in.readAll();
    std::vector<double> ratios;
    std::vector<double> theirs;
    std::vector<double> ours;
    for (int i = 0; i < runs; ++i) {
        theirs.push_back(bench::medianMs(1, [&] { decode(file, "libde265"); }));
        ours.push_back(bench::medianMs(1, [&] { decode(file, platform::kOwnHevcDecoderId); }));
        ratios.push_back(ours.back() / theirs.back());
    }
    std::printf("%s: libheif's own decoder %.1f ms, ours %.1f ms\n", name, bench::median(theirs),
                bench::median(ours));
    return bench::median(ratios);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    platform::useOwnHevcDecoder();
    QTemporaryDir dir;
    const QString big = dir.filePath("big.heic");
    const QString tile = dir.filePath("tile.heic");
    bench::writeModernPicture(big, 6000, 4000);
    bench::writeModernPicture(tile, 512, 512);
    const double tileRatio = ratioOfDecoders(tile, 41, "512 x 512");
    const double bigRatio = ratioOfDecoders(big, 7, "6000 x 4000");
    const int tileCode = bench::report("hevc 512 x 512", tileRatio, 1.1);
    return tileCode | bench::report("hevc 6000 x 4000", bigRatio, 0.8);
}
