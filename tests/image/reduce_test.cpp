/*
 * Tests reduce_colours, which quantises each component to a lattice of steps set by the level
 * counts, optionally with ordered or Floyd-Steinberg dithering, or converts to grey first.
 * ReferenceReduction and reference_reduce redo this pixel by pixel, trying every candidate corner
 * around the lattice point below the pixel; a randomised test demands identical output over all
 * methods and level counts, including out-of-range counts. colour_lattice is checked for its
 * steps, and described cases trace single pixels and error shares by hand. Cells beyond the
 * picture width must stay untouched.
 */
#include "image/reduce.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "test_picture.h"

namespace img {
namespace {

// The reduction done the straightforward way, one pixel and one candidate at a time.
struct ReferenceReduction {
  std::int32_t step[3];  // blue, green, red
  // Half the green step; intensity candidates add it to all three components.
  std::int32_t h = 0;
  // 8 corner candidates, or 16 when intensity candidates are added.
  int last_candidate = 7;

  explicit ReferenceReduction(const ColourSettings& s) {
    // With the intensity bit each step is a whole multiple of 2.
    const std::int64_t m = s.intensity_bit ? 2 : 1;
    last_candidate = s.intensity_bit ? 15 : 7;
    const std::int32_t levels[3] = {s.blue_levels, s.green_levels, s.red_levels};
    for (int c = 0; c < 3; ++c) {
      const std::int64_t n = levels[c];
      // 64-bit arithmetic keeps m * n from overflowing at n = 2147483647. For n = 2 the step is
      // 255, or (255 / 3) * 2 = 170 with intensity; n = 14 with intensity gives 18. Counts of 1 or
      // less give 510, above any component, so the component always falls to 0.
      std::int64_t st = n > 1 ? (255 / (m * n - 1)) * m : 510;
      // Raised to 1 when the division is 0, e.g. 256 levels with intensity: 255 / 511 = 0.
      step[c] = static_cast<std::int32_t>(std::max<std::int64_t>(st, 1));
    }
    h = step[1] / 2;
  }

  void quantise(std::int32_t v[3]) const {
    std::int32_t floor[3], chosen[3] = {0, 0, 0};
    // The lattice point at or below each component.
    for (int c = 0; c < 3; ++c) floor[c] = (v[c] / step[c]) * step[c];
    // Candidate 0 always starts the search, since its distance is at most 195075, below this
    // bound.
    std::int32_t best = 200000;
    // Bit c of k steps component c up one step, and bit 3 adds h to all three.
    for (int k = 0; k <= last_candidate; ++k) {
      std::int32_t cand[3];
      std::int32_t d = 0;
      for (int c = 0; c < 3; ++c) {
        cand[c] = floor[c];
        if (k & (1 << c)) cand[c] += step[c];
        // A step past 255 falls back to the floor.
        if (cand[c] > 255) cand[c] = floor[c];
        // This may pass 255; the value is clipped only when stored. With 14 levels and intensity
        // (step 18, h 9), blue 255 has floor 252, and candidate 261 at distance 36 beats 252 at
        // 171, so 255 is stored.
        if (k & 8) cand[c] += h;
        d += (v[c] - cand[c]) * (v[c] - cand[c]);
      }
      // A strict comparison keeps the lowest k on ties.
      if (d < best) {
        best = d;
        std::copy(cand, cand + 3, chosen);
      }
    }
    for (int c = 0; c < 3; ++c) v[c] = std::min(chosen[c], 255);
  }
};

void reference_reduce(TestPicture& pic, const ColourSettings& s) {
  // Byte c of a pixel, byte 0 being blue, matching the blue, green, red order of v.
  auto comp = [](Pixel p, int c) { return static_cast<std::int32_t>((p >> (8 * c)) & 0xFF); };
  auto put = [](const std::int32_t v[3]) { return bgr(v[0], v[1], v[2]); };
  // Adds weight/16 of the error to the right, below left, below and below right neighbours,
  // skipping any outside the picture. The shift floors, so an error of -1 shares -1 to the right
  // while +1 shares 0.
  auto spread = [&](std::int32_t x, std::int32_t y, int c, std::int32_t e) {
    const struct { int dx, dy, weight; } shares[] = {{1, 0, 7}, {-1, 1, 3}, {0, 1, 5}, {1, 1, 1}};
    for (const auto& sh : shares) {
      const std::int32_t nx = x + sh.dx, ny = y + sh.dy;
      if (nx < 0 || nx >= pic.w || ny >= pic.h) continue;
      Pixel& n = pic.at(nx, ny);
      const std::int32_t v = std::clamp(comp(n, c) + ((sh.weight * e) >> 4), 0, 255);
      n = (n & ~(Pixel{0xFF} << (8 * c))) | (static_cast<Pixel>(v) << (8 * c));
    }
  };
  const bool diffusion = s.dithering == Dithering::kFloydSteinberg;
  const bool ordered = s.dithering == Dithering::kOrdered;
  if (s.greyscale) {
    // Grey levels use the largest of the three counts.
    const std::int32_t levels = std::max({s.red_levels, s.green_levels, s.blue_levels});
    // L = 2 gives step 255, L = 64 gives 4; below 2 the step is unused because output is black.
    std::int32_t q = levels < 2 ? 1 : std::max<std::int32_t>(255 / (levels - 1), 1);
    // Plain rounding adds half a step; ordered dithering alternates a quarter and three quarters.
    // For L = 2 these are 63 and 190, so flat 128 gives 0 on odd cells and 255 on even ones.
    std::int32_t t2 = q / 2, t1 = ordered ? q / 4 : t2, t3 = ordered ? t2 + q / 4 : t2;
    auto quantise = [&](std::int32_t v, std::int32_t t) {
      std::int32_t y = ((v + t) / q) * q;
      // A result past 255 drops one step: 255 with step 4 rounds to 256 and becomes 252.
      return y > 255 ? y - q : y;
    };
    for (std::int32_t y = 0; y < pic.h; ++y) {
      for (std::int32_t x = 0; x < pic.w; ++x) {
        Pixel& p = pic.at(x, y);
        // Luma weights for blue, green and red summing to 256.
        const std::int32_t g = (30 * comp(p, 0) + 149 * comp(p, 1) + 77 * comp(p, 2)) / 256;
        if (levels < 2) {
          p = 0;
        } else if (diffusion) {
          // Diffusion stores the grey in the blue byte only and quantises in a second pass, so
          // errors pushed ahead are added to the grey value.
          p = (p & ~Pixel{0xFF}) | static_cast<Pixel>(g);
        } else {
          p = grey(quantise(g, ((x + y) % 2 == 1) ? t1 : t3));
        }
      }
    }
    if (levels < 2 || !diffusion) return;
    for (std::int32_t y = 0; y < pic.h; ++y) {
      for (std::int32_t x = 0; x < pic.w; ++x) {
        const std::int32_t v = comp(pic.at(x, y), 0);
        const std::int32_t out = quantise(v, t2);
        pic.at(x, y) = grey(out);
        // The error goes to the blue bytes of neighbours still to be visited; each is overwritten
        // with a full grey when reached.
        spread(x, y, 0, v - out);
      }
    }
    return;
  }
  const ReferenceReduction r(s);
  // The ordered offset is -d on even cells and h - d on odd ones; with one green level h is 255
  // and d 127, giving -127 and +128. With step 1 both are 0.
  const std::int32_t d = r.h / 2;
  for (std::int32_t y = 0; y < pic.h; ++y) {
    for (std::int32_t x = 0; x < pic.w; ++x) {
      std::int32_t v[3], before[3];
      // before keeps the value ahead of the ordered offset, so the diffused error is measured from
      // it.
      for (int c = 0; c < 3; ++c) before[c] = v[c] = comp(pic.at(x, y), c);
      if (ordered) {
        for (int c = 0; c < 3; ++c) v[c] = std::clamp(v[c] - d + ((x + y) % 2 ? r.h : 0), 0, 255);
      }
      r.quantise(v);
      pic.at(x, y) = put(v);
      if (diffusion) {
        for (int c = 0; c < 3; ++c) spread(x, y, c, before[c] - v[c]);
      }
    }
  }
}

TestPicture random_picture(std::mt19937& rng, std::int32_t w, std::int32_t h) {
  TestPicture pic(w, h);
  for (auto& p : pic.px) p = rng() & 0x00FFFFFF;
  return pic;
}

TEST(Reduce, MatchesReferenceForEveryMethodAndLevelCount) {
  const std::int32_t level_counts[] = {-3, 0, 1, 2, 3, 4, 6, 8, 14, 17, 21, 64, 128, 129, 256, 300};
  std::mt19937 rng(11);
  for (int round = 0; round < 400; ++round) {
    ColourSettings s;
    // Counts include negatives, 0, 1 and values above 256 to exercise every clamp.
    s.red_levels = level_counts[rng() % std::size(level_counts)];
    s.green_levels = level_counts[rng() % std::size(level_counts)];
    s.blue_levels = level_counts[rng() % std::size(level_counts)];
    s.intensity_bit = rng() % 2;
    s.greyscale = rng() % 4 == 0;
    const bool dither = rng() % 3 != 0, diffuse = rng() % 2 != 0;
    // No dithering a third of the time, otherwise diffusion or ordered with even odds.
    s.dithering = !dither   ? Dithering::kNone
                  : diffuse ? Dithering::kFloydSteinberg
                            : Dithering::kOrdered;
    TestPicture fast = random_picture(rng, 1 + static_cast<std::int32_t>(rng() % 13),
                                      1 + static_cast<std::int32_t>(rng() % 9));
    TestPicture slow = fast;
    reduce_colours(fast.plane(), fast.w, fast.h, s);
    reference_reduce(slow, s);
    ASSERT_EQ(fast.px, slow.px) << "round " << round << " levels " << s.red_levels << ","
                                << s.green_levels << "," << s.blue_levels << " intensity "
                                << s.intensity_bit << " grey " << s.greyscale << " dithering "
                                << static_cast<int>(s.dithering);
  }
}

TEST(Reduce, LatticeSteps) {
  struct Case {
    std::int32_t r, g, b;
    bool intensity;
    ColourLattice want;
  };
  const Case cases[] = {
      {256, 256, 256, false, {1, 1, 1, 0, false}},
      {2, 2, 2, false, {255, 255, 255, 127, false}},
      {2, 2, 2, true, {170, 170, 170, 85, true}},
      {256, 1, 256, false, {1, 510, 1, 255, false}},
      {256, 256, 256, true, {1, 1, 1, 0, true}},  // 255 / 511 is 0: raised to 1
      {14, 14, 14, true, {18, 18, 18, 9, true}},
      {1000000, 2147483647, 7, true, {38, 1, 1, 0, true}},
  };
  for (const auto& c : cases) {
    ColourSettings s;
    s.red_levels = c.r;
    s.green_levels = c.g;
    s.blue_levels = c.b;
    s.intensity_bit = c.intensity;
    const ColourLattice l = colour_lattice(s);
    EXPECT_EQ(l.blue_step, c.want.blue_step) << c.r << " " << c.g << " " << c.b;
    EXPECT_EQ(l.green_step, c.want.green_step);
    EXPECT_EQ(l.red_step, c.want.red_step);
    EXPECT_EQ(l.intensity, c.want.intensity);
  }
}

struct PixelCase {
  const char* name;
  ColourSettings s;
  std::vector<std::vector<Pixel>> in, want;  // rows
};

// Turns depth reduction on with the given counts.
ColourSettings levels(std::int32_t r, std::int32_t g, std::int32_t b, bool intensity = false) {
  ColourSettings s;
  s.adjust_depth = true;
  s.red_levels = r;
  s.green_levels = g;
  s.blue_levels = b;
  s.intensity_bit = intensity;
  return s;
}
ColourSettings ordered(ColourSettings s) {
  s.dithering = Dithering::kOrdered;
  return s;
}
ColourSettings diffusion(ColourSettings s) {
  s.dithering = Dithering::kFloydSteinberg;
  return s;
}
ColourSettings grey_levels(std::int32_t n) {
  ColourSettings s = levels(0, n, 1);  // L is the largest count
  s.greyscale = true;
  return s;
}

TEST(Reduce, DescribedCases) {
  // With 86 levels the step is 3; with 18 levels it is 15 (lattice 0, 15, 30, 45 ...).
  // Blue 14 -> 15 leaves an error of -1, blue 16 -> 15 an error of +1. A neighbour at 38
  // shows a share of -1 (37 -> 30, else 45); one at 37 shows a share of +1 (38 -> 45).
  const ColourSettings fs18 = diffusion(levels(18, 18, 18));
  // With 2 levels, 127 is nearer 0 and 128 nearer 255, and red 255 cannot step past 255 so it
  // stays. With intensity the candidates are 0, 85, 170 and 255, so 100 goes to 85 and 200 to 170.
  const std::vector<PixelCase> cases = {
      {"2 levels: 127 down, 128 up",
       levels(2, 2, 2),
       {{grey(127), grey(128), bgr(0, 127, 255)}},
       {{grey(0), grey(255), bgr(0, 0, 255)}}},
      {"2 levels with intensity bit",
       levels(2, 2, 2, true),
       {{grey(100), grey(200), grey(0), grey(255)}},
       {{grey(85), grey(170), grey(0), grey(255)}}},
      {"intensity candidate above 255 is stored as 255",
       levels(14, 14, 14, true),
       {{bgr(255, 9, 9), bgr(9, 255, 9)}},
       {{bgr(255, 9, 9), bgr(9, 255, 9)}}},
      {"zero steps: intensity bit with 256 levels changes nothing",
       levels(256, 256, 256, true),
       {{bgr(1, 2, 3), bgr(254, 128, 77)}},
       {{bgr(1, 2, 3), bgr(254, 128, 77)}}},
      {"Green 1: green becomes 0",
       levels(256, 1, 256),
       {{bgr(10, 200, 30), bgr(0, 255, 255)}},
       {{bgr(10, 0, 30), bgr(0, 0, 255)}}},
      {"Green 1 ordered: -127 on even cells, +128 on odd cells",
       ordered(levels(256, 1, 256)),
       {{bgr(200, 200, 100), bgr(200, 200, 100)}, {bgr(100, 0, 127), bgr(126, 0, 127)}},
       {{bgr(73, 0, 0), bgr(255, 0, 228)}, {bgr(228, 0, 255), bgr(0, 0, 0)}}},
      {"error -1 shares -1 to the right",
       fs18,
       {{bgr(14, 0, 0), bgr(38, 0, 0)}},
       {{bgr(15, 0, 0), bgr(30, 0, 0)}}},
      {"error +1 shares 0 to the right",
       fs18,
       {{bgr(16, 0, 0), bgr(37, 0, 0)}},
       {{bgr(15, 0, 0), bgr(30, 0, 0)}}},
      {"one pixel wide: error -1 shares -1 downwards",
       fs18,
       {{bgr(14, 0, 0)}, {bgr(38, 0, 0)}},
       {{bgr(15, 0, 0)}, {bgr(30, 0, 0)}}},
      {"one pixel wide: error +1 shares 0 downwards",
       fs18,
       {{bgr(16, 0, 0)}, {bgr(37, 0, 0)}},
       {{bgr(15, 0, 0)}, {bgr(30, 0, 0)}}},
      {"error -1 shares -1 below left",
       fs18,
       {{bgr(15, 0, 0), bgr(0, 14, 0)}, {bgr(0, 38, 0), bgr(0, 30, 0)}},
       {{bgr(15, 0, 0), bgr(0, 15, 0)}, {bgr(0, 30, 0), bgr(0, 30, 0)}}},
      {"error -1 shares -1 below right",
       fs18,
       {{bgr(0, 0, 14), bgr(0, 0, 16)}, {bgr(0, 0, 16), bgr(0, 0, 38)}},
       {{bgr(0, 0, 15), bgr(0, 0, 15)}, {bgr(0, 0, 15), bgr(0, 0, 30)}}},
      {"error +1 shares 0 below right",
       fs18,
       {{bgr(0, 0, 16), bgr(0, 0, 15)}, {bgr(0, 0, 15), bgr(0, 0, 37)}},
       {{bgr(0, 0, 15), bgr(0, 0, 15)}, {bgr(0, 0, 15), bgr(0, 0, 30)}}},
      {"grey L = 2: 0 below 128, 255 from 128",
       grey_levels(2),
       {{grey(127), grey(128), bgr(255, 0, 0)}},
       {{grey(0), grey(255), grey(0)}}},
      {"grey L = 64: white becomes 252",
       grey_levels(64),
       {{grey(255), grey(1), grey(2)}},
       {{grey(252), grey(0), grey(4)}}},
      {"grey ordered L = 2: flat 128 becomes a checkerboard",
       ordered(grey_levels(2)),
       {{grey(128), grey(128), grey(128)}, {grey(128), grey(128), grey(128)}},
       {{grey(255), grey(0), grey(255)}, {grey(0), grey(255), grey(0)}}},
      {"grey L below 2: black",
       grey_levels(1),
       {{grey(255), bgr(3, 200, 9)}},
       {{grey(0), grey(0)}}},
      {"grey diffusion one pixel wide sends error down only",
       diffusion(grey_levels(2)),
       {{grey(100)}, {grey(100)}, {grey(100)}},
       // 100 -> 0 (error 100, 31 down); 131 -> 255 (error -124, -39 down); 61 -> 0.
       {{grey(0)}, {grey(255)}, {grey(0)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t h = static_cast<std::int32_t>(c.in.size());
    const std::int32_t w = static_cast<std::int32_t>(c.in[0].size());
    // The whole buffer, padding included, starts as 0x00ABCDEF so writes past the width show.
    TestPicture pic(w, h, 0x00ABCDEF);
    for (std::int32_t y = 0; y < h; ++y)
      for (std::int32_t x = 0; x < w; ++x) pic.at(x, y) = c.in[y][x];
    reduce_colours(pic.plane(), w, h, c.s);
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) EXPECT_EQ(pic.at(x, y), c.want[y][x]) << x << "," << y;
      EXPECT_EQ(pic.at(w, y), 0x00ABCDEFu);  // beyond the picture: untouched
    }
  }
}

TEST(Reduce, AllLevelsKeepThePicture) {
  std::mt19937 rng(3);
  TestPicture pic = random_picture(rng, 31, 17);
  const TestPicture original = pic;
  for (const ColourSettings& s :
       {levels(256, 256, 256), ordered(levels(256, 256, 256)), diffusion(levels(256, 256, 256))}) {
    // With 256 levels every step is 1, so plain, ordered and diffused reduction must all leave the
    // picture unchanged.
    reduce_colours(pic.plane(), pic.w, pic.h, s);
    EXPECT_EQ(pic.px, original.px);
  }
}

}  // namespace
}  // namespace img
