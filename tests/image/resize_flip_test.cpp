#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "image/flip.h"
#include "image/resize.h"
#include "test_picture.h"
#include "test_store.h"

namespace {

using img::grey;
using img::Pixel;

// A store holding a w x h picture of random colours (rows are maxh long).
struct Store : img::TestStore {
  using TestStore::TestStore;
  platform::Status resize(std::int32_t w, std::int32_t h) {
    return img::resize_picture(store, w, h, workspace);
  }
};

// The area average from its definition: new pixel (X, Y) covers [X w, (X + 1) w) x
// [Y h, (Y + 1) h) in units of 1/W x 1/H old pixel, old pixel (i, j) covers [i W, (i + 1) W) x
// [j H, (j + 1) H), and each old pixel counts with the area the two share. Halves round up.
std::vector<Pixel> area_average(const Store& old, std::int32_t W, std::int32_t H) {
  const std::int64_t w = old.store.width, h = old.store.height;
  const auto shared = [](std::int64_t a0, std::int64_t a1, std::int64_t b0, std::int64_t b1) {
    return std::max<std::int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
  };
  std::vector<Pixel> out;
  for (std::int64_t y = 0; y < H; ++y) {
    for (std::int64_t x = 0; x < W; ++x) {
      std::uint64_t sum[3] = {};
      for (std::int64_t j = 0; j < h; ++j) {
        const std::int64_t wy = shared(j * H, (j + 1) * H, y * h, (y + 1) * h);
        for (std::int64_t i = 0; i < w && wy > 0; ++i) {
          const auto area =
              static_cast<std::uint64_t>(wy * shared(i * W, (i + 1) * W, x * w, (x + 1) * w));
          const Pixel p = old.at(static_cast<std::int32_t>(i), static_cast<std::int32_t>(j));
          sum[0] += static_cast<std::uint64_t>(img::red_of(p)) * area;
          sum[1] += static_cast<std::uint64_t>(img::green_of(p)) * area;
          sum[2] += static_cast<std::uint64_t>(img::blue_of(p)) * area;
        }
      }
      const auto mean = [&](std::uint64_t s) {
        return static_cast<int>((2 * s + static_cast<std::uint64_t>(w * h)) /
                                static_cast<std::uint64_t>(2 * w * h));
      };
      out.push_back(img::make_pixel(mean(sum[0]), mean(sum[1]), mean(sum[2])));
    }
  }
  return out;
}

// Random pictures resized up, down, both at once, to and from single rows, columns and
// pixels and between prime sizes: the new picture is the area average, and nothing outside
// it is written.
TEST(Resize, IsTheAreaAverage) {
  struct Sizes {
    std::int32_t w, h, new_w, new_h;
  };
  std::vector<Sizes> cases = {
      {1, 1, 1, 1},   {1, 1, 5, 3},   {6, 4, 3, 2},     {3, 2, 6, 4},   {5, 7, 5, 7},
      {13, 11, 7, 5}, {7, 5, 13, 11}, {31, 3, 7, 17},   {3, 31, 17, 7}, {1, 19, 1, 4},
      {19, 1, 4, 1},  {1, 23, 9, 1},  {23, 1, 1, 9},    {37, 29, 1, 1}, {600, 2, 1, 1},
      {1, 2, 600, 3}, {2, 600, 3, 1}, {41, 43, 40, 44}, {47, 2, 53, 2}, {2, 47, 2, 53},
  };
  std::mt19937 rng(7);
  for (int k = 0; k < 60; ++k) {
    std::uniform_int_distribution<std::int32_t> side(1, 40);
    cases.push_back({side(rng), side(rng), side(rng), side(rng)});
  }
  unsigned seed = 1;
  for (const Sizes& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << " x " << c.h << " to " << c.new_w << " x " << c.new_h);
    const std::int32_t maxh = std::max(c.w, c.new_w) + 2, maxv = std::max(c.h, c.new_h) + 1;
    const Store old(maxh, maxv, c.w, c.h, ++seed);
    Store s(maxh, maxv, c.w, c.h, seed);
    ASSERT_EQ(s.resize(c.new_w, c.new_h), platform::Status::kNone);
    ASSERT_EQ(s.store.width, c.new_w);
    ASSERT_EQ(s.store.height, c.new_h);
    const std::vector<Pixel> expected = area_average(old, c.new_w, c.new_h);
    for (std::int32_t y = 0; y < maxv; ++y) {
      for (std::int32_t x = 0; x < maxh; ++x) {
        const bool inside = x < c.new_w && y < c.new_h;
        ASSERT_EQ(s.at(x, y),
                  inside ? expected[static_cast<std::size_t>(y * c.new_w + x)] : old.at(x, y))
            << x << "," << y;
      }
    }
  }
}

// Rows worked by hand, each also resized as a column: halves round up.
TEST(Resize, RowsByHand) {
  const struct {
    std::vector<int> row;
    std::vector<int> resized;
  } cases[] = {
      {{0, 1}, {1}},                         // 1/2
      {{0, 0, 1}, {0}},                      // 1/3
      {{0, 1, 1}, {1}},                      // 2/3
      {{0, 30, 60}, {10, 50}},               // (2 * 0 + 30) / 3, (30 + 2 * 60) / 3
      {{10, 20}, {10, 15, 20}},              // the middle one takes half of each
      {{255, 0, 0, 0, 0}, {102, 0}},         // (2 * 255) / 5
      {{9, 200}, {9, 9, 9, 200, 200, 200}},  // blocks of three
  };
  for (const auto& c : cases) {
    const auto n = static_cast<std::int32_t>(c.row.size());
    const auto m = static_cast<std::int32_t>(c.resized.size());
    for (const bool column : {false, true}) {
      SCOPED_TRACE(testing::Message() << n << " to " << m << (column ? " as a column" : ""));
      Store s(8, 8, column ? 1 : n, column ? n : 1);
      for (std::int32_t k = 0; k < n; ++k) s.set(column ? 0 : k, column ? k : 0, grey(c.row[k]));
      ASSERT_EQ(column ? s.resize(1, m) : s.resize(m, 1), platform::Status::kNone);
      for (std::int32_t k = 0; k < m; ++k) {
        EXPECT_EQ(s.at(column ? 0 : k, column ? k : 0), grey(c.resized[k])) << k;
      }
    }
  }
}

// A flat colour stays exactly the same at every size, up to the store's largest and down to
// one pixel, with factors far beyond 512; byte 3 of the old pixels never shows.
TEST(Resize, FlatColourStaysFlat) {
  const struct {
    std::int32_t maxh, maxv, w, h, new_w, new_h;
    Pixel colour;
  } cases[] = {
      {8, 8, 6, 2, 2, 2, 0xFFFFFFFF},
      {4096, 3, 4096, 3, 1, 1, 0xFFFFFFFF},
      {4096, 3, 1, 1, 4096, 2, img::make_pixel(1, 128, 254)},
      {4096, 3, 4096, 3, 4095, 3, img::make_pixel(254, 1, 77)},
      {4096, 3, 7, 3, 4096, 1, 0xFFFFFFFF},
      {4096, 3, 4096, 1, 3, 3, img::make_pixel(3, 2, 1)},
      {3, 4096, 3, 4096, 1, 1, 0xFFFFFFFF},
      {3, 4096, 1, 1, 2, 4096, img::make_pixel(200, 100, 50)},
      {3, 4096, 3, 4093, 3, 4096, 0xFFFFFFFF},
      {1024, 768, 1000, 750, 5, 3, 0xFFFFFFFF},
      {1024, 768, 1024, 768, 1, 1, img::make_pixel(17, 255, 131)},
      {1024, 768, 1024, 768, 2, 1, 0xFFFFFFFF},
      {1024, 768, 1, 1, 1024, 768, img::make_pixel(255, 255, 254)},
      {1024, 768, 2, 3, 1021, 767, 0xFFFFFFFF},
      {1024, 768, 1021, 767, 1024, 768, img::make_pixel(128, 127, 129)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.w << " x " << c.h << " to " << c.new_w << " x " << c.new_h);
    Store s(c.maxh, c.maxv, c.w, c.h);
    for (std::int32_t y = 0; y < c.h; ++y) {
      for (std::int32_t x = 0; x < c.w; ++x) s.set(x, y, c.colour);
    }
    ASSERT_EQ(s.resize(c.new_w, c.new_h), platform::Status::kNone);
    for (std::int32_t y = 0; y < c.new_h; ++y) {
      for (std::int32_t x = 0; x < c.new_w; ++x)
        ASSERT_EQ(s.at(x, y), c.colour & 0x00FFFFFF) << x << "," << y;
    }
  }
}

// Too large when either side exceeds the store (or the workspace), otherwise too small when
// either is below 1; a refused resize changes nothing.
TEST(Resize, SizesBeyondTheStoreOrBelowOneAreRefused) {
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  const struct {
    std::int32_t w, h;
    platform::Status result;
  } cases[] = {
      {40, 30, platform::Status::kNone},
      {1, 1, platform::Status::kNone},
      {41, 30, platform::Status::kSizeTooLarge},
      {40, 31, platform::Status::kSizeTooLarge},
      {1000000, 2, platform::Status::kSizeTooLarge},
      {0, 31, platform::Status::kSizeTooLarge},
      {0, 5, platform::Status::kSizeTooSmall},
      {5, 0, platform::Status::kSizeTooSmall},
      {0, 0, platform::Status::kSizeTooSmall},
      {-1, 30, platform::Status::kSizeTooSmall},
      {kMin, kMin, platform::Status::kSizeTooSmall},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
    Store s(40, 30, 10, 10);
    const std::vector<Pixel> before = s.plane();
    EXPECT_EQ(s.resize(c.w, c.h), c.result);
    if (c.result != platform::Status::kNone) {
      EXPECT_EQ(s.store.width, 10);
      EXPECT_EQ(s.store.height, 10);
      EXPECT_EQ(s.plane(), before);
    } else {
      EXPECT_EQ(s.store.width, c.w);
      EXPECT_EQ(s.store.height, c.h);
    }
  }
  Store s(40, 30, 10, 10);
  s.workspace = img::ResizeWorkspace();  // reserved for no columns
  EXPECT_EQ(s.resize(1, 1), platform::Status::kSizeTooLarge);
}

TEST(Resize, EmptyPictureResizesToBlack) {
  Store s(8, 8, 0, 0);
  ASSERT_EQ(s.resize(3, 2), platform::Status::kNone);
  for (std::int32_t y = 0; y < 2; ++y) {
    for (std::int32_t x = 0; x < 3; ++x) EXPECT_EQ(s.at(x, y), 0u);
  }
}

// Mirrors against their definitions, on pictures with odd and even sides and single rows
// and columns; pixels outside the picture are never touched.
TEST(Flip, MirrorsAndRotates) {
  const struct {
    std::int32_t w, h;
  } sizes[] = {{1, 5}, {5, 1}, {1, 1}, {4, 3}, {5, 4}, {7, 7}, {2, 2}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.w << " x " << size.h);
    const Store original(9, 8, size.w, size.h);
    for (int kind = 0; kind < 3; ++kind) {  // X, Y, X then Y
      Store s(9, 8, size.w, size.h);
      if (kind != 1) img::flip_x(s.store);
      if (kind != 0) img::flip_y(s.store);
      for (std::int32_t y = 0; y < 8; ++y) {
        for (std::int32_t x = 0; x < 9; ++x) {
          std::int32_t fx = x, fy = y;
          if (x < size.w && y < size.h) {
            if (kind != 1) fx = size.w - 1 - x;
            if (kind != 0) fy = size.h - 1 - y;
          }
          ASSERT_EQ(s.at(x, y), original.at(fx, fy)) << "kind " << kind << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(Flip, TwiceRestores) {
  Store s(64, 48, 37, 29);
  const std::vector<Pixel> before = s.plane();
  img::flip_x(s.store);
  EXPECT_NE(s.plane(), before);
  img::flip_x(s.store);
  EXPECT_EQ(s.plane(), before);
  img::flip_y(s.store);
  EXPECT_NE(s.plane(), before);
  img::flip_y(s.store);
  EXPECT_EQ(s.plane(), before);
}

TEST(Flip, EmptyPictureIsLeftAlone) {
  for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-1, 3}}) {
    Store s(8, 8, w, h);
    const std::vector<Pixel> before = s.plane();
    img::flip_x(s.store);
    img::flip_y(s.store);
    EXPECT_EQ(s.plane(), before);
  }
}

}  // namespace
