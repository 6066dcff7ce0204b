#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <optional>

namespace platform {

// The largest markup a compressed drawing (.svgz) may unpack to.
inline constexpr qsizetype kMaxSvgBytes = qsizetype(64) << 20;
// The most characters the entities of a drawing's document type may expand to, in all.
inline constexpr int kMaxSvgEntityExpansion = 1 << 16;

// The markup of a drawing file made safe to draw: unpacked where it is compressed (gzip),
// read as XML with its entities expanded within a bound, and written out again without
// what could make a renderer reach outside the file: no document type (its entities now
// expanded in place), no processing instructions, and no reference (href) other than to a
// part of the drawing itself ("#...") or to data inside it ("data:"). Nothing when the file
// is not well-formed XML whose root is an <svg> element, or unpacks or expands beyond the
// bounds.
std::optional<QByteArray> safeSvgMarkup(const QByteArray& file);

} // namespace platform
