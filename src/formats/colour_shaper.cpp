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
// The linear values of 32 levels, each in both bytes of its 16-bit lane, from byte tables
// of 256 low bytes and 256 high bytes held in eight registers.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i linear_words(
    const std::uint8_t* table, __m512i x) {
  __m512i part[4];
  for (int n = 0; n < 4; ++n) {
    part[n] = _mm512_permutex2var_epi8(_mm512_load_si512(table + 128 * n), x,
                                       _mm512_load_si512(table + 128 * n + 64));
  }
  constexpr __mmask64 kHighBytes = 0xAAAAAAAAAAAAAAAA;
  const __mmask64 upper = _mm512_movepi8_mask(x);  // levels from 128 on
  return _mm512_mask_blend_epi8(kHighBytes, _mm512_mask_blend_epi8(upper, part[0], part[1]),
                                _mm512_mask_blend_epi8(upper, part[2], part[3]));
}

// One sRGB component's sums for the pixels of two vectors of pairs, at kShaperOne for 1.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i sum_words(
    __m512i rg, __m512i bo, __m512i red_green, __m512i blue_offset) {
  const __m512i s =
      _mm512_add_epi32(_mm512_madd_epi16(rg, red_green), _mm512_madd_epi16(bo, blue_offset));
  return _mm512_srai_epi32(_mm512_add_epi32(s, _mm512_set1_epi32(kShaperOne / 2)), 14);
}

// The sRGB levels of sixteen sums, from the encoding table.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) inline __m512i srgb_levels(
    const ShaperTables& t, __m512i s) {
  s = _mm512_min_epi32(_mm512_max_epi32(s, _mm512_setzero_si512()), _mm512_set1_epi32(kShaperOne));
  return _mm512_and_si512(_mm512_i32gather_epi32(s, t.encode.data(), 1), _mm512_set1_epi32(0xFF));
}

// Thirty-two pixels at a time: the components' linear values by permutes from tables held in
// registers (16-bit lanes, in the pixels' own order), the sums in 32-bit lanes.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void convert_shaper_avx512(
    const ShaperTables& t, img::Pixel* pixels, std::int32_t count) {
  // Bytes 2i and 2i + 1 of a component's vector: byte k of pixel i, of the 128 bytes of two
  // vectors.
  alignas(64) std::uint8_t pick[3][64] = {};
  // Word 2i of a vector of pixels: the blue and green levels of a pixel; word 2i + 1: its red.
  alignas(64) std::uint16_t first_half[32], second_half[32];
  for (int i = 0; i < 32; ++i) {
    for (int k = 0; k < 3; ++k) {
      pick[k][2 * i] = pick[k][2 * i + 1] = static_cast<std::uint8_t>(4 * i + k);
    }
    first_half[i] = static_cast<std::uint16_t>(i % 2 == 0 ? i / 2 : 32 + i / 2);
    second_half[i] = static_cast<std::uint16_t>(i % 2 == 0 ? 16 + i / 2 : 48 + i / 2);
  }
  const __m512i first_idx = _mm512_load_si512(first_half);
  const __m512i second_idx = _mm512_load_si512(second_half);
  const __m512i multiplier = _mm512_set1_epi16(kShaperOne);
  __m512i red_green[3], blue_offset[3];
  for (int o = 0; o < 3; ++o) {
    red_green[o] = _mm512_set1_epi32(static_cast<int>(t.red_green[o]));
    blue_offset[o] = _mm512_set1_epi32(static_cast<int>(t.blue_offset[o]));
  }
  for (std::int32_t i = 0; i < count; i += 32) {
    const std::int32_t n = std::min<std::int32_t>(32, count - i);
    const auto first = static_cast<__mmask16>(n >= 16 ? 0xFFFF : (1u << n) - 1);
    const auto second = static_cast<__mmask16>(n >= 32   ? 0xFFFF
                                               : n <= 16 ? 0
                                                         : (1u << (n - 16)) - 1);
    const __m512i a = _mm512_maskz_loadu_epi32(first, pixels + i);
    const __m512i b = _mm512_maskz_loadu_epi32(second, pixels + i + 16);
    __m512i lin[3];
    for (int c = 0; c < 3; ++c) {
      const __m512i x = _mm512_permutex2var_epi8(a, _mm512_load_si512(pick[2 - c]), b);
      lin[c] = linear_words(t.linear_bytes[c].data(), x);
    }
    const __m512i rg_low = _mm512_unpacklo_epi16(lin[0], lin[1]);
    const __m512i rg_high = _mm512_unpackhi_epi16(lin[0], lin[1]);
    const __m512i bo_low = _mm512_unpacklo_epi16(lin[2], multiplier);
    const __m512i bo_high = _mm512_unpackhi_epi16(lin[2], multiplier);
    __m512i level[3];
    for (int o = 0; o < 3; ++o) {
      const __m512i low = sum_words(rg_low, bo_low, red_green[o], blue_offset[o]);
      const __m512i high = sum_words(rg_high, bo_high, red_green[o], blue_offset[o]);
      level[o] = _mm512_packus_epi32(srgb_levels(t, low), srgb_levels(t, high));
    }
    const __m512i blue_green = _mm512_or_si512(level[2], _mm512_slli_epi16(level[1], 8));
    _mm512_mask_storeu_epi32(pixels + i, first,
                             _mm512_permutex2var_epi16(blue_green, first_idx, level[0]));
    _mm512_mask_storeu_epi32(pixels + i + 16, second,
                             _mm512_permutex2var_epi16(blue_green, second_idx, level[0]));
  }
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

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

ShaperKernel select_shaper_kernel() {
  if (__builtin_cpu_supports("avx512vbmi")) return convert_shaper_avx512;
  return convert_shaper_portable;
}

}  // namespace formats
