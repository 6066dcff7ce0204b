#pragma once

#include "platform/codecs/room.h"

#include <QByteArray>
#include <QImage>

namespace platform {

struct Decoded;

// Colour management through lcms2: a picture's pixels mean the colours its ICC profile
// says, and are shown converted to the colours of the screen's profile. A picture without
// a profile, and a screen that publishes none, are sRGB. Transforms are made once per pair
// of profiles and kept; everything here is safe to call on any thread.
namespace colour {

// Larger profiles are not colour profiles a picture carries; they are not read.
constexpr qsizetype kMaxProfileBytes = qsizetype(64) << 20;

// The sRGB profile, as ICC bytes.
const QByteArray& srgbProfile();

// True when the ICC profile is empty or means the colours of sRGB (its primaries and tone
// curves are those of sRGB), so that pixels in it need no converting to an sRGB screen.
bool meansSrgb(const QByteArray& icc);

// False when pixels meaning what source says look the same on a screen of profile target
// (both sRGB, or the same profile), so that converted gives the picture itself.
bool changesColours(const QByteArray& source, const QByteArray& target = {});

// The picture's pixels, which mean what the ICC profile source says, converted to the
// colours of the profile target (empty: sRGB). Where nothing is to be converted (both are
// sRGB, or the same profile) this is image itself, sharing its pixels. A profile that
// cannot be used (damaged, or of another colour space than the pixels) is ignored: the
// pixels are taken as sRGB. A screen profile that cannot be used counts as sRGB.
QImage converted(const QImage& image, const QByteArray& source, const QByteArray& target = {});

// Makes the transforms from source to target ahead of a conversion, so that the first
// picture converted does not wait for them.
void prepare(const QByteArray& source, const QByteArray& target = {});

// Fills decoded.shown with its picture converted from its file's profile to target.
void convertForScreen(Decoded& decoded, const QByteArray& target);

} // namespace colour
} // namespace platform
