#pragma once

#include "platform/codecs/room.h"

// The HEVC decoder that libheif uses for HEIC pictures. libheif's own plugin runs libde265
// with one worker thread, so a picture coded in parallel rows (as x265 writes by default)
// is still decoded on one core; ours gives libde265 a worker thread per core for any but a
// small picture. The pixels are the same: both copy libde265's planes and colour codes.
namespace platform {

// The name libheif knows our decoder by (heif_decoding_options::decoder_id).
inline constexpr char kOwnHevcDecoderId[] = "fotoluchs-libde265";

// Registers our decoder with libheif, above its own, the first time it is called; later
// calls, from any thread, return at once. Call it before opening a HEIF file to decode.
void useOwnHevcDecoder();

} // namespace platform
