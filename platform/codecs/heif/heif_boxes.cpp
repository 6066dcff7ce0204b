#include "platform/codecs/heif/heif_boxes.h"

#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <vector>

// A HEIF file is a tree of boxes: each starts with its size and a four-letter type. The
// picture's items are described in the top-level meta box: pitm names the primary item,
// iloc says where each item's data lies, iinf what kind each item is, iref how items
// relate (a thumbnail of, metadata about), and iprp holds the properties (ipco) and which
// item has which (ipma), in the order they apply. Rotation (irot) is such a property; only
// it and the boxes that hold or point past it change here.

namespace platform {
namespace {

constexpr quint32 fourCc(const char (&name)[5]) {
    return quint32(uchar(name[0])) << 24 | quint32(uchar(name[1])) << 16 |
           quint32(uchar(name[2])) << 8 | quint32(uchar(name[3]));
}

// Reads big-endian numbers from [at, end) of bytes; a read beyond end clears ok.
struct Cursor {
    const QByteArray& bytes;
    qsizetype at;
    qsizetype end;
    bool ok = true;

    quint64 take(int count) {
        if (count < 0 || count > 8 || at + count > end) {
            ok = false;
            return 0;
        }
        quint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = value << 8 | uchar(bytes[at + i]);
        at += count;
        return value;
    }
};

struct Box {
    quint32 type = 0;
    qsizetype start = 0;   // where its size field is
    qsizetype payload = 0; // where its contents begin
    qsizetype end = 0;
    bool largeSize = false;
};

// The boxes that fill [from, to) of file; nothing when they do not fit it exactly.
std::optional<std::vector<Box>> boxesIn(const QByteArray& file, qsizetype from, qsizetype to) {
    std::vector<Box> boxes;
    Cursor cursor{file, from, to};
    while (cursor.at < to) {
        Box box;
        box.start = cursor.at;
        quint64 size = cursor.take(4);
        box.type = quint32(cursor.take(4));
        if (size == 1) {
            size = cursor.take(8);
            box.largeSize = true;
        } else if (size == 0) {
            size = quint64(to - box.start);
        }
        if (box.type == fourCc("uuid")) cursor.take(16);
        box.payload = cursor.at;
        if (!cursor.ok || size < quint64(box.payload - box.start) || size > quint64(to - box.start))
            return std::nullopt;
        box.end = box.start + qsizetype(size);
        boxes.push_back(box);
        cursor.at = box.end;
    }
    return boxes;
}

const Box* find(const std::vector<Box>& boxes, quint32 type) {
    const auto it =
        std::find_if(boxes.begin(), boxes.end(), [&](const Box& box) { return box.type == type; });
    return it == boxes.end() ? nullptr : &*it;
}

qsizetype count(const std::vector<Box>& boxes, quint32 type) {
    return std::count_if(boxes.begin(), boxes.end(),
                         [&](const Box& box) { return box.type == type; });
}

void putBe(QByteArray& out, quint64 value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
        out.append(char(value >> (8 * i)));
}

void setBe(QByteArray& file, qsizetype at, quint64 value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        file[at + i] = char(value >> (8 * (bytes - 1 - i)));
}

// A version and flags box's first word, and the cursor after it.
struct FullBox {
    int version;
    quint32 flags;
};
FullBox fullBoxOf(Cursor& cursor) {
    const quint32 word = quint32(cursor.take(4));
    return {int(word >> 24), word & 0xFFFFFF};
}

// --- Item properties ---

struct Association {
    bool essential;
    int index; // into ipco, from 1
};
struct ItemProperties {
    quint32 item;
    std::vector<Association> associations;
};
struct PropertyMap {
    FullBox head;
    std::vector<ItemProperties> items;
};

std::optional<PropertyMap> readIpma(const QByteArray& file, const Box& ipma) {
    Cursor cursor{file, ipma.payload, ipma.end};
    PropertyMap map{fullBoxOf(cursor), {}};
    const quint64 entries = cursor.take(4);
    const bool wide = map.head.flags & 1;
    for (quint64 i = 0; i < entries && cursor.ok; ++i) {
        ItemProperties item{quint32(cursor.take(map.head.version < 1 ? 2 : 4)), {}};
        const quint64 associations = cursor.take(1);
        for (quint64 a = 0; a < associations && cursor.ok; ++a) {
            const quint64 value = cursor.take(wide ? 2 : 1);
            const int indexBits = wide ? 15 : 7;
            item.associations.push_back(
                {bool(value >> indexBits), int(value & ((1u << indexBits) - 1))});
        }
        map.items.push_back(std::move(item));
    }
    if (!cursor.ok) return std::nullopt;
    return map;
}

std::optional<QByteArray> ipmaBytes(PropertyMap map) {
    int largest = 0;
    for (const ItemProperties& item : map.items)
        for (const Association& association : item.associations)
            largest = std::max(largest, association.index);
    if (largest > 0x7FFF) return std::nullopt;
    if (largest > 0x7F) map.head.flags |= 1; // indexes of 15 bits
    const bool wide = map.head.flags & 1;
    QByteArray out;
    putBe(out, 0, 4); // size, set below
    putBe(out, fourCc("ipma"), 4);
    putBe(out, quint32(map.head.version) << 24 | map.head.flags, 4);
    putBe(out, map.items.size(), 4);
    for (const ItemProperties& item : map.items) {
        if (item.associations.size() > 0xFF) return std::nullopt;
        putBe(out, item.item, map.head.version < 1 ? 2 : 4);
        putBe(out, item.associations.size(), 1);
        for (const Association& association : item.associations)
            putBe(out, quint64(association.essential) << (wide ? 15 : 7) | association.index,
                  wide ? 2 : 1);
    }
    setBe(out, 0, quint64(out.size()), 4);
    return out;
}

// The ipco boxes, and those added to its end.
struct Properties {
    const QByteArray& file;
    std::vector<Box> boxes;
    QByteArray added;
    int addedCount = 0;

    // The value byte of a rotation or mirror property.
    int valueOf(int index) const {
        const Box& box = boxes[size_t(index - 1)];
        return box.end > box.payload ? uchar(file[box.payload]) : -1;
    }
    quint32 typeOf(int index) const {
        return index >= 1 && index <= int(boxes.size()) ? boxes[size_t(index - 1)].type : 0;
    }
    // The index of a property of type holding value, added when there is none.
    int indexOf(quint32 type, int value) {
        for (int i = 1; i <= int(boxes.size()); ++i)
            if (typeOf(i) == type && valueOf(i) == value) return i;
        // Added by this edit for an item before.
        for (int i = 0; i < addedCount; ++i)
            if (quint32(qFromBigEndian<quint32>(added.constData() + 9 * i + 4)) == type &&
                uchar(added[9 * i + 8]) == value)
                return int(boxes.size()) + 1 + i;
        putBe(added, 9, 4);
        putBe(added, type, 4);
        putBe(added, quint64(value), 1);
        return int(boxes.size()) + ++addedCount;
    }
};

// Gives item the rotation that shows it turned further by edit, a turn without mirror.
// Properties apply in the order they are associated. A mirror (imir) after a rotation
// (irot) shows it turned the other way, whatever the mirror's axis (a quarter turn
// followed by a mirror is the mirror followed by the opposite quarter turn), so every
// rotation can be gathered in one place with its sense reversed by each mirror between:
// the first rotation's place, or, for an item without one, the place before its first
// mirror that follows its crops. Mirrors and crops (clap) stay as and where they are, and
// so does the coded picture. False when edit mirrors, or a rotation comes before a crop
// (the crop would have to turn with it).
bool moveItem(ItemProperties& item, Properties& properties, Move edit) {
    if (edit.mirrored) return false;
    auto& list = item.associations;
    const auto isType = [&](const Association& association, const char(&type)[5]) {
        return properties.typeOf(association.index) == fourCc(type);
    };
    const auto afterCrops = std::find_if(list.rbegin(), list.rend(), [&](const Association& a) {
                                return isType(a, "clap");
                            }).base();
    if (std::any_of(list.begin(), afterCrops,
                    [&](const Association& a) { return isType(a, "irot"); }))
        return false;
    auto place = std::find_if(afterCrops, list.end(),
                              [&](const Association& a) { return isType(a, "irot"); });
    if (place == list.end())
        place = std::find_if(afterCrops, list.end(),
                             [&](const Association& a) { return isType(a, "imir"); });
    // Clockwise quarters at place; irot turns anticlockwise.
    int quarters = 0;
    bool reversed = false; // by the mirrors between place and the association at hand
    for (auto it = place; it != list.end(); ++it) {
        if (isType(*it, "imir"))
            reversed = !reversed;
        else if (isType(*it, "irot")) {
            const int turn = -(properties.valueOf(it->index) & 3);
            quarters += reversed ? -turn : turn;
        }
    }
    quarters += reversed ? -edit.quarters : edit.quarters;
    quarters = ((quarters % 4) + 4) % 4;
    const qsizetype at = place - list.begin();
    std::vector<Association> moved(list.begin(), place);
    if (quarters != 0)
        moved.push_back({true, properties.indexOf(fourCc("irot"), (4 - quarters) % 4)});
    std::copy_if(list.begin() + at, list.end(), std::back_inserter(moved),
                 [&](const Association& a) { return !isType(a, "irot"); });
    list = std::move(moved);
    return true;
}

// --- Items and their relations ---

quint32 primaryItem(const QByteArray& file, const Box& pitm) {
    Cursor cursor{file, pitm.payload, pitm.end};
    const FullBox head = fullBoxOf(cursor);
    const quint32 item = quint32(cursor.take(head.version == 0 ? 2 : 4));
    return cursor.ok ? item : 0;
}

struct Reference {
    quint32 type;
    quint32 from;
    std::vector<quint32> to;
};

std::vector<Reference> referencesIn(const QByteArray& file, const Box* iref) {
    std::vector<Reference> references;
    if (!iref) return references;
    Cursor cursor{file, iref->payload, iref->end};
    const int idBytes = fullBoxOf(cursor).version == 0 ? 2 : 4;
    const auto boxes = cursor.ok ? boxesIn(file, cursor.at, iref->end) : std::nullopt;
    if (!boxes) return references;
    for (const Box& box : *boxes) {
        Cursor in{file, box.payload, box.end};
        Reference reference{box.type, quint32(in.take(idBytes)), {}};
        const quint64 targets = in.take(2);
        for (quint64 i = 0; i < targets && in.ok; ++i)
            reference.to.push_back(quint32(in.take(idBytes)));
        if (in.ok) references.push_back(std::move(reference));
    }
    return references;
}

// The items that are of type (a thumbnail, metadata) of item.
std::vector<quint32> itemsAbout(const std::vector<Reference>& references, quint32 type,
                                quint32 item) {
    std::vector<quint32> found;
    for (const Reference& reference : references)
        if (reference.type == type &&
            std::find(reference.to.begin(), reference.to.end(), item) != reference.to.end())
            found.push_back(reference.from);
    return found;
}

// The type of each item that iinf describes.
std::vector<std::pair<quint32, quint32>> itemTypes(const QByteArray& file, const Box* iinf) {
    std::vector<std::pair<quint32, quint32>> types;
    if (!iinf) return types;
    Cursor cursor{file, iinf->payload, iinf->end};
    cursor.take(fullBoxOf(cursor).version == 0 ? 2 : 4);
    const auto boxes = cursor.ok ? boxesIn(file, cursor.at, iinf->end) : std::nullopt;
    if (!boxes) return types;
    for (const Box& box : *boxes) {
        Cursor in{file, box.payload, box.end};
        const int version = fullBoxOf(in).version;
        if (box.type != fourCc("infe") || version < 2) continue;
        const quint32 item = quint32(in.take(version == 2 ? 2 : 4));
        in.take(2); // protection index
        const quint32 type = quint32(in.take(4));
        if (in.ok) types.emplace_back(item, type);
    }
    return types;
}

// --- Item locations ---

// Which entries of the data references (dref in dinf) name this file: a url or urn entry
// with flag 1 set is self-contained; any other entry names data in another file.
std::vector<bool> selfContainedEntries(const QByteArray& file, const Box* dinf) {
    std::vector<bool> entries;
    const auto inDinf = dinf ? boxesIn(file, dinf->payload, dinf->end) : std::nullopt;
    const Box* dref = inDinf ? find(*inDinf, fourCc("dref")) : nullptr;
    if (!dref) return entries;
    Cursor cursor{file, dref->payload, dref->end};
    fullBoxOf(cursor);
    const quint64 count = cursor.take(4);
    const auto boxes = cursor.ok ? boxesIn(file, cursor.at, dref->end) : std::nullopt;
    if (!boxes) return entries;
    for (size_t i = 0; i < boxes->size() && i < count; ++i) {
        const Box& entry = (*boxes)[i];
        Cursor in{file, entry.payload, entry.end};
        const FullBox head = fullBoxOf(in);
        entries.push_back(in.ok && (entry.type == fourCc("url ") || entry.type == fourCc("urn ")) &&
                          (head.flags & 1));
    }
    return entries;
}

// A number in iloc that is a position in the file.
struct FileOffset {
    qsizetype at; // where it is stored
    int bytes;
    quint64 value;
};
// Where an item's data lie: in this file, counted from its start (construction method 0
// with no data reference or a self-contained one); in the idat box, counted from its
// contents (method 1); or somewhere this edit cannot follow: another file, a data
// reference with no entry, or data built from other items (method 2) or in other ways.
enum class Place { File, Idat, Beyond };
struct ItemLocation {
    quint32 item;
    Place place;
    std::optional<FileOffset> base;
    std::vector<std::pair<FileOffset, quint64>> extents; // offset and length
};

// The item locations of iloc; here says which data references name this file.
std::optional<std::vector<ItemLocation>> readIloc(const QByteArray& file, const Box& iloc,
                                                  const std::vector<bool>& here) {
    Cursor cursor{file, iloc.payload, iloc.end};
    const int version = fullBoxOf(cursor).version;
    if (version > 2) return std::nullopt;
    const quint64 sizes = cursor.take(2);
    const int offsetBytes = int(sizes >> 12), lengthBytes = int(sizes >> 8 & 15),
              baseBytes = int(sizes >> 4 & 15), indexBytes = version == 0 ? 0 : int(sizes & 15);
    const quint64 items = cursor.take(version < 2 ? 2 : 4);
    std::vector<ItemLocation> locations;
    for (quint64 i = 0; i < items && cursor.ok; ++i) {
        ItemLocation location{quint32(cursor.take(version < 2 ? 2 : 4)), Place::Beyond, {}, {}};
        const quint64 method = version > 0 ? cursor.take(2) & 15 : 0;
        const quint64 reference = cursor.take(2);
        if (method == 0 && (reference == 0 || (reference <= here.size() && here[reference - 1])))
            location.place = Place::File;
        else if (method == 1)
            location.place = Place::Idat;
        if (baseBytes > 0) {
            const qsizetype at = cursor.at;
            location.base = FileOffset{at, baseBytes, cursor.take(baseBytes)};
        }
        const quint64 extents = cursor.take(2);
        for (quint64 e = 0; e < extents && cursor.ok; ++e) {
            cursor.take(indexBytes);
            const qsizetype at = cursor.at;
            const FileOffset offset{at, offsetBytes, cursor.take(offsetBytes)};
            location.extents.emplace_back(offset, cursor.take(lengthBytes));
        }
        locations.push_back(std::move(location));
    }
    if (!cursor.ok) return std::nullopt;
    return locations;
}

// The item locations that iloc among meta's children holds.
std::optional<std::vector<ItemLocation>> locationsIn(const QByteArray& file,
                                                     const std::vector<Box>& meta) {
    const Box* iloc = find(meta, fourCc("iloc"));
    if (!iloc) return std::nullopt;
    return readIloc(file, *iloc, selfContainedEntries(file, find(meta, fourCc("dinf"))));
}

bool fits(quint64 value, int bytes) {
    return bytes >= 8 || value < (quint64(1) << (8 * bytes));
}

// Moves by shift every item location in this file that points at or behind the end of the
// span [from, to), which changes size, in place; false when a location lies elsewhere, one
// in this file reaches into the span, or a moved one no longer fits its field.
bool shiftLocations(QByteArray& file, const std::vector<ItemLocation>& locations, qsizetype from,
                    qsizetype to, qint64 shift) {
    const auto move = [&](const FileOffset& offset) {
        const quint64 value = quint64(qint64(offset.value) + shift);
        if (offset.bytes == 0 || !fits(value, offset.bytes)) return false;
        setBe(file, offset.at, value, offset.bytes);
        return true;
    };
    for (const ItemLocation& location : locations) {
        if (location.place == Place::Beyond) return false;
        if (location.place == Place::Idat) continue; // idat moves with its offsets
        const quint64 base = location.base ? location.base->value : 0;
        for (const auto& [offset, length] : location.extents) {
            const quint64 start = base + offset.value;
            const bool behind = start >= quint64(to);
            const bool before =
                start < quint64(from) && length != 0 && length <= quint64(from) - start;
            if (!behind && !before) return false;
        }
        if (base != 0 && base >= quint64(to)) {
            if (!move(*location.base)) return false;
            continue;
        }
        for (const auto& [offset, length] : location.extents)
            if (base + offset.value >= quint64(to) && !move(offset)) return false;
    }
    return true;
}

bool allFollowed(const std::vector<ItemLocation>& locations) {
    return std::none_of(locations.begin(), locations.end(), [](const ItemLocation& location) {
        return location.place == Place::Beyond;
    });
}

// Sets the orientation of the EXIF item's first directory to 1 (upright), in place.
void makeExifUpright(QByteArray& file, const ItemLocation& exif) {
    if (exif.place != Place::File || exif.extents.size() != 1) return;
    const quint64 start = (exif.base ? exif.base->value : 0) + exif.extents[0].first.value;
    const quint64 length = exif.extents[0].second;
    if (start >= quint64(file.size()) || length > quint64(file.size()) - start) return;
    const qsizetype end = length == 0 ? file.size() : qsizetype(start + length);
    Cursor head{file, qsizetype(start), end};
    const qsizetype tiff = head.at + 4 + qsizetype(head.take(4));
    Cursor cursor{file, tiff, end};
    const quint64 order = cursor.take(2);
    if (!cursor.ok || (order != 0x4949 && order != 0x4D4D)) return;
    const bool little = order == 0x4949;
    const auto number = [&](int bytes) {
        const quint64 value = cursor.take(bytes);
        return little ? (bytes == 2 ? qbswap(quint16(value)) : qbswap(quint32(value))) : value;
    };
    number(2); // 42
    cursor.at = tiff + qsizetype(number(4));
    const quint64 entries = number(2);
    for (quint64 i = 0; i < entries && cursor.ok; ++i) {
        const qsizetype entry = cursor.at;
        const quint64 tag = number(2), type = number(2), values = number(4);
        cursor.at = entry + 12;
        if (tag == 0x0112 && type == 3 && values == 1 && cursor.ok) {
            file[entry + 8] = char(little ? 1 : 0);
            file[entry + 9] = char(little ? 0 : 1);
            return;
        }
    }
}

// --- The whole edit ---

struct MetaBoxes {
    Box meta;
    std::vector<Box> children;
    Box iprp;
    std::vector<Box> iprpChildren;
};

std::optional<MetaBoxes> metaBoxesOf(const QByteArray& heif) {
    const auto top = boxesIn(heif, 0, heif.size());
    if (!top || top->empty() || top->front().type != fourCc("ftyp") ||
        count(*top, fourCc("meta")) != 1 || find(*top, fourCc("moov")))
        return std::nullopt;
    MetaBoxes boxes;
    boxes.meta = *find(*top, fourCc("meta"));
    auto children = boxesIn(heif, boxes.meta.payload + 4, boxes.meta.end);
    if (!children || count(*children, fourCc("iprp")) != 1 || !find(*children, fourCc("pitm")) ||
        !find(*children, fourCc("iloc")))
        return std::nullopt;
    boxes.children = std::move(*children);
    boxes.iprp = *find(boxes.children, fourCc("iprp"));
    auto iprpChildren = boxesIn(heif, boxes.iprp.payload, boxes.iprp.end);
    if (!iprpChildren || count(*iprpChildren, fourCc("ipco")) != 1 ||
        count(*iprpChildren, fourCc("ipma")) != 1 || boxes.iprp.largeSize)
        return std::nullopt;
    boxes.iprpChildren = std::move(*iprpChildren);
    return boxes;
}

// The iprp box with the items' properties moved by edit.
std::optional<QByteArray> movedIprp(const QByteArray& heif, const MetaBoxes& boxes,
                                    const std::vector<quint32>& items, Move edit) {
    const Box& ipco = *find(boxes.iprpChildren, fourCc("ipco"));
    const Box& ipmaBox = *find(boxes.iprpChildren, fourCc("ipma"));
    const auto ipcoBoxes = boxesIn(heif, ipco.payload, ipco.end);
    std::optional<PropertyMap> map = readIpma(heif, ipmaBox);
    if (!ipcoBoxes || !map || ipco.largeSize) return std::nullopt;
    Properties properties{heif, *ipcoBoxes, {}};
    for (ItemProperties& item : map->items)
        for (const Association& association : item.associations)
            if (association.index > int(ipcoBoxes->size())) return std::nullopt;
    for (const quint32 id : items) {
        const auto item =
            std::find_if(map->items.begin(), map->items.end(),
                         [&](const ItemProperties& entry) { return entry.item == id; });
        if (item == map->items.end() ? id == items.front() : !moveItem(*item, properties, edit))
            return std::nullopt;
    }
    const std::optional<QByteArray> ipma = ipmaBytes(*map);
    if (!ipma) return std::nullopt;
    QByteArray iprp = heif.mid(boxes.iprp.start, boxes.iprp.payload - boxes.iprp.start);
    for (const Box& child : boxes.iprpChildren) {
        if (child.type == fourCc("ipco")) {
            QByteArray grown = heif.mid(child.start, child.end - child.start);
            grown.append(properties.added);
            setBe(grown, 0, quint64(grown.size()), 4);
            iprp.append(grown);
        } else if (child.type == fourCc("ipma")) {
            iprp.append(*ipma);
        } else {
            iprp.append(heif.mid(child.start, child.end - child.start));
        }
    }
    if (!fits(quint64(iprp.size()), 4)) return std::nullopt;
    setBe(iprp, 0, quint64(iprp.size()), 4);
    return iprp;
}

} // namespace

std::optional<QByteArray> heifMovedLosslessly(const QByteArray& heif, Move edit) {
    const std::optional<MetaBoxes> boxes = metaBoxesOf(heif);
    if (!boxes) return std::nullopt;
    const quint32 primary = primaryItem(heif, *find(boxes->children, fourCc("pitm")));
    const auto locations = locationsIn(heif, boxes->children);
    if (primary == 0 || !locations || !allFollowed(*locations)) return std::nullopt;
    const std::vector<Reference> references =
        referencesIn(heif, find(boxes->children, fourCc("iref")));

    // The primary image, its thumbnails, and their alpha and depth images (auxl), which
    // must turn with them.
    std::vector<quint32> items{primary};
    for (const quint32 thumbnail : itemsAbout(references, fourCc("thmb"), primary))
        items.push_back(thumbnail);
    for (size_t i = 0, shown = items.size(); i < shown; ++i)
        for (const quint32 auxiliary : itemsAbout(references, fourCc("auxl"), items[i]))
            items.push_back(auxiliary);
    const std::optional<QByteArray> iprp = movedIprp(heif, *boxes, items, edit);
    if (!iprp) return std::nullopt;

    QByteArray moved = heif;
    moved.detach();
    const qint64 shift = iprp->size() - (boxes->iprp.end - boxes->iprp.start);
    if (shift != 0 && !shiftLocations(moved, *locations, boxes->iprp.start, boxes->iprp.end, shift))
        return std::nullopt;
    const auto types = itemTypes(heif, find(boxes->children, fourCc("iinf")));
    for (const quint32 item : itemsAbout(references, fourCc("cdsc"), primary))
        if (std::find(types.begin(), types.end(), std::pair(item, fourCc("Exif"))) != types.end())
            for (const ItemLocation& location : *locations)
                if (location.item == item) makeExifUpright(moved, location);
    moved.replace(boxes->iprp.start, boxes->iprp.end - boxes->iprp.start, *iprp);

    const Box& meta = boxes->meta;
    const quint64 metaSize = quint64(meta.end - meta.start + shift);
    if (meta.largeSize)
        setBe(moved, meta.start + 8, metaSize, 8);
    else if (fits(metaSize, 4))
        setBe(moved, meta.start, metaSize, 4);
    else
        return std::nullopt;
    return moved;
}

bool heifDataFollowed(const QByteArray& heif) {
    const auto top = boxesIn(heif, 0, heif.size());
    const Box* meta = top ? find(*top, fourCc("meta")) : nullptr;
    const auto children = meta ? boxesIn(heif, meta->payload + 4, meta->end) : std::nullopt;
    if (!children || !find(*children, fourCc("iloc"))) return true;
    const auto locations = locationsIn(heif, *children);
    return locations && allFollowed(*locations);
}

namespace {

// The primary image of a HEIF file as the small decode reads it: its item and type, the
// boxes around it, the properties it has, and the turn they make.
struct Primary {
    MetaBoxes boxes;
    std::vector<Box> properties; // ipco's children
    PropertyMap map;
    quint32 item = 0;
    quint32 type = 0;
    Move turn;
};

// The primary image, when it is shown without mirror or crop.
std::optional<Primary> primaryOf(const QByteArray& heif) {
    std::optional<MetaBoxes> boxes = metaBoxesOf(heif);
    if (!boxes) return std::nullopt;
    Primary primary;
    primary.item = primaryItem(heif, *find(boxes->children, fourCc("pitm")));
    for (const auto& [item, type] : itemTypes(heif, find(boxes->children, fourCc("iinf"))))
        if (item == primary.item) primary.type = type;
    const Box& ipco = *find(boxes->iprpChildren, fourCc("ipco"));
    auto ipcoBoxes = boxesIn(heif, ipco.payload, ipco.end);
    std::optional<PropertyMap> map = readIpma(heif, *find(boxes->iprpChildren, fourCc("ipma")));
    if (primary.item == 0 || primary.type == 0 || !ipcoBoxes || !map) return std::nullopt;
    const Properties properties{heif, *ipcoBoxes, {}};
    for (const ItemProperties& item : map->items) {
        if (item.item != primary.item) continue;
        for (const Association& association : item.associations) {
            const quint32 type = properties.typeOf(association.index);
            if (type == fourCc("irot"))
                primary.turn = followedBy(primary.turn,
                                          clockwise(-(properties.valueOf(association.index) & 3)));
            else if (type == fourCc("imir") || type == fourCc("clap"))
                return std::nullopt;
        }
    }
    primary.boxes = std::move(*boxes);
    primary.properties = std::move(*ipcoBoxes);
    primary.map = std::move(*map);
    return primary;
}

// The bytes of item: its extents in the file, one after the other; nothing when they lie
// elsewhere or outside the file. A single extent is read in place, not copied: heif's
// bytes must outlive what this gives.
std::optional<QByteArray> itemData(const QByteArray& heif,
                                   const std::vector<ItemLocation>& locations, quint32 item) {
    for (const ItemLocation& location : locations) {
        if (location.item != item) continue;
        if (location.place != Place::File) return std::nullopt;
        QByteArray data;
        const quint64 base = location.base ? location.base->value : 0;
        for (const auto& [offset, length] : location.extents) {
            const quint64 start = base + offset.value;
            if (start > quint64(heif.size())) return std::nullopt;
            const quint64 bytes = length == 0 ? quint64(heif.size()) - start : length;
            if (bytes > quint64(heif.size()) - start) return std::nullopt;
            // The data of a single extent, as nearly all items have, are not copied.
            if (location.extents.size() == 1)
                return QByteArray::fromRawData(heif.constData() + start, qsizetype(bytes));
            data.append(heif.constData() + start, qsizetype(bytes));
        }
        return data;
    }
    return std::nullopt;
}

// The parameter sets of an hvcC property, each behind a four-byte length as the tiles'
// coded units are; nothing when the tiles' units have lengths of another size.
std::optional<QByteArray> parameterSets(const QByteArray& heif, const Box& hvcC) {
    Cursor cursor{heif, hvcC.payload + 21, hvcC.end}; // the fields before the length size
    const int lengthBytes = int(cursor.take(1) & 3) + 1;
    const quint64 arrays = cursor.take(1);
    QByteArray units;
    for (quint64 a = 0; a < arrays && cursor.ok; ++a) {
        cursor.take(1); // unit type
        const quint64 count = cursor.take(2);
        for (quint64 u = 0; u < count && cursor.ok; ++u) {
            const quint64 length = cursor.take(2);
            if (!cursor.ok || cursor.at + qsizetype(length) > cursor.end) return std::nullopt;
            putBe(units, length, 4);
            units.append(heif.constData() + cursor.at, qsizetype(length));
            cursor.at += qsizetype(length);
        }
    }
    if (!cursor.ok || lengthBytes != 4) return std::nullopt;
    return units;
}

} // namespace

std::optional<Move> heifPrimaryTurn(const QByteArray& heif) {
    const std::optional<Primary> primary = primaryOf(heif);
    if (!primary || (primary->type != fourCc("hvc1") && primary->type != fourCc("av01")))
        return std::nullopt;
    return primary->turn;
}

// The data of a derived item (a grid or overlay), in idat or in the file; nothing when they
// cannot be found or lie outside either.
std::optional<QByteArray> derivedDataOf(const QByteArray& heif, const MetaBoxes& boxes,
                                        const std::vector<ItemLocation>& locations, quint32 item) {
    const Box* idat = find(boxes.children, fourCc("idat"));
    std::optional<QByteArray> data;
    for (const ItemLocation& location : locations) {
        if (location.item != item) continue;
        // Construction method 1: offsets into idat.
        if (location.place == Place::Idat && idat && location.extents.size() == 1) {
            const quint64 start =
                (location.base ? location.base->value : 0) + location.extents[0].first.value;
            const quint64 length = location.extents[0].second;
            const quint64 size = quint64(idat->end - idat->payload);
            if (start <= size && length <= size - start)
                data = heif.mid(idat->payload + qsizetype(start), qsizetype(length));
        } else if (location.place == Place::File) {
            data = itemData(heif, locations, item);
        }
    }
    return data;
}

// What the data of a grid item say: its rows and columns of tiles and the size of the
// picture they make.
struct GridLayout {
    int rows = 0;
    int columns = 0;
    quint64 width = 0;
    quint64 height = 0;
};

// The layout of grid item; nothing when its data cannot be found or read.
std::optional<GridLayout> gridLayoutOf(const QByteArray& heif, const MetaBoxes& boxes,
                                       const std::vector<ItemLocation>& locations, quint32 item) {
    const std::optional<QByteArray> layout = derivedDataOf(heif, boxes, locations, item);
    if (!layout) return std::nullopt;
    Cursor cursor{*layout, 0, layout->size()};
    GridLayout grid;
    cursor.take(1); // version
    const int sizeBytes = (cursor.take(1) & 1) ? 4 : 2;
    grid.rows = int(cursor.take(1)) + 1;
    grid.columns = int(cursor.take(1)) + 1;
    grid.width = cursor.take(sizeBytes);
    grid.height = cursor.take(sizeBytes);
    if (!cursor.ok) return std::nullopt;
    return grid;
}

// The size of the picture an overlay item makes; nothing when its data cannot be found or
// read.
std::optional<std::pair<quint64, quint64>> overlaySizeOf(const QByteArray& heif,
                                                         const MetaBoxes& boxes,
                                                         const std::vector<ItemLocation>& locations,
                                                         quint32 item) {
    const std::optional<QByteArray> data = derivedDataOf(heif, boxes, locations, item);
    if (!data) return std::nullopt;
    Cursor cursor{*data, 0, data->size()};
    cursor.take(1); // version
    const int sizeBytes = (cursor.take(1) & 1) ? 4 : 2;
    cursor.take(8); // the colour the canvas is filled with
    const quint64 width = cursor.take(sizeBytes);
    const quint64 height = cursor.take(sizeBytes);
    if (!cursor.ok) return std::nullopt;
    return std::pair(width, height);
}

// The size item declares in its ispe property: nothing without one.
std::optional<std::pair<quint64, quint64>> declaredSizeOf(const QByteArray& heif,
                                                          const std::vector<Box>& ipco,
                                                          const PropertyMap& map, quint32 item) {
    for (const ItemProperties& entry : map.items) {
        if (entry.item != item) continue;
        for (const Association& association : entry.associations) {
            if (association.index < 1 || association.index > int(ipco.size())) continue;
            const Box& property = ipco[size_t(association.index - 1)];
            if (property.type != fourCc("ispe")) continue;
            Cursor cursor{heif, property.payload, property.end};
            cursor.take(4); // version and flags
            const quint64 width = cursor.take(4);
            const quint64 height = cursor.take(4);
            if (cursor.ok) return std::pair(width, height);
        }
    }
    return std::nullopt;
}

std::optional<HeifGrid> heifPrimaryGrid(const QByteArray& heif) {
    const std::optional<Primary> primary = primaryOf(heif);
    if (!primary || primary->type != fourCc("grid")) return std::nullopt;
    const MetaBoxes& boxes = primary->boxes;
    const auto locations = locationsIn(heif, boxes.children);
    if (!locations) return std::nullopt;
    // The grid's own data: its layout and the size of the picture it makes.
    const std::optional<GridLayout> layout = gridLayoutOf(heif, boxes, *locations, primary->item);
    if (!layout || layout->width == 0 || layout->height == 0 || layout->width > 0xFFFFFF ||
        layout->height > 0xFFFFFF)
        return std::nullopt;
    HeifGrid grid;
    grid.turn = primary->turn;
    grid.rows = layout->rows;
    grid.columns = layout->columns;
    grid.size = QSize(int(layout->width), int(layout->height));

    const std::vector<Reference> references =
        referencesIn(heif, find(boxes.children, fourCc("iref")));
    const auto types = itemTypes(heif, find(boxes.children, fourCc("iinf")));
    std::vector<quint32> tiles;
    for (const Reference& reference : references)
        if (reference.type == fourCc("dimg") && reference.from == primary->item)
            tiles = reference.to;
    if (tiles.size() != size_t(grid.rows) * size_t(grid.columns)) return std::nullopt;
    const Properties properties{heif, primary->properties, {}};
    for (const quint32 tile : tiles) {
        const bool hevc =
            std::find(types.begin(), types.end(), std::pair(tile, fourCc("hvc1"))) != types.end();
        const auto entry =
            std::find_if(primary->map.items.begin(), primary->map.items.end(),
                         [&](const ItemProperties& item) { return item.item == tile; });
        if (!hevc || entry == primary->map.items.end()) return std::nullopt;
        std::optional<QByteArray> configuration;
        for (const Association& association : entry->associations) {
            const quint32 type = properties.typeOf(association.index);
            if (type == fourCc("hvcC"))
                configuration =
                    parameterSets(heif, primary->properties[size_t(association.index - 1)]);
            else if (type == fourCc("irot") || type == fourCc("imir") || type == fourCc("clap"))
                return std::nullopt; // tiles are laid as they are coded
        }
        std::optional<QByteArray> data = itemData(heif, *locations, tile);
        if (!configuration || !data) return std::nullopt;
        grid.tiles.push_back({std::move(*configuration), std::move(*data)});
    }
    return grid;
}

// The items, their types, the properties and which items have which, of heif's meta box.
struct Items {
    MetaBoxes boxes;
    std::vector<std::pair<quint32, quint32>> types;
    std::vector<Box> properties;
    PropertyMap map;
};

std::optional<Items> itemsOf(const QByteArray& heif) {
    std::optional<MetaBoxes> boxes = metaBoxesOf(heif);
    if (!boxes) return std::nullopt;
    const Box& ipco = *find(boxes->iprpChildren, fourCc("ipco"));
    std::optional<std::vector<Box>> properties = boxesIn(heif, ipco.payload, ipco.end);
    std::optional<PropertyMap> map = readIpma(heif, *find(boxes->iprpChildren, fourCc("ipma")));
    if (!properties || !map) return std::nullopt;
    Items items;
    items.types = itemTypes(heif, find(boxes->children, fourCc("iinf")));
    items.boxes = std::move(*boxes);
    items.properties = std::move(*properties);
    items.map = std::move(*map);
    return items;
}

qint64 heifDeclaredPixels(const QByteArray& heif) {
    const std::optional<Items> items = itemsOf(heif);
    if (!items) return 0;
    // Coded pictures cover whole blocks of up to 64 x 64 pixels; a side is rounded up to
    // them, and kept below any side a decoder takes before the sides are multiplied.
    const auto blocks = [](quint64 side) {
        return qint64(std::min<quint64>(side, 1 << 24) + 63) / 64 * 64;
    };
    qint64 largest = 0;
    for (const auto& [item, type] : items->types) {
        if (type != fourCc("hvc1") && type != fourCc("av01") && type != fourCc("grid")) continue;
        if (const auto size = declaredSizeOf(heif, items->properties, items->map, item))
            largest = std::max(largest, blocks(size->first) * blocks(size->second));
    }
    return largest;
}

bool heifCanvasesAsDeclared(const QByteArray& heif) {
    const std::optional<Items> items = itemsOf(heif);
    if (!items) return true;
    const auto derived = [](quint32 type) {
        return type == fourCc("grid") || type == fourCc("iovl");
    };
    if (std::none_of(items->types.begin(), items->types.end(),
                     [&](const auto& item) { return derived(item.second); }))
        return true;
    const auto locations = locationsIn(heif, items->boxes.children);
    if (!locations) return false;
    for (const auto& [item, type] : items->types) {
        if (!derived(type)) continue;
        const auto declared = declaredSizeOf(heif, items->properties, items->map, item);
        std::optional<std::pair<quint64, quint64>> canvas;
        if (type == fourCc("grid")) {
            if (const auto layout = gridLayoutOf(heif, items->boxes, *locations, item))
                canvas = std::pair(layout->width, layout->height);
        } else {
            canvas = overlaySizeOf(heif, items->boxes, *locations, item);
        }
        if (!declared || !canvas || canvas->first > declared->first ||
            canvas->second > declared->second)
            return false;
    }
    return true;
}

} // namespace platform
