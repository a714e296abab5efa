#include "formats/png.h"

#include <spng.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "formats/animation.h"
#include "formats/row_sink.h"
#include "formats/scratch.h"
#include "platform/files.h"

namespace formats {
namespace {

struct ContextFree {
  void operator()(spng_ctx* ctx) const { spng_ctx_free(ctx); }
};
using Context = std::unique_ptr<spng_ctx, ContextFree>;

// libspng keeps what it reads of the chunks it is shown; only the palette and tRNS reach it
// (see ChunkFilter), which need far less.
constexpr std::size_t kChunkCacheLimit = std::size_t{8} << 20;

// The ancillary chunks libspng is shown: the rest (text, Exif, gamma, profiles, ...) play no
// part in the pixels here, and libspng would refuse a file that holds too many or too much
// of them (it stores each). The colour profile (iCCP) is read from the file's own bytes.
constexpr const char* kAncillaryUsed[] = {"tRNS"};

std::uint32_t big_endian(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         p[3];
}

// Hands libspng the file without the ancillary chunks it is not to see, each left out whole
// at its chunk boundary: so it stores nothing of them, however many or large they are. A
// chunk is left out only when it is whole inside the file, of a length the format allows and
// named with four letters; the first chunk (the header) never is. Anything else goes through
// for libspng to judge.
class ChunkFilter {
 public:
  explicit ChunkFilter(std::span<const std::uint8_t> file) : file_(file) {}

  // libspng's read callback: the next `length` bytes of what it is shown.
  static int read(spng_ctx*, void* user, void* destination, std::size_t length) {
    return static_cast<ChunkFilter*>(user)->copy(static_cast<std::uint8_t*>(destination), length);
  }

 private:
  static constexpr std::size_t kSignature = 8;
  static constexpr std::size_t kUnframed = SIZE_MAX;  // no boundary ahead: bytes go as they are
  static constexpr std::uint32_t kLongestChunk = 0x7FFFFFFF;  // the format's limit

  int copy(std::uint8_t* out, std::size_t length) {
    while (length > 0) {
      if (at_ == next_chunk_) pass_over_unused();
      const std::size_t n = std::min(length, std::min(next_chunk_, file_.size()) - at_);
      if (n == 0) return SPNG_IO_EOF;
      std::memcpy(out, file_.data() + at_, n);
      at_ += n;
      out += n;
      length -= n;
    }
    return 0;
  }

  // At a chunk boundary: moves past the chunks left out and marks where the next one shown
  // ends.
  void pass_over_unused() {
    for (;;) {
      const std::size_t left = file_.size() - at_;
      if (left < 8) {
        next_chunk_ = kUnframed;
        return;
      }
      const std::uint32_t length = big_endian(file_.data() + at_);
      const std::size_t whole = std::size_t{length} + 12;
      if (at_ == kSignature || length > kLongestChunk || whole > left ||
          !unused(file_.data() + at_ + 4)) {
        next_chunk_ = whole <= left ? at_ + whole : kUnframed;
        return;
      }
      at_ += whole;
    }
  }

  static bool unused(const std::uint8_t* name) {
    for (int i = 0; i < 4; ++i) {
      const int lower = name[i] | 0x20;
      if (lower < 'a' || lower > 'z') return false;
    }
    const bool ancillary = (name[0] & 0x20) != 0;
    return ancillary &&
           std::none_of(std::begin(kAncillaryUsed), std::end(kAncillaryUsed),
                        [&](const char* used) { return std::memcmp(used, name, 4) == 0; });
  }

  std::span<const std::uint8_t> file_;
  std::size_t at_ = 0;                   // the next byte of the file to hand over
  std::size_t next_chunk_ = kSignature;  // where the next chunk to judge starts
};

// The columns each interlacing pass holds (Adam7); a plain file has one pass of every column.
constexpr std::uint32_t kPassFirstColumn[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr std::uint32_t kPassColumnStep[7] = {8, 8, 4, 4, 2, 2, 1};

// The samples libspng is asked for: RGB bytes for an opaque 8-bit colour picture, 8-bit
// indices for an 8-bit palette picture (looked up in the palette composited once), 16-bit
// RGBA for 16-bit pictures (so that the reduction to 8 bits rounds), RGBA bytes otherwise.
enum class Samples { kRgb, kRgba, kIndexed, kWide };

Samples samples_of(spng_ctx* ctx, const spng_ihdr& ihdr) {
  if (ihdr.bit_depth == 16) return Samples::kWide;
  if (ihdr.color_type == SPNG_COLOR_TYPE_INDEXED && ihdr.bit_depth == 8) return Samples::kIndexed;
  spng_trns trns{};
  if (ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR && ihdr.bit_depth == 8 &&
      spng_get_trns(ctx, &trns) != 0) {
    return Samples::kRgb;
  }
  return Samples::kRgba;
}

struct SampleFormat {
  int format;
  int flags;
  std::size_t pixel_bytes;
};

SampleFormat sample_format(Samples kind) {
  switch (kind) {
    case Samples::kRgb:
      return {SPNG_FMT_RGB8, 0, 3};
    case Samples::kIndexed:
      return {SPNG_FMT_PNG, 0, 1};
    case Samples::kWide:
      return {SPNG_FMT_RGBA16, SPNG_DECODE_TRNS, 8};
    case Samples::kRgba:
      break;
  }
  return {SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, 4};
}

// The palette with its tRNS alphas composited over black once; indices past the palette
// are black.
std::array<img::Pixel, 256> palette_over_black(spng_ctx* ctx) {
  std::array<img::Pixel, 256> colours{};
  spng_plte plte{};
  spng_trns trns{};
  if (spng_get_plte(ctx, &plte) != 0) return colours;
  const bool has_trns = spng_get_trns(ctx, &trns) == 0;
  for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
    const std::uint32_t alpha = has_trns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
    const spng_plte_entry& e = plte.entries[i];
    colours[i] = pixel_over_black(e.red, e.green, e.blue, alpha);
  }
  return colours;
}

// Pixel x of a row of samples.
template <Samples kKind>
img::Pixel pixel_at(const std::uint8_t* s, std::uint32_t x,
                    const std::array<img::Pixel, 256>& colours) {
  if constexpr (kKind == Samples::kRgb) {
    const std::uint8_t* p = s + 3 * static_cast<std::size_t>(x);
    return (img::Pixel{p[0]} << 16) | (img::Pixel{p[1]} << 8) | p[2];
  } else if constexpr (kKind == Samples::kIndexed) {
    return colours[s[x]];
  } else if constexpr (kKind == Samples::kWide) {
    std::uint16_t p[4];
    std::memcpy(p, s + 8 * static_cast<std::size_t>(x), sizeof p);
    return pixel_over_black(reduce_16(p[0]), reduce_16(p[1]), reduce_16(p[2]), reduce_16(p[3]));
  } else {
    img::Pixel out;
    rgba_row_over_black(s + 4 * static_cast<std::size_t>(x), &out, 1);
    return out;
  }
}

// One row of samples into pixel words, at columns first, first + step, ... below width. A
// whole row (step 1) may be read from the start of its own memory when its samples are not
// 16-bit: each pixel takes at least the bytes it is read from, so the last pixel goes first.
template <Samples kKind>
void place(const std::uint8_t* s, img::Pixel* out, std::uint32_t first, std::uint32_t step,
           std::uint32_t width, const std::array<img::Pixel, 256>& colours) {
  if (step != 1) {
    for (std::uint32_t x = first; x < width; x += step) out[x] = pixel_at<kKind>(s, x, colours);
  } else if constexpr (kKind == Samples::kRgba) {
    rgba_row_over_black(s, out, static_cast<std::int32_t>(width));
  } else {
    for (std::uint32_t x = width; x-- > 0;) out[x] = pixel_at<kKind>(s, x, colours);
  }
}

void place_row(Samples kind, const std::uint8_t* s, img::Pixel* out, std::uint32_t first,
               std::uint32_t step, std::uint32_t width,
               const std::array<img::Pixel, 256>& colours) {
  switch (kind) {
    case Samples::kRgb:
      return place<Samples::kRgb>(s, out, first, step, width, colours);
    case Samples::kIndexed:
      return place<Samples::kIndexed>(s, out, first, step, width, colours);
    case Samples::kWide:
      return place<Samples::kWide>(s, out, first, step, width, colours);
    case Samples::kRgba:
      return place<Samples::kRgba>(s, out, first, step, width, colours);
  }
}

// A picture that fits, decoded a row at a time straight into the scratch plane: each row of a
// plain file into the memory of its own place (16-bit rows, too wide for it, and the partial
// rows of an interlaced file through the row buffer), then turned into pixel words where it
// lies, while it is still in the cache.
bool decode_into_plane(spng_ctx* ctx, const spng_ihdr& ihdr, const img::ImageStore& store) {
  const Samples kind = samples_of(ctx, ihdr);
  const SampleFormat f = sample_format(kind);
  if (spng_decode_image(ctx, nullptr, 0, f.format, f.flags | SPNG_DECODE_PROGRESSIVE) != 0) {
    return false;
  }
  const std::array<img::Pixel, 256> colours =
      kind == Samples::kIndexed ? palette_over_black(ctx) : std::array<img::Pixel, 256>{};
  const std::size_t row_bytes = static_cast<std::size_t>(ihdr.width) * f.pixel_bytes;
  const bool in_place = ihdr.interlace_method == 0 && kind != Samples::kWide;
  const img::Plane plane = scratch_plane(store);
  // The end of the picture shows either when a row's information is asked for or when the
  // last row is decoded.
  int r = 0;
  while (r == 0) {
    spng_row_info info{};
    r = spng_get_row_info(ctx, &info);
    if (r != 0) break;
    img::Pixel* out = plane.row(static_cast<std::int32_t>(info.row_num));
    std::uint8_t* samples = in_place ? reinterpret_cast<std::uint8_t*>(out) : store.row_buffer();
    r = spng_decode_row(ctx, samples, row_bytes);
    if (r != 0 && r != SPNG_EOI) break;
    const int pass = ihdr.interlace_method != 0 && info.pass >= 0 && info.pass < 7 ? info.pass : 6;
    place_row(kind, samples, out, kPassFirstColumn[pass], kPassColumnStep[pass], ihdr.width,
              colours);
  }
  return r == SPNG_EOI;
}

// The size the header chunk names, read before libspng judges the header, so that an
// absurd size is reported as too large rather than as damage when the store does not reduce.
bool header_too_large(std::span<const std::uint8_t> file, const img::ImageStore& store) {
  if (file.size() < 24 || std::memcmp(file.data() + 12, "IHDR", 4) != 0) return false;
  const std::uint32_t w = big_endian(file.data() + 16), h = big_endian(file.data() + 20);
  if (w > static_cast<std::uint32_t>(INT32_MAX) || h > static_cast<std::uint32_t>(INT32_MAX)) {
    return !store.reduce_large;
  }
  return !stored_size(store, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)).fits;
}

// An interlaced picture larger than the store is decoded whole before it is reduced (its rows
// come pass by pass); beyond this many bytes it is refused as too large.
constexpr std::size_t kLargestInterlaced = std::size_t{1} << 30;

enum class Reduced { kDone, kDamaged, kTooLarge };

// A picture larger than the store, decoded a row at a time (the whole of it only when
// interlaced) and averaged down to `size` in the scratch plane.
Reduced decode_reduced(spng_ctx* ctx, const spng_ihdr& ihdr, img::ImageStore& store,
                       const StoredSize& size) {
  const Samples kind = samples_of(ctx, ihdr);
  const SampleFormat f = sample_format(kind);
  const auto width = static_cast<std::int32_t>(ihdr.width);
  const auto height = static_cast<std::int32_t>(ihdr.height);
  const std::size_t row_bytes = static_cast<std::size_t>(width) * f.pixel_bytes;
  RowSink sink(store, scratch_plane(store), width, height, size);
  if (!sink.ok()) return Reduced::kTooLarge;
  const std::array<img::Pixel, 256> colours =
      kind == Samples::kIndexed ? palette_over_black(ctx) : std::array<img::Pixel, 256>{};
  const auto put = [&](const std::uint8_t* samples, std::int32_t y) {
    place_row(kind, samples, sink.row(y), 0, 1, ihdr.width, colours);
    sink.put();
  };
  if (ihdr.interlace_method != 0) {
    if (row_bytes > kLargestInterlaced / ihdr.height) return Reduced::kTooLarge;
    const std::size_t bytes = row_bytes * ihdr.height;
    const std::unique_ptr<std::uint8_t[]> whole = unfilled_bytes(bytes);
    if (!whole) return Reduced::kTooLarge;
    if (spng_decode_image(ctx, whole.get(), bytes, f.format, f.flags) != 0) {
      return Reduced::kDamaged;
    }
    for (std::int32_t y = 0; y < height; ++y) put(whole.get() + y * row_bytes, y);
    return Reduced::kDone;
  }
  std::vector<std::uint8_t> samples;
  try {
    samples.resize(row_bytes);
  } catch (const std::bad_alloc&) {
    return Reduced::kTooLarge;
  }
  if (spng_decode_image(ctx, nullptr, 0, f.format, f.flags | SPNG_DECODE_PROGRESSIVE) != 0) {
    return Reduced::kDamaged;
  }
  for (std::int32_t y = 0; y < height; ++y) {
    const int r = spng_decode_row(ctx, samples.data(), row_bytes);
    if (r != 0 && !(r == SPNG_EOI && y == height - 1)) return Reduced::kDamaged;
    put(samples.data(), y);
  }
  return Reduced::kDone;
}

// The largest colour profile taken from a file; a larger one is left unused.
constexpr std::size_t kLargestProfile = std::size_t{16} << 20;

// An iCCP chunk's profile: a name of 1 to 79 bytes and a zero, compression method 0, then the
// profile compressed with zlib. Empty when anything of it is amiss.
std::vector<std::uint8_t> inflated_profile(std::span<const std::uint8_t> chunk) {
  const std::span<const std::uint8_t> name = chunk.first(std::min<std::size_t>(80, chunk.size()));
  const auto name_end = std::find(name.begin(), name.end(), 0);
  if (name_end == name.begin() || name_end == name.end()) return {};
  const auto at = static_cast<std::size_t>(name_end - name.begin()) + 1;
  if (at >= chunk.size() || chunk[at] != 0) return {};
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  z.next_in = const_cast<Bytef*>(chunk.data() + at + 1);  // zlib does not write through it
  z.avail_in = static_cast<uInt>(chunk.size() - at - 1);
  std::vector<std::uint8_t> profile;
  std::array<std::uint8_t, 16384> part{};
  int r = Z_OK;
  while (r == Z_OK && profile.size() <= kLargestProfile) {
    z.next_out = part.data();
    z.avail_out = static_cast<uInt>(part.size());
    r = inflate(&z, Z_NO_FLUSH);
    if (r == Z_OK || r == Z_STREAM_END) {
      profile.insert(profile.end(), part.begin(), part.end() - z.avail_out);
    }
  }
  inflateEnd(&z);
  if (r != Z_STREAM_END || profile.size() > kLargestProfile) return {};
  return profile;
}

// The colour profile of the iCCP chunk before the picture data, if the file has one.
std::vector<std::uint8_t> embedded_profile(std::span<const std::uint8_t> file) {
  std::size_t at = 8;
  while (at + 12 <= file.size()) {
    const std::uint32_t length = big_endian(file.data() + at);
    if (length > file.size() - at - 12) return {};
    const std::uint8_t* type = file.data() + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) return {};
    if (std::memcmp(type, "iCCP", 4) == 0) return inflated_profile(file.subspan(at + 8, length));
    at += 12 + std::size_t{length};
  }
  return {};
}

}  // namespace

LoadResult read_png(std::span<const std::uint8_t> file, img::ImageStore& store) {
  if (header_too_large(file, store)) return {platform::Status::kSizeTooLarge, false, false};
  const Context ctx(spng_ctx_new(0));
  if (!ctx) return damaged();
  spng_set_chunk_limits(ctx.get(), kChunkCacheLimit, kChunkCacheLimit);
  ChunkFilter filter(file);
  spng_ihdr ihdr{};
  if (spng_set_png_stream(ctx.get(), ChunkFilter::read, &filter) != 0 ||
      spng_get_ihdr(ctx.get(), &ihdr) != 0) {
    return damaged();
  }
  const auto width = static_cast<std::int32_t>(ihdr.width);
  const auto height = static_cast<std::int32_t>(ihdr.height);
  const StoredSize size = stored_size(store, width, height);
  if (!size.fits) return {platform::Status::kSizeTooLarge, false, false};

  if (size.reduced) {
    const Reduced r = decode_reduced(ctx.get(), ihdr, store, size);
    if (r == Reduced::kTooLarge) return {platform::Status::kSizeTooLarge, false, false};
    if (r == Reduced::kDamaged) return damaged();
  } else {
    if (!decode_into_plane(ctx.get(), ihdr, store)) return damaged();
  }
  // The rest of the file is read for its checksums; a file that merely ends early (no end
  // chunk) still holds the whole picture.
  const int tail = spng_decode_chunks(ctx.get());
  if (tail != 0 && tail != SPNG_IO_EOF) return damaged();
  LoadResult result = take_scratch(store, size.width, size.height);
  note_reduction(result, width, height, size);
  result.profile = embedded_profile(file);
  result.first_frame_only = png_is_animated(file);
  return result;
}

}  // namespace formats
