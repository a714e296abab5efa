// The headers of a BMP file read into one layout: where the palette and the pixels are, how a
// pixel is coded, and the checks a header must pass before anything of the picture changes.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "formats/load_fault.h"

namespace formats {

// How the rows are coded.
enum class BmpCoding : std::uint8_t {
  kIndexed,   // 1, 2, 4 or 8 bits, an index into the palette
  kPlain555,  // 16 bits of 5-5-5 under the 40-byte header: each value moved up 3 bits
  kRgb24,     // blue, green, red bytes
  kRgb32,     // blue, green, red and an unused byte
  kMasks,     // 16, 24 or 32 bits, each component under a mask
  kRle8,      // runs of 8-bit indices
  kRle4,      // runs of 4-bit indices
  kJpeg,      // a JPEG stream in place of the rows
  kPng,       // a PNG stream in place of the rows
};

// One component's bits in a masked pixel: (pixel >> shift) & ((1 << bits) - 1).
struct BmpField {
  int shift = 0;
  int bits = 0;  // 0: the component is absent
};

struct BmpLayout {
  std::int32_t width = 0;
  std::int32_t height = 0;  // rows, whichever way they run
  bool top_down = false;    // the first row in the file is the top row
  int bits = 0;             // per pixel
  BmpCoding coding = BmpCoding::kRgb24;
  std::uint64_t pixel_offset = 0;  // the rows, or the embedded stream
  std::uint64_t pixel_bytes = 0;   // the embedded stream's length when the header gives it
  std::uint64_t palette_offset = 0;
  int palette_entries = 0;  // for indexed codings, at most 2^bits
  int palette_entry_bytes = 4;
  std::array<BmpField, 4> fields{};  // red, green, blue, alpha, for kMasks
  bool alpha = false;                // kMasks with an alpha field

  // Bytes of one row in the file, padding to a multiple of four included.
  std::uint64_t stride() const {
    return ((static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bits) + 31) / 32) * 4;
  }
};

// Reads the file header and the information header (and the masks after it) of `file`, which
// starts with "BM", into `layout`. kNone when they describe a picture the reader can decode;
// otherwise the first check that refused them (kCutShort when the file ends inside them).
LoadFault read_bmp_layout(std::span<const std::uint8_t> file, BmpLayout& layout);

}  // namespace formats
