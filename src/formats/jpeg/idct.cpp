/*
 * Builds the basis table of the inverse DCT and its reduced versions, and holds the kernels that
 * add weighted basis images. On x86 the shared body is compiled for AVX2 and AVX-512, and
 * select_sum_kernel picks the variant at run time. Every kernel sums in wrapping unsigned 32-bit
 * arithmetic, so each gives the same two's-complement result.
 */
#include "formats/jpeg/idct.h"

#include <cmath>

#include "formats/jpeg/kernel_bodies.h"

namespace formats::jpeg {
namespace {

#if defined(__x86_64__) || defined(__i386__)
// The shared body with 32-byte vectors, the width of an AVX2 register.
__attribute__((target("avx2"))) void sum_basis_avx2(const BlockCoefs& block,
                                                    const BasisTable& table,
                                                    std::int32_t* samples) {
  body::sum<32>(block, table, samples);
}

__attribute__((target("avx512f"))) void sum_basis_avx512(const BlockCoefs& block,
                                                         const BasisTable& table,
                                                         std::int32_t* samples) {
  body::sum(block, table, samples);
}
#endif

}  // namespace

void build_basis_table(BasisTable& table) {
  // Every step is in float. For u = v = 0, t is 0.707107 squared, just above one half, so 65536 *
  // t rounds to 32768, the flat DC weight the kernels rely on.
  constexpr float kPi = 3.1415926f;
  constexpr float kHalfRoot = 0.707107f;
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      float s = 1.0f;
      if (u == 0) s *= kHalfRoot;
      if (v == 0) s *= kHalfRoot;
      for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
          // Each step is rounded to single precision; the cosine is the float nearest to
          // the cosine of its float argument.
          const float pu = kPi * static_cast<float>(u);
          const float au = pu * static_cast<float>(2 * x + 1) / 16.0f;
          const float pv = kPi * static_cast<float>(v);
          const float av = pv * static_cast<float>(2 * y + 1) / 16.0f;
          const auto cu = static_cast<float>(std::cos(static_cast<double>(au)));
          const auto cv = static_cast<float>(std::cos(static_cast<double>(av)));
          const float su = s * cu;
          const float t = su * cv;
          // 65536 * t is exact; nearbyint rounds halves to even.
          table.w[v * 8 + u][y * 8 + x] =
              static_cast<std::int32_t>(std::nearbyint(65536.0 * static_cast<double>(t)));
        }
      }
    }
  }
}

void build_scaled_table(const BasisTable& full, int nx, int ny, BasisTable& table) {
  // Each reduced sample averages a cx by cy cell of the full block: nx = ny = 2 gives 4 x 4 cells
  // of 16 weights.
  const int cx = 8 / nx;
  const int cy = 8 / ny;
  const int cells = cx * cy;
  for (int d = 0; d < 64; ++d) {
    // Only the first nx * ny entries get sums, so the rest must read as zero.
    for (int j = 0; j < 64; ++j) table.w[d][j] = 0;
    for (int sy = 0; sy < ny; ++sy) {
      for (int sx = 0; sx < nx; ++sx) {
        // Division truncates toward zero, so the step below subtracts one on a negative remainder,
        // giving a floor. With cells 16 and total -25: -34 / 32 = -1, remainder -2, so the result
        // is -2.
        std::int64_t total = 0;
        for (int y = sy * cy; y < (sy + 1) * cy; ++y) {
          for (int x = sx * cx; x < (sx + 1) * cx; ++x) total += full.w[d][y * 8 + x];
        }
        // Rounded to the nearest, halves up (cells is a power of two).
        table.w[d][sy * nx + sx] = static_cast<std::int32_t>(
            (total * 2 + cells) / (2 * cells) - ((total * 2 + cells) % (2 * cells) < 0 ? 1 : 0));
      }
    }
  }
}

void sum_basis_scaled(const BlockCoefs& block, const BasisTable& table, int used,
                      std::int32_t* samples) {
  std::uint32_t acc[64] = {};
  for (int k = 0; k < block.count; ++k) {
    // The signed cast sign-extends a negative coefficient before it wraps to unsigned.
    const auto f = static_cast<std::uint32_t>(static_cast<std::int32_t>(block.value[k]));
    const std::int32_t* w = table.w[block.pos[k]];
    for (int j = 0; j < used; ++j) acc[j] += f * static_cast<std::uint32_t>(w[j]);
  }
  for (int j = 0; j < used; ++j) samples[j] = static_cast<std::int32_t>(acc[j]);
}

void sum_basis_reference(const std::int16_t* coef, const BasisTable& table, std::int32_t* samples) {
  std::uint32_t acc[64] = {};
  for (int d = 0; d < 64; ++d) {
    if (coef[d] == 0) continue;
    const auto f = static_cast<std::uint32_t>(static_cast<std::int32_t>(coef[d]));
    for (int j = 0; j < 64; ++j) acc[j] += f * static_cast<std::uint32_t>(table.w[d][j]);
  }
  for (int j = 0; j < 64; ++j) samples[j] = static_cast<std::int32_t>(acc[j]);
}

void sum_basis_generic(const BlockCoefs& block, const BasisTable& table, std::int32_t* samples) {
  body::sum<16>(block, table, samples);
}

SumKernel select_sum_kernel() {
#if defined(__x86_64__) || defined(__i386__)
  // AVX-512 is tried before AVX2; without either, the generic 16-byte body is used.
  if (__builtin_cpu_supports("avx512f")) return sum_basis_avx512;
  if (__builtin_cpu_supports("avx2")) return sum_basis_avx2;
#endif
  return sum_basis_generic;
}

}  // namespace formats::jpeg
