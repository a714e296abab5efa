/*
 * Writes pictures as uncompressed BMP files. save_bmp checks the depth and the picture, then
 * writes the 54-byte header from encode_bmp_header and, at 8 bits, the 1024-byte colour table. It
 * then encodes the rows from the bottom one up with encode_bmp_row, into a 64 KiB batch or into
 * the caller's row buffer. At 8 bits a PaletteIndex, built once per save, maps each pixel's 18-bit
 * colour key to a palette index, either over one palette or within the multipalette block of the
 * pixel's zone. The file is committed only after every write has succeeded.
 */
#include "formats/bmp_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace formats {
namespace {

// Written as both the horizontal and the vertical resolution; 3780 pixels per metre is about 96
// per inch.
constexpr std::uint32_t kPixelsPerMetre = 3780;

// Little-endian, the low byte first; put32 stores the low half, then the high half.
void put16(std::uint8_t* out, std::uint32_t v) {
  out[0] = static_cast<std::uint8_t>(v);
  out[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out + 2, v >> 16);
}

// A key past the end of the span counts as 0, so a short palette still fills every entry it is
// asked for.
std::uint32_t key_at(std::span<const std::uint32_t> keys, std::size_t k) {
  return k < keys.size() ? keys[k] : 0;
}

// The colour key of a pixel: blue6 << 12 | green6 << 6 | red6.
std::uint32_t key_of(img::Pixel v) {
  // Each channel keeps its top 6 bits, with red from bits 16-23 and blue from bits 0-7: 0x00FF8040
  // gives red 63, green 32 and blue 16, so the key is 16 << 12 | 32 << 6 | 63 = 67647.
  return (((v & 0xFF) >> 2) << 12) + ((((v >> 8) & 0xFF) >> 2) << 6) + (((v >> 16) & 0xFF) >> 2);
}

// The product wraps modulo 2^32, and its top 10 bits give a slot from 0 to 1023, matching kSlots.
std::uint32_t slot_of(std::uint32_t key) {
  return (key * 2654435761u) >> 22;
}  // 10 bits

}  // namespace

std::int64_t bmp_stride(int depth, std::int32_t width) {
  // Depths below 8 give 0 bytes per pixel. At 24 bits a width of 5 gives 15 + 3 = 18, masked down
  // to 16, the next multiple of 4.
  const std::int64_t bytes_per_pixel = depth / 8;
  return (bytes_per_pixel * width + 3) & ~std::int64_t{3};  // rounds up, also below zero
}

void encode_bmp_header(int depth, std::int32_t width, std::int32_t height, std::uint8_t* out) {
  const std::uint32_t palette_bytes = depth == 8 ? 1024 : 0;
  // The fields hold the plain products modulo 2^32, also for an empty picture of negative
  // size; unsigned arithmetic keeps the product defined for every size.
  const auto image_size = static_cast<std::uint32_t>(
      static_cast<std::uint64_t>(height) * static_cast<std::uint64_t>(bmp_stride(depth, width)));
  // Zeroing leaves the compression field at offset 30 at 0 (uncompressed), along with the colour
  // counts at 46 and 50. A positive height marks the rows as stored bottom up, the order save_bmp
  // writes them in.
  std::memset(out, 0, 54);
  out[0] = 'B';
  out[1] = 'M';
  // The file size, then the offset of the first row: the header plus any colour table.
  put32(out + 2, 54 + palette_bytes + image_size);
  put32(out + 10, 54 + palette_bytes);
  put32(out + 14, 40);
  put32(out + 18, static_cast<std::uint32_t>(width));
  put32(out + 22, static_cast<std::uint32_t>(height));
  put16(out + 26, 1);
  put16(out + 28, static_cast<std::uint32_t>(depth));
  put32(out + 34, image_size);
  put32(out + 38, kPixelsPerMetre);
  put32(out + 42, kPixelsPerMetre);
}

void encode_bmp_palette(std::span<const std::uint32_t> palette_keys, std::uint8_t* out) {
  for (std::size_t k = 0; k < 256; ++k) {
    const std::uint32_t p = key_at(palette_keys, k);
    // Entries are stored blue, green, red, reserved; multiplying by 4 spreads 0..63 over 0..252.
    out[4 * k + 0] = static_cast<std::uint8_t>(((p >> 12) & 63) * 4);
    out[4 * k + 1] = static_cast<std::uint8_t>(((p >> 6) & 63) * 4);
    out[4 * k + 2] = static_cast<std::uint8_t>((p & 63) * 4);
    out[4 * k + 3] = 0;
  }
}

PaletteIndex::PaletteIndex(std::span<const std::uint32_t> palette_keys, std::int32_t pal_size) {
  // missing_ is the index just past the used entries, 10 for a pal_size of 10; with all 256 used
  // it wraps to 0. block_size_ stays 0, so find ignores its block argument.
  const std::int32_t n = std::clamp<std::int32_t>(pal_size, 0, 256);
  missing_ = static_cast<std::uint8_t>(n % 256);
  std::fill(std::begin(index_), std::end(index_), std::int16_t{-1});
  for (std::int32_t k = 0; k < n; ++k) insert(key_at(palette_keys, static_cast<std::size_t>(k)), k);
}

// Entries are keyed by block and colour key together: block << 18 | key.
PaletteIndex::PaletteIndex(std::span<const std::uint32_t> table, std::int32_t blocks,
                           std::int32_t block_size)
    : block_size_(std::clamp<std::int32_t>(block_size, 1, 256)) {
  std::fill(std::begin(index_), std::end(index_), std::int16_t{-1});
  // At most 256 / block_size blocks are indexed, so every index k stays below 256 and fits the
  // byte that find returns; with block_size 16 and 20 blocks, only 16 are kept. Masking the keys
  // to 18 bits keeps them apart from the block number above them.
  const std::int32_t n = std::clamp<std::int32_t>(blocks, 0, 256 / block_size_);
  for (std::int32_t b = 0; b < n; ++b) {
    for (std::int32_t c = 0; c < block_size_; ++c) {
      const std::int32_t k = b * block_size_ + c;
      insert((static_cast<std::uint32_t>(b) << 18) |
                 (key_at(table, static_cast<std::size_t>(k)) & 0x3FFFF),
             k);
    }
  }
}

void PaletteIndex::insert(std::uint32_t entry_key, std::int32_t index) {
  // Linear probing that stops at an empty slot or at the same key. With at most 256 entries in
  // 1024 slots, an empty slot is always reached.
  std::uint32_t s = slot_of(entry_key);
  while (index_[s] >= 0 && keys_[s] != entry_key) s = (s + 1) % kSlots;
  if (index_[s] < 0) {  // the first occurrence wins
    keys_[s] = entry_key;
    index_[s] = static_cast<std::int16_t>(index);
  }
}

std::uint8_t PaletteIndex::find(std::uint32_t key, std::int32_t block) const {
  // The block number is merged into the key only in block mode, matching how the second
  // constructor stored its entries.
  if (block_size_ > 0) key |= static_cast<std::uint32_t>(block) << 18;
  for (std::uint32_t s = slot_of(key);; s = (s + 1) % kSlots) {
    // An empty slot ends the probe because the key is not indexed; at least 768 slots stay empty,
    // so the loop always ends.
    if (index_[s] < 0) {
      return block_size_ > 0 ? static_cast<std::uint8_t>(block * block_size_) : missing_;
    }
    if (keys_[s] == key) return static_cast<std::uint8_t>(index_[s]);
  }
}

void encode_bmp_row(int depth, const img::Pixel* row, std::int32_t width,
                    const PaletteIndex* palette, std::uint8_t* out, const std::uint8_t* zone_blocks,
                    std::int32_t zone_width, std::int32_t zones_across) {
  std::uint8_t* p = out;
  if (depth == 24) {
    // Four bytes per pixel stored 3 apart; the spare byte is overwritten by the next pixel,
    // and after the last one it lies within the row buffer's 3 spare bytes.
    for (std::int32_t x = 0; x < width; ++x, p += 3) std::memcpy(p, &row[x], 4);
  } else if (depth == 16) {
    // 5-5-5 with the top bit 0: blue in bits 0-4, green in 5-9 and red in 10-14, each taking the
    // channel's top 5 bits; white gives 0x7FFF.
    for (std::int32_t x = 0; x < width; ++x, p += 2) {
      const img::Pixel v = row[x];
      put16(p, ((v & 0xFF) >> 3) + (((v >> 8) & 0xFF) >> 3 << 5) + (((v >> 16) & 0xFF) >> 3 << 10));
    }
  } else if (zone_blocks == nullptr) {
    for (std::int32_t x = 0; x < width; ++x) *p++ = palette->find(key_of(row[x]));
  } else {
    // Zone column zx starts at x = zx * zone_width, and the last one runs to the row's end. With
    // width 100, zone_width 30 and 3 zones across, the columns are 0-29, 30-59 and 60-99. Any zx
    // from zones_across - 1 on counts as last, so the loop always ends at width.
    for (std::int32_t zx = 0, x = 0; x < width; ++zx) {
      const bool last = zx >= zones_across - 1;
      const std::int32_t end = last ? width
                                    : static_cast<std::int32_t>(std::min<std::int64_t>(
                                          width, std::int64_t{x} + zone_width));
      const std::int32_t block = zone_blocks[last ? zones_across - 1 : zx];
      for (; x < end; ++x) *p++ = palette->find(key_of(row[x]), block);
    }
  }
  // p - out counts the bytes written (3, 2 or 1 per pixel), so the padding is 0 to 3 bytes.
  const std::int64_t padding = bmp_stride(depth, width) - (p - out);
  if (padding > 0) std::memset(p, 0, static_cast<std::size_t>(padding));
  // (At 24 bits the padding is written after the pixels, so it is zero as well.)
}

const img::ZoneLayout* usable_zones(const img::ZonedPalettes* zones, int depth) {
  // A multipalette result that does not cover its zones is not used.
  if (zones == nullptr || depth != 8) return nullptr;
  const img::ZoneLayout& l = zones->layout;
  // These checks keep encode_bmp_row's zone loop and zone_row_blocks' indexing inside
  // zone_palettes.
  if (l.zones_across < 1 || l.zones_down < 1 || l.zone_width < 1 || l.zone_height < 1 ||
      zones->zone_palettes.size() < static_cast<std::size_t>(l.zones_across) * l.zones_down) {
    return nullptr;
  }
  return &l;
}

const std::uint8_t* zone_row_blocks(const img::ZonedPalettes& zones, std::int32_t y) {
  const img::ZoneLayout& l = zones.layout;
  // Rows below the layout use its bottom zone row: zone_height 50, zones_down 2 and y 120 give 2,
  // clamped to 1. The result points at that zone row's zones_across block numbers, stored row by
  // row.
  const std::int32_t zy = std::min(y / l.zone_height, l.zones_down - 1);
  return zones.zone_palettes.data() + static_cast<std::size_t>(zy) * l.zones_across;
}

platform::Status save_bmp(const std::string& path, int depth, img::ConstPicture picture,
                          const SaveExtras& extras, const BeforeReplace& before_replace) {
  if (depth != 24 && depth != 16 && depth != 8) return platform::Status::kFileNotSaved;
  // A picture without pixels would replace a file with an empty one.
  if (picture.empty()) return platform::Status::kFileNotSaved;
  const std::int32_t width = picture.width, height = picture.height;
  const img::ZonedPalettes* zones = extras.zones;

  const img::ZoneLayout* layout = usable_zones(zones, depth);
  platform::SafeSave file(path);
  if (!file.ok()) return platform::Status::kFileNotSaved;

  // 54 header bytes plus room for the 1024-byte colour table, so both go out in one write.
  std::uint8_t header[54 + 1024];
  encode_bmp_header(depth, width, height, header);
  std::size_t header_size = 54;
  if (depth == 8) {
    encode_bmp_palette(layout != nullptr ? zones->table : extras.palette_keys, header + 54);
    header_size += 1024;
  }
  bool ok = file.write(header, header_size);

  // Rows are gathered into a batch so that small rows do not cost a write call each; a row
  // larger than the batch goes out from the row buffer on its own.
  constexpr std::size_t kBatchBytes = 64 * 1024;
  std::uint8_t batch[kBatchBytes];
  std::size_t batched = 0;
  const auto stride = static_cast<std::size_t>(std::max<std::int64_t>(bmp_stride(depth, width), 0));
  std::optional<PaletteIndex> palette;
  if (depth == 8 && layout != nullptr) {
    // The zone table is indexed as layout->palettes blocks of layout->colours entries, in the same
    // order its colours were written to the colour table.
    palette.emplace(zones->table, layout->palettes, layout->colours);
  } else if (depth == 8) {
    palette.emplace(extras.palette_keys, extras.pal_size);
  }
  const PaletteIndex* index = palette ? &*palette : nullptr;
  // Rows go out from the bottom one up, matching the positive height in the header; a failed write
  // stops the loop.
  for (std::int32_t y = height - 1; ok && y >= 0; --y) {
    const std::uint8_t* blocks = layout != nullptr ? zone_row_blocks(*zones, y) : nullptr;
    std::uint8_t* out = extras.row_buffer;
    // One spare byte per row is kept because encode_bmp_row may write one byte past the stride at
    // 24 bits. The stride is the same for every row, so either all rows are batched or none are,
    // and batched and directly written rows never interleave out of order.
    if (stride + 1 <= kBatchBytes) {
      // Flushes when this row and its spare byte would not fit. After a failed flush the row is
      // still encoded, but ok stops the loop and skips the final write.
      if (batched + stride + 1 > kBatchBytes) {
        ok = file.write(batch, batched);
        batched = 0;
      }
      out = batch + batched;
    }
    encode_bmp_row(depth, picture.plane.row(y), width, index, out, blocks,
                   layout != nullptr ? layout->zone_width : 0,
                   layout != nullptr ? layout->zones_across : 0);
    if (out == extras.row_buffer) {
      ok = file.write(extras.row_buffer, stride);
    } else {
      batched += stride;
    }
  }
  if (ok && batched > 0) ok = file.write(batch, batched);
  if (!ok) return platform::Status::kFileNotSaved;
  // Reached only when every write succeeded; the commit's status is the result.
  return file.commit(before_replace);
}

}  // namespace formats
