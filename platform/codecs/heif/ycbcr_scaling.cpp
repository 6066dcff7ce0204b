#include "platform/codecs/heif/ycbcr_scaling.h"

#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {
namespace {

// The luma weights of red and of blue for a matrix; zero when not converted here.
struct Weights {
    double red = 0;
    double blue = 0;
};

Weights weightsOf(int matrix) {
    switch (matrix) {
    case 1:
        return {0.2126, 0.0722};
    case 2: // unspecified
    case 5:
    case 6:
        return {0.299, 0.114};
    case 4:
        return {0.30, 0.11};
    case 7:
        return {0.212, 0.087};
    case 9:
    case 10:
        return {0.2627, 0.0593};
    default:
        return {};
    }
}

// Where each of count pixels of the smaller picture begins and ends in a plane of side
// samples: the spans meet without gaps and each holds at least one sample.
struct Spans {
    std::vector<int> from;
    std::vector<int> to;
};

Spans spansOf(int side, int count) {
    Spans spans{std::vector<int>(size_t(count)), std::vector<int>(size_t(count))};
    for (int i = 0; i < count; ++i) {
        const int from = int(qint64(i) * side / count);
        spans.from[size_t(i)] = from;
        spans.to[size_t(i)] = std::max(from + 1, int(qint64(i + 1) * side / count));
    }
    return spans;
}

// One plane, how many luma samples each of its samples stands for across and down (1, or
// 2 for halved chroma), and the spans of luma samples that each pixel of the smaller
// picture covers.
struct PlaneSpans {
    const uint8_t* data;
    int stride;
    int across;
    int down;
    const Spans* columns;
    const Spans* rows;
};

// The samples of a plane with factor f that cover luma samples [from, to), and how much of
// the first and of the last falls outside: a halved chroma sample on the border of a span
// counts for the half inside it, as luma does.
struct Cover {
    int first;
    int last;
    int firstOutside;
    int lastOutside;
};
Cover coverOf(int from, int to, int f) {
    return {from / f, (to - 1) / f, from % f, (f - to % f) % f};
}

// Adds up, for each pixel of one row of the smaller picture, the samples it covers, each
// weighted by the number of luma samples of the span it stands for.
template <typename Sample>
void sumRow(const PlaneSpans& plane, int row, std::vector<uint64_t>& sums) {
    std::fill(sums.begin(), sums.end(), 0);
    const size_t width = sums.size();
    const Cover rows =
        coverOf(plane.rows->from[size_t(row)], plane.rows->to[size_t(row)], plane.down);
    for (int y = rows.first; y <= rows.last; ++y) {
        const uint64_t rowWeight = uint64_t(plane.down - (y == rows.first ? rows.firstOutside : 0) -
                                            (y == rows.last ? rows.lastOutside : 0));
        const auto* samples =
            reinterpret_cast<const Sample*>(plane.data + ptrdiff_t(y) * plane.stride);
        for (size_t x = 0; x < width; ++x) {
            const Cover columns =
                coverOf(plane.columns->from[x], plane.columns->to[x], plane.across);
            uint32_t sum = 0;
            for (int s = columns.first; s <= columns.last; ++s)
                sum += samples[s];
            const uint64_t weighted = uint64_t(sum) * uint64_t(plane.across) -
                                      uint64_t(columns.firstOutside) * samples[columns.first] -
                                      uint64_t(columns.lastOutside) * samples[columns.last];
            sums[x] += rowWeight * weighted;
        }
    }
}

uint8_t toByte(double value) {
    return uint8_t(std::clamp(std::lround(value * 255.0), 0L, 255L));
}

} // namespace

bool convertsMatrix(int matrix) {
    return weightsOf(matrix).red > 0;
}

QImage scaledToRgb(const YCbCrPlanes& planes, YCbCrCoding coding, QSize size) {
    const Weights weights = weightsOf(coding.matrix);
    const int channels = planes.grey ? 1 : 3;
    if (weights.red <= 0 || size.isEmpty() || planes.bits < 8 || planes.bits > 16) return {};
    for (int c = 0; c < channels; ++c)
        if (!planes.data[c] || planes.size[c].isEmpty()) return {};
    if (size.width() > planes.size[0].width() || size.height() > planes.size[0].height()) return {};
    // A span of more samples than this could overflow the sum of one row's span.
    if (qint64(planes.size[0].width() / size.width() + 1) << planes.bits >= (qint64(1) << 32))
        return {};
    QImage image(size, QImage::Format_RGB32);
    if (image.isNull()) return {};

    const QSize luma = planes.size[0];
    const Spans columns = spansOf(luma.width(), size.width());
    const Spans rows = spansOf(luma.height(), size.height());
    std::vector<PlaneSpans> spans;
    for (int c = 0; c < channels; ++c) {
        // Full, or halved with the odd last luma sample taking a chroma sample of its own.
        const auto factor = [](int lumaSide, int side) {
            return side == lumaSide ? 1 : side == (lumaSide + 1) / 2 ? 2 : 0;
        };
        const int across = factor(luma.width(), planes.size[c].width());
        const int down = factor(luma.height(), planes.size[c].height());
        if (across == 0 || down == 0) return {};
        spans.push_back({planes.data[c], planes.stride[c], across, down, &columns, &rows});
    }
    const auto area = [&](int x, int row) {
        return double(columns.to[size_t(x)] - columns.from[size_t(x)]) *
               double(rows.to[size_t(row)] - rows.from[size_t(row)]);
    };

    // Samples to the range 0 to 1 (luma) and -0.5 to 0.5 (chroma).
    const double top = double((1 << planes.bits) - 1);
    const double unit = double(1 << (planes.bits - 8));
    const double lumaScale = coding.fullRange ? 1.0 / top : 1.0 / (219.0 * unit);
    const double lumaBlack = coding.fullRange ? 0.0 : 16.0 * unit;
    const double chromaScale = coding.fullRange ? 1.0 / top : 1.0 / (224.0 * unit);
    const double chromaZero = double(1 << (planes.bits - 1));
    const double green = 1.0 - weights.red - weights.blue;
    const double redFromCr = 2.0 * (1.0 - weights.red);
    const double blueFromCb = 2.0 * (1.0 - weights.blue);

    using Sums = std::vector<std::vector<uint64_t>>; // a row's sums for each plane
    const auto convertRows = [&](int fromRow, int toRow, Sums& sums) {
        for (int row = fromRow; row < toRow; ++row) {
            for (int c = 0; c < channels; ++c) {
                if (planes.bits > 8)
                    sumRow<uint16_t>(spans[size_t(c)], row, sums[size_t(c)]);
                else
                    sumRow<uint8_t>(spans[size_t(c)], row, sums[size_t(c)]);
            }
            auto* out = reinterpret_cast<QRgb*>(image.scanLine(row));
            for (int x = 0; x < size.width(); ++x) {
                const double pixelArea = area(x, row);
                const auto mean = [&](int c) {
                    return double(sums[size_t(c)][size_t(x)]) / pixelArea;
                };
                const double luma = (mean(0) - lumaBlack) * lumaScale;
                if (planes.grey) {
                    const uint8_t grey = toByte(luma);
                    out[x] = qRgb(grey, grey, grey);
                    continue;
                }
                const double cb = (mean(1) - chromaZero) * chromaScale;
                const double cr = (mean(2) - chromaZero) * chromaScale;
                const double red = luma + redFromCr * cr;
                const double blue = luma + blueFromCb * cb;
                const double greenValue = (luma - weights.red * red - weights.blue * blue) / green;
                out[x] = qRgb(toByte(red), toByte(greenValue), toByte(blue));
            }
        }
    };

    // Each band of rows on a thread of its own; one that cannot be started is done here.
    const int bands = std::clamp(QThread::idealThreadCount(), 1, std::max(1, size.height() / 16));
    std::vector<Sums> sums(size_t(bands),
                           Sums(size_t(channels), std::vector<uint64_t>(size_t(size.width()))));
    const auto bandStart = [&](int band) { return int(qint64(band) * size.height() / bands); };
    std::vector<std::thread> workers;
    for (int band = 1; band < bands; ++band) {
        try {
            workers.emplace_back(convertRows, bandStart(band), bandStart(band + 1),
                                 std::ref(sums[size_t(band)]));
        } catch (const std::system_error&) {
            convertRows(bandStart(band), bandStart(band + 1), sums[size_t(band)]);
        }
    }
    convertRows(0, bandStart(1), sums[0]);
    for (std::thread& worker : workers)
        worker.join();
    return image;
}

} // namespace platform
