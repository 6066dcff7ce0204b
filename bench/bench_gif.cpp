// Conversion of three photo-like pictures of 1280 x 800 to GIF: the fidelity of our
// palette against a textbook median-cut palette computed here (PSNR against the source),
// and the time of the whole conversion (palette, mapping, encoding, safe write) against a
// plain Qt save of the same picture as PNG, both measured in this run.
#include "app/application.h"
#include "bench/bench_util.h"
#include "bench/photo_like.h"
#include "platform/codecs/image_writer.h"

#include <QImageReader>
#include <QTemporaryDir>
#include <algorithm>
#include <array>

namespace {

using Colour = std::array<int, 3>;

struct Box {
    std::vector<Colour>::iterator begin, end;
    int range = 0;
    int axis = 0;
};

Box measured(std::vector<Colour>::iterator begin, std::vector<Colour>::iterator end) {
    Box box{begin, end};
    for (int c = 0; c < 3; ++c) {
        const auto [lo, hi] = std::minmax_element(
            begin, end, [c](const Colour& a, const Colour& b) { return a[c] < b[c]; });
        if ((*hi)[c] - (*lo)[c] > box.range) {
            box.range = (*hi)[c] - (*lo)[c];
            box.axis = c;
        }
    }
    return box;
}

// Heckbert's median cut: split the box of the largest range at the median of its pixels
// along that range until there are 256 boxes; each box gives its mean colour; each pixel
// takes the nearest of them.
QImage medianCut(const QImage& source) {
    const QImage rgb = source.convertToFormat(QImage::Format_RGB32);
    std::vector<Colour> pixels;
    pixels.reserve(size_t(rgb.width()) * rgb.height());
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            pixels.push_back({qRed(c), qGreen(c), qBlue(c)});
        }
    std::vector<Box> boxes{measured(pixels.begin(), pixels.end())};
    while (boxes.size() < 256) {
        auto widest = std::max_element(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) {
            return a.range < b.range;
        });
        if (widest->range == 0 || widest->end - widest->begin < 2) break;
        const Box box = *widest;
        const auto middle = box.begin + (box.end - box.begin) / 2;
        std::nth_element(box.begin, middle, box.end, [&](const Colour& a, const Colour& b) {
            return a[box.axis] < b[box.axis];
        });
        *widest = measured(box.begin, middle);
        boxes.push_back(measured(middle, box.end));
    }
    std::vector<Colour> palette;
    for (const Box& box : boxes) {
        std::array<double, 3> sum{};
        for (auto it = box.begin; it != box.end; ++it)
            for (int c = 0; c < 3; ++c)
                sum[c] += (*it)[c];
        const double n = double(box.end - box.begin);
        palette.push_back({int(sum[0] / n + 0.5), int(sum[1] / n + 0.5), int(sum[2] / n + 0.5)});
    }
    QImage out(rgb.size(), QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x) {
            const QRgb c = rgb.pixel(x, y);
            int best = INT32_MAX;
            Colour nearest{};
            for (const Colour& p : palette) {
                const int dr = p[0] - qRed(c), dg = p[1] - qGreen(c), db = p[2] - qBlue(c);
                const int d = dr * dr + dg * dg + db * db;
                if (d < best) {
                    best = d;
                    nearest = p;
                }
            }
            out.setPixel(x, y, qRgb(nearest[0], nearest[1], nearest[2]));
        }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    FotoluchsApplication app(argc, argv);
    QTemporaryDir dir;
    const QString gif = dir.filePath("bild.gif");
    const QString png = dir.filePath("bild.png");
    const struct {
        const char* name;
        QImage picture;
    } pictures[] = {
        {"sky", photo_like::sky(1280, 800)},
        {"soft shapes", photo_like::softShapes(1280, 800)},
        {"many hues", photo_like::manyHues(1280, 800)},
    };
    double worstMargin = 1e9;
    double worstRatio = 0;
    for (const auto& p : pictures) {
        const auto [plain, ours] = bench::interleavedMediansMs(
            5, [&] { p.picture.save(png, "PNG"); },
            [&] {
                if (platform::writePicture(p.picture, gif, platform::PictureFormat::Gif, 95) != 0)
                    std::abort();
            });
        const double oursDb = photo_like::psnr(p.picture, QImageReader(gif).read());
        const double cutDb = photo_like::psnr(p.picture, medianCut(p.picture));
        std::printf(
            "%-12s ours %.2f dB, median cut %.2f dB (%+.2f); GIF %.1f ms, PNG %.1f ms (%.2f x)\n",
            p.name, oursDb, cutDb, oursDb - cutDb, ours, plain, ours / plain);
        worstMargin = std::min(worstMargin, oursDb - cutDb);
        worstRatio = std::max(worstRatio, ours / plain);
    }
    const bool met = worstMargin >= 1.0 && worstRatio <= 3.0;
    std::printf("gif: %.2f x PNG time, %+.2f dB over median cut (goal 3.00 x, +1.00 dB)\n",
                worstRatio, worstMargin);
    return met ? 0 : 1;
}
