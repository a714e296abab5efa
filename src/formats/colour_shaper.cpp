#include "formats/colour_shaper.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace formats {
namespace {

using Vector = std::array<double, 3>;

double dot(const Vector& a, const Vector& b) {
  return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::uint32_t pair(std::int32_t low, std::int32_t high) {
  return static_cast<std::uint32_t>(static_cast<std::uint16_t>(low)) |
         (static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16);
}

// The multiply-add of two pairs of signed 16-bit values, as the vector instruction does it.
std::int32_t multiply_add(std::uint32_t a, std::uint32_t b) {
  const auto low = [](std::uint32_t x) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>(x));
  };
  const auto high = [](std::uint32_t x) {
    return static_cast<std::int32_t>(static_cast<std::int16_t>(x >> 16));
  };
  return low(a) * low(b) + high(a) * high(b);
}

bool fits_16_bits(std::int64_t v) {
  return v >= -32767 && v <= 32767;
}

// GCC 12's intrinsics start their results from a deliberately undefined vector.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#define VELDRAN_SHAPER_TARGET __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vnni")))

// A byte table of 256 entries looked up for 64 levels; `upper` marks the levels from 128 on.
VELDRAN_SHAPER_TARGET inline __m512i look_up_256(const std::uint8_t* table, __m512i x,
                                                 __mmask64 upper) {
  const __m512i low =
      _mm512_permutex2var_epi8(_mm512_load_si512(table), x, _mm512_load_si512(table + 64));
  const __m512i high =
      _mm512_permutex2var_epi8(_mm512_load_si512(table + 128), x, _mm512_load_si512(table + 192));
  return _mm512_mask_blend_epi8(upper, low, high);
}

// The byte picks the kernel makes, set once.
struct Picks {
  // From two vectors of pixels: red of pixels 0-31 then green of the same; blue twice.
  alignas(64) std::uint8_t red_green[64], blue[64];
  // From the low and high bytes of 64 linear values: words 0-31, words 32-63.
  alignas(64) std::uint8_t words[2][64];
  // From two vectors of red and green words: (red, green) pairs of pixels 0-15, 16-31.
  alignas(64) std::uint16_t pairs[2][32];
  // From the low and high bytes of blue's linear values: pixels 16q to 16q + 15 in the low
  // halves of their words, 2^13 (the multiplier of the offset and rounding) in the high.
  alignas(64) std::uint8_t blue_words[4][64];
  // An sRGB component of 64 levels (bytes, in pixel order) into byte k of the pixels 16q to
  // 16q + 15.
  alignas(64) std::uint8_t place[4][64];
  Picks() {
    for (int i = 0; i < 32; ++i) {
      red_green[i] = static_cast<std::uint8_t>(4 * i + 2);
      red_green[32 + i] = static_cast<std::uint8_t>(4 * i + 1);
      blue[i] = blue[32 + i] = static_cast<std::uint8_t>(4 * i);
      for (int h = 0; h < 2; ++h) {
        words[h][2 * i] = static_cast<std::uint8_t>(32 * h + i);
        words[h][2 * i + 1] = static_cast<std::uint8_t>(64 + 32 * h + i);
      }
    }
    for (int i = 0; i < 16; ++i) {
      for (int h = 0; h < 2; ++h) {
        pairs[h][2 * i] = static_cast<std::uint16_t>(16 * h + i);
        pairs[h][2 * i + 1] = static_cast<std::uint16_t>(32 + 16 * h + i);
      }
      for (int q = 0; q < 4; ++q) {
        blue_words[q][4 * i] = static_cast<std::uint8_t>(16 * q + i);
        blue_words[q][4 * i + 1] = static_cast<std::uint8_t>(64 + 16 * q + i);
        blue_words[q][4 * i + 2] = 0;
        blue_words[q][4 * i + 3] = 0x20;
        for (int k = 0; k < 4; ++k) place[q][4 * i + k] = static_cast<std::uint8_t>(16 * q + i);
      }
    }
  }
};

// Sixty-four pixels at a time. The components' levels become three byte planes, looked up
// 64 at a time in the low and high bytes of the linear values; a multiply-add of pairs and
// one of the blue value give each sRGB component's sum for 16 pixels, and a gather its level
// from the wide table (or, for a component that follows one of the file's alone, a table of
// its levels gives them 64 at a time).
template <bool kClamp>
VELDRAN_SHAPER_TARGET void convert_shaper_avx512(const ShaperTables& t, img::Pixel* pixels,
                                                 std::int32_t count) {
  static const Picks picks;
  const __m512i pick_red_green = _mm512_load_si512(picks.red_green);
  const __m512i pick_blue = _mm512_load_si512(picks.blue);
  const __m512i words_low = _mm512_load_si512(picks.words[0]);
  const __m512i words_high = _mm512_load_si512(picks.words[1]);
  const __m512i pairs_low = _mm512_load_si512(picks.pairs[0]);
  const __m512i pairs_high = _mm512_load_si512(picks.pairs[1]);
  __m512i red_green[3], blue[3];
  for (int o = 0; o < 3; ++o) {
    red_green[o] = _mm512_set1_epi32(static_cast<int>(t.red_green[o]));
    const auto offset = static_cast<std::int16_t>(t.blue_offset[o] >> 16);
    blue[o] = _mm512_set1_epi32(static_cast<int>((t.blue_offset[o] & 0xFFFF) |
                                                 static_cast<std::uint32_t>(2 * offset + 1) << 16));
  }
  const __m512i lowest = _mm512_set1_epi32(-ShaperTables::kWideZero);
  const __m512i highest = _mm512_set1_epi32(ShaperTables::kWide - 1 - ShaperTables::kWideZero);
  const std::uint8_t* wide = t.wide_encode.data() + ShaperTables::kWideZero;
  const __m512i low_byte = _mm512_set1_epi32(0xFF);
  for (std::int32_t i = 0; i < count; i += 64) {
    const std::int32_t n = std::min<std::int32_t>(64, count - i);
    __mmask16 mask[4];
    __m512i p[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
      const int k = std::clamp(n - 16 * q, 0, 16);
      mask[q] = static_cast<__mmask16>((1u << k) - 1);
      p[q] = _mm512_maskz_loadu_epi32(mask[q], pixels + i + 16 * q);
    }
    const __m512i rg01 = _mm512_permutex2var_epi8(p[0], pick_red_green, p[1]);
    const __m512i rg23 = _mm512_permutex2var_epi8(p[2], pick_red_green, p[3]);
    const __m512i b01 = _mm512_permutex2var_epi8(p[0], pick_blue, p[1]);
    const __m512i b23 = _mm512_permutex2var_epi8(p[2], pick_blue, p[3]);
    const __m512i plane[3] = {_mm512_shuffle_i64x2(rg01, rg23, 0x44),
                              _mm512_shuffle_i64x2(rg01, rg23, 0xEE),
                              _mm512_shuffle_i64x2(b01, b23, 0x44)};
    __mmask64 upper[3];
    __m512i low[3], high[3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      upper[c] = _mm512_movepi8_mask(plane[c]);
      low[c] = look_up_256(t.linear_bytes[c].data(), plane[c], upper[c]);
      high[c] = look_up_256(t.linear_bytes[c].data() + 256, plane[c], upper[c]);
    }
    const __m512i red_words[2] = {_mm512_permutex2var_epi8(low[0], words_low, high[0]),
                                  _mm512_permutex2var_epi8(low[0], words_high, high[0])};
    const __m512i green_words[2] = {_mm512_permutex2var_epi8(low[1], words_low, high[1]),
                                    _mm512_permutex2var_epi8(low[1], words_high, high[1])};
    __m512i levels[3];  // the components that follow one alone, in pixel order
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
      const int c = t.only_from[o];
      if (c >= 0) levels[o] = look_up_256(t.only_levels[o].data(), plane[c], upper[c]);
    }
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
      const __m512i rg = _mm512_permutex2var_epi16(red_words[q / 2], q % 2 ? pairs_high : pairs_low,
                                                   green_words[q / 2]);
      // (the high halves keep 2^13 from the picks)
      const __m512i b = _mm512_mask2_permutex2var_epi8(
          low[2], _mm512_load_si512(picks.blue_words[q]), 0x3333333333333333ull, high[2]);
      const __m512i place = _mm512_load_si512(picks.place[q]);
      __m512i out = _mm512_setzero_si512();
#pragma GCC unroll 3
      for (int o = 0; o < 3; ++o) {
        const int shift = 16 - 8 * o;  // red in byte 2, blue in byte 0
        const auto byte = static_cast<__mmask64>(0x1111111111111111ull << (shift / 8));
        if (t.only_from[o] >= 0) {
          out = _mm512_mask_permutexvar_epi8(out, byte, place, levels[o]);
          continue;
        }
        __m512i sum = _mm512_srai_epi32(
            _mm512_dpwssd_epi32(_mm512_madd_epi16(rg, red_green[o]), b, blue[o]), 14);
        if (kClamp) sum = _mm512_min_epi32(_mm512_max_epi32(sum, lowest), highest);
        const __m512i level = _mm512_i32gather_epi32(sum, wide, 1);
        out = _mm512_ternarylogic_epi32(out, _mm512_slli_epi32(level, shift),
                                        _mm512_slli_epi32(low_byte, shift), 0xF8);
      }
      _mm512_mask_storeu_epi32(pixels + i + 16 * q, mask[q], out);
    }
  }
}

// Sixty-four pixels at a time, for a profile whose every sRGB component follows one or two
// of the file's. A component of two comes from a gather in its table of pairs, indexed by
// the two levels side by side, each level read into its byte of the pixel word; one of one
// from its table of levels, 64 levels at a time gathered into a byte plane.
VELDRAN_SHAPER_TARGET void convert_shaper_pairs_avx512(const ShaperTables& t, img::Pixel* pixels,
                                                       std::int32_t count) {
  static const Picks picks;
  __m512i pick[3];  // per sRGB component: its index's bytes in each word, or its level's
  const std::uint8_t* from[3];  // where its gathers read, or its table of levels
  for (int o = 0; o < 3; ++o) {
    const int c = t.only_from[o];
    alignas(64) std::uint8_t bytes[64];
    for (int j = 0; j < 64; ++j) {
      const int word = j / 4 % 4, k = j % 4;
      if (c >= 0) {
        bytes[j] = static_cast<std::uint8_t>(4 * (j % 32) + 2 - c);
      } else {
        bytes[j] = k >= 2 ? 0x80 : static_cast<std::uint8_t>(4 * word + 2 - t.pair_from[o][1 - k]);
      }
    }
    pick[o] = _mm512_load_si512(bytes);
    // A four-byte read that starts 2 - o bytes early has the level in byte 2 - o.
    from[o] = c >= 0 ? t.only_levels[o].data()
                     : t.pair_levels[o].data() + ShaperTables::kPairBefore - (2 - o);
  }
  const __m512i low_pair = _mm512_set1_epi32(0xFFFF);
  for (std::int32_t i = 0; i < count; i += 64) {
    const std::int32_t n = std::min<std::int32_t>(64, count - i);
    __mmask16 mask[4];
    __m512i p[4], out[4];
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) {
      const int k = std::clamp(n - 16 * q, 0, 16);
      mask[q] = static_cast<__mmask16>((1u << k) - 1);
      p[q] = _mm512_maskz_loadu_epi32(mask[q], pixels + i + 16 * q);
      out[q] = _mm512_setzero_si512();
    }
#pragma GCC unroll 3
    for (int o = 0; o < 3; ++o) {
      const auto byte = static_cast<__mmask64>(0x1111111111111111ull << (2 - o));
      if (t.only_from[o] >= 0) {
        const __m512i plane =
            _mm512_shuffle_i64x2(_mm512_permutex2var_epi8(p[0], pick[o], p[1]),
                                 _mm512_permutex2var_epi8(p[2], pick[o], p[3]), 0x44);
        const __m512i level = look_up_256(from[o], plane, _mm512_movepi8_mask(plane));
#pragma GCC unroll 4
        for (int q = 0; q < 4; ++q) {
          out[q] =
              _mm512_mask_permutexvar_epi8(out[q], byte, _mm512_load_si512(picks.place[q]), level);
        }
        continue;
      }
#pragma GCC unroll 4
      for (int q = 0; q < 4; ++q) {
        // Red and green are the word shifted down, green and blue its low half.
        const int first = t.pair_from[o][0], second = t.pair_from[o][1];
        const __m512i index = first == 0 && second == 1   ? _mm512_srli_epi32(p[q], 8)
                              : first == 1 && second == 2 ? _mm512_and_si512(p[q], low_pair)
                                                          : _mm512_shuffle_epi8(p[q], pick[o]);
        out[q] = _mm512_mask_mov_epi8(out[q], byte, _mm512_i32gather_epi32(index, from[o], 1));
      }
    }
#pragma GCC unroll 4
    for (int q = 0; q < 4; ++q) _mm512_mask_storeu_epi32(pixels + i + 16 * q, mask[q], out[q]);
  }
}
#undef VELDRAN_SHAPER_TARGET
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The level of a sum with its offset and rounding: the encoding table at the sum shifted
// down by 14 bits, clamped.
std::uint8_t level_of(const ShaperTables& t, std::int64_t sum) {
  return t.encode[static_cast<std::size_t>(std::clamp<std::int64_t>(sum >> 14, 0, kShaperOne))];
}

// The tables of the vector kernel, from the linear values and the pairs already made. The
// kernel adds the offset and the rounding as a pair of blue's: offset x 2^14 + 2^13 is
// (2 x offset + 1) x 2^13.
void make_wide_tables(const std::array<std::array<std::int64_t, 256>, 3>& linear, ShaperTables& t) {
  for (int i = 0; i < ShaperTables::kWide + 4; ++i) {
    const std::int64_t s = std::min(i, ShaperTables::kWide - 1) - ShaperTables::kWideZero;
    t.wide_encode[i] = level_of(t, s << 14);
  }
  t.wide_clamped = false;
  t.wide_usable = true;
  for (int o = 0; o < 3; ++o) {
    const std::int64_t m[3] = {static_cast<std::int16_t>(t.red_green[o] & 0xFFFF),
                               static_cast<std::int16_t>(t.red_green[o] >> 16),
                               static_cast<std::int16_t>(t.blue_offset[o] & 0xFFFF)};
    const std::int64_t shift = static_cast<std::int16_t>(t.blue_offset[o] >> 16);
    if (!fits_16_bits(2 * shift + 1)) t.wide_usable = false;
    std::int64_t least = shift * kShaperOne + kShaperOne / 2, most = least;
    for (int c = 0; c < 3; ++c) {
      const auto [a, b] = std::minmax_element(linear[c].begin(), linear[c].end());
      least += std::min(m[c] * *a, m[c] * *b);
      most += std::max(m[c] * *a, m[c] * *b);
    }
    if ((least >> 14) + ShaperTables::kWideZero < 0 ||
        (most >> 14) + ShaperTables::kWideZero >= ShaperTables::kWide) {
      t.wide_clamped = true;
    }
    t.only_from[o] = -1;
    for (int c = 0; c < 3; ++c) {
      if (m[c] != 0 && m[(c + 1) % 3] == 0 && m[(c + 2) % 3] == 0) t.only_from[o] = c;
    }
    if (t.only_from[o] < 0) continue;
    const int c = t.only_from[o];
    for (int v = 0; v < 256; ++v) {
      t.only_levels[o][v] = level_of(t, m[c] * linear[c][v] + shift * kShaperOne + kShaperOne / 2);
    }
  }
}

bool vector_kernels_run() {
  return __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vnni");
}

// The tables of pairs, when every sRGB component follows one or two of the file's components:
// each entry the portable kernel's level for that pair of levels (the third component's
// coefficient is zero, so its level does not matter).
void make_pair_tables(ShaperTables& t) {
  std::array<std::array<int, 2>, 3> from{};
  for (int o = 0; o < 3; ++o) {
    if (t.only_from[o] >= 0) continue;
    const std::int32_t m[3] = {static_cast<std::int16_t>(t.red_green[o] & 0xFFFF),
                               static_cast<std::int16_t>(t.red_green[o] >> 16),
                               static_cast<std::int16_t>(t.blue_offset[o] & 0xFFFF)};
    const int unused = m[2] == 0 ? 2 : m[1] == 0 ? 1 : m[0] == 0 ? 0 : -1;
    if (unused < 0) return;
    from[o] = {unused == 0 ? 1 : 0, unused == 2 ? 1 : 2};
  }
  std::vector<img::Pixel> levels(1 << 16);
  for (int o = 0; o < 3; ++o) {
    if (t.only_from[o] >= 0) continue;
    t.pair_from[o] = from[o];
    for (int v = 0; v < (1 << 16); ++v) {
      levels[v] = static_cast<img::Pixel>((v >> 8) << (16 - 8 * from[o][0]) |
                                          (v & 0xFF) << (16 - 8 * from[o][1]));
    }
    convert_shaper_portable(t, levels.data(), static_cast<std::int32_t>(levels.size()));
    std::vector<std::uint8_t>& table = t.pair_levels[o];
    table.assign(ShaperTables::kPairBefore + (1 << 16) + 3, 0);
    for (int v = 0; v < (1 << 16); ++v) {
      table[ShaperTables::kPairBefore + v] = static_cast<std::uint8_t>(levels[v] >> (16 - 8 * o));
    }
  }
}

}  // namespace

bool make_shaper_tables(const ComponentParts& parts, ShaperTables& t) {
  // Each component's part less its value at level 0 must lie along one column: its value at
  // 255 less that at 0. The curve is the distance along it.
  std::array<Vector, 3> column{};
  std::array<std::array<std::int64_t, 256>, 3> linear{};
  Vector offset{};
  for (int c = 0; c < 3; ++c) {
    const Vector& base = parts[c][0];
    for (int i = 0; i < 3; ++i) {
      column[c][i] = parts[c][255][i] - base[i];
      offset[i] += base[i];
    }
    const double length = dot(column[c], column[c]);
    if (!(length > 1e-12)) return false;
    for (int v = 0; v < 256; ++v) {
      Vector d{};
      for (int i = 0; i < 3; ++i) d[i] = parts[c][v][i] - base[i];
      const double f = dot(d, column[c]) / length;
      for (int i = 0; i < 3; ++i) {
        if (!(std::abs(d[i] - f * column[c][i]) < 1e-4)) return false;  // also NaN
      }
      if (!(std::abs(f) < 2)) return false;
      linear[c][v] = std::llround(f * kShaperOne);
    }
  }
  // No sum of the products may leave 32 bits, so the vector kernel's sums never wrap.
  std::array<std::int64_t, 3> largest{};
  for (int c = 0; c < 3; ++c) {
    for (const std::int64_t v : linear[c]) largest[c] = std::max(largest[c], std::abs(v));
  }
  for (int o = 0; o < 3; ++o) {
    std::array<std::int64_t, 3> m{};
    for (int c = 0; c < 3; ++c) m[c] = std::llround(column[c][o] * kShaperOne);
    const std::int64_t shift = std::llround(std::clamp(offset[o], -4.0, 4.0) * kShaperOne);
    if (!fits_16_bits(m[0]) || !fits_16_bits(m[1]) || !fits_16_bits(m[2]) || !fits_16_bits(shift)) {
      return false;
    }
    std::int64_t bound = kShaperOne / 2 + (std::abs(shift)) * kShaperOne;
    for (int c = 0; c < 3; ++c) bound += std::abs(m[c]) * largest[c];
    if (bound >= (std::int64_t{1} << 31)) return false;
    t.red_green[o] = pair(static_cast<std::int32_t>(m[0]), static_cast<std::int32_t>(m[1]));
    t.blue_offset[o] = pair(static_cast<std::int32_t>(m[2]), static_cast<std::int32_t>(shift));
  }
  for (int v = 0; v < 256; ++v) {
    t.linear[0][v] = pair(static_cast<std::int32_t>(linear[0][v]), 0);
    t.linear[1][v] = pair(0, static_cast<std::int32_t>(linear[1][v]));
    t.linear[2][v] = pair(static_cast<std::int32_t>(linear[2][v]), kShaperOne);
  }
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      t.linear_bytes[c][v] = static_cast<std::uint8_t>(linear[c][v] & 0xFF);
      t.linear_bytes[c][256 + v] = static_cast<std::uint8_t>((linear[c][v] >> 8) & 0xFF);
    }
  }
  for (int i = 0; i <= kShaperOne; ++i) {
    const double x = static_cast<double>(i) / kShaperOne;
    const double encoded = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
    t.encode[i] = static_cast<std::uint8_t>(std::llround(std::clamp(encoded, 0.0, 1.0) * 255));
  }
  make_wide_tables(linear, t);
  for (int o = 0; o < 3; ++o) {
    t.pair_from[o] = {-1, -1};
    t.pair_levels[o].clear();
  }
  // (About a millisecond and up to 192 KiB a profile: only where a kernel reads them.)
  if (vector_kernels_run()) make_pair_tables(t);
  return true;
}

void convert_shaper_portable(const ShaperTables& t, img::Pixel* pixels, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    const img::Pixel p = pixels[i];
    const std::uint32_t rg = t.linear[0][(p >> 16) & 0xFF] | t.linear[1][(p >> 8) & 0xFF];
    const std::uint32_t bo = t.linear[2][p & 0xFF];
    img::Pixel out = 0;
    for (int o = 0; o < 3; ++o) {
      const std::int32_t s = (multiply_add(rg, t.red_green[o]) +
                              multiply_add(bo, t.blue_offset[o]) + kShaperOne / 2) >>
                             14;
      out = (out << 8) | t.encode[static_cast<std::size_t>(std::clamp(s, 0, kShaperOne))];
    }
    pixels[i] = out;
  }
}

ShaperKernel select_shaper_kernel(const ShaperTables& t) {
  if (!vector_kernels_run()) return convert_shaper_portable;
  // Two gathers of levels a pixel at most, rather than two of sums and their arithmetic.
  bool pairs = true;
  for (int o = 0; o < 3; ++o) pairs = pairs && (t.only_from[o] >= 0 || t.pair_from[o][0] >= 0);
  if (pairs) return convert_shaper_pairs_avx512;
  if (!t.wide_usable) return convert_shaper_portable;
  return t.wide_clamped ? convert_shaper_avx512<true> : convert_shaper_avx512<false>;
}

}  // namespace formats
