/*
 * Tests the palette stage, which counts pixels by an 18-bit colour key holding the top six bits of
 * each component, orders keys by count, merges rare keys into nearby more frequent ones until the
 * palette fits, then maps pixels to their nearest entry. reference_palette does the same work the
 * slow way, and expect_same_as_reference runs both on copies of one picture and demands equal
 * keys, counts and mapped pixels. Most tests share one PaletteList through shared_list, so
 * leftover state from earlier runs must never change a result. Hand-worked cases pin down tie
 * breaking, size clamping and merge order, and a final test checks the dithered mapping against
 * the plain one.
 */
#include "image/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

#include "test_picture.h"

namespace img {
namespace {

// The palette stage done the straightforward way: insertion sort, the merge walk restarted
// with the threshold one larger each time, and a full search per pixel.
struct Reference {
  // Parallel arrays ordered by descending count; because keys are inserted in ascending order and
  // only a strictly larger count moves an entry up, equal counts stay in ascending key order.
  std::vector<std::uint32_t> keys, counts;
};

// Squared distance between two keys in 6-bit steps, summed over the three components; keys 0 and 1
// give 1, and keys differing by one step in two components give 2.
std::int32_t key_distance(std::uint32_t a, std::uint32_t b) {
  const auto c = [](std::uint32_t k, int s) { return static_cast<std::int32_t>((k >> s) & 63); };
  std::int32_t d = 0;
  for (int s : {12, 6, 0}) d += (c(a, s) - c(b, s)) * (c(a, s) - c(b, s));
  return d;
}

// Builds the palette for pic, rewrites pic in place with entry colours and returns the list.
// pal_size must be at least 1: once one key is left the merge walk has no pair to merge, so a size
// of 0 would keep raising the threshold.
Reference reference_palette(TestPicture& pic, std::int32_t pal_size) {
  std::vector<std::uint32_t> histogram(1 << 18, 0);
  for (std::int32_t y = 0; y < pic.h; ++y)
    for (std::int32_t x = 0; x < pic.w; ++x) ++histogram[colour_key(pic.at(x, y))];
  std::vector<std::uint32_t> keys, counts;
  // Walking keys in ascending order is what makes equal counts keep the smaller key first.
  for (std::uint32_t key = 0; key < (1u << 18); ++key) {
    if (histogram[key] == 0) continue;
    keys.push_back(key);
    counts.push_back(histogram[key]);
    // Insertion step: the new entry bubbles up past every entry with a smaller count.
    for (std::size_t i = keys.size() - 1; i > 0 && counts[i] > counts[i - 1]; --i) {
      std::swap(keys[i], keys[i - 1]);
      std::swap(counts[i], counts[i - 1]);
    }
  }
  std::int32_t n = static_cast<std::int32_t>(keys.size());
  if (n > pal_size) {
    // The first pass, threshold 2, merges only keys at squared distance 1; each pass that leaves
    // too many entries restarts from the end with the threshold one larger.
    for (std::int32_t threshold = 2; n > pal_size; ++threshold) {
      // Walks from the rarest entry upward and stops the moment the palette fits.
      for (std::int32_t i = n - 1; i >= 1 && n > pal_size; --i) {
        // Scanning from index 0 sends entry i into the most frequent entry within the threshold.
        for (std::int32_t j = 0; j < i; ++j) {
          if (key_distance(keys[j], keys[i]) >= threshold) continue;
          // The grown entry moves up to keep the order descending; a strict comparison leaves it
          // below an equal count.
          counts[j] += counts[i];
          for (; j > 0 && counts[j] > counts[j - 1]; --j) {
            std::swap(keys[j], keys[j - 1]);
            std::swap(counts[j], counts[j - 1]);
          }
          // Every index the move touched is below i, so i still names the entry being absorbed.
          keys.erase(keys.begin() + i);
          counts.erase(counts.begin() + i);
          --n;
          // The next step visits i - 1; entries shifted down into slot i were already tried in
          // this pass.
          break;
        }
      }
    }
  }
  for (std::int32_t y = 0; y < pic.h; ++y) {
    for (std::int32_t x = 0; x < pic.w; ++x) {
      const Pixel q = pic.at(x, y);
      // 200000 exceeds the largest possible squared distance, 3 * 255 * 255 = 195075, so the first
      // entry always becomes the starting best.
      std::int32_t best = 200000;
      Pixel chosen = 0;
      // Entries are searched in palette order with a strict comparison, so ties go to the more
      // frequent entry; an exact match ends the search.
      for (std::int32_t j = 0; j < n; ++j) {
        // Distances here use the entry's full 8-bit colour, not key steps as in the merge walk.
        const Pixel c = key_colour(keys[j]);
        const std::int32_t d = (blue_of(c) - blue_of(q)) * (blue_of(c) - blue_of(q)) +
                               (green_of(c) - green_of(q)) * (green_of(c) - green_of(q)) +
                               (red_of(c) - red_of(q)) * (red_of(c) - red_of(q));
        if (d < best) {
          best = d;
          chosen = c;
          if (best == 0) break;
        }
      }
      pic.at(x, y) = chosen;
    }
  }
  return {keys, counts};
}

// A function-local static, so every test that calls this reuses the same list and sees what
// earlier runs left behind.
PaletteList& shared_list() {
  static PaletteList list;  // one workspace for the whole test program, as the program has
  return list;
}

// Only the first count() keys belong to the palette; the rest of the list is excluded.
std::vector<std::uint32_t> palette_keys(const PaletteList& list) {
  return {list.keys().begin(), list.keys().begin() + list.count()};
}

// Builds a picture from (colour, repeat) runs laid out in scan order.
TestPicture picture_of(const std::vector<std::pair<Pixel, int>>& runs, std::int32_t width) {
  std::int32_t total = 0;
  for (const auto& [c, n] : runs) total += n;
  // The height rounds up, e.g. 7 pixels at width 3 give 3 rows with 2 spare cells.
  TestPicture pic(width, (total + width - 1) / width);
  std::int32_t i = 0;
  for (const auto& [c, n] : runs)
    for (int k = 0; k < n; ++k, ++i) pic.at(i % width, i / width) = c;
  // Spare cells take the first run's colour, which adds to that colour's count; width 1 avoids any
  // spare cells.
  for (; i < pic.w * pic.h; ++i) pic.at(i % width, i / width) = runs.front().first;
  return pic;
}

TEST(Palette, KeysPackSixBitsPerComponent) {
  // White sets all 18 key bits.
  EXPECT_EQ(colour_key(make_pixel(255, 255, 255)), (1u << 18) - 1);
  EXPECT_EQ(colour_key(make_pixel(4, 0, 0)), 1u);        // red in bits 0-5
  EXPECT_EQ(colour_key(make_pixel(0, 4, 0)), 1u << 6);   // green in bits 6-11
  EXPECT_EQ(colour_key(make_pixel(0, 0, 4)), 1u << 12);  // blue in bits 12-17
  // Each component keeps only its top six bits: 255 gives 252, 7 gives 4, 130 gives 128.
  EXPECT_EQ(key_colour(colour_key(make_pixel(255, 7, 130))), make_pixel(252, 4, 128));
}

struct PaletteCase {
  const char* name;
  std::vector<std::pair<Pixel, int>> runs;
  std::int32_t pal_size;
  std::vector<Pixel> palette;                 // expected entries, as colours, in order
  std::vector<std::pair<Pixel, Pixel>> maps;  // input colour -> mapped colour
};

TEST(Palette, DescribedCases) {
  const Pixel white = make_pixel(255, 255, 255), c7 = make_pixel(7, 7, 7);
  const Pixel c8 = make_pixel(8, 8, 8), c100 = make_pixel(100, 100, 100);
  const Pixel dark = make_pixel(0, 0, 0), near_dark = make_pixel(4, 0, 0);
  const Pixel mid = make_pixel(100, 100, 100), near_mid = make_pixel(104, 104, 100);
  // In "7 goes to 8", 8 has the higher count so it comes first, and 7 lies 3 from 8 but 27 from
  // the (4,4,4) entry. In "one step apart", near_dark and near_mid tie at count 1 and stay in key
  // order; near_mid is squared distance 2 from mid's key, so at threshold 2 only near_dark merges,
  // into dark.
  const std::vector<PaletteCase> cases = {
      {"one colour loses its two low bits",
       {{white, 12}},
       256,
       {make_pixel(252, 252, 252)},
       {{white, make_pixel(252, 252, 252)}}},
      {"7 goes to 8 when 8 is present",
       {{c7, 3}, {c8, 5}},
       256,
       {c8, make_pixel(4, 4, 4)},
       {{c7, c8}, {c8, c8}}},
      {"two colours, Pal size 1: the rarer merges",
       {{c100, 3}, {white, 5}},
       1,
       {make_pixel(252, 252, 252)},
       {{c100, make_pixel(252, 252, 252)}}},
      {"equal counts: the smaller key survives",
       {{white, 4}, {c100, 4}},
       1,
       {c100},
       {{white, c100}, {c100, c100}}},
      {"Pal size 0 is taken as 1", {{white, 4}, {c100, 4}}, 0, {c100}, {{white, c100}}},
      {"Pal size -5 is taken as 1", {{c7, 1}, {c100, 4}}, -5, {c100}, {{c7, c100}}},
      // Threshold 2 merges keys one step apart but not keys at squared distance 2.
      {"one step apart merge first",
       {{dark, 5}, {mid, 4}, {near_dark, 1}, {near_mid, 1}},
       3,
       {dark, mid, near_mid},
       {{near_dark, dark}, {near_mid, near_mid}}},
      {"no merging below Pal size",
       {{dark, 2}, {near_dark, 3}},
       2,
       {near_dark, dark},
       {{dark, dark}, {near_dark, near_dark}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Width 1 makes the row count equal the pixel count, so no spare cells change the counts.
    TestPicture pic = picture_of(c.runs, 1);
    PaletteList& list = shared_list();
    const std::int32_t n = build_and_map_palette(pic.plane(), pic.w, pic.h, c.pal_size, list);
    ASSERT_EQ(n, static_cast<std::int32_t>(c.palette.size()));
    ASSERT_EQ(list.count(), n);
    for (std::int32_t i = 0; i < n; ++i) EXPECT_EQ(key_colour(list.keys()[i]), c.palette[i]);
    // Rebuilt because pic was mapped in place.
    TestPicture original = picture_of(c.runs, 1);
    for (std::int32_t i = 0; i < pic.w * pic.h; ++i) {
      const Pixel in = original.at(i % pic.w, i / pic.w);
      // Only colours named in maps are checked; other pixels may map anywhere.
      for (const auto& [from, to] : c.maps) {
        if (in == from) {
          EXPECT_EQ(pic.at(i % pic.w, i / pic.w), to) << i;
        }
      }
    }
  }
}

TEST(Palette, CountsFollowMerges) {
  // 5 dark + 1 one step away merge into 6; the picture keeps 7 pixels in all.
  TestPicture pic = picture_of(
      {{make_pixel(0, 0, 0), 5}, {make_pixel(4, 0, 0), 1}, {make_pixel(200, 0, 0), 1}}, 7);
  PaletteList& list = shared_list();
  // Keys in order: dark (5), the one-step red key (1), red 200 (1); the two count-1 keys tie, and
  // the smaller key comes first. Red 200 finds nothing within threshold 2, then the one-step key
  // joins dark, leaving 2 entries.
  ASSERT_EQ(build_and_map_palette(pic.plane(), pic.w, pic.h, 2, list), 2);
  EXPECT_EQ(list.counts()[0], 6u);
  EXPECT_EQ(list.counts()[1], 1u);
  EXPECT_EQ(list.keys()[2], 0u);  // the rest of the list is cleared
  EXPECT_EQ(list.counts()[2], 0u);
}

TEST(Palette, SamePictureSamePaletteAfterOtherRuns) {
  std::mt19937 rng(7);
  TestPicture first(37, 23);
  for (auto& p : first.px) p = rng() & 0x00FFFFFF;
  TestPicture copy = first;
  PaletteList& list = shared_list();
  // Picture with random colours and size 40, then an unrelated run with size 3 to dirty the shared
  // list, then the same picture again.
  const std::int32_t n1 = build_and_map_palette(first.plane(), first.w, first.h, 40, list);
  const auto keys1 = palette_keys(list);
  TestPicture other(50, 50, make_pixel(1, 2, 3));
  build_and_map_palette(other.plane(), other.w, other.h, 3, list);
  const std::int32_t n2 = build_and_map_palette(copy.plane(), copy.w, copy.h, 40, list);
  EXPECT_EQ(n1, n2);
  EXPECT_EQ(keys1, palette_keys(list));
  // The two mapped pictures must match pixel for pixel.
  EXPECT_EQ(first.px, copy.px);
}

TEST(Palette, MapsOnlyThePictureRectangle) {
  TestPicture pic(4, 3, make_pixel(9, 9, 9));
  const Pixel outside = make_pixel(1, 2, 3);
  for (std::int32_t y = 0; y < pic.h; ++y)
    for (std::int32_t x = pic.w; x < pic.stride; ++x) pic.at(x, y) = outside;
  build_and_map_palette(pic.plane(), pic.w, pic.h, 256, shared_list());
  for (std::int32_t y = 0; y < pic.h; ++y) {
    // The single colour 9 keeps its top six bits, giving 8.
    EXPECT_EQ(pic.at(0, y), make_pixel(8, 8, 8));
    EXPECT_EQ(pic.at(pic.w, y), outside);
  }
}

// Compares the stage with the straightforward version on one picture.
void expect_same_as_reference(const TestPicture& input, std::int32_t pal_size,
                              PaletteList& list = shared_list()) {
  // Both versions work on their own copy of the same input.
  TestPicture fast = input, slow = input;
  const std::int32_t n = build_and_map_palette(fast.plane(), fast.w, fast.h, pal_size, list);
  // Sizes below 1 are given to the reference as 1, matching the described cases where 0 and -5 act
  // as 1.
  const Reference ref = reference_palette(slow, std::max(pal_size, 1));
  ASSERT_EQ(n, static_cast<std::int32_t>(ref.keys.size()));
  ASSERT_EQ(palette_keys(list), ref.keys);
  // Counts must agree entry by entry, so merges must add counts in the same order.
  for (std::int32_t i = 0; i < n; ++i) ASSERT_EQ(list.counts()[i], ref.counts[i]) << i;
  ASSERT_EQ(fast.px, slow.px);
}

// Pictures from a few base colours with small variations: many ties in counts, many keys at
// small distances, colours between keys.
TestPicture random_picture(std::mt19937& rng, std::int32_t max_side, int bases, int spread) {
  // Each side is chosen in 1 to max_side.
  std::uniform_int_distribution<std::int32_t> side(1, max_side);
  TestPicture pic(side(rng), side(rng));
  std::vector<Pixel> base(static_cast<std::size_t>(bases));
  for (auto& b : base) b = rng() & 0x00FFFFFF;
  for (std::int32_t y = 0; y < pic.h; ++y) {
    for (std::int32_t x = 0; x < pic.w; ++x) {
      // Each pixel picks a base at random and moves each component by up to spread in either
      // direction, clamped to 0 to 255; spread 0 repeats the bases exactly.
      const Pixel b = base[rng() % base.size()];
      auto vary = [&](int v) {
        return std::clamp(v + static_cast<int>(rng() % (2 * spread + 1)) - spread, 0, 255);
      };
      pic.at(x, y) = make_pixel(vary(red_of(b)), vary(green_of(b)), vary(blue_of(b)));
    }
  }
  return pic;
}

// The fast palette list against the plain one, over pictures of four kinds.
TEST(Palette, FastEqualsReference) {
  using Rng = std::mt19937;
  const struct {
    const char* what;
    unsigned seed;
    int rounds;
    std::function<TestPicture(Rng&)> picture;
    std::function<std::int32_t(Rng&)> pal_size;
  } cases[] = {
      {"small pictures", 2024, 600,
       [](Rng& rng) {
         // 1 to 12 bases with spread 0 to 23; the pal size below ranges over -3 to 36, so sizes of
         // zero and below are included.
         const int bases = 1 + static_cast<int>(rng() % 12);
         const int spread = static_cast<int>(rng() % 24);
         return random_picture(rng, 20, bases, spread);
       },
       [](Rng& rng) { return static_cast<std::int32_t>(rng() % 40) - 3; }},
      // Hundreds of distinct keys packed close together: long merge walks with entries moving.
      {"crowded", 99, 40,
       [](Rng& rng) { return random_picture(rng, 48, 1 + static_cast<int>(rng() % 4), 30); },
       [](Rng& rng) {
         // From a single entry up to a full 256-entry palette.
         const std::int32_t sizes[] = {1, 2, 16, 100, 256};
         return sizes[rng() % 5];
       }},
      // Few colours anywhere in the cube: the threshold has to grow a long way.
      {"scattered colours", 5, 60,
       [](Rng& rng) {
         // 1 to 81 pixels, every colour random.
         TestPicture pic(1 + static_cast<std::int32_t>(rng() % 9),
                         1 + static_cast<std::int32_t>(rng() % 9));
         for (auto& p : pic.px) p = rng() & 0x00FFFFFF;
         return pic;
       },
       [](Rng& rng) { return 1 + static_cast<std::int32_t>(rng() % 6); }},
      // Every key its own entry: most keys can be served by several entries, searched per pixel.
      {"without merging", 17, 4,
       [](Rng& rng) {
         TestPicture pic(64, 48);
         // Red and green stay within base to base + 47 while blue takes any value, so many keys
         // sit close together.
         const int base = static_cast<int>(rng() % 200);
         for (auto& p : pic.px) {
           p = make_pixel(base + static_cast<int>(rng() % 48), base + static_cast<int>(rng() % 48),
                          static_cast<int>(rng() % 256));
         }
         return pic;
       },
       [](Rng&) { return std::int32_t{1} << 18; }},
  };
  for (const auto& c : cases) {
    // Each case reseeds its own generator, so the rounds of one case never depend on another.
    Rng rng(c.seed);
    for (int round = 0; round < c.rounds; ++round) {
      TestPicture pic = c.picture(rng);
      const std::int32_t pal_size = c.pal_size(rng);
      SCOPED_TRACE(testing::Message() << c.what << " round " << round << " pal size " << pal_size);
      expect_same_as_reference(pic, pal_size);
    }
  }
}

TEST(Palette, FullCandidatePoolFallsBackToSearchingThePalette) {
  std::mt19937 rng(23);
  PaletteList small(40);  // room for a few keys' lists only
  ASSERT_TRUE(small.ok());
  for (int round = 0; round < 3; ++round) {
    TestPicture pic = random_picture(rng, 40, 3, 20);
    // The same picture with a size that allows no merging and with size 5, both through the small
    // list.
    expect_same_as_reference(pic, 1 << 18, small);
    expect_same_as_reference(pic, 5, small);
  }
}

}  // namespace
}  // namespace img

namespace img {
namespace {

// Mapping to a palette built for any colour: plain, it is the stage's own mapping; dithered,
// every pixel still takes a palette colour, and small blocks of a grey ramp keep their mean
// better than plainly (12 levels off here, against 5 and 4).
TEST(Palette, DitheredMappingKeepsTheMeanOfBlocks) {
  // Each column holds one grey level, 0 to 255, giving 2 rows of 32 blocks of 8 x 8.
  TestPicture ramp(256, 16);
  for (std::int32_t y = 0; y < ramp.h; ++y)
    for (std::int32_t x = 0; x < ramp.w; ++x) ramp.at(x, y) = grey(x);
  const struct {
    Dithering dithering;
    int most_block_error;  // the largest |mean out - mean in| of an 8 x 8 block, in levels
  } cases[] = {{Dithering::kNone, 99}, {Dithering::kOrdered, 6}, {Dithering::kFloydSteinberg, 5}};
  // Filled by the kNone case, which comes first in cases; the dithered cases compare against it.
  int plain_error = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.dithering));
    PaletteList& list = shared_list();
    TestPicture out = ramp;
    ASSERT_EQ(list.build(out.plane(), out.w, out.h, 8, true), 8);
    list.map_dithered(out.plane(), out.w, out.h, c.dithering);
    std::vector<Pixel> palette;
    // The 8 entries as colours, to check that every output pixel is one of them.
    for (std::int32_t i = 0; i < 8; ++i) palette.push_back(key_colour(list.keys()[i]));
    int worst = 0;
    for (std::int32_t by = 0; by < ramp.h; by += 8) {
      for (std::int32_t bx = 0; bx < ramp.w; bx += 8) {
        int sum_in = 0, sum_out = 0;
        for (std::int32_t y = by; y < by + 8; ++y) {
          for (std::int32_t x = bx; x < bx + 8; ++x) {
            ASSERT_NE(std::find(palette.begin(), palette.end(), out.at(x, y)), palette.end());
            // Sums one component only, since the ramp and the palette are grey.
            sum_in += green_of(ramp.at(x, y));
            sum_out += green_of(out.at(x, y));
          }
        }
        // Summed error over 64 pixels, truncated to whole levels.
        worst = std::max(worst, std::abs(sum_out - sum_in) / 64);
      }
    }
    if (c.dithering == Dithering::kNone) {
      TestPicture staged = ramp;
      build_and_map_palette(staged.plane(), staged.w, staged.h, 8, list);
      // Plain mapping must reproduce what build_and_map_palette writes.
      EXPECT_EQ(out.px, staged.px);
      plain_error = worst;
    } else {
      EXPECT_LT(worst, plain_error);
    }
    EXPECT_LE(worst, c.most_block_error);
  }
}

}  // namespace
}  // namespace img
