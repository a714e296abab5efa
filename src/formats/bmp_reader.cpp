#include "formats/bmp_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "formats/bmp_header.h"
#include "formats/format_table.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"

namespace formats {
namespace {

using Palette = std::array<img::Pixel, 256>;

// Little-endian field; bytes beyond the end of the file read as zero.
std::uint32_t field(std::span<const std::uint8_t> file, std::uint64_t offset, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) {
    const std::uint64_t at = offset + static_cast<std::uint64_t>(i);
    const std::uint32_t b = at < file.size() ? file[at] : 0;
    v |= b << (8 * i);
  }
  return v;
}

// Copies what the file holds of `count` bytes from `offset`; returns how many it held.
std::size_t copy_bytes(std::span<const std::uint8_t> file, std::uint64_t offset, std::size_t count,
                       std::uint8_t* out) {
  std::size_t avail = 0;
  if (offset < file.size()) {
    avail = static_cast<std::size_t>(std::min<std::uint64_t>(count, file.size() - offset));
    std::memcpy(out, file.data() + offset, avail);
  }
  // The converters read whole pixels only (the 24-bit one a byte past its last): a word of
  // zeros past what the file holds is enough, however long the row.
  if (avail < count) std::memset(out + avail, 0, std::min<std::size_t>(count - avail, 8));
  return avail;
}

// The one place where a decoded row reaches the plane. Rows come in file order, the bottom
// row first unless the file is top-down; each is decoded straight into its plane row and
// finished there, or, for a picture larger than the store, into a row of the reducing sink's
// and averaged from there. With an alpha field, pixels carry alpha in byte 3 and are
// composited over black, unless every alpha value of the file is 0 (then the picture is
// opaque): rows stay as decoded until a non-zero alpha value comes, and the rows before it,
// all alpha 0, turn black. A reduced picture cannot go back to them: its rows are read once
// before (`probe`) to learn whether any alpha value is not 0.
class BmpRows {
 public:
  BmpRows(img::Plane plane, const BmpLayout& layout, RowSink* reduced = nullptr)
      : plane_(plane),
        width_(layout.width),
        height_(layout.height),
        top_down_(layout.top_down),
        alpha_(layout.alpha),
        reduced_(reduced) {}

  img::Pixel* row(std::int32_t r) const {
    return reduced_ != nullptr ? reduced_->row(0) : plane_.row(top_down_ ? r : height_ - 1 - r);
  }

  // Row r is decoded; its pixels from `valid` on are black (a row the file ends in), which
  // a reduced row leaves unwritten.
  void finish(std::int32_t r, std::int32_t valid) {
    if (alpha_) finish_alpha(r, valid);
    if (reduced_ != nullptr && !probe_) reduced_->put(valid);
  }
  void finish(std::int32_t r) { finish(r, width_); }
  bool reduced() const { return reduced_ != nullptr; }

  // Rows r and below (in file order) lie past the file's end: black.
  void black_from(std::int32_t r) {
    if (probe_) return;
    if (reduced_ != nullptr) {
      reduced_->finish();
      return;
    }
    for (; r < height_; ++r) std::fill(row(r), row(r) + width_, img::Pixel{0});
  }

  // Reading through once to learn the alpha values; then again with what was learnt.
  void set_probe(bool on) { probe_ = on; }
  void set_seen_alpha(bool seen) {
    seen_alpha_ = seen;
    known_alpha_ = true;
  }
  bool seen_alpha() const { return seen_alpha_; }

 private:
  void finish_alpha(std::int32_t r, std::int32_t valid) {
    img::Pixel* p = row(r);
    if (!seen_alpha_) {
      if (known_alpha_) {
        for (std::int32_t x = 0; x < valid; ++x) p[x] &= 0xFFFFFF;  // all 0: opaque
        return;
      }
      img::Pixel any = 0;
      for (std::int32_t x = 0; x < valid; ++x) any |= p[x];
      if ((any >> 24) == 0) return;
      seen_alpha_ = true;
      if (probe_) return;
      for (std::int32_t before = 0; before < r; ++before) {
        std::fill(row(before), row(before) + width_, img::Pixel{0});
      }
    }
    if (probe_) return;
    for (std::int32_t x = 0; x < valid; ++x) {
      const std::uint32_t a = p[x] >> 24;
      p[x] = a == 255 ? p[x] & 0xFFFFFF
                      : (over_black_fast((p[x] >> 16) & 0xFF, a) << 16) |
                            (over_black_fast((p[x] >> 8) & 0xFF, a) << 8) |
                            over_black_fast(p[x] & 0xFF, a);
    }
  }

  img::Plane plane_;
  std::int32_t width_;
  std::int32_t height_;
  bool top_down_;
  bool alpha_;
  RowSink* reduced_;
  bool probe_ = false;
  bool seen_alpha_ = false;
  bool known_alpha_ = false;
};

void convert_8(const std::uint8_t* src, img::Pixel* out, std::int32_t width,
               const Palette& palette) {
  for (std::int32_t x = 0; x < width; ++x) out[x] = palette[src[x]];
}

// 1, 2 or 4 bits a pixel, the leftmost pixel in the highest bits of its byte.
template <int Bits>
void convert_packed(const std::uint8_t* src, img::Pixel* out, std::int32_t width,
                    const Palette& palette) {
  constexpr int kPerByte = 8 / Bits;
  for (std::int32_t x = 0; x < width; ++x) {
    const int shift = 8 - Bits * (x % kPerByte + 1);
    out[x] = palette[(src[x / kPerByte] >> shift) & ((1 << Bits) - 1)];
  }
}

void convert_16(const std::uint8_t* src, img::Pixel* out, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    const unsigned v = src[2 * x] | (static_cast<unsigned>(src[2 * x + 1]) << 8);
    // Each 5-bit value moves up 3 bits; the top bits are not replicated (31 -> 248).
    out[x] = img::make_pixel(static_cast<int>(((v >> 10) & 0x1F) << 3),
                             static_cast<int>(((v >> 5) & 0x1F) << 3),
                             static_cast<int>((v & 0x1F) << 3));
  }
}

void convert_24(const std::uint8_t* src, img::Pixel* out, std::int32_t width) {
  // Blue, green, red are the low three bytes of a little-endian word read at the pixel;
  // the last pixel is read bytewise so that nothing past the row is touched.
  std::int32_t x = 0;
  for (; x + 1 < width; ++x) {
    std::uint32_t word;
    std::memcpy(&word, src + 3 * x, 4);
    out[x] = (word & 0xFFFFFF);
  }
  for (; x < width; ++x) out[x] = img::make_pixel(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
}

void convert_32(const std::uint8_t* src, img::Pixel* out, std::int32_t width) {
  for (std::int32_t x = 0; x < width; ++x) {
    std::uint32_t word;
    std::memcpy(&word, src + 4 * x, 4);
    out[x] = word & 0xFFFFFF;
  }
}

// Masked pixels: each field becomes 8 bits by repeating its bits and keeping the top 8, so
// a 5-bit 31 is 255 and a 10-bit field keeps its top 8 bits. Alpha goes to byte 3 (0 when
// there is no field for it).
class Masks {
 public:
  explicit Masks(const BmpLayout& layout) : bytes_(layout.bits / 8) {
    for (std::size_t c = 0; c < 4; ++c) {
      const BmpField f = layout.fields[c];
      const int kept = std::min(f.bits, 8);
      shift_[c] = f.shift + (f.bits - kept);
      mask_[c] = (1u << kept) - 1;
      for (std::uint32_t v = 0; v <= mask_[c]; ++v) {
        std::uint32_t wide = 0;
        int filled = 0;
        for (; kept > 0 && filled < 8; filled += kept) wide = (wide << kept) | v;
        widen_[c][v] = static_cast<std::uint8_t>(kept > 0 ? wide >> (filled - 8) : 0);
      }
    }
  }

  void convert(const std::uint8_t* src, img::Pixel* out, std::int32_t width) const {
    for (std::int32_t x = 0; x < width; ++x) {
      std::uint32_t v = 0;
      std::memcpy(&v, src + static_cast<std::ptrdiff_t>(x) * bytes_, bytes_);  // little-endian
      out[x] = (std::uint32_t{widen_[3][(v >> shift_[3]) & mask_[3]]} << 24) |
               (std::uint32_t{widen_[0][(v >> shift_[0]) & mask_[0]]} << 16) |
               (std::uint32_t{widen_[1][(v >> shift_[1]) & mask_[1]]} << 8) |
               widen_[2][(v >> shift_[2]) & mask_[2]];
    }
  }

 private:
  int bytes_;
  std::array<int, 4> shift_{};
  std::array<std::uint32_t, 4> mask_{};
  std::array<std::array<std::uint8_t, 256>, 4> widen_{};
};

// Uncompressed rows, `stride` bytes apart from the pixel offset, each converted by
// convert(src, out, count). False when the file ends before the last of them: the pixels it
// does not hold (wholly) are black.
template <typename Convert>
bool decode_rows(std::span<const std::uint8_t> file, const BmpLayout& l, std::uint8_t* buffer,
                 BmpRows& sink, Convert convert) {
  const std::uint64_t row_bytes = (static_cast<std::uint64_t>(l.width) * l.bits + 7) / 8;
  const std::uint64_t stride = l.stride();
  bool whole = true;
  for (std::int32_t r = 0; r < l.height; ++r) {
    const std::uint64_t offset = l.pixel_offset + static_cast<std::uint64_t>(r) * stride;
    if (offset >= file.size()) {
      sink.black_from(r);
      return false;
    }
    const std::uint8_t* src = buffer;
    std::int32_t count = l.width;
    if (offset + row_bytes <= file.size()) {
      src = file.data() + offset;  // the whole row is there: convert it in place
    } else {
      const std::size_t held = copy_bytes(file, offset, row_bytes, buffer);
      count = static_cast<std::int32_t>(std::min<std::uint64_t>(
          held * 8 / static_cast<std::uint64_t>(l.bits), static_cast<std::uint64_t>(l.width)));
      whole = false;
    }
    img::Pixel* out = sink.row(r);
    convert(src, out, count);
    if (!sink.reduced()) std::fill(out + count, out + l.width, img::Pixel{0});
    sink.finish(r, count);
  }
  return whole;
}

// The row loop for the file's coding, each with its own converter.
bool decode_rows(std::span<const std::uint8_t> file, const BmpLayout& l, const Palette& palette,
                 std::uint8_t* buffer, BmpRows& sink) {
  using P = img::Pixel;
  using B = std::uint8_t;
  switch (l.coding) {
    case BmpCoding::kIndexed:
      switch (l.bits) {
        case 8:
          return decode_rows(file, l, buffer, sink, [&](const B* s, P* o, std::int32_t n) {
            convert_8(s, o, n, palette);
          });
        case 4:
          return decode_rows(file, l, buffer, sink, [&](const B* s, P* o, std::int32_t n) {
            convert_packed<4>(s, o, n, palette);
          });
        case 2:
          return decode_rows(file, l, buffer, sink, [&](const B* s, P* o, std::int32_t n) {
            convert_packed<2>(s, o, n, palette);
          });
        default:
          return decode_rows(file, l, buffer, sink, [&](const B* s, P* o, std::int32_t n) {
            convert_packed<1>(s, o, n, palette);
          });
      }
    case BmpCoding::kPlain555:
      return decode_rows(file, l, buffer, sink, convert_16);
    case BmpCoding::kRgb24:
      return decode_rows(file, l, buffer, sink, convert_24);
    case BmpCoding::kRgb32:
      return decode_rows(file, l, buffer, sink, convert_32);
    default: {
      const Masks masks(l);
      return decode_rows(file, l, buffer, sink,
                         [&](const B* s, P* o, std::int32_t n) { masks.convert(s, o, n); });
    }
  }
}

// Runs of palette indices (8 or 4 bits): a count and an index (for 4 bits, two that
// alternate), or an escape: 0 ends the row, 1 the picture, 2 moves right and up by the next
// two bytes, 3 and more give that many indices as they are, padded to a whole 16-bit word.
// Pixels the runs do not reach are black, and indices past the end of a row are dropped.
// False when the file ends before the end of the picture or its last row.
bool decode_rle(std::span<const std::uint8_t> data, const BmpLayout& l, const Palette& palette,
                BmpRows& sink) {
  const bool four = l.coding == BmpCoding::kRle4;
  std::size_t at = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  // A row is made black only as far as the runs reach (`extent`): the rest is black anyway,
  // and a reduced row is averaged over that part alone, so rows the deltas pass over cost
  // nothing however wide the picture.
  img::Pixel* out = sink.row(0);
  std::int32_t extent = 0;
  const auto reach = [&](std::int32_t to) {
    if (to > extent) std::fill(out + extent, out + to, img::Pixel{0});
    extent = std::max(extent, to);
  };
  auto next_row = [&] {
    if (!sink.reduced()) reach(l.width);
    sink.finish(y, extent);
    extent = 0;
    if (++y < l.height) out = sink.row(y);
  };
  bool ended = false;
  while (y < l.height && !ended) {
    if (data.size() - at < 2) break;
    const std::uint32_t n = data[at];
    const std::uint32_t c = data[at + 1];
    at += 2;
    if (n > 0) {
      const std::uint32_t pair[2] = {four ? c >> 4 : c, four ? c & 15 : c};
      reach(x);
      for (std::uint32_t i = 0; i < n && x < l.width; ++i, ++x) out[x] = palette[pair[i & 1]];
      extent = std::max(extent, x);
    } else if (c == 0) {
      next_row();
      x = 0;
    } else if (c == 1) {
      ended = true;
    } else if (c == 2) {
      if (data.size() - at < 2) break;
      x = std::min(x + data[at], l.width);
      for (std::uint32_t up = data[at + 1]; up > 0 && y < l.height; --up) next_row();
      at += 2;
    } else {
      const std::size_t bytes = four ? (c + 1) / 2 : c;
      const std::size_t held = std::min(bytes, data.size() - at);
      const auto count =
          static_cast<std::uint32_t>(four ? std::min<std::size_t>(c, 2 * held) : held);
      reach(x);
      for (std::uint32_t i = 0; i < count && x < l.width; ++i, ++x) {
        const std::uint32_t b = data[at + (four ? i / 2 : i)];
        out[x] = palette[four ? (i & 1 ? b & 15 : b >> 4) : b];
      }
      extent = std::max(extent, x);
      if (held < bytes) break;
      at += std::min(bytes + (bytes & 1), data.size() - at);
    }
  }
  const bool whole = ended || y >= l.height;
  // The rows not reached stay black.
  if (y < l.height) {
    if (!sink.reduced()) reach(l.width);
    sink.finish(y, extent);
    sink.black_from(y + 1);
  }
  return whole;
}

// A JPEG or PNG stream in place of the rows goes to that format's reader.
LoadResult read_stream(std::span<const std::uint8_t> file, const BmpLayout& l,
                       img::ImageStore& store, JpegDecoder& jpeg) {
  std::span<const std::uint8_t> stream = file.subspan(l.pixel_offset);
  if (l.pixel_bytes != 0 && l.pixel_bytes < stream.size()) stream = stream.first(l.pixel_bytes);
  const Format* format = format_of(stream);
  const std::string_view named = l.coding == BmpCoding::kJpeg ? "JPEG" : "PNG";
  if (format == nullptr || format->name != named) {
    return {platform::Status::kPictureDamaged, false, false, false, LoadFault::kBmpStream};
  }
  return format->read(stream, store, jpeg);
}

}  // namespace

LoadResult read_bmp(std::span<const std::uint8_t> file, img::ImageStore& store, JpegDecoder& jpeg) {
  BmpLayout l;
  const LoadFault fault = read_bmp_layout(file, l);
  // A header that makes no sense changes nothing.
  if (fault != LoadFault::kNone) {
    return {platform::Status::kPictureDamaged, false, false, false, fault};
  }
  if (l.coding == BmpCoding::kJpeg || l.coding == BmpCoding::kPng) {
    return read_stream(file, l, store, jpeg);
  }
  const StoredSize size = stored_size(store, l.width, l.height);
  if (!size.fits) return {platform::Status::kSizeTooLarge, false, false};
  // A reduced picture's rows go through a row of its own, and one of the file's bytes when
  // the file ends inside it.
  std::optional<RowSink> reduced;
  std::vector<std::uint8_t> wide_buffer;
  std::uint8_t* buffer = store.row_buffer();
  if (size.reduced) {
    reduced.emplace(store, store.working(), l.width, l.height, size, !l.top_down);
    try {
      wide_buffer.resize(static_cast<std::size_t>(l.stride()));
    } catch (const std::bad_alloc&) {
      return {platform::Status::kSizeTooLarge, false, false};
    }
    if (!reduced->ok()) return {platform::Status::kSizeTooLarge, false, false};
    buffer = wide_buffer.data();
  }
  store.width = size.width;
  store.height = size.height;

  // Only the palette entries' first three bytes reach the picture; indices past the
  // palette are black.
  Palette palette{};
  for (int k = 0; k < l.palette_entries; ++k) {
    palette[static_cast<std::size_t>(k)] =
        field(file, l.palette_offset + static_cast<std::uint64_t>(k) * l.palette_entry_bytes, 3);
  }
  BmpRows sink(store.working(), l, reduced ? &*reduced : nullptr);
  const auto decode = [&] {
    return l.coding == BmpCoding::kRle8 || l.coding == BmpCoding::kRle4
               ? decode_rle(file.subspan(std::min<std::uint64_t>(l.pixel_offset, file.size())), l,
                            palette, sink)
               : decode_rows(file, l, palette, buffer, sink);
  };
  if (reduced && l.alpha) {
    sink.set_probe(true);
    decode();
    sink.set_probe(false);
    sink.set_seen_alpha(sink.seen_alpha());
  }
  const bool whole = decode();
  // What the file holds is shown, but a file cut short is not a whole picture.
  LoadResult result{platform::Status::kFileLoaded, true};
  if (!whole) result = {platform::Status::kPictureDamaged, true, true, false, LoadFault::kCutShort};
  note_reduction(result, l.width, l.height, size);
  return result;
}

}  // namespace formats
