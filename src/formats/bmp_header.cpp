/*
 * Reads a BMP's 14-byte file header and its information header into a BmpLayout, or returns the
 * first LoadFault whose check fails. Header fields are read through a lambda that returns zero for
 * any field past the stated header length. The code then picks the coding from the compression and
 * depth, reads or defaults the channel masks, places the palette, and checks the pixel offset and
 * the total row size. The caller's layout is written only on success, so a refused header leaves
 * it unchanged.
 */
#include "formats/bmp_header.h"

#include <bit>
#include <limits>

namespace formats {
namespace {

constexpr std::uint64_t kFileHeaderBytes = 14;
// A BMP file states its size in 32 bits: no file holds rows beyond that.
constexpr std::uint64_t kLargestFile = 0xFFFFFFFF;

enum Compression : std::uint32_t {
  kRgb = 0,
  kRle8 = 1,
  kRle4 = 2,
  kBitfields = 3,
  kJpegStream = 4,
  kPngStream = 5,
  kAlphaBitfields = 6,
};

// Little-endian field at `at`, which the caller has checked lies in the file.
std::uint32_t le(std::span<const std::uint8_t> file, std::uint64_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= std::uint32_t{file[at + static_cast<unsigned>(i)]} << (8 * i);
  return v;
}

// A mask as a field: none, or one run of bits inside the pixel's `bits`.
bool field_of(std::uint32_t mask, int bits, BmpField& field) {
  field = {};
  if (mask == 0) return true;
  // Any mask bit at or above the pixel's depth would lie outside the pixel. The test is skipped at
  // 32 bits, where the shift would be undefined.
  if (bits < 32 && (mask >> bits) != 0) return false;
  const int shift = std::countr_zero(mask);
  const std::uint32_t run = mask >> shift;
  // This is zero only for a contiguous run of ones. For example, 0x3E0 gives shift 5 and run 0x1F,
  // and 0x1F & 0x20 is 0, so the field is {5, 5}. Mask 0x5 gives run 5, and 5 & 6 is 4, so it is
  // refused.
  if ((run & (run + 1)) != 0) return false;
  field = {shift, std::popcount(run)};
  return true;
}

bool known_depth(std::uint32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

}  // namespace

LoadFault read_bmp_layout(std::span<const std::uint8_t> file, BmpLayout& layout) {
  BmpLayout l;
  // The header length itself sits at bytes 14 to 17, so the file must hold at least 18 bytes
  // before it can be read.
  if (file.size() < kFileHeaderBytes + 4) return LoadFault::kCutShort;
  const std::uint32_t header = le(file, 14, 4);
  // 12: OS/2 1.x, 16-bit sizes and 3-byte palette entries. 40 to 124: the Windows headers.
  // Any other length from 16 to 64: OS/2 2.x, whose fields past the length count as zero.
  const bool core = header == 12;
  const bool windows =
      header == 40 || header == 52 || header == 56 || header == 108 || header == 124;
  if (!core && !windows && (header < 16 || header > 64)) return LoadFault::kBmpHeaderSize;
  if (file.size() < kFileHeaderBytes + header) return LoadFault::kCutShort;
  // Short OS/2 2.x headers get their zeroed fields this way. The 12-byte header also reads its
  // colour count as 0.
  auto info = [&](std::uint32_t at, int bytes) -> std::uint32_t {
    return at + static_cast<std::uint32_t>(bytes) <= header ? le(file, kFileHeaderBytes + at, bytes)
                                                            : 0;
  };
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::uint32_t bits = 0;
  std::uint32_t compression = kRgb;
  if (core) {
    width = info(4, 2);
    height = info(6, 2);
    bits = info(10, 2);
  } else {
    // Windows sizes are signed, so a negative height marks a top-down file. The 16-bit core sizes
    // are unsigned and never negative.
    width = static_cast<std::int32_t>(info(4, 4));
    height = static_cast<std::int32_t>(info(8, 4));
    bits = info(14, 2);
    compression = info(16, 4);
    l.pixel_bytes = info(20, 4);
  }
  l.pixel_offset = le(file, 10, 4);
  const std::uint32_t colours = info(32, 4);

  const bool stream = windows && (compression == kJpegStream || compression == kPngStream);
  if (!known_depth(bits) && !(stream && bits == 0)) return LoadFault::kBmpBitCount;
  l.bits = static_cast<int>(bits);
  const bool masked = windows && (compression == kBitfields || compression == kAlphaBitfields);
  if (compression == kRgb) {
    // Sixteen bits under any header other than 40 bytes goes through kMasks with the default 5-5-5
    // masks.
    l.coding = bits <= 8    ? BmpCoding::kIndexed
               : bits == 16 ? (header == 40 ? BmpCoding::kPlain555 : BmpCoding::kMasks)
               : bits == 24 ? BmpCoding::kRgb24
                            : BmpCoding::kRgb32;
  } else if (compression == kRle8 && bits == 8) {
    l.coding = BmpCoding::kRle8;
  } else if (compression == kRle4 && bits == 4) {
    l.coding = BmpCoding::kRle4;
  } else if (masked && bits >= 16) {
    l.coding = BmpCoding::kMasks;
  } else if (stream) {
    l.coding = compression == kJpegStream ? BmpCoding::kJpeg : BmpCoding::kPng;
  } else {
    return LoadFault::kBmpCompression;
  }

  std::uint64_t after_header = kFileHeaderBytes + header;
  if (stream) {
    // The stream has its own size; the header's is not checked.
    if (l.pixel_offset < after_header) return LoadFault::kBmpPixelOffset;
    // The embedded stream must begin inside the file.
    if (l.pixel_offset >= file.size()) return LoadFault::kCutShort;
    layout = l;
    return LoadFault::kNone;
  }

  // The minimum int32 height cannot be negated into a row count.
  if (width < 1 || height == 0 || height == std::numeric_limits<std::int32_t>::min()) {
    return LoadFault::kBmpDimensions;
  }
  l.width = static_cast<std::int32_t>(width);
  l.top_down = height < 0;
  l.height = static_cast<std::int32_t>(height < 0 ? -height : height);

  if (l.coding == BmpCoding::kMasks) {
    std::uint32_t masks[4] = {0x7C00, 0x3E0, 0x1F, 0};  // 16 bits without masks: 5-5-5
    // Headers of 52 bytes or more hold the masks at offsets 40 to 55. A 52-byte header ends at 52,
    // so its alpha mask at 52 reads as 0.
    if (masked && header >= 52) {
      for (std::uint32_t i = 0; i < 4; ++i) masks[i] = info(40 + 4 * i, 4);
    } else if (masked) {
      // The 40-byte header is followed by three masks, or four with alpha.
      const std::uint64_t count = compression == kAlphaBitfields ? 4 : 3;
      if (file.size() < after_header + 4 * count) return LoadFault::kCutShort;
      masks[3] = 0;
      for (std::uint64_t i = 0; i < count; ++i) masks[i] = le(file, after_header + 4 * i, 4);
      // Moving the end past the masks makes the palette and pixel-offset checks start after them.
      after_header += 4 * count;
    }
    for (int i = 0; i < 4; ++i) {
      if (!field_of(masks[i], l.bits, l.fields[static_cast<std::size_t>(i)])) {
        return LoadFault::kBmpMasks;
      }
    }
    // At least one colour mask must be set.
    if ((masks[0] | masks[1] | masks[2]) == 0) return LoadFault::kBmpMasks;
    l.alpha = l.fields[3].bits > 0;
  }

  std::uint64_t palette_end = after_header;
  if (bits <= 8) {
    const std::uint32_t most = 1u << bits;
    if (colours > most) return LoadFault::kBmpPaletteCount;
    l.palette_offset = after_header;
    // A count of 0 means the full palette: for 8 bits, 256 entries.
    l.palette_entries = static_cast<int>(colours == 0 ? most : colours);
    l.palette_entry_bytes = core ? 3 : 4;
    palette_end += static_cast<std::uint64_t>(l.palette_entries) *
                   static_cast<std::uint64_t>(l.palette_entry_bytes);
  }
  // The rows must not overlap the headers, the masks or the palette.
  if (l.pixel_offset < palette_end) return LoadFault::kBmpPixelOffset;

  // RLE rows have no fixed size and are skipped here. The division tests pixel_offset + stride ×
  // height ≤ kLargestFile without overflow. Since pixel_offset is a 32-bit read, the subtraction
  // cannot go below zero.
  if (l.coding != BmpCoding::kRle8 && l.coding != BmpCoding::kRle4 &&
      l.stride() > (kLargestFile - l.pixel_offset) / static_cast<std::uint64_t>(l.height)) {
    return LoadFault::kBmpTooManyBytes;
  }
  layout = l;
  return LoadFault::kNone;
}

}  // namespace formats
