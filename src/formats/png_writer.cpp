// The PNG writer: the chunks written here, the rows filtered the way that suits each best and
// compressed with zlib.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "formats/png.h"
#include "platform/files.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace formats {
namespace {

void put_big_endian(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

// One chunk: its length, name, data and the CRC of name and data.
bool write_chunk(platform::SafeSave& out, const char* name, const std::uint8_t* data,
                 std::size_t size) {
  std::uint8_t head[8];
  put_big_endian(head, static_cast<std::uint32_t>(size));
  std::memcpy(head + 4, name, 4);
  uLong crc = crc32(0, head + 4, 4);
  if (size > 0) crc = crc32(crc, data, static_cast<uInt>(size));  // no data would restart it
  std::uint8_t tail[4];
  put_big_endian(tail, static_cast<std::uint32_t>(crc));
  return out.write(head, sizeof head) && (size == 0 || out.write(data, size)) &&
         out.write(tail, sizeof tail);
}

// The five filters predict each byte from the byte of the pixel before it (a), the byte above
// (b) and the byte above that one's pixel (c); a row stores its bytes less the prediction.
constexpr int kFilters = 5;

std::uint8_t paeth(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

std::uint8_t prediction(int filter, int a, int b, int c) {
  switch (filter) {
    case 1:
      return static_cast<std::uint8_t>(a);
    case 2:
      return static_cast<std::uint8_t>(b);
    case 3:
      return static_cast<std::uint8_t>((a + b) >> 1);
    case 4:
      return paeth(a, b, c);
    default:
      return 0;
  }
}

// A filtered byte taken as signed, its magnitude.
std::uint32_t magnitude(std::uint8_t v) {
  return v < 128 ? v : 256u - v;
}

#if defined(__SSE2__)
// Sixteen bytes at once: the paeth predictions, in 16-bit lanes for the distances.
__m128i paeth_16(__m128i a, __m128i b, __m128i c) {
  const __m128i zero = _mm_setzero_si128();
  const auto half = [&](__m128i a16, __m128i b16, __m128i c16) {
    const __m128i bc = _mm_sub_epi16(b16, c16), ac = _mm_sub_epi16(a16, c16);
    const auto abs16 = [](__m128i v) {
      return _mm_max_epi16(v, _mm_sub_epi16(_mm_setzero_si128(), v));
    };
    const __m128i pa = abs16(bc), pb = abs16(ac), pc = abs16(_mm_add_epi16(bc, ac));
    const __m128i take_a = _mm_andnot_si128(
        _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc)), _mm_set1_epi16(-1));
    const __m128i take_b = _mm_andnot_si128(_mm_cmpgt_epi16(pb, pc), _mm_set1_epi16(-1));
    const __m128i b_or_c = _mm_or_si128(_mm_and_si128(take_b, b16), _mm_andnot_si128(take_b, c16));
    return _mm_or_si128(_mm_and_si128(take_a, a16), _mm_andnot_si128(take_a, b_or_c));
  };
  const __m128i low =
      half(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
  const __m128i high =
      half(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
  return _mm_packus_epi16(low, high);
}

// The floor of (a + b) / 2: the rounded-up average less the bit it rounded.
__m128i average_16(__m128i a, __m128i b) {
  return _mm_sub_epi8(_mm_avg_epu8(a, b), _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
}

// The five filtered forms of 16 bytes.
struct Filtered16 {
  __m128i by[kFilters];
};

Filtered16 filtered_16(const std::uint8_t* row, const std::uint8_t* above, std::size_t i,
                       std::size_t bpp) {
  const auto load = [](const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  };
  const __m128i x = load(row + i), a = load(row + i - bpp), b = load(above + i),
                c = load(above + i - bpp);
  return {{x, _mm_sub_epi8(x, a), _mm_sub_epi8(x, b), _mm_sub_epi8(x, average_16(a, b)),
           _mm_sub_epi8(x, paeth_16(a, b, c))}};
}

// The sum of the magnitudes of 16 signed bytes, in the two halves of the result.
__m128i magnitudes_16(__m128i v) {
  return _mm_sad_epu8(_mm_min_epu8(v, _mm_sub_epi8(_mm_setzero_si128(), v)), _mm_setzero_si128());
}
#endif

// Chooses each row's filter as zlib compresses best in most photographs: the one whose bytes,
// taken as signed, sum smallest in magnitude. Rows are held with bpp zero bytes before them,
// the pixel before the first.
class RowFilter {
 public:
  RowFilter(std::size_t row_bytes, std::size_t bpp)
      : row_bytes_(row_bytes), bpp_(bpp), memory_(4 * (kPad + row_bytes + kPad)) {}

  // Where the next row's bytes go.
  std::uint8_t* row() { return rows_[current_]; }
  // The row filtered, its filter byte first: row_bytes + 1 bytes.
  const std::uint8_t* filter() {
    const std::uint8_t* x = rows_[current_];
    const std::uint8_t* above = first_ ? zeros() : rows_[1 - current_];
    const int f = choose(x, above);
    out_[0] = static_cast<std::uint8_t>(f);
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= row_bytes_; i += 16) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out_ + 1 + i),
                       filtered_16(x, above, i, bpp_).by[f]);
    }
#endif
    for (; i < row_bytes_; ++i) {
      out_[1 + i] =
          static_cast<std::uint8_t>(x[i] - prediction(f, x[i - bpp_], above[i], above[i - bpp_]));
    }
    first_ = false;
    current_ = 1 - current_;
    return out_;
  }

 private:
  static constexpr std::size_t kPad = 16;

  int choose(const std::uint8_t* x, const std::uint8_t* above) const {
    std::array<std::uint64_t, kFilters> sums{};
    std::size_t i = 0;
#if defined(__SSE2__)
    Filtered16 vector_sums{};
    for (; i + 16 <= row_bytes_; i += 16) {
      const Filtered16 f = filtered_16(x, above, i, bpp_);
      for (std::size_t k = 0; k < kFilters; ++k) {
        vector_sums.by[k] = _mm_add_epi64(vector_sums.by[k], magnitudes_16(f.by[k]));
      }
    }
    for (std::size_t k = 0; k < kFilters; ++k) {
      std::uint64_t halves[2];
      _mm_storeu_si128(reinterpret_cast<__m128i*>(halves), vector_sums.by[k]);
      sums[k] = halves[0] + halves[1];
    }
#endif
    for (; i < row_bytes_; ++i) {
      for (int k = 0; k < kFilters; ++k) {
        sums[static_cast<std::size_t>(k)] += magnitude(static_cast<std::uint8_t>(
            x[i] - prediction(k, x[i - bpp_], above[i], above[i - bpp_])));
      }
    }
    return static_cast<int>(std::min_element(sums.begin(), sums.end()) - sums.begin());
  }

  std::uint8_t* slot(std::size_t n) {
    return memory_.data() + n * (kPad + row_bytes_ + kPad) + kPad;
  }
  const std::uint8_t* zeros() const {
    return memory_.data() + 2 * (kPad + row_bytes_ + kPad) + kPad;
  }

  std::size_t row_bytes_;
  std::size_t bpp_;
  // The row, the row above, a row of zeros (above the first) and the filtered row, each with
  // zeros either side.
  std::vector<std::uint8_t> memory_;
  std::uint8_t* rows_[2] = {slot(0), slot(1)};
  std::uint8_t* out_ = slot(3);
  int current_ = 0;
  bool first_ = true;
};

// The picture data: zlib's stream of the filtered rows, cut into chunks as it comes.
class PictureData {
 public:
  explicit PictureData(platform::SafeSave& out) : out_(out), buffer_(std::size_t{1} << 16) {
    // A larger hash table and block than zlib's default, as other PNG writers take: smaller
    // files for little time at the fast levels.
    ok_ = deflateInit2(&z_, kPngSaveLevel, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY) == Z_OK;
    z_.next_out = buffer_.data();
    z_.avail_out = static_cast<uInt>(buffer_.size());
  }
  ~PictureData() { deflateEnd(&z_); }
  PictureData(const PictureData&) = delete;
  PictureData& operator=(const PictureData&) = delete;

  bool add(const std::uint8_t* bytes, std::size_t size) {
    z_.next_in = const_cast<Bytef*>(bytes);  // zlib does not write through it
    z_.avail_in = static_cast<uInt>(size);
    while (ok_ && z_.avail_in > 0) {
      ok_ = deflate(&z_, Z_NO_FLUSH) == Z_OK && (z_.avail_out > 0 || flush());
    }
    return ok_;
  }

  bool finish() {
    while (ok_) {
      const int r = deflate(&z_, Z_FINISH);
      if (r == Z_STREAM_END) return flush();
      ok_ = r == Z_OK && flush();
    }
    return false;
  }

 private:
  bool flush() {
    const std::size_t size = buffer_.size() - z_.avail_out;
    if (size > 0 && !write_chunk(out_, "IDAT", buffer_.data(), size)) return false;
    z_.next_out = buffer_.data();
    z_.avail_out = static_cast<uInt>(buffer_.size());
    return true;
  }

  platform::SafeSave& out_;
  std::vector<std::uint8_t> buffer_;
  z_stream z_{};
  bool ok_ = false;
};

// One row of file samples: RGB bytes at 24 and 16 bits (at 16 each component keeps its top
// 5 bits, as a 16-bit BMP would), palette indices at 8.
void encode_png_row(int depth, const img::Pixel* row, std::int32_t width,
                    const PaletteIndex* palette, std::uint8_t* out) {
  if (depth == 8) {
    for (std::int32_t x = 0; x < width; ++x) {
      const img::Pixel v = row[x];
      out[x] = palette->find((((v & 0xFF) >> 2) << 12) + ((((v >> 8) & 0xFF) >> 2) << 6) +
                             (((v >> 16) & 0xFF) >> 2));
    }
    return;
  }
  const std::uint32_t keep = depth == 16 ? 0xF8 : 0xFF;
  for (std::int32_t x = 0; x < width; ++x, out += 3) {
    const img::Pixel v = row[x];
    out[0] = static_cast<std::uint8_t>((v >> 16) & keep);
    out[1] = static_cast<std::uint8_t>((v >> 8) & keep);
    out[2] = static_cast<std::uint8_t>(v & keep);
  }
}

// The signature and the chunks before the picture data: the header, at 16 bits the
// significant bits, at 8 the palette.
bool write_head(platform::SafeSave& out, int depth, std::int32_t width, std::int32_t height,
                std::span<const std::uint32_t> palette_keys) {
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::uint8_t header[13] = {};
  put_big_endian(header, static_cast<std::uint32_t>(width));
  put_big_endian(header + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;                   // bits a sample
  header[9] = depth == 8 ? 3 : 2;  // indexed or RGB; compression, filtering, interlacing 0
  if (!out.write(kSignature, sizeof kSignature) || !write_chunk(out, "IHDR", header, 13)) {
    return false;
  }
  if (depth == 16) {
    static constexpr std::uint8_t kFiveBits[3] = {5, 5, 5};
    return write_chunk(out, "sBIT", kFiveBits, 3);
  }
  if (depth == 8) {
    // The 8-bit BMP's colour table: each 6-bit component of key k times 4.
    std::array<std::uint8_t, 768> palette{};
    for (std::size_t k = 0; k < 256; ++k) {
      const std::uint32_t p = k < palette_keys.size() ? palette_keys[k] : 0;
      palette[3 * k] = static_cast<std::uint8_t>((p & 63) * 4);
      palette[3 * k + 1] = static_cast<std::uint8_t>(((p >> 6) & 63) * 4);
      palette[3 * k + 2] = static_cast<std::uint8_t>(((p >> 12) & 63) * 4);
    }
    return write_chunk(out, "PLTE", palette.data(), palette.size());
  }
  return true;
}

}  // namespace

platform::Status save_png(const std::string& path, int depth, img::ConstPicture picture,
                          const SaveExtras& extras, const BeforeReplace& before_replace) {
  if ((depth != 24 && depth != 16 && depth != 8) || picture.empty()) {
    return platform::Status::kFileNotSaved;
  }
  const std::int32_t width = picture.width, height = picture.height;
  const img::ZonedPalettes* zones = extras.zones;
  platform::SafeSave out(path);
  if (!out.ok()) return platform::Status::kFileNotSaved;
  // At 8 bits the palette and the indexes are the 8-bit BMP's, multipalette layout included.
  const img::ZoneLayout* layout = usable_zones(zones, depth);
  std::optional<PaletteIndex> palette;
  if (layout != nullptr) {
    palette.emplace(zones->table, layout->palettes, layout->colours);
  } else if (depth == 8) {
    palette.emplace(extras.palette_keys, extras.pal_size);
  }
  const std::size_t bpp = depth == 8 ? 1 : 3;
  const std::size_t row_bytes = static_cast<std::size_t>(width) * bpp;
  // Palette indices are not numbers that predict one another: their rows go unfiltered.
  std::optional<RowFilter> rows;
  if (depth != 8) rows.emplace(row_bytes, bpp);
  if (!write_head(out, depth, width, height,
                  layout != nullptr ? zones->table : extras.palette_keys)) {
    return platform::Status::kFileNotSaved;
  }
  PictureData data(out);
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = rows ? rows->row() : extras.row_buffer;
    if (layout != nullptr) {
      encode_bmp_row(8, picture.plane.row(y), width, &*palette, row, zone_row_blocks(*zones, y),
                     layout->zone_width, layout->zones_across);
    } else {
      encode_png_row(depth, picture.plane.row(y), width, palette ? &*palette : nullptr, row);
    }
    const std::uint8_t none = 0;
    const bool added = rows ? data.add(rows->filter(), row_bytes + 1)
                            : data.add(&none, 1) && data.add(row, row_bytes);
    if (!added) return platform::Status::kFileNotSaved;
  }
  if (!data.finish() || !write_chunk(out, "IEND", nullptr, 0)) {
    return platform::Status::kFileNotSaved;
  }
  return out.commit(before_replace);
}

}  // namespace formats
