#pragma once

#include "platform/codecs/room.h"

// The AV1 decoder that libheif uses for AVIF pictures: dav1d, on a thread per core, as
// libheif's own plugin runs it, but handing its planes to a PlaneCapture when one waits
// for them, so that the first paint can convert them at screen size.
namespace platform {

// The name libheif knows our decoder by (heif_decoding_options::decoder_id).
inline constexpr char kOwnAv1DecoderId[] = "fotoluchs-dav1d";

// Registers our decoder with libheif, above its own, the first time it is called; later
// calls, from any thread, return at once. Call it before opening a HEIF file to decode.
void useOwnAv1Decoder();

} // namespace platform
