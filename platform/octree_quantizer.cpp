#include "platform/octree_quantizer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <numeric>
#include <queue>
#include <unordered_map>

namespace platform {
namespace {

// Colours are counted in cells of 4 x 4 x 4 neighbouring colours: 6 bits a channel. Each
// cell keeps the exact sum of its colours, so the octree's means stay exact.
constexpr int kCellBits = 6;
constexpr int kCellShift = 8 - kCellBits;
constexpr int kCells = 1 << (3 * kCellBits);
// Passes of k-means refinement over the pixels; later passes change little.
constexpr int kRefinePasses = 8;
// Entries moved to split a cluster of large error in each early pass.
constexpr int kMovesPerPass = 8;

int cellOf(QRgb c) {
    return ((qRed(c) >> kCellShift) << (2 * kCellBits)) | ((qGreen(c) >> kCellShift) << kCellBits) |
           (qBlue(c) >> kCellShift);
}

// Sums of a set of colours.
struct Sums {
    double count = 0, red = 0, green = 0, blue = 0;
    void add(const Sums& o) {
        count += o.count;
        red += o.red;
        green += o.green;
        blue += o.blue;
    }
    // Count times the squared length of the mean: what the set's error drops by
    // against the origin; differences of it give the error of merging sets.
    double weight() const { return (red * red + green * green + blue * blue) / count; }
    QRgb mean() const {
        return qRgb(int(std::lround(red / count)), int(std::lround(green / count)),
                    int(std::lround(blue / count)));
    }
};

struct Histogram {
    std::vector<Sums> cells = std::vector<Sums>(kCells);
    std::vector<int> used; // the cells that hold colours

    explicit Histogram(const QImage& rgb) {
        for (int y = 0; y < rgb.height(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
            for (int x = 0; x < rgb.width(); ++x) {
                const QRgb c = line[x];
                Sums& cell = cells[size_t(cellOf(c))];
                if (cell.count == 0) used.push_back(cellOf(c));
                cell.count += 1;
                cell.red += qRed(c);
                cell.green += qGreen(c);
                cell.blue += qBlue(c);
            }
        }
    }
};

// The octree over the cells: a level for each bit of a channel, the cells as its leaves.
// Reducing merges, again and again, the branch whose leaves cost least to replace by
// their mean (the least added squared error), until no more leaves than allowed remain.
class Octree {
public:
    explicit Octree(const Histogram& histogram) {
        nodes_.emplace_back();
        for (const int cell : histogram.used)
            insert(cell, histogram.cells[size_t(cell)]);
    }

    QList<QRgb> reduce(int maxLeaves) {
        using Candidate = std::pair<double, int>;
        std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
        for (int id = 0; id < int(nodes_.size()); ++id)
            if (!nodes_[size_t(id)].leaf && nodes_[size_t(id)].innerChildren == 0)
                queue.emplace(mergeCost(id), id);
        while (leaves_ > maxLeaves && !queue.empty()) {
            const int id = queue.top().second;
            queue.pop();
            Node& node = nodes_[size_t(id)];
            node.leaf = true;
            leaves_ -= node.children - 1;
            if (node.parent >= 0 && --nodes_[size_t(node.parent)].innerChildren == 0)
                queue.emplace(mergeCost(node.parent), node.parent);
        }
        QList<QRgb> palette;
        collect(0, palette);
        return palette;
    }

private:
    struct Node {
        Sums sums;
        std::array<int, 8> child{-1, -1, -1, -1, -1, -1, -1, -1};
        int parent = -1;
        int children = 0;
        int innerChildren = 0; // children that are not leaves
        bool leaf = false;
    };

    void insert(int cell, const Sums& sums) {
        int id = 0;
        nodes_[0].sums.add(sums);
        for (int level = 0; level < kCellBits; ++level) {
            const int bit = kCellBits - 1 - level;
            const int i = (((cell >> (2 * kCellBits + bit)) & 1) << 2) |
                          (((cell >> (kCellBits + bit)) & 1) << 1) | ((cell >> bit) & 1);
            int next = nodes_[size_t(id)].child[size_t(i)];
            if (next < 0) {
                next = int(nodes_.size());
                nodes_.emplace_back();
                Node& parent = nodes_[size_t(id)];
                parent.child[size_t(i)] = next;
                ++parent.children;
                nodes_.back().parent = id;
                if (level + 1 == kCellBits) {
                    nodes_.back().leaf = true;
                    ++leaves_;
                } else {
                    ++parent.innerChildren;
                }
            }
            nodes_[size_t(next)].sums.add(sums);
            id = next;
        }
    }

    double mergeCost(int id) const {
        const Node& node = nodes_[size_t(id)];
        double cost = -node.sums.weight();
        for (const int c : node.child)
            if (c >= 0) cost += nodes_[size_t(c)].sums.weight();
        return cost;
    }

    void collect(int id, QList<QRgb>& palette) const {
        const Node& node = nodes_[size_t(id)];
        if (node.leaf) {
            palette.append(node.sums.mean());
            return;
        }
        for (const int c : node.child)
            if (c >= 0) collect(c, palette);
    }

    std::vector<Node> nodes_;
    int leaves_ = 0;
};

// Finds the nearest palette entry. The entries are kept in order of their green value;
// a search starts at the green value asked for and walks outwards both ways, stopping on
// each side once the green difference alone exceeds the best distance found.
class Nearest {
public:
    explicit Nearest(const QList<QRgb>& palette) {
        for (int i = 0; i < int(palette.size()); ++i)
            entries_.push_back({qRed(palette[i]), qGreen(palette[i]), qBlue(palette[i]), i});
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.g < b.g; });
    }

    // The entry nearest to (r, g, b) and its squared distance.
    std::pair<int, int> of(int r, int g, int b) const {
        const int n = int(entries_.size());
        int up = firstFrom(g);
        int down = up - 1;
        int best = 0;
        int bestD = INT32_MAX;
        auto consider = [&](int at) {
            const int d = distance(entries_[size_t(at)], r, g, b);
            if (d < bestD) {
                bestD = d;
                best = entries_[size_t(at)].index;
            }
        };
        while (up < n || down >= 0) {
            if (up < n) {
                const int dg = entries_[size_t(up)].g - g;
                if (dg * dg >= bestD)
                    up = n;
                else
                    consider(up++);
            }
            if (down >= 0) {
                const int dg = g - entries_[size_t(down)].g;
                if (dg * dg >= bestD)
                    down = -1;
                else
                    consider(down--);
            }
        }
        return {best, bestD};
    }

    // Calls visit with every entry no farther than limit from (r, g, b).
    template <class Visit> void within(int r, int g, int b, double limit, Visit visit) const {
        const double square = limit * limit;
        for (int at = firstFrom(int(std::floor(g - limit))); at < int(entries_.size()); ++at) {
            const Entry& e = entries_[size_t(at)];
            if (e.g > g + limit) break;
            if (distance(e, r, g, b) <= square) visit(e.index);
        }
    }

    int distance(int index, QRgb c) const {
        return distance(byIndex(index), qRed(c), qGreen(c), qBlue(c));
    }

private:
    struct Entry {
        int r, g, b, index;
    };
    static int distance(const Entry& e, int r, int g, int b) {
        const int dr = e.r - r, dg = e.g - g, db = e.b - b;
        return dr * dr + dg * dg + db * db;
    }
    int firstFrom(int g) const {
        return int(std::lower_bound(entries_.begin(), entries_.end(), g,
                                    [](const Entry& e, int v) { return e.g < v; }) -
                   entries_.begin());
    }
    const Entry& byIndex(int index) const {
        if (byIndex_.empty()) {
            byIndex_.resize(entries_.size());
            for (const Entry& e : entries_)
                byIndex_[size_t(e.index)] = e;
        }
        return byIndex_[size_t(index)];
    }

    std::vector<Entry> entries_;
    mutable std::vector<Entry> byIndex_;
};

// For each cell that holds colours, the palette entries that can be nearest to one of
// them: those no farther from the cell's centre than the nearest one plus the cell's
// diagonal. Mapping a pixel then compares a handful of entries, not all.
class CellCandidates {
public:
    CellCandidates(const Nearest& nearest, const Histogram& histogram) : first_(kCells, -1) {
        const double reach = std::sqrt(3.0) * (1 << kCellShift);
        for (const int cell : histogram.used) {
            const int half = (1 << kCellShift) / 2;
            const int r = ((cell >> (2 * kCellBits)) << kCellShift) + half;
            const int g = (((cell >> kCellBits) & ((1 << kCellBits) - 1)) << kCellShift) + half;
            const int b = ((cell & ((1 << kCellBits) - 1)) << kCellShift) + half;
            const double limit = std::sqrt(double(nearest.of(r, g, b).second)) + reach;
            first_[size_t(cell)] = int(entries_.size());
            nearest.within(r, g, b, limit, [&](int i) { entries_.push_back(i); });
            entries_.push_back(-1);
        }
    }
    int nearest(const Nearest& nearest, QRgb c) const {
        int best = -1;
        int bestD = INT32_MAX;
        for (const int* i = entries_.data() + first_[size_t(cellOf(c))]; *i >= 0; ++i) {
            const int d = nearest.distance(*i, c);
            if (d < bestD) {
                bestD = d;
                best = *i;
            }
        }
        return best;
    }

private:
    std::vector<int> first_;
    std::vector<int> entries_;
};

// The pixels nearest to one palette entry: their sums and sums of squares.
struct Cluster {
    Sums sums;
    double squares[3] = {0, 0, 0};
    void add(QRgb c, int run) {
        sums.count += run;
        sums.red += run * qRed(c);
        sums.green += run * qGreen(c);
        sums.blue += run * qBlue(c);
        squares[0] += double(run) * qRed(c) * qRed(c);
        squares[1] += double(run) * qGreen(c) * qGreen(c);
        squares[2] += double(run) * qBlue(c) * qBlue(c);
    }
    double variance(int channel) const {
        const double s[3] = {sums.red, sums.green, sums.blue};
        return sums.count > 0 ? (squares[channel] - s[channel] * s[channel] / sums.count) : 0;
    }
    double error() const { return variance(0) + variance(1) + variance(2); }
};

std::vector<Cluster> assign(const QList<QRgb>& palette, const QImage& rgb,
                            const Histogram& histogram) {
    const Nearest nearest(palette);
    const CellCandidates candidates(nearest, histogram);
    std::vector<Cluster> clusters(size_t(palette.size()));
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width();) {
            // Runs of one colour are counted at once.
            const QRgb c = line[x];
            int run = 1;
            while (x + run < rgb.width() && line[x + run] == c)
                ++run;
            clusters[size_t(candidates.nearest(nearest, c))].add(c, run);
            x += run;
        }
    }
    return clusters;
}

// Squared distance of each entry to the nearest other one.
std::vector<double> neighbourDistances(const QList<QRgb>& palette) {
    std::vector<double> nearest(size_t(palette.size()), 1e18);
    for (qsizetype i = 0; i < palette.size(); ++i)
        for (qsizetype j = 0; j < palette.size(); ++j) {
            if (i == j) continue;
            const int dr = qRed(palette[i]) - qRed(palette[j]);
            const int dg = qGreen(palette[i]) - qGreen(palette[j]);
            const int db = qBlue(palette[i]) - qBlue(palette[j]);
            nearest[size_t(i)] = std::min(nearest[size_t(i)], double(dr * dr + dg * dg + db * db));
        }
    return nearest;
}

// Moves the entries that do least good to where the error is largest: each of the
// clusters of largest error is split in two along its widest channel, and takes over an
// entry whose pixels would cost least if their nearest other entry took them.
void relocate(QList<QRgb>& palette, const std::vector<Cluster>& clusters, int moves) {
    const std::vector<double> neighbour = neighbourDistances(palette);
    std::vector<int> order(size_t(palette.size()));
    std::iota(order.begin(), order.end(), 0);
    auto loss = [&](int i) {
        return clusters[size_t(i)].error() + clusters[size_t(i)].sums.count * neighbour[size_t(i)];
    };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return loss(a) < loss(b); });
    std::vector<int> worst(order.rbegin(), order.rend());
    std::stable_sort(worst.begin(), worst.end(), [&](int a, int b) {
        return clusters[size_t(a)].error() > clusters[size_t(b)].error();
    });
    std::vector<bool> taken(size_t(palette.size()), false);
    int moved = 0;
    for (size_t w = 0, c = 0; moved < moves && w < worst.size() && c < order.size(); ++w) {
        const int split = worst[w];
        if (taken[size_t(split)]) continue;
        while (c < order.size() && (taken[size_t(order[c])] || order[c] == split))
            ++c;
        if (c == order.size()) break;
        const int spare = order[c];
        if (loss(spare) >= clusters[size_t(split)].error() / 4) break;
        const Cluster& cluster = clusters[size_t(split)];
        int axis = 0;
        for (int ch = 1; ch < 3; ++ch)
            if (cluster.variance(ch) > cluster.variance(axis)) axis = ch;
        const double offset = std::sqrt(cluster.variance(axis) / cluster.sums.count) / 2;
        const QRgb mean = cluster.sums.mean();
        auto shifted = [&](double by) {
            int v[3] = {qRed(mean), qGreen(mean), qBlue(mean)};
            v[axis] = qBound(0, int(std::lround(v[axis] + by)), 255);
            return qRgb(v[0], v[1], v[2]);
        };
        palette[split] = shifted(-offset);
        palette[spare] = shifted(offset);
        taken[size_t(split)] = taken[size_t(spare)] = true;
        ++moved;
    }
}

// Refines the palette by k-means over the pixels: each entry moves to the mean of the
// pixels nearest to it, and in the early passes the entries that do least good move to
// split the clusters of largest error.
void refine(QList<QRgb>& palette, const QImage& rgb, const Histogram& histogram) {
    for (int pass = 0; pass < kRefinePasses; ++pass) {
        const std::vector<Cluster> clusters = assign(palette, rgb, histogram);
        for (qsizetype i = 0; i < palette.size(); ++i)
            if (clusters[size_t(i)].sums.count > 0) palette[i] = clusters[size_t(i)].sums.mean();
        if (pass < kRefinePasses - 2) relocate(palette, clusters, kMovesPerPass);
    }
}

// The picture's own colours, when it has no more than maxColours of them.
std::optional<std::unordered_map<QRgb, int>> exactColours(const QImage& rgb, int maxColours) {
    std::unordered_map<QRgb, int> colours;
    QRgb last = 0;
    bool any = false;
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            if (any && line[x] == last) continue;
            any = true;
            last = line[x];
            if (colours.emplace(last, int(colours.size())).second &&
                int(colours.size()) > maxColours)
                return std::nullopt;
        }
    }
    return colours;
}

template <class IndexOf> void mapPixels(const QImage& rgb, PalettePicture& out, IndexOf indexOf) {
    out.indices.resize(size_t(out.width) * size_t(out.height));
    std::uint8_t* index = out.indices.data();
    QRgb last = 0;
    int lastIndex = -1;
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < out.width; ++x) {
            if (lastIndex < 0 || line[x] != last) {
                last = line[x];
                lastIndex = indexOf(last);
            }
            *index++ = std::uint8_t(lastIndex);
        }
    }
}

} // namespace

PalettePicture quantizeOctree(const QImage& picture, int maxColours) {
    // Transparency is dropped: every pixel counts with its colour alone.
    const QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    if (rgb.isNull()) throw std::bad_alloc();
    PalettePicture out;
    out.width = rgb.width();
    out.height = rgb.height();
    maxColours = qBound(2, maxColours, 256);

    if (const auto exact = exactColours(rgb, maxColours)) {
        out.palette.resize(qsizetype(exact->size()));
        for (const auto& [colour, index] : *exact)
            out.palette[index] = colour;
        mapPixels(rgb, out, [&](QRgb c) { return exact->at(c); });
        return out;
    }

    const Histogram histogram(rgb);
    out.palette = Octree(histogram).reduce(maxColours);
    refine(out.palette, rgb, histogram);
    const Nearest nearest(out.palette);
    const CellCandidates candidates(nearest, histogram);
    mapPixels(rgb, out, [&](QRgb c) { return candidates.nearest(nearest, c); });
    return out;
}

} // namespace platform
