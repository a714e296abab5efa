// The bodies of the transform and colour kernels, written with portable vector types and
// inlined into each function that is compiled for an instruction set: the kernels one by
// one, and the placement of whole MCU rows.
#pragma once

#include <cstdint>
#include <cstring>

#include "formats/jpeg/color.h"
#include "formats/jpeg/idct.h"
#include "formats/jpeg/tables.h"

namespace formats::jpeg::body {

// A vector of kBytes / 4 unsigned lanes: 64 bytes where the function is compiled for 512-bit
// registers, 32 for 256-bit and 16 otherwise. Wider vectors than the registers would be built
// through memory.
// (A vector size cannot depend on a template parameter in an alias: one type per width.)
template <int kBytes>
struct LanesOf;
template <>
struct LanesOf<64> {
  using type = std::uint32_t __attribute__((vector_size(64), may_alias));
};
template <>
struct LanesOf<32> {
  using type = std::uint32_t __attribute__((vector_size(32), may_alias));
};
template <>
struct LanesOf<16> {
  using type = std::uint32_t __attribute__((vector_size(16), may_alias));
};
template <int kBytes>
using Lanes = typename LanesOf<kBytes>::type;

// The weighted basis images of the listed coefficients, added into accumulators that stay in
// registers (an array the compiler unrolls): the first kSamples samples of each (64, or 16
// from a reduced table). Unsigned arithmetic wraps like the two's-complement sums it stands
// for.
template <int kBytes = 64, int kSamples = 64>
[[gnu::always_inline]] inline void sum(const BlockCoefs& block, const BasisTable& table,
                                       std::int32_t* samples) {
  using V = Lanes<kBytes>;
  constexpr int kParts = kSamples * 4 / kBytes;
  V a[kParts];
  int k = 0;
  V start{};
  if (block.count > 0 && block.pos[0] == 0) {
    // Every weight of the DC coefficient is 32768 (in a reduced table too, as the mean of
    // them): its basis image is flat.
    const auto dc = static_cast<std::uint32_t>(static_cast<std::int32_t>(block.value[0]));
    start += dc << 15;
    k = 1;
  }
#pragma GCC unroll 16
  for (int p = 0; p < kParts; ++p) a[p] = start;
  for (; k < block.count; ++k) {
    const auto f = static_cast<std::uint32_t>(static_cast<std::int32_t>(block.value[k]));
    const V* b = reinterpret_cast<const V*>(table.w[block.pos[k]]);
#pragma GCC unroll 16
    for (int p = 0; p < kParts; ++p) a[p] += b[p] * f;
  }
  V* out = reinterpret_cast<V*>(samples);
#pragma GCC unroll 16
  for (int p = 0; p < kParts; ++p) out[p] = a[p];
}

using I8 = std::int32_t __attribute__((vector_size(32), may_alias));

// max(v, 0), as one instruction where there is one.
[[gnu::always_inline]] inline void clamp_low(I8& v) {
  v = v < 0 ? I8{} : v;
}

// min(max(v, 0), 255).
[[gnu::always_inline]] inline void clamp_bytes(I8& v) {
  clamp_low(v);
  v = v > 255 ? I8{} + 255 : v;
}

using I4 = std::int32_t __attribute__((vector_size(16), may_alias));

// (Vectors are passed by reference: a vector return value would change the plain ABI.)
[[gnu::always_inline]] inline void load8(const std::int32_t* p, I8& v) {
  std::memcpy(&v, p, sizeof v);
}

// Four colour-difference columns spread over eight pixels.
[[gnu::always_inline]] inline void load4_doubled(const std::int32_t* p, I8& out) {
  I4 v;
  std::memcpy(&v, p, sizeof v);
  out = __builtin_shufflevector(v, v, 0, 0, 1, 1, 2, 2, 3, 3);
}

[[gnu::always_inline]] inline void chroma(const std::int32_t* cb, const std::int32_t* cr,
                                          ChromaTerms& out) {
  for (int i = 0; i < 64; i += 8) {
    I8 b_diff, r_diff;
    load8(cb + i, b_diff);
    load8(cr + i, r_diff);
    b_diff >>= 18;
    r_diff >>= 18;
    const I8 red = 359 * r_diff;
    const I8 green = -183 * r_diff - 88 * b_diff;
    const I8 blue = 454 * b_diff;
    std::memcpy(out.red + i, &red, sizeof red);
    std::memcpy(out.green + i, &green, sizeof green);
    std::memcpy(out.blue + i, &blue, sizeof blue);
  }
}

[[gnu::always_inline]] inline void colour(const BlockColour& block, img::Pixel* out,
                                          std::int32_t stride) {
  const ChromaTerms& t = *block.chroma;
  for (int r = 0; r < 8; ++r) {
    const int at = (block.row0 + (r >> block.v_shift)) * 8 + block.col0;
    I8 y;
    load8(block.luma + r * 8, y);
    y = (y >> 10) + 32768;
    clamp_low(y);
    I8 red, green, blue;
    if (block.h_shift) {
      load4_doubled(t.red + at, red);
      load4_doubled(t.green + at, green);
      load4_doubled(t.blue + at, blue);
    } else {
      load8(t.red + at, red);
      load8(t.green + at, green);
      load8(t.blue + at, blue);
    }
    red = (y + red) >> 8;
    green = (y + green) >> 8;
    blue = (y + blue) >> 8;
    clamp_bytes(red);
    clamp_bytes(green);
    clamp_bytes(blue);
    const I8 pixels = (red << 16) | (green << 8) | blue;
    std::memcpy(out + static_cast<std::int64_t>(r) * stride, &pixels, sizeof pixels);
  }
}

// A sample as a byte: the level shift of the grey rule, clamped.
[[gnu::always_inline]] inline void level(I8& v) {
  v = ((v >> 10) + 32768) >> 8;
  clamp_bytes(v);
}

// One row of pixels in colour model M from the samples of each component that cover it
// (the rule of model_pixel_reference, eight pixels at a time).
template <ColourModel M>
[[gnu::always_inline]] inline void model_vectors(const I8& first, const I8& second, const I8& third,
                                                 const std::int32_t* fourth, img::Pixel* out) {
  I8 red, green, blue;
  if constexpr (from_ycc(M)) {
    I8 y = (first >> 10) + 32768;
    clamp_low(y);
    const I8 b_diff = second >> 18;
    const I8 r_diff = third >> 18;
    red = (y + 359 * r_diff) >> 8;
    green = (y - 183 * r_diff - 88 * b_diff) >> 8;
    blue = (y + 454 * b_diff) >> 8;
    clamp_bytes(red);
    clamp_bytes(green);
    clamp_bytes(blue);
  } else {
    red = first;
    green = second;
    blue = third;
    level(red);
    level(green);
    level(blue);
  }
  if constexpr (inverted_ycc(M)) {
    red = 255 - red;
    green = 255 - green;
    blue = 255 - blue;
  }
  if constexpr (M == ColourModel::kCmyk || M == ColourModel::kYcck) {
    I8 k;
    load8(fourth, k);
    level(k);
    const I8 c = red, m = green, y = blue;
    cmyk_to_rgb(c, m, y, k, red, green, blue);
  }
  if constexpr (keeps_samples(M)) {
    I8 k;
    load8(fourth, k);
    level(k);
    using U8 = std::uint32_t __attribute__((vector_size(32), may_alias));
    const U8 samples = (U8)red | ((U8)green << 8) | ((U8)blue << 16) | ((U8)k << 24);
    std::memcpy(out, &samples, sizeof samples);
    return;
  }
  const I8 pixels = (red << 16) | (green << 8) | blue;
  std::memcpy(out, &pixels, sizeof pixels);
}

template <ColourModel M>
[[gnu::always_inline]] inline void model_row(const std::int32_t* const* rows, img::Pixel* out) {
  I8 first, second, third;
  load8(rows[0], first);
  load8(rows[1], second);
  load8(rows[2], third);
  // (Only four-component models have a fourth row.)
  model_vectors<M>(first, second, third, four_components(M) ? rows[3] : nullptr, out);
}

// Four samples from each of two places, as one vector.
[[gnu::always_inline]] inline void load4_pair(const std::int32_t* left, const std::int32_t* right,
                                              I8& out) {
  I4 a, b;
  std::memcpy(&a, left, sizeof a);
  std::memcpy(&b, right, sizeof b);
  out = __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7);
}

using I16 = std::int32_t __attribute__((vector_size(64), may_alias));

// Without colour differences the three components are equal. Two rows at a time.
[[gnu::always_inline]] inline void grey(const BlockColour& block, img::Pixel* out,
                                        std::int32_t stride) {
  for (int r = 0; r < 8; r += 2) {
    I16 y;
    std::memcpy(&y, block.luma + r * 8, sizeof y);
    y = (y >> 10) + 32768;
    y = y < 0 ? I16{} : y;
    I16 v = y >> 8;
    v = v > 255 ? I16{} + 255 : v;
    const I16 pixels = (v << 16) | (v << 8) | v;
    img::Pixel* row = out + static_cast<std::int64_t>(r) * stride;
    std::memcpy(row, &pixels, sizeof pixels / 2);
    std::memcpy(row + stride, reinterpret_cast<const char*>(&pixels) + sizeof pixels / 2,
                sizeof pixels / 2);
  }
}

}  // namespace formats::jpeg::body
