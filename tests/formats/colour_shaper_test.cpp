// The fixed-point conversion of curves-and-matrix profiles: the fastest kernel gives the
// portable kernel's pixels, both within a level of the same conversion in double precision,
// and parts that are no curve times a column, or too large for 16 bits, are refused.
#include "formats/colour_shaper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace formats_test {
namespace {

using formats::ComponentParts;

struct Shaper {
  double matrix[3][3];  // rows: sRGB red, green, blue; columns: the file's components
  double gamma;
  double black;  // added to each linear sRGB component
  double cross;  // a part of blue that follows the square of red's level: no curve times a column
  bool accepted;
};

double curve(double gamma, int level) {
  return std::pow(level / 255.0, gamma);
}

ComponentParts parts_of(const Shaper& s) {
  ComponentParts parts{};
  for (int c = 0; c < 3; ++c) {
    for (int v = 0; v < 256; ++v) {
      for (int o = 0; o < 3; ++o) {
        parts[c][v][o] = s.matrix[o][c] * curve(s.gamma, v) + (c == 0 ? s.black : 0.0);
      }
    }
  }
  for (int v = 0; v < 256; ++v) parts[0][v][2] += s.cross * curve(2, v) * (1 - curve(1, v));
  return parts;
}

int encoded(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return static_cast<int>(
      std::lround((x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055) * 255));
}

TEST(ColourShaper, KernelsAgreeAndFollowTheMatrix) {
  const Shaper shapers[] = {
      // Adobe RGB's primaries to sRGB's, and a wide gamut's with its black lifted.
      {{{1.3982, -0.3982, 0}, {0, 1, 0}, {0, -0.0429, 1.0429}}, 2.2, 0, 0, true},
      {{{1.8, -0.6, -0.2}, {-0.2, 1.3, -0.1}, {0, -0.2, 1.2}}, 1.8, 0.004, 0, true},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 1.0, -0.01, 0, true},
      // Each component from red and blue, green and blue, blue alone.
      {{{0.9, 0, 0.1}, {0, 1.2, -0.2}, {0, 0, 1}}, 2.2, 0.003, 0, true},
      // Sums from below -1 to nearly 2: the vector kernel's table is clamped.
      {{{1.9, -0.5, -0.6}, {-0.3, 1.5, -0.2}, {0, -0.2, 1.2}}, 2.2, 0, 0, true},
      {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, 2.2, 0, 0.05, false},
      {{{2.5, -1.5, 0}, {0, 1, 0}, {0, 0, 1}}, 2.2, 0, 0, false},
  };
  std::mt19937 random(7);
  // Every blue level beside a grid of red and green (the extremes among them), then an odd
  // tail; the matrix is followed on every fifth colour.
  std::vector<img::Pixel> pixels;
  for (int r = 0; r < 256; r += 3) {
    for (int g = 0; g < 256; g += 3) {
      for (int b = 0; b < 256; ++b) pixels.push_back(img::make_pixel(r, g, b));
    }
  }
  for (int i = 0; i < 20011; ++i) pixels.push_back(random() & 0xFFFFFF);
  const auto tables = std::make_unique<formats::ShaperTables>();
  for (const Shaper& s : shapers) {
    SCOPED_TRACE(s.matrix[0][0] + s.gamma + s.black + s.cross);
    ASSERT_EQ(formats::make_shaper_tables(parts_of(s), *tables), s.accepted);
    if (!s.accepted) continue;
    std::vector<img::Pixel> fast = pixels, portable = pixels;
    formats::select_shaper_kernel (*tables)(*tables, fast.data(),
                                            static_cast<std::int32_t>(fast.size()));
    formats::convert_shaper_portable(*tables, portable.data(),
                                     static_cast<std::int32_t>(portable.size()));
    int largest = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      ASSERT_EQ(fast[i], portable[i]) << std::hex << pixels[i];
      if (i % 5 != 0) continue;
      const int in[3] = {img::red_of(pixels[i]), img::green_of(pixels[i]), img::blue_of(pixels[i])};
      for (int o = 0; o < 3; ++o) {
        double x = s.black;
        for (int c = 0; c < 3; ++c) x += s.matrix[o][c] * curve(s.gamma, in[c]);
        largest = std::max(
            largest, std::abs(encoded(x) - static_cast<int>((portable[i] >> (16 - 8 * o)) & 0xFF)));
      }
    }
    EXPECT_LE(largest, 1);
  }
}

}  // namespace
}  // namespace formats_test
