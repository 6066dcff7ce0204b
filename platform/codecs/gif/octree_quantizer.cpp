#include "platform/codecs/gif/octree_quantizer.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>
#include <numeric>
#include <optional>
#include <queue>
#include <unordered_map>

namespace platform {
namespace {

// Colours are grouped in cells of 4 x 4 x 4 neighbouring colours: 6 bits a channel select
// the cell, the lowest 2 bits of each channel the colour within it.
constexpr int kCellBits = 6;
constexpr int kCellShift = 8 - kCellBits;
constexpr int kCells = 1 << (3 * kCellBits);
constexpr int kLowMask = (1 << kCellShift) - 1;
// The octree folds its cheapest branches until no more clusters than this remain; pairs of
// clusters are merged from there on, wherever they lie in the tree.
constexpr int kTreeClusters = 1024;
// Limits of the refinement. Photographs settle within about a dozen searches of each of
// their colours; pictures of noise over the whole colour cube would go on for long, so the
// searches are bounded in proportion to the picture's size, as its other work is.
constexpr int kMeanPasses = 40;
constexpr int kNudgeSweeps = 16;
constexpr int kSearchesPerPixel = 8;

int cellOf(QRgb c) {
    return ((qRed(c) >> kCellShift) << (2 * kCellBits)) | ((qGreen(c) >> kCellShift) << kCellBits) |
           (qBlue(c) >> kCellShift);
}

// The bit of a colour within the 64 of its cell.
std::uint64_t bitOf(QRgb c) {
    const int low = ((qRed(c) & kLowMask) << (2 * kCellShift)) |
                    ((qGreen(c) & kLowMask) << kCellShift) | (qBlue(c) & kLowMask);
    return std::uint64_t(1) << low;
}

QRgb colourOf(int cell, int low) {
    constexpr int cellMask = (1 << kCellBits) - 1;
    const int r = ((cell >> (2 * kCellBits)) << kCellShift) | (low >> (2 * kCellShift));
    const int g =
        (((cell >> kCellBits) & cellMask) << kCellShift) | ((low >> kCellShift) & kLowMask);
    const int b = ((cell & cellMask) << kCellShift) | (low & kLowMask);
    return qRgb(r, g, b);
}

// Calls visit(colour, run) for each run of equal neighbouring pixels, row by row.
template <class Visit> void forEachRun(const QImage& rgb, Visit visit) {
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width();) {
            const QRgb c = line[x];
            int run = 1;
            while (x + run < rgb.width() && line[x + run] == c)
                ++run;
            visit(c & RGB_MASK, run);
            x += run;
        }
    }
}

struct Colour {
    std::uint8_t r, g, b;
    std::int64_t count; // pixels of this colour
};

// The picture's distinct colours with the number of pixels of each. They are ordered by
// cell and within a cell by their low bits, so a bit mask per cell gives the index of any
// colour of the picture at once.
class ColourTable {
public:
    struct Cell {
        int cell, first, end; // the cell's colours are first..end-1
    };

    explicit ColourTable(const QImage& rgb) : masks_(kCells, 0), first_(kCells, 0) {
        forEachRun(rgb, [&](QRgb c, int) { masks_[size_t(cellOf(c))] |= bitOf(c); });
        size_t distinct = 0;
        for (const std::uint64_t m : masks_)
            distinct += size_t(std::popcount(m));
        colours_.reserve(distinct);
        for (int cell = 0; cell < kCells; ++cell) {
            first_[size_t(cell)] = int(colours_.size());
            if (masks_[size_t(cell)] == 0) continue;
            for (std::uint64_t m = masks_[size_t(cell)]; m != 0; m &= m - 1) {
                const QRgb c = colourOf(cell, std::countr_zero(m));
                colours_.push_back(
                    {std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c)), 0});
            }
            cells_.push_back({cell, first_[size_t(cell)], int(colours_.size())});
        }
        // Counted apart from the colours, so the counts of a picture of many colours stay
        // close together in memory.
        std::vector<std::int64_t> counts(colours_.size(), 0);
        forEachRun(rgb, [&](QRgb c, int run) { counts[size_t(indexOf(c))] += run; });
        for (size_t i = 0; i < counts.size(); ++i)
            colours_[i].count = counts[i];
    }

    int indexOf(QRgb c) const {
        const int cell = cellOf(c);
        return first_[size_t(cell)] + std::popcount(masks_[size_t(cell)] & (bitOf(c) - 1));
    }
    const std::vector<Colour>& colours() const { return colours_; }
    const std::vector<Cell>& cells() const { return cells_; }

private:
    std::vector<std::uint64_t> masks_;
    std::vector<int> first_;
    std::vector<Colour> colours_;
    std::vector<Cell> cells_;
};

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

// The octree over the cells: a level for each bit of a channel, the cells as its leaves.
// Reducing folds, again and again, the branch whose leaves cost least to replace by
// their mean (the least added squared error), until no more leaves than asked remain.
class Octree {
public:
    explicit Octree(const ColourTable& table) {
        nodes_.emplace_back();
        for (const ColourTable::Cell& cell : table.cells()) {
            Sums sums;
            for (int i = cell.first; i < cell.end; ++i) {
                const Colour& c = table.colours()[size_t(i)];
                sums.add({double(c.count), double(c.count * c.r), double(c.count * c.g),
                          double(c.count * c.b)});
            }
            insert(cell.cell, sums);
        }
    }

    // The sums of the leaves once no more than maxLeaves remain.
    std::vector<Sums> reduce(int maxLeaves) {
        using Candidate = std::pair<double, int>;
        std::priority_queue<Candidate, std::vector<Candidate>, std::greater<>> queue;
        for (int id = 0; id < int(nodes_.size()); ++id)
            if (!nodes_[size_t(id)].leaf && nodes_[size_t(id)].innerChildren == 0)
                queue.emplace(foldCost(id), id);
        while (leaves_ > maxLeaves && !queue.empty()) {
            const int id = queue.top().second;
            queue.pop();
            Node& node = nodes_[size_t(id)];
            node.leaf = true;
            leaves_ -= node.children - 1;
            if (node.parent >= 0 && --nodes_[size_t(node.parent)].innerChildren == 0)
                queue.emplace(foldCost(node.parent), node.parent);
        }
        std::vector<Sums> leaves;
        collect(0, leaves);
        return leaves;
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

    double foldCost(int id) const {
        const Node& node = nodes_[size_t(id)];
        double cost = -node.sums.weight();
        for (const int c : node.child)
            if (c >= 0) cost += nodes_[size_t(c)].sums.weight();
        return cost;
    }

    void collect(int id, std::vector<Sums>& leaves) const {
        const Node& node = nodes_[size_t(id)];
        if (node.leaf) {
            leaves.push_back(node.sums);
            return;
        }
        for (const int c : node.child)
            if (c >= 0) collect(c, leaves);
    }

    std::vector<Node> nodes_;
    int leaves_ = 0;
};

// Merges, again and again, the two clusters that cost least to merge (the least added
// squared error), wherever they lie in the tree, until no more than target remain. Each
// cluster keeps its cheapest partner; a merge renews the partners of the clusters it
// touched.
std::vector<Sums> mergeCheapestPairs(std::vector<Sums> clusters, int target) {
    const int n = int(clusters.size());
    struct Mean {
        double count, r, g, b;
    };
    std::vector<Mean> means;
    for (const Sums& c : clusters)
        means.push_back({c.count, c.red / c.count, c.green / c.count, c.blue / c.count});
    // The squared error added by replacing clusters i and j by the mean of both.
    auto mergeCost = [&](int i, int j) {
        const Mean& x = means[size_t(i)];
        const Mean& y = means[size_t(j)];
        const double dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b;
        return x.count * y.count / (x.count + y.count) * (dr * dr + dg * dg + db * db);
    };
    std::vector<bool> alive(size_t(n), true);
    std::vector<int> partner(size_t(n), -1);
    std::vector<double> cost(static_cast<size_t>(n));
    auto findPartner = [&](int i) {
        cost[size_t(i)] = std::numeric_limits<double>::infinity();
        for (int j = 0; j < n; ++j) {
            if (j == i || !alive[size_t(j)]) continue;
            const double c = mergeCost(i, j);
            if (c < cost[size_t(i)]) {
                cost[size_t(i)] = c;
                partner[size_t(i)] = j;
            }
        }
    };
    for (int i = 0; i < n; ++i)
        findPartner(i);
    for (int left = n; left > target; --left) {
        int a = -1;
        for (int i = 0; i < n; ++i)
            if (alive[size_t(i)] && (a < 0 || cost[size_t(i)] < cost[size_t(a)])) a = i;
        const int b = partner[size_t(a)];
        Sums& merged = clusters[size_t(a)];
        merged.add(clusters[size_t(b)]);
        means[size_t(a)] = {merged.count, merged.red / merged.count, merged.green / merged.count,
                            merged.blue / merged.count};
        alive[size_t(b)] = false;
        for (int i = 0; i < n; ++i) {
            if (!alive[size_t(i)]) continue;
            if (i == a || partner[size_t(i)] == a || partner[size_t(i)] == b) {
                findPartner(i);
            } else if (const double c = mergeCost(i, a); c < cost[size_t(i)]) {
                cost[size_t(i)] = c;
                partner[size_t(i)] = a;
            }
        }
    }
    std::vector<Sums> merged;
    for (int i = 0; i < n; ++i)
        if (alive[size_t(i)]) merged.push_back(clusters[size_t(i)]);
    return merged;
}

int distance(QRgb p, const Colour& c) {
    const int dr = qRed(p) - c.r, dg = qGreen(p) - c.g, db = qBlue(p) - c.b;
    return dr * dr + dg * dg + db * db;
}

int distance(QRgb p, QRgb c) {
    const int dr = qRed(p) - qRed(c), dg = qGreen(p) - qGreen(c), db = qBlue(p) - qBlue(c);
    return dr * dr + dg * dg + db * db;
}

// The two nearest palette entries of a colour, with their squared distances.
struct Two {
    static constexpr int kNone = std::numeric_limits<int>::max();
    int nearest = 0, second = 0, nearestDistance = kNone, secondDistance = kNone;
    void consider(int k, int d) {
        if (d < nearestDistance) {
            second = nearest;
            secondDistance = nearestDistance;
            nearest = k;
            nearestDistance = d;
        } else if (d < secondDistance) {
            second = k;
            secondDistance = d;
        }
    }
    // With a palette of one entry, that entry is the second nearest as well.
    void finish() {
        if (secondDistance == kNone) {
            second = nearest;
            secondDistance = nearestDistance;
        }
    }
};

// Searches the palette by green value: the entries are kept in order of it, and a search
// walks outwards from the green value asked for, stopping on each side once the green
// difference alone exceeds what is still of interest.
class GreenOrder {
public:
    explicit GreenOrder(const QList<QRgb>& palette) {
        for (int i = 0; i < int(palette.size()); ++i)
            entries_.push_back({qRed(palette[i]), qGreen(palette[i]), qBlue(palette[i]), i});
        std::sort(entries_.begin(), entries_.end(),
                  [](const Entry& a, const Entry& b) { return a.g < b.g; });
    }

    // The two nearest entries to (r, g, b); the nearest twice when the palette has one.
    Two twoNearest(int r, int g, int b) const {
        const int n = int(entries_.size());
        int up = firstFrom(g);
        int down = up - 1;
        Two two;
        auto consider = [&](int at) {
            const Entry& e = entries_[size_t(at)];
            const int dr = e.r - r, dg = e.g - g, db = e.b - b;
            two.consider(e.index, dr * dr + dg * dg + db * db);
        };
        while (up < n || down >= 0) {
            if (up < n) {
                const int dg = entries_[size_t(up)].g - g;
                if (dg * dg > two.secondDistance)
                    up = n;
                else
                    consider(up++);
            }
            if (down >= 0) {
                const int dg = g - entries_[size_t(down)].g;
                if (dg * dg > two.secondDistance)
                    down = -1;
                else
                    consider(down--);
            }
        }
        two.finish();
        return two;
    }

    // Calls visit with the index of every entry no farther than limit from (r, g, b).
    template <class Visit> void within(int r, int g, int b, double limit, Visit visit) const {
        const double square = limit * limit;
        for (int at = firstFrom(int(std::floor(g - limit))); at < int(entries_.size()); ++at) {
            const Entry& e = entries_[size_t(at)];
            if (e.g > g + limit) break;
            const int dr = e.r - r, dg = e.g - g, db = e.b - b;
            if (dr * dr + dg * dg + db * db <= square) visit(e.index);
        }
    }

private:
    struct Entry {
        int r, g, b, index;
    };
    int firstFrom(int g) const {
        return int(std::lower_bound(entries_.begin(), entries_.end(), g,
                                    [](const Entry& e, int v) { return e.g < v; }) -
                   entries_.begin());
    }

    std::vector<Entry> entries_;
};

// For each colour of the picture, its nearest and second nearest palette entry, found
// exactly. The search runs by cell: every colour of a cell lies within half a diagonal of
// the cell's centre, so only entries no farther from the centre than its second nearest
// entry plus a diagonal can be one of the two nearest to a colour of the cell.
class Assignment {
public:
    std::vector<std::uint8_t> nearest, second;
    std::vector<int> nearestDistance, secondDistance;
    std::int64_t error = 0;    // the picture's squared error with every pixel on its nearest
    std::int64_t searched = 0; // colours searched afresh, a measure of the work done
    // The entries whose place, or whose colours as nearest or second nearest, changed
    // since the flags were last cleared.
    std::vector<bool> changed = std::vector<bool>(256, true);

    Assignment(const QList<QRgb>& palette, const ColourTable& table)
        : nearest(table.colours().size()), second(nearest.size()), nearestDistance(nearest.size()),
          secondDistance(nearest.size()) {
        const GreenOrder order(palette);
        for (const ColourTable::Cell& cell : table.cells())
            search(cell, palette, order, table);
        sumError(table);
    }

    // Brings the assignment up to date after the entries marked in moved took their places
    // in palette. A colour whose two nearest entries stayed keeps them unless a moved entry
    // came closer than the second; the colours of a cell where one of them moved are
    // searched afresh.
    void update(const QList<QRgb>& palette, const std::vector<bool>& moved,
                const ColourTable& table) {
        const GreenOrder order(palette);
        std::vector<int> movers;
        for (int k = 0; k < int(palette.size()); ++k)
            if (moved[size_t(k)]) {
                movers.push_back(k);
                changed[size_t(k)] = true;
            }
        std::vector<int> near;
        for (const ColourTable::Cell& cell : table.cells()) {
            bool fresh = false;
            int farthest = 0;
            for (int i = cell.first; i < cell.end && !fresh; ++i) {
                fresh = moved[nearest[size_t(i)]] || moved[second[size_t(i)]];
                farthest = std::max(farthest, secondDistance[size_t(i)]);
            }
            if (fresh) {
                search(cell, palette, order, table);
                continue;
            }
            const QRgb centre = centreOf(cell.cell);
            const double limit = std::sqrt(double(farthest)) + kHalfDiagonal;
            near.clear();
            for (const int k : movers)
                if (distance(palette[k], centre) <= limit * limit) near.push_back(k);
            for (int i = cell.first; i < cell.end && !near.empty(); ++i) {
                Two two = twoOf(i);
                for (const int k : near)
                    two.consider(k, distance(palette[k], table.colours()[size_t(i)]));
                store(i, two);
            }
        }
        sumError(table);
    }

private:
    static constexpr double kHalfDiagonal = std::numbers::sqrt3 * (1 << kCellShift) / 2 + 0.5;
    static constexpr int kFewColours = 4;

    static QRgb centreOf(int cell) {
        const QRgb corner = colourOf(cell, 0);
        const int half = (1 << kCellShift) / 2;
        return qRgb(qRed(corner) + half, qGreen(corner) + half, qBlue(corner) + half);
    }

    // Finds the two nearest entries of each colour of the cell. A cell of a few colours
    // asks the green order for each; a fuller one gathers the entries that can be nearest
    // to any of its colours once.
    void search(const ColourTable::Cell& cell, const QList<QRgb>& palette, const GreenOrder& order,
                const ColourTable& table) {
        const QRgb c = centreOf(cell.cell);
        const int r = qRed(c), g = qGreen(c), b = qBlue(c);
        searched += cell.end - cell.first;
        if (cell.end - cell.first <= kFewColours) {
            for (int i = cell.first; i < cell.end; ++i) {
                const Colour& colour = table.colours()[size_t(i)];
                store(i, order.twoNearest(colour.r, colour.g, colour.b));
            }
            return;
        }
        const double limit =
            std::sqrt(double(order.twoNearest(r, g, b).secondDistance)) + 2 * kHalfDiagonal;
        candidates_.clear();
        order.within(r, g, b, limit, [&](int k) { candidates_.push_back(k); });
        for (int i = cell.first; i < cell.end; ++i) {
            Two two;
            for (const int k : candidates_)
                two.consider(k, distance(palette[k], table.colours()[size_t(i)]));
            two.finish();
            store(i, two);
        }
    }

    Two twoOf(int i) const {
        return {nearest[size_t(i)], second[size_t(i)], nearestDistance[size_t(i)],
                secondDistance[size_t(i)]};
    }
    void store(int i, const Two& two) {
        const Two old = twoOf(i);
        if (two.nearest == old.nearest && two.second == old.second &&
            two.nearestDistance == old.nearestDistance && two.secondDistance == old.secondDistance)
            return;
        for (const int k : {old.nearest, old.second, two.nearest, two.second})
            changed[size_t(k)] = true;
        nearest[size_t(i)] = std::uint8_t(two.nearest);
        second[size_t(i)] = std::uint8_t(two.second);
        nearestDistance[size_t(i)] = two.nearestDistance;
        secondDistance[size_t(i)] = two.secondDistance;
    }

    void sumError(const ColourTable& table) {
        error = 0;
        for (size_t i = 0; i < nearest.size(); ++i)
            error += table.colours()[i].count * nearestDistance[i];
    }

    std::vector<int> candidates_;
};

// The entries of next that differ from palette or are new in it.
std::vector<bool> movedEntries(const QList<QRgb>& palette, const QList<QRgb>& next) {
    std::vector<bool> moved(size_t(next.size()), false);
    for (int k = 0; k < int(next.size()); ++k)
        moved[size_t(k)] = k >= palette.size() || next[k] != palette[k];
    return moved;
}

// One step of k-means: every entry moves to the mean of the colours nearest to it,
// rounded to the colour grid (the best grid point for them). An entry that no colour is
// nearest to, and each entry the palette lacks to reach size, takes one of the colours
// farthest from their entries, counted by pixels.
QList<QRgb> meansOf(const QList<QRgb>& palette, const Assignment& a, const ColourTable& table,
                    int size) {
    const std::vector<Colour>& colours = table.colours();
    std::vector<std::array<std::int64_t, 4>> sums(size_t(palette.size()), {0, 0, 0, 0});
    for (size_t i = 0; i < colours.size(); ++i) {
        auto& s = sums[a.nearest[i]];
        s[0] += colours[i].count;
        s[1] += colours[i].count * colours[i].r;
        s[2] += colours[i].count * colours[i].g;
        s[3] += colours[i].count * colours[i].b;
    }
    QList<QRgb> next(size, 0);
    std::vector<int> empty;
    for (int k = 0; k < size; ++k) {
        if (k >= palette.size() || sums[size_t(k)][0] == 0) {
            empty.push_back(k);
            continue;
        }
        const auto& s = sums[size_t(k)];
        auto rounded = [&](std::int64_t sum) { return int((2 * sum + s[0]) / (2 * s[0])); };
        next[k] = qRgb(rounded(s[1]), rounded(s[2]), rounded(s[3]));
    }
    if (empty.empty()) return next;
    // The picture has more colours than the palette may hold, so there are enough of them.
    std::vector<int> worst(colours.size());
    std::iota(worst.begin(), worst.end(), 0);
    auto error = [&](int i) { return colours[size_t(i)].count * a.nearestDistance[size_t(i)]; };
    const auto last = worst.begin() + std::ptrdiff_t(empty.size());
    std::partial_sort(worst.begin(), last, worst.end(),
                      [&](int x, int y) { return error(x) > error(y); });
    for (size_t e = 0; e < empty.size(); ++e) {
        const Colour& c = colours[size_t(worst[e])];
        next[empty[e]] = qRgb(c.r, c.g, c.b);
    }
    return next;
}

// Whether a step from error before to error after is still worth another: it saved at
// least a part in kWorthwhile of the error (about two thousandths of a dB).
constexpr std::int64_t kWorthwhile = 2000;
bool worthAnother(std::int64_t before, std::int64_t after) {
    return before - after > before / kWorthwhile;
}

// Runs k-means until the palette stays as it is, a pass saves next to nothing or the
// assignment has searched as many colours as allowed. The first pass always runs: it
// brings the palette to its size.
void refineByMeans(QList<QRgb>& palette, Assignment& a, const ColourTable& table, int size,
                   std::int64_t searches) {
    for (int pass = 0; pass < kMeanPasses; ++pass) {
        QList<QRgb> next = meansOf(palette, a, table, size);
        if (next == palette) return;
        const std::int64_t before = a.error;
        a.update(next, movedEntries(palette, next), table);
        palette = std::move(next);
        if (!worthAnother(before, a.error) || a.searched >= searches) return;
    }
}

// The colours of one entry, laid out for trying its steps: each colour's offset from the
// entry and squared distance to it, its distance to its nearest entry now, the distance it
// falls back to if the entry moves away (to its second nearest when the entry is its
// nearest, else to its nearest), and its pixels.
struct StepSearch {
    std::vector<int> dr, dg, db, from, now, fallback;
    std::vector<std::int64_t> count;
    void clear() {
        for (auto* v : {&dr, &dg, &db, &from, &now, &fallback})
            v->clear();
        count.clear();
    }
};

// The step of entry k (at p) to one of its 26 neighbouring grid points that saves most
// error over its colours members..end, with the saving; no saving and p itself when none.
// A step moves the entry by at most the square root of 3, so a colour that has the entry
// as its second nearest and stays farther from it than that from its nearest cannot gain.
std::pair<std::int64_t, QRgb> bestStep(int k, QRgb p, const Assignment& a,
                                       const std::vector<Colour>& colours, const int* members,
                                       const int* end, StepSearch& s) {
    s.clear();
    for (const int* m = members; m != end; ++m) {
        const size_t i = size_t(*m);
        const Colour& c = colours[i];
        const int d = distance(p, c);
        const int now = a.nearestDistance[i];
        const bool nearest = a.nearest[i] == k;
        if (!nearest && std::sqrt(double(d)) - std::numbers::sqrt3 >= std::sqrt(double(now)))
            continue;
        s.dr.push_back(c.r - qRed(p));
        s.dg.push_back(c.g - qGreen(p));
        s.db.push_back(c.b - qBlue(p));
        s.from.push_back(d);
        s.now.push_back(now);
        s.fallback.push_back(nearest ? a.secondDistance[i] : now);
        s.count.push_back(c.count);
    }
    std::int64_t bestSaving = 0;
    QRgb best = p;
    for (int step = 0; step < 27; ++step) {
        const int sr = step / 9 - 1, sg = step / 3 % 3 - 1, sb = step % 3 - 1;
        const int r = qRed(p) + sr, g = qGreen(p) + sg, b = qBlue(p) + sb;
        if (step == 13 || r < 0 || r > 255 || g < 0 || g > 255 || b < 0 || b > 255) continue;
        // |c - p - step|^2 = |c - p|^2 - 2 step . (c - p) + |step|^2
        const int square = sr * sr + sg * sg + sb * sb;
        std::int64_t saving = 0;
        for (size_t m = 0; m < s.count.size(); ++m) {
            const int d = s.from[m] - 2 * (sr * s.dr[m] + sg * s.dg[m] + sb * s.db[m]) + square;
            saving += s.count[m] * (s.now[m] - std::min(d, s.fallback[m]));
        }
        if (saving > bestSaving) {
            bestSaving = saving;
            best = qRgb(r, g, b);
        }
    }
    return {bestSaving, best};
}

// Moves entries by one step on the colour grid, to whichever of their 26 neighbouring
// grid points lowers the error most. The means that k-means moves to are rounded to the
// grid, which leaves some error a step aside would save; the saving is counted over the
// colours that have the entry as their nearest or second nearest. An entry that moves
// keeps its neighbours (the entries sharing such colours with it) from moving in the same
// sweep, so the savings counted add up. An entry found settled (no step saves anything) is
// looked at again only once its place or its colours change.
class Nudges {
public:
    explicit Nudges(int entries) : settled_(size_t(entries), false) {}

    // One sweep over the palette; returns whether any entry moved.
    bool sweep(QList<QRgb>& palette, const Assignment& a, const ColourTable& table) {
        const int n = int(palette.size());
        group(n, a);
        std::vector<bool> held(size_t(n), false);
        bool moved = false;
        for (int k = 0; k < n; ++k) {
            if (held[size_t(k)] || (settled_[size_t(k)] && !a.changed[size_t(k)])) continue;
            const auto [saving, to] =
                bestStep(k, palette[k], a, table.colours(), members_.data() + start_[size_t(k)],
                         members_.data() + start_[size_t(k) + 1], search_);
            settled_[size_t(k)] = saving == 0;
            if (saving == 0) continue;
            palette[k] = to;
            moved = true;
            for (int j = 0; j < n; ++j)
                if (neighbours_[size_t(k) * size_t(n) + size_t(j)]) held[size_t(j)] = true;
        }
        return moved;
    }

private:
    // Lists the colours of each entry, as nearest or second nearest, in one array, and
    // marks which entries share colours.
    void group(int n, const Assignment& a) {
        const size_t colours = a.nearest.size();
        start_.assign(size_t(n) + 1, 0);
        neighbours_.assign(size_t(n) * size_t(n), 0);
        for (size_t i = 0; i < colours; ++i) {
            ++start_[a.nearest[i] + 1u];
            if (a.second[i] != a.nearest[i]) ++start_[a.second[i] + 1u];
            neighbours_[a.nearest[i] * size_t(n) + a.second[i]] = 1;
            neighbours_[a.second[i] * size_t(n) + a.nearest[i]] = 1;
        }
        for (int k = 0; k < n; ++k)
            start_[size_t(k) + 1] += start_[size_t(k)];
        members_.resize(size_t(start_[size_t(n)]));
        fill_.assign(start_.begin(), start_.end() - 1);
        for (size_t i = 0; i < colours; ++i) {
            members_[size_t(fill_[a.nearest[i]]++)] = int(i);
            if (a.second[i] != a.nearest[i]) members_[size_t(fill_[a.second[i]]++)] = int(i);
        }
    }

    std::vector<bool> settled_;
    std::vector<int> start_, fill_, members_;
    std::vector<std::uint8_t> neighbours_;
    StepSearch search_;
};

// Refines the palette until it settles, or the assignment has searched as many colours
// as allowed: k-means, then steps on the colour grid where they lower the error, then
// k-means again. Returns the colours' nearest entries.
Assignment refine(QList<QRgb>& palette, const ColourTable& table, int size, std::int64_t searches) {
    Assignment a(palette, table);
    refineByMeans(palette, a, table, size, searches);
    Nudges nudges(int(palette.size()));
    Assignment b = a;
    for (int sweep = 0; sweep < kNudgeSweeps && a.searched < searches; ++sweep) {
        QList<QRgb> nudged = palette;
        if (!nudges.sweep(nudged, a, table)) break;
        b = a; // into the storage of the last trial: fresh memory is slow to come by
        std::fill(b.changed.begin(), b.changed.end(), false);
        b.update(nudged, movedEntries(palette, nudged), table);
        if (b.error >= a.error) break;
        const std::int64_t before = a.error;
        palette = std::move(nudged);
        std::swap(a, b);
        refineByMeans(palette, a, table, size, searches);
        if (!worthAnother(before, a.error)) break;
    }
    return a;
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

    const ColourTable table(rgb);
    const std::vector<Sums> clusters =
        mergeCheapestPairs(Octree(table).reduce(std::max(kTreeClusters, maxColours)), maxColours);
    for (const Sums& cluster : clusters)
        out.palette.append(cluster.mean());
    const Assignment a = refine(out.palette, table, maxColours,
                                std::int64_t(kSearchesPerPixel) * out.width * out.height);
    mapPixels(rgb, out, [&](QRgb c) { return a.nearest[size_t(table.indexOf(c & RGB_MASK))]; });
    return out;
}

} // namespace platform
