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
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) void convert_shaper_avx512(const ShaperTables& t,
                                                                       img::Pixel* pixels,
                                                                       std::int32_t count) {
  const __m512i byte = _mm512_set1_epi32(0xFF);
  const __m512i half = _mm512_set1_epi32(kShaperOne / 2);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i one = _mm512_set1_epi32(kShaperOne);
  __m512i red_green[3], blue_offset[3];
  for (int o = 0; o < 3; ++o) {
    red_green[o] = _mm512_set1_epi32(static_cast<int>(t.red_green[o]));
    blue_offset[o] = _mm512_set1_epi32(static_cast<int>(t.blue_offset[o]));
  }
  for (std::int32_t i = 0; i < count; i += 16) {
    const std::int32_t n = std::min<std::int32_t>(16, count - i);
    const auto lanes = static_cast<__mmask16>(n == 16 ? 0xFFFF : (1u << n) - 1);
    const __m512i p = _mm512_maskz_loadu_epi32(lanes, pixels + i);
    const __m512i r = _mm512_and_si512(_mm512_srli_epi32(p, 16), byte);
    const __m512i g = _mm512_and_si512(_mm512_srli_epi32(p, 8), byte);
    const __m512i b = _mm512_and_si512(p, byte);
    const __m512i rg = _mm512_or_si512(_mm512_i32gather_epi32(r, t.linear[0].data(), 4),
                                       _mm512_i32gather_epi32(g, t.linear[1].data(), 4));
    const __m512i bo = _mm512_i32gather_epi32(b, t.linear[2].data(), 4);
    __m512i level[3];
    for (int o = 0; o < 3; ++o) {
      __m512i s = _mm512_add_epi32(_mm512_madd_epi16(rg, red_green[o]),
                                   _mm512_madd_epi16(bo, blue_offset[o]));
      s = _mm512_srai_epi32(_mm512_add_epi32(s, half), 14);
      s = _mm512_min_epi32(_mm512_max_epi32(s, zero), one);
      level[o] = _mm512_and_si512(_mm512_i32gather_epi32(s, t.encode.data(), 1), byte);
    }
    const __m512i out = _mm512_or_si512(
        _mm512_or_si512(_mm512_slli_epi32(level[0], 16), _mm512_slli_epi32(level[1], 8)), level[2]);
    _mm512_mask_storeu_epi32(pixels + i, lanes, out);
  }
}
#pragma GCC diagnostic pop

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
  if (__builtin_cpu_supports("avx512bw")) return convert_shaper_avx512;
  return convert_shaper_portable;
}

}  // namespace formats
