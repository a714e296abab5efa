// The basis table, the code generation, and the fast kernels against their plain oracles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "formats/jpeg/color.h"
#include "formats/jpeg/decoder.h"
#include "formats/jpeg/huffman.h"
#include "formats/jpeg/idct.h"
#include "formats/jpeg/layout.h"
#include "formats/jpeg/place.h"
#include "sha1.h"

namespace formats_test {
namespace {

using namespace formats::jpeg;

// The weights are hashed as four little-endian bytes each, 64 × 64 × 4 = 16384 bytes in all, so
// any change to any weight fails the test. The magnitude and the near-exact formula checks below
// then say what the weights mean. Row d = 0 is the DC basis: 65536 × √½ × √½ × cos 0 × cos 0 =
// 32768 for every j.
TEST(BasisTable, IsPinnedToTheSingleprecisionRule) {
  const auto decoder = std::make_unique<formats::JpegDecoder>();
  const BasisTable& t = decoder->basis();
  std::vector<std::uint8_t> bytes;
  int largest = 0;
  for (int d = 0; d < 64; ++d) {
    for (int j = 0; j < 64; ++j) {
      const auto v = static_cast<std::uint32_t>(t.w[d][j]);
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
      largest = std::max(largest, std::abs(t.w[d][j]));
      if (d == 0) {
        EXPECT_EQ(t.w[0][j], 32768) << j;
      }
    }
  }
  // Follows from the formula below: the largest weight is u = v = 1 at j = 0, 65536 × cos²(π/16) ≈
  // 65536 × 0.96194 ≈ 63042.
  EXPECT_EQ(largest, 63042);
  EXPECT_EQ(sha1_hex(bytes), "4fa9ab365d500fb9aa7352bf1c6d060c45d3c278");
  // Within 1 of the exact weights 65536 * C(u)/2 * C(v)/2 * 4 cos cos.
  for (int v = 0; v < 8; ++v) {
    for (int u = 0; u < 8; ++u) {
      for (int j = 0; j < 64; ++j) {
        const double pi = 3.14159265358979323846;
        const double cu = u == 0 ? std::sqrt(0.5) : 1.0;
        const double cv = v == 0 ? std::sqrt(0.5) : 1.0;
        const double exact = 65536.0 * cu * cv * std::cos(pi * u * (2 * (j % 8) + 1) / 16) *
                             std::cos(pi * v * (2 * (j / 8) + 1) / 16);
        EXPECT_NEAR(t.w[v * 8 + u][j], exact, 1.0);
      }
    }
  }
}

TEST(Huffman, GeneratesTheLuminanceDcCodes) {
  // counts[n] is the number of codes of length n + 1, here 12 symbols in all. Canonical
  // assignment: one 2-bit code 00; the next value 01 is extended to 010 for the five 3-bit codes
  // up to 110; each longer length then adds one code of all ones followed by a zero.
  const std::array<std::uint8_t, 16> counts = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
  const char* expected[] = {"00",   "010",   "011",    "100",     "101",      "110",
                            "1110", "11110", "111110", "1111110", "11111110", "111111110"};
  std::uint16_t codes[12];
  ASSERT_TRUE(generate_codes(counts, codes));
  int n = 0;
  // Codes come out in order of increasing length, so n walks the expected strings in the same
  // order. Each code is printed most significant bit first, over exactly its own length.
  for (int length = 1; length <= 16; ++length) {
    for (int i = 0; i < counts[length - 1]; ++i, ++n) {
      std::string bits;
      for (int b = length - 1; b >= 0; --b) bits += ((codes[n] >> b) & 1) ? '1' : '0';
      EXPECT_EQ(bits, expected[n]);
    }
  }
}

TEST(Huffman, RefusesOverSubscribedTables) {
  struct Case {
    std::array<std::uint8_t, 16> counts;
    bool accepted;
  };
  // A table is accepted only while the codes still fit: the sum of count × 2^-length may not
  // exceed 1. The last case uses 255/65536 of the code space and is accepted.
  const Case cases[] = {
      {{2}, true},            // 0, 1: full at one bit
      {{3}, false},           // three one-bit codes
      {{1, 2}, true},         // 0, 10, 11
      {{1, 3}, false},        // 0, 10, 11, then 100 does not fit
      {{0, 0, 0, 16}, true},  // every 4-bit code, all-ones included
      {{255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255},
       false},  // 4080 symbols
      {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, true},
  };
  // Both the plain count check and the full table build must give the same verdict. The table
  // needs counts and symbol_count filled before it is built.
  for (const Case& c : cases) {
    auto table = std::make_unique<HuffmanTable>();
    table->counts = c.counts;
    int n = 0;
    for (auto k : c.counts) n += k;
    table->symbol_count = n;
    EXPECT_EQ(huffman_counts_accepted(c.counts), c.accepted) << int(c.counts[0]) << "," << n;
    EXPECT_EQ(build_huffman_table(*table), c.accepted) << int(c.counts[0]) << "," << n;
  }
}

TEST(Kernels, BasisSumMatchesThePlainSumOnRandomBlocks) {
  const auto decoder = std::make_unique<formats::JpegDecoder>();
  const BasisTable& table = decoder->basis();
  std::mt19937 rng(1234);
  // The selected kernel and the generic one are both held to the dense reference with exact
  // equality, wrapped sums included.
  const SumKernel kernels[] = {select_sum_kernel(), sum_basis_generic};
  for (int trial = 0; trial < 3000; ++trial) {
    std::int16_t coef[64] = {};
    BlockCoefs block{};
    // Cycles the number of nonzero coefficients through 0…64, so empty and full blocks are both
    // covered. The shuffle keeps the chosen positions distinct.
    const int wanted = trial % 65;
    std::vector<int> positions(64);
    for (int i = 0; i < 64; ++i) positions[i] = i;
    std::shuffle(positions.begin(), positions.end(), rng);
    for (int i = 0; i < wanted; ++i) {
      // Mostly small values, sometimes the extremes so that the sums wrap around.
      const int kind = static_cast<int>(rng() % 4);
      int v = kind == 0 ? (rng() % 2 ? 32767 : -32768) : static_cast<int>(rng() % 2001) - 1000;
      // Zero is replaced by one so the sparse list holds exactly the wanted number of entries and
      // none of them is zero. The dense array and the sparse list get the same values.
      if (v == 0) v = 1;
      coef[positions[i]] = static_cast<std::int16_t>(v);
      block.value[block.count] = coef[positions[i]];
      block.pos[block.count++] = static_cast<std::uint8_t>(positions[i]);
    }
    alignas(32) std::int32_t expected[64];
    sum_basis_reference(coef, table, expected);
    for (SumKernel kernel : kernels) {
      alignas(64) std::int32_t got[64];
      kernel(block, table, got);
      ASSERT_TRUE(std::equal(got, got + 64, expected)) << "trial " << trial;
    }
  }
}

TEST(Kernels, ColourConversionMatchesThePixelRule) {
  std::mt19937 rng(99);
  const ColourKernel kernels[] = {select_colour_kernel(), colour_block_generic};
  auto sample = [&rng]() {
    // Samples around the useful range and far outside it, on both sides.
    const int kind = static_cast<int>(rng() % 4);
    if (kind == 0) return static_cast<std::int32_t>(rng());
    // Values in [-200, 200) scaled by 2^18, plus a random part below 2^18. The scale matches the
    // ColourRuleExamples test, where Cr = 100 is written 100 << 18.
    return static_cast<std::int32_t>(static_cast<int>(rng() % 400) - 200) * (1 << 18) +
           static_cast<std::int32_t>(rng() % (1 << 18));
  };
  for (int trial = 0; trial < 400; ++trial) {
    alignas(32) std::int32_t luma[64], cb[64], cr[64];
    for (int i = 0; i < 64; ++i) {
      luma[i] = sample();
      cb[i] = sample();
      cr[i] = sample();
    }
    // Over four trials this gives the samplings 1×1, 2×1, 1×2 and 2×2.
    const int h1 = 1 + trial % 2;
    const int v1 = 1 + (trial / 2) % 2;
    for (int by = 0; by < v1; ++by) {
      for (int bx = 0; bx < h1; ++bx) {
        ChromaTerms terms;
        // The fast chroma kernel must produce a ChromaTerms that is byte-for-byte the same as the
        // generic one.
        chroma_terms_generic(cb, cr, terms);
        ChromaTerms fast_terms;
        select_chroma_kernel()(cb, cr, fast_terms);
        ASSERT_EQ(std::memcmp(&terms, &fast_terms, sizeof terms), 0);
        // For a doubled factor, block bx or by reads the chroma from column or row 4 × bx, by
        // onward, since each chroma half covers one luma block.
        const BlockColour block{
            luma, &terms, h1 - 1, v1 - 1, h1 == 2 ? bx * 4 : 0, v1 == 2 ? by * 4 : 0};
        for (ColourKernel kernel : kernels) {
          img::Pixel out[8 * 10] = {};
          // The output stride of 10 is wider than the 8-pixel block, so a kernel that ignores the
          // stride would land pixels in the wrong rows. Only the first 8 columns of each row are
          // checked.
          kernel(block, out, 10);
          for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 8; ++c) {
              ASSERT_EQ(out[r * 10 + c], colour_pixel_reference(luma, cb, cr, h1, v1, bx, by, r, c))
                  << "h1 " << h1 << " v1 " << v1 << " block " << bx << "," << by << " pixel " << c
                  << "," << r;
            }
          }
        }
      }
    }
  }
}

TEST(Kernels, GreyConversionMatchesThePixelRuleWithoutColour) {
  std::mt19937 rng(7);
  alignas(32) std::int32_t luma[64], zero[64] = {};
  for (ColourKernel kernel : {select_grey_kernel(), grey_block_generic}) {
    for (int trial = 0; trial < 200; ++trial) {
      for (std::int32_t& v : luma) {
        // Every third trial uses full 32-bit values to reach the clamping. The others stay within
        // ±2^25.
        v = trial % 3 == 0 ? static_cast<std::int32_t>(rng())
                           : static_cast<std::int32_t>(rng() % (1 << 26)) - (1 << 25);
      }
      // The grey path gets no chroma terms, so it must equal the colour rule with both chroma
      // planes at zero.
      const BlockColour block{luma, nullptr, 0, 0, 0, 0};
      img::Pixel out[64];
      kernel(block, out, 8);
      for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(out[i], colour_pixel_reference(luma, zero, zero, 1, 1, 0, 0, i / 8, i % 8));
      }
    }
  }
}

// Placement of MCUs of random layouts in every colour model, with random blocks: both
// layout placers give each pixel model_pixel_reference of the samples that cover it, and on
// the layouts the fast placers take, those give the same pixels.
TEST(Kernels, LayoutPlacementMatchesThePixelRule) {
  const auto decoder = std::make_unique<formats::JpegDecoder>();
  const BasisTable& basis = decoder->basis();
  std::mt19937 rng(5150);
  const ColourModel models[] = {
      ColourModel::kGrey, ColourModel::kYCbCr,       ColourModel::kRgb,        ColourModel::kCmyk,
      ColourModel::kYcck, ColourModel::kCmykSamples, ColourModel::kYcckSamples};
  auto scratch = std::make_unique<ScanScratch>();
  int fast_layouts = 0;
  for (int trial = 0; trial < 700; ++trial) {
    const ColourModel model = models[trial % 7];
    // Four components for every model from kCmyk onward in the enum, three for the other colour
    // models, one for grey.
    const int count = model == ColourModel::kGrey ? 1 : model >= ColourModel::kCmyk ? 4 : 3;
    std::array<Component, kMaxComponents> components{};
    McuLayout layout;
    // Factors are drawn again until make_layout accepts them. The sampling byte holds h in the
    // high nibble and v in the low one. Every fourth trial forces 0x22 for the first component and
    // 0x11 for the rest.
    do {  // factors of 1, 2 or 4, and now and then the common 4:2:0 one
      for (int c = 0; c < count; ++c) {
        const int h = 1 << (rng() % 3), v = 1 << (rng() % 3);
        components[c].sampling =
            static_cast<std::uint8_t>(trial % 4 == 0 ? (c == 0 ? 0x22 : 0x11) : (h << 4 | v));
      }
    } while (make_layout({components.data(), static_cast<std::size_t>(count)}, model, layout) !=
             formats::LoadFault::kNone);

    // Two MCUs side by side, each block's coefficients random (now and then extreme).
    std::vector<BlockCoefs> blocks(2 * layout.blocks);
    std::vector<std::array<std::int32_t, 64>> samples(blocks.size());
    for (std::size_t b = 0; b < blocks.size(); ++b) {
      std::int16_t coef[64] = {};
      BlockCoefs& block = blocks[b];
      block.count = 0;
      for (int k = 0; k < 64; ++k) {
        // The DC term is always present. Each AC position is kept with chance 1/5.
        if (k > 0 && rng() % 5 != 0) continue;
        const int v = rng() % 50 == 0 ? 32767 : static_cast<int>(rng() % 801) - 400;
        // The DC value is multiplied by 4, and the occasional 32767 also reaches the extremes.
        coef[k] = static_cast<std::int16_t>(v * (k == 0 ? 4 : 1));
        block.value[block.count] = coef[k];
        block.pos[block.count++] = static_cast<std::uint8_t>(k);
      }
      sum_basis_reference(coef, basis, samples[b].data());
    }
    const std::int32_t width = 2 * 8 * layout.hmax, height = 8 * layout.vmax;
    std::vector<img::Pixel> want(static_cast<std::size_t>(width) * height);
    for (std::int32_t y = 0; y < height; ++y) {
      for (std::int32_t x = 0; x < width; ++x) {
        const int mcu = x / (8 * layout.hmax), mx = x % (8 * layout.hmax);
        std::int32_t at[kMaxComponents] = {};
        for (int c = 0; c < count; ++c) {
          // The component's sample covering the pixel, in its blocks of this MCU.
          const int sx = mx * layout.h[c] / layout.hmax, sy = y * layout.v[c] / layout.vmax;
          // Within an MCU, each component's blocks start at first[c] and run row by row, h[c]
          // blocks per row. The second MCU is offset by layout.blocks.
          const int b = mcu * layout.blocks + layout.first[c] + (sy / 8) * layout.h[c] + sx / 8;
          at[c] = samples[static_cast<std::size_t>(b)][(sy % 8) * 8 + sx % 8];
        }
        want[static_cast<std::size_t>(y) * width + x] = model_pixel_reference(model, at);
      }
    }

    std::vector<McuPlacer> placers = {select_layout_placer(), place_layout_generic};
    if (layout.fast) {
      placers.push_back(select_placer());
      placers.push_back(place_mcus_generic);
      ++fast_layouts;
    }
    for (std::size_t p = 0; p < placers.size(); ++p) {
      // The buffer starts filled with a marker, so a pixel that a placer skips keeps the marker
      // instead of a computed colour.
      std::vector<img::Pixel> got(want.size(), 0xFF000000);
      const McuWriter writer{
          {got.data(), width},          width,  height,  layout.hmax, layout.vmax,
          model == ColourModel::kYCbCr, &basis, &layout, true,        true};
      ASSERT_TRUE(placers[p](writer, blocks.data(), layout.blocks, 0, 2, 0, *scratch));
      for (std::size_t i = 0; i < want.size(); ++i) {
        ASSERT_EQ(got[i], want[i])
            << "trial " << trial << " pixel " << i % width << "," << i / width << " placer " << p;
      }
    }
  }
  // Makes sure the fast placers were actually exercised on a good share of the 700 random layouts.
  EXPECT_GT(fast_layouts, 100);
}

// The CMYK rule on its own: inverted samples, their product over 255, rounded.
TEST(Kernels, CmykRuleExamples) {
  struct Case {
    int c, m, y, k;  // stored samples: 255 minus the ink
    img::Pixel want;
  };
  const Case cases[] = {
      {255, 255, 255, 255, 0xFFFFFF},                     // no ink
      {0, 255, 255, 255, img::make_pixel(0, 255, 255)},   // full cyan
      {200, 100, 50, 0, 0},                               // full black
      {128, 128, 128, 128, img::make_pixel(64, 64, 64)},  // 16384 / 255 = 64.25
      {255, 1, 2, 127, img::make_pixel(127, 0, 1)},       // 127, 0.498, 0.996
  };
  for (const Case& c : cases) {
    int red = 0, green = 0, blue = 0;
    cmyk_to_rgb(c.c, c.m, c.y, c.k, red, green, blue);
    EXPECT_EQ(img::make_pixel(red, green, blue), c.want) << c.c << " " << c.k;
    // A sample s is the level-shifted transform output: 32768 s' << 10 gives s.
    std::int32_t at[4];
    const int stored[4] = {c.c, c.m, c.y, c.k};
    // Stored 128 gives (32768 − 32768) × 1024 = 0, the midpoint. Stored 255 gives (65280 − 32768)
    // × 1024.
    for (int i = 0; i < 4; ++i) at[i] = ((stored[i] << 8) - 32768) * 1024;
    EXPECT_EQ(model_pixel_reference(ColourModel::kCmyk, at), c.want);
  }
}

TEST(Kernels, ColourRuleExamples) {
  alignas(32) std::int32_t luma[64] = {}, cb[64] = {}, cr[64] = {};
  // Y' = 32768 (a zero sample), Cr = 100, Cb = 0: red 268 clamps to 255, green 56, blue 128.
  for (std::int32_t& v : cr) v = 100 << 18;
  // Both sources must agree, so the reference is checked here against fixed numbers.
  EXPECT_EQ(colour_pixel_reference(luma, cb, cr, 1, 1, 0, 0, 0, 0), img::make_pixel(255, 56, 128));
  // Far below the range gives black, far above white, with no colour difference.
  std::int32_t low[64], high[64], zero[64] = {};
  std::fill(low, low + 64, -(1 << 30));
  std::fill(high, high + 64, 1 << 30);
  // Both results are pure 24-bit colours, with no alpha bits set.
  EXPECT_EQ(colour_pixel_reference(low, zero, zero, 1, 1, 0, 0, 3, 3), 0u);
  EXPECT_EQ(colour_pixel_reference(high, zero, zero, 1, 1, 0, 0, 3, 3), 0xFFFFFFu);
  // 2 x 2 sampling: colour sample [0][0] covers pixels (0,0), (1,0), (0,1), (1,1) of block 1;
  // [0][4] the first pixels of block 2; [4][0] those of block 3.
  for (int i = 0; i < 64; ++i) cb[i] = i << 18;
  auto blue_diff = [&](int bx, int by, int r, int c) {
    const img::Pixel p = colour_pixel_reference(zero, cb, zero, 2, 2, bx, by, r, c);
    return img::blue_of(p);  // (32768 + 454 * Cb) >> 8, increasing with Cb
  };
  EXPECT_EQ(blue_diff(0, 0, 0, 0), blue_diff(0, 0, 0, 1));
  EXPECT_EQ(blue_diff(0, 0, 0, 0), blue_diff(0, 0, 1, 0));
  EXPECT_EQ(blue_diff(0, 0, 0, 0), blue_diff(0, 0, 1, 1));
  EXPECT_EQ(blue_diff(0, 0, 0, 0), (32768 + 454 * 0) >> 8);
  // Block (1, 0) reads chroma index 4 and block (0, 1) reads row 4, index 4 × 8 = 32. The clamp to
  // 255 does not apply here but matches the rule.
  EXPECT_EQ(blue_diff(1, 0, 0, 0), std::min(255, (32768 + 454 * 4) >> 8));
  EXPECT_EQ(blue_diff(0, 1, 0, 0), std::min(255, (32768 + 454 * 32) >> 8));
}

}  // namespace
}  // namespace formats_test
