// The conversion of an RGB profile made of three tone curves and a matrix to sRGB, in 16-bit
// fixed point: each component's level gives its linear value (a table), a 3 x 3 matrix and
// an offset give linear sRGB, and a table gives the sRGB level. A portable kernel and a
// vectorised one give the same pixels.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/plane.h"

namespace formats {

// Linear values, matrix coefficients and the encoding table's steps are in units of 2^-14.
inline constexpr int kShaperOne = 1 << 14;

struct ShaperTables {
  // The linear value of each component's level as 16-bit pairs that a multiply-add of pairs
  // takes whole: red in the low half, green in the high half, blue in the low half with
  // kShaperOne in the high half (the offset's multiplier).
  alignas(64) std::array<std::array<std::uint32_t, 256>, 3> linear{};
  // Per sRGB component: the pairs (red, green coefficients) and (blue coefficient, offset).
  std::array<std::uint32_t, 3> red_green{};
  std::array<std::uint32_t, 3> blue_offset{};
  // The sRGB level of each linear value from 0 to 1; three more bytes so that a four-byte
  // read at the last entry stays inside.
  alignas(64) std::array<std::uint8_t, kShaperOne + 4> encode{};
  // The linear values again, for kernels that look them up a byte at a time: the low bytes
  // of the 256 levels, then their high bytes.
  alignas(64) std::array<std::array<std::uint8_t, 512>, 3> linear_bytes{};
  // For kernels that take the whole sum shifted down by 14 bits (s): the sRGB level at
  // wide_encode[s + kWideZero], over a range wide enough that no sum of these tables leaves
  // it, unless wide_clamped. Three more bytes as above.
  static constexpr int kWideZero = 1 << 14;
  static constexpr int kWide = 3 << 14;
  alignas(64) std::array<std::uint8_t, kWide + 4> wide_encode{};
  bool wide_clamped = false;
  bool wide_usable = false;  // false for an offset of more than 1 (not a real profile's)
  // Per sRGB component, when it follows one of the file's components alone (its other two
  // coefficients are zero), that component (0 red, 1 green, 2 blue) and its sRGB level for
  // each level of it; -1 otherwise.
  std::array<int, 3> only_from{};
  alignas(64) std::array<std::array<std::uint8_t, 256>, 3> only_levels{};
  // Per sRGB component, when it follows two of the file's components alone (its third
  // coefficient is zero), those two (first < second) and its sRGB level for each pair of their
  // levels at pair_levels[o][kPairBefore + (first level << 8 | second level)], with kPairBefore
  // bytes before and three after so that a four-byte read may start up to kPairBefore bytes
  // early; -1 and empty otherwise. Made only when every component follows one or two, on a
  // processor whose vector kernel reads them.
  static constexpr int kPairBefore = 4;
  std::array<std::array<int, 2>, 3> pair_from{};
  std::array<std::vector<std::uint8_t>, 3> pair_levels;
};

// What one component contributes to linear sRGB at each level: a column of the matrix times
// its tone curve, the profile's black (in the red component's part) added.
using ComponentParts = std::array<std::array<std::array<double, 3>, 256>, 3>;

// The tables for `parts`; false when they are not a curve times a column per component, or
// their values are too large for the fixed point.
bool make_shaper_tables(const ComponentParts& parts, ShaperTables& tables);

// Converts `count` pixel words in place.
using ShaperKernel = void (*)(const ShaperTables& t, img::Pixel* pixels, std::int32_t count);

// The fastest kernel this processor runs for `t`, and the portable one.
ShaperKernel select_shaper_kernel(const ShaperTables& t);
void convert_shaper_portable(const ShaperTables& t, img::Pixel* pixels, std::int32_t count);

}  // namespace formats
