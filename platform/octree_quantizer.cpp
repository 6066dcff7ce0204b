#include "platform/octree_quantizer.h"

#include <array>
#include <new>

namespace platform {
namespace {

// Levels of the tree: one per bit of a colour channel. Leaves made at the last level hold
// one exact colour each.
constexpr int kLevels = 8;

struct Node {
    std::uint64_t red = 0, green = 0, blue = 0, count = 0;
    std::array<std::int32_t, 8> child{-1, -1, -1, -1, -1, -1, -1, -1};
    std::int32_t nextReducible = -1; // next inner node of the same level
    bool leaf = false;
    int paletteIndex = 0;
};

int childIndex(QRgb colour, int level) {
    const int bit = 7 - level;
    return (((qRed(colour) >> bit) & 1) << 2) | (((qGreen(colour) >> bit) & 1) << 1) |
           ((qBlue(colour) >> bit) & 1);
}

class Octree {
public:
    explicit Octree(int maxLeaves) : maxLeaves_(maxLeaves) {
        reducible_.fill(-1);
        newNode(0);
    }

    void add(QRgb pixel) {
        const QRgb colour = pixel | 0xff000000u;
        if (cachedLeaf_ < 0 || colour != cachedColour_) {
            cachedLeaf_ = leafFor(colour, true);
            cachedColour_ = colour;
        }
        Node& leaf = nodes_[size_t(cachedLeaf_)];
        leaf.red += qRed(colour);
        leaf.green += qGreen(colour);
        leaf.blue += qBlue(colour);
        ++leaf.count;
        while (leaves_ > maxLeaves_)
            reduce();
    }

    // Numbers the leaves and returns their average colours.
    QList<QRgb> palette() {
        QList<QRgb> colours;
        collect(0, colours);
        return colours;
    }

    int indexOf(QRgb colour) const { return nodes_[size_t(leafFor(colour))].paletteIndex; }

private:
    std::int32_t newNode(int level) {
        std::int32_t id;
        if (!free_.empty()) {
            id = free_.back();
            free_.pop_back();
            nodes_[size_t(id)] = Node{};
        } else {
            id = std::int32_t(nodes_.size());
            nodes_.emplace_back();
        }
        if (level == kLevels) {
            nodes_[size_t(id)].leaf = true;
            ++leaves_;
        } else {
            nodes_[size_t(id)].nextReducible = reducible_[size_t(level)];
            reducible_[size_t(level)] = id;
        }
        return id;
    }

    // The leaf that holds colour; creates the branch down to a new leaf when asked to.
    std::int32_t leafFor(QRgb colour, bool create) {
        std::int32_t node = 0;
        for (int level = 0; !nodes_[size_t(node)].leaf; ++level) {
            const int i = childIndex(colour, level);
            std::int32_t next = nodes_[size_t(node)].child[size_t(i)];
            if (next < 0 && create) {
                next = newNode(level + 1);
                nodes_[size_t(node)].child[size_t(i)] = next;
            }
            node = next;
        }
        return node;
    }
    std::int32_t leafFor(QRgb colour) const {
        std::int32_t node = 0;
        for (int level = 0; !nodes_[size_t(node)].leaf; ++level)
            node = nodes_[size_t(node)].child[size_t(childIndex(colour, level))];
        return node;
    }

    // Merges the children of the most recently made inner node of the deepest level that
    // has one; those children are all leaves, so the node becomes a leaf of their colours.
    void reduce() {
        int level = kLevels - 1;
        while (reducible_[size_t(level)] < 0)
            --level;
        const std::int32_t id = reducible_[size_t(level)];
        Node& node = nodes_[size_t(id)];
        reducible_[size_t(level)] = node.nextReducible;
        int children = 0;
        for (std::int32_t& c : node.child) {
            if (c < 0) continue;
            const Node& child = nodes_[size_t(c)];
            node.red += child.red;
            node.green += child.green;
            node.blue += child.blue;
            node.count += child.count;
            free_.push_back(c);
            c = -1;
            ++children;
        }
        node.leaf = true;
        leaves_ -= children - 1;
        cachedLeaf_ = -1;
    }

    void collect(std::int32_t id, QList<QRgb>& colours) {
        Node& node = nodes_[size_t(id)];
        if (node.leaf) {
            const std::uint64_t n = node.count == 0 ? 1 : node.count;
            node.paletteIndex = int(colours.size());
            colours.append(qRgb(int((node.red + n / 2) / n), int((node.green + n / 2) / n),
                                int((node.blue + n / 2) / n)));
            return;
        }
        for (const std::int32_t c : node.child)
            if (c >= 0) collect(c, colours);
    }

    int maxLeaves_;
    int leaves_ = 0;
    std::vector<Node> nodes_;
    std::vector<std::int32_t> free_;
    std::array<std::int32_t, kLevels> reducible_{};
    std::int32_t cachedLeaf_ = -1;
    QRgb cachedColour_ = 0;
};

} // namespace

PalettePicture quantizeOctree(const QImage& picture, int maxColours) {
    const QImage rgb = picture.convertToFormat(QImage::Format_ARGB32);
    if (rgb.isNull()) throw std::bad_alloc();
    PalettePicture out;
    out.width = rgb.width();
    out.height = rgb.height();

    Octree tree(qBound(2, maxColours, 256));
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < out.width; ++x)
            tree.add(line[x]);
    }
    out.palette = tree.palette();

    out.indices.resize(size_t(out.width) * size_t(out.height));
    std::uint8_t* index = out.indices.data();
    QRgb last = 0;
    int lastIndex = -1;
    for (int y = 0; y < out.height; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < out.width; ++x) {
            const QRgb colour = line[x] | 0xff000000u;
            if (lastIndex < 0 || colour != last) {
                last = colour;
                lastIndex = tree.indexOf(colour);
            }
            *index++ = std::uint8_t(lastIndex);
        }
    }
    return out;
}

} // namespace platform
