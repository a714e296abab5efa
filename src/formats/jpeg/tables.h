// The decoder's tables, which persist from one file to the next, and the scratch of one MCU.
#pragma once

#include <array>
#include <cstdint>

#include "formats/jpeg/color.h"
#include "formats/jpeg/huffman.h"

namespace formats::jpeg {

constexpr int kMaxComponents = 4;
// Blocks in an MCU: at most ten, as the format allows.
constexpr int kMaxMcuBlocks = 10;

struct Component {
  std::uint8_t id = 0;        // as the frame names it; scans refer to it by this
  std::uint8_t sampling = 0;  // horizontal factor << 4 | vertical factor
  std::uint8_t quant = 0;     // quantisation table identifier 0..3
  std::uint8_t dc_table = 0;  // Huffman table number 0..3
  std::uint8_t ac_table = 4;  // Huffman table number 4..7
  std::int16_t predictor = 0;
};

struct Tables {
  std::array<std::array<std::uint16_t, 64>, 4> quant{};  // zigzag order, as in the file
  std::array<HuffmanTable, 8> huffman{};                 // 0..3 DC, 4..7 AC (identifier + 4)
  std::array<Component, kMaxComponents> components{};    // in the frame's order
  std::uint8_t frame_components = 0;
  std::int32_t frame_width = 0;
  std::int32_t frame_height = 0;
  std::uint64_t huffman_builds = 0;  // lookup structures built so far (the tests count them)
};

// The frame component named `id`, or -1.
inline int component_index(const Tables& tables, int id) {
  for (int c = 0; c < tables.frame_components; ++c) {
    if (tables.components[c].id == id) return c;
  }
  return -1;
}

// Builds the lookup structures of Huffman table `number` (0..7) unless it is built already;
// a scan calls it for each table it uses before its first symbol. Stored tables were accepted
// when read, so the build cannot fail.
inline void prepare_huffman_table(Tables& tables, int number) {
  HuffmanTable& table = tables.huffman[number];
  if (table.built) return;
  build_huffman_table(table);
  ++tables.huffman_builds;
}

// The dequantised coefficients of one block, in the order decoded: value[i] at natural
// position pos[i], for i below count, each position at most once. Every other coefficient
// is zero (a listed one may be zero too).
struct alignas(16) BlockCoefs {
  std::int16_t value[64];
  std::uint8_t pos[64];
  int count;
};

// Coefficients and samples of the blocks of an MCU (for YCbCr with the colour differences
// sampled once: 0..3 luminance, 4 blue and 5 red colour difference), each component's
// samples as one 8 x 8 part of the MCU sees them, and the pixels of a part the store cuts.
struct alignas(64) ScanScratch {
  std::int32_t samples[kMaxMcuBlocks][64];
  ChromaTerms chroma;
  BlockCoefs blocks[kMaxMcuBlocks];
  std::int32_t spread[kMaxComponents][64];
  std::uint32_t edge[64];
};

}  // namespace formats::jpeg
