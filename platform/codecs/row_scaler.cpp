/*
 * Shrinks a picture by box averaging while its rows arrive one at a time, in whole numbers
 * throughout. The constructor works out which source columns feed each target column; addRow then
 * sums a row across into summed_, spreads it over current_ and next_, and has a target row written
 * once its last share is in. The weights are integers, so the division waits until emitRow. Rows
 * must come from top to bottom, and take gives a picture after the last one.
 */
#include "platform/codecs/row_scaler.h"

#include "platform/codecs/image_io.h"

#include <algorithm>
#include <limits>

namespace platform {
namespace {

// Beyond this many source pixels the sums of a target pixel (a 16-bit sample times a
// 16-bit alpha times its area) could leave 64 bits.
constexpr qint64 kMaxSourcePixels = qint64(1) << 30;

QImage::Format targetFormat(const RowScaler::Rows& rows) {
    // Grey with alpha leaves as premultiplied colour. emitRow switches on the format chosen here,
    // and its default case writes 32-bit pixels.
    if (rows.grey && !rows.alpha)
        return rows.sixteenBits ? QImage::Format_Grayscale16 : QImage::Format_Grayscale8;
    if (rows.sixteenBits)
        return rows.alpha ? QImage::Format_RGBA64_Premultiplied : QImage::Format_RGBX64;
    return rows.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

} // namespace

// With no side enlarged, a source column or row crosses at most one target edge. The single split
// in Columns and the single next_ row rely on that.
bool RowScaler::scales(QSize from, QSize to) {
    return to.width() >= 1 && to.height() >= 1 && to.width() <= from.width() &&
           to.height() <= from.height() && qint64(from.width()) * from.height() <= kMaxSourcePixels;
}

RowScaler::RowScaler(QSize from, QSize to, Rows rows) : from_(from), to_(to), rows_(rows) {
    if (!scales(from, to)) return;
    // In units where a source column is to's width and a target column from's, target
    // column x covers [x * W, (x + 1) * W) and source column s covers [s * w, (s + 1) * w).
    const qint64 W = from.width();
    const qint64 w = to.width();
    columns_.resize(std::size_t(w));
    for (qint64 x = 0; x < w; ++x) {
        Columns& c = columns_[std::size_t(x)];
        // From 5 columns to 2, target 0 takes columns 0 and 1 whole and 5 - 2 * 2 = 1 of the 2
        // units of column 2; target 1 begins at (5 + 1) / 2 = 3 and ends at 5.
        c.begin = qint32((x * W + w - 1) / w);
        c.end = qint32(((x + 1) * W) / w);
        if (qint64(c.end) * w < (x + 1) * W) {
            c.split = c.end;
            c.share = quint32((x + 1) * W - qint64(c.end) * w);
        }
    }
    summed_.assign(std::size_t(w) * 4, 0);
    current_.assign(std::size_t(w) * 4, 0);
    next_.assign(std::size_t(w) * 4, 0);
    // Stays null for a refused size or when its memory cannot be had, which is what ok() reports.
    target_ = QImage(to, targetFormat(rows));
}

template <typename Sample, RowScaler::Sum How> void RowScaler::sumColumns(const Sample* row) {
    constexpr quint64 max = std::numeric_limits<Sample>::max();
    const quint64 w = quint64(to_.width());
    // Adds a pixel to the sums v. With alpha the colours are multiplied by it, and alpha's
    // sum by max afterwards, so that every sum is divided alike.
    const auto add = [](const Sample* p, quint64(&v)[4]) {
        if constexpr (How == Sum::Straight) {
            const quint64 a = p[3];
            v[0] += p[0] * a, v[1] += p[1] * a, v[2] += p[2] * a, v[3] += a;
        } else {
            v[0] += p[0], v[1] += p[1], v[2] += p[2];
        }
    };
    // The rest of a split column, weighted by w - share, waits here for the next target column, so
    // columns_ must be walked from left to right.
    quint64 carry[4] = {};
    quint64* out = summed_.data();
    for (const Columns& c : columns_) {
        quint64 whole[4] = {};
        for (const Sample* p = row + 4 * qsizetype(c.begin); p != row + 4 * qsizetype(c.end);
             p += 4)
            add(p, whole);
        if constexpr (How == Sum::Straight) whole[3] *= max;
        quint64 split[4] = {};
        if (c.split >= 0) {
            add(row + 4 * qsizetype(c.split), split);
            if constexpr (How == Sum::Straight) split[3] *= max;
        }
        for (int k = 0; k < 4; ++k) {
            out[k] = carry[k] + whole[k] * w + split[k] * c.share;
            carry[k] = split[k] * (w - c.share);
        }
        out += 4;
    }
}

template <typename Sample> void RowScaler::sumColumnsOf(const void* row) {
    const auto* samples = static_cast<const Sample*>(row);
    rows_.alpha ? sumColumns<Sample, Sum::Straight>(samples)
                : sumColumns<Sample, Sum::Opaque>(samples);
}

void RowScaler::addRow(const void* row) {
    // Surplus rows are dropped, so emitRow is not called past the last target row.
    if (!ok() || rowsAdded_ >= from_.height()) return;
    rows_.sixteenBits ? sumColumnsOf<quint16>(row) : sumColumnsOf<quint8>(row);
    // In units where a source row is to's height and a target row from's.
    const qint64 H = from_.height();
    const qint64 h = to_.height();
    // From 5 rows to 2, source row 2 covers units 4 to 6 and the target edge is at 5: one unit
    // goes to the current row, one to the next.
    const qint64 rowEnd = (rowsAdded_ + 1) * h;
    const qint64 targetEnd = (rowsDone_ + 1) * H;
    addToRows(std::min(rowEnd, targetEnd) - rowsAdded_ * h);
    ++rowsAdded_;
    if (rowEnd >= targetEnd) emitRow();
}

void RowScaler::addToRows(qint64 firstShare) {
    const quint64 first = quint64(firstShare);
    const quint64 rest = quint64(to_.height()) - first;
    for (std::size_t i = 0; i < summed_.size(); ++i)
        current_[i] += summed_[i] * first;
    if (rest == 0) return;
    for (std::size_t i = 0; i < summed_.size(); ++i)
        next_[i] += summed_[i] * rest;
}

void RowScaler::emitRow() {
    const quint64 max = rows_.sixteenBits ? 0xFFFF : 0xFF;
    const quint64 area = quint64(from_.width()) * quint64(from_.height());
    // Column weights add up to from's width and row weights to its height, hence the area.
    // Dividing by max as well turns colour times alpha into premultiplied colour.
    const quint64 whole = rows_.alpha ? area * max : area;
    const auto mean = [whole](quint64 sum) { return (sum + whole / 2) / whole; };
    uchar* line = target_.scanLine(rowsDone_);
    for (int x = 0; x < to_.width(); ++x) {
        const quint64* s = current_.data() + 4 * x;
        const quint64 r = mean(s[0]), g = mean(s[1]), b = mean(s[2]);
        const quint64 a = rows_.alpha ? mean(s[3]) : max;
        switch (target_.format()) {
        case QImage::Format_Grayscale8:
            line[x] = uchar(r);
            break;
        case QImage::Format_Grayscale16:
            reinterpret_cast<quint16*>(line)[x] = quint16(r);
            break;
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64_Premultiplied:
            reinterpret_cast<QRgba64*>(line)[x] = QRgba64::fromRgba64(r, g, b, a);
            break;
        default:
            reinterpret_cast<QRgb*>(line)[x] = qRgba(int(r), int(g), int(b), int(a));
        }
    }
    // The share a split row left for the next target row becomes the current sums; the buffer just
    // written is cleared for reuse.
    std::swap(current_, next_);
    std::fill(next_.begin(), next_.end(), 0);
    ++rowsDone_;
}

QImage RowScaler::take(QImageIOHandler::Transformations orientation) {
    if (!ok() || rowsDone_ != to_.height()) return QImage();
    return turnedUpright(std::move(target_), orientation);
}

} // namespace platform
