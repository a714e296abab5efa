// The GIF frame decoder against giflib, which reads the same frames a line at a time: streams
// giflib's encoder writes (strings, clears), streams of single indices that fill the table
// and never clear it, at every code size, and the same streams cut short or with bytes
// changed.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "test_files.h"

namespace formats_test {
namespace {

int write_to_bytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A one-frame GIF of `indices` as giflib's encoder writes it, with a grey table of `colours`.
Bytes encoded_by_giflib(int width, int height, int colours, const Bytes& indices) {
  Bytes file;
  int error = 0;
  GifFileType* gif = EGifOpen(&file, write_to_bytes, &error);
  std::vector<GifColorType> grey(static_cast<std::size_t>(colours));
  for (int i = 0; i < colours; ++i) grey[static_cast<std::size_t>(i)] = {GifByteType(i), 0, 0};
  ColorMapObject* map = GifMakeMapObject(colours, grey.data());
  bool ok = EGifPutScreenDesc(gif, width, height, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
  auto* line = const_cast<GifByteType*>(indices.data());
  for (int y = 0; ok && y < height; ++y) {
    ok = EGifPutLine(gif, line + static_cast<std::size_t>(y) * width, width) == GIF_OK;
  }
  GifFreeMapObject(map);
  EXPECT_TRUE(ok && EGifCloseFile(gif, &error) == GIF_OK);
  return file;
}

// A one-frame GIF whose data is `codes` packed at the widths a decoder expects, no clear.
Bytes packed_codes(int width, int height, int code_size, const std::vector<int>& codes) {
  Bytes data;
  std::uint64_t bits = 0;
  int held = 0, size = code_size + 1, running = (1 << code_size) + 2;
  for (const int code : codes) {
    bits |= static_cast<std::uint64_t>(code) << held;
    for (held += size; held >= 8; held -= 8, bits >>= 8) data.push_back(std::uint8_t(bits));
    if (running < 4097 && ++running > (1 << size) && size < 12) ++size;
  }
  if (held > 0) data.push_back(std::uint8_t(bits));
  Bytes file = {'G',
                'I',
                'F',
                '8',
                '9',
                'a',
                std::uint8_t(width),
                std::uint8_t(width >> 8),
                std::uint8_t(height),
                std::uint8_t(height >> 8),
                0,
                0,
                0,
                ',',
                0,
                0,
                0,
                0,
                std::uint8_t(width),
                std::uint8_t(width >> 8),
                std::uint8_t(height),
                std::uint8_t(height >> 8),
                0,
                std::uint8_t(code_size)};
  for (std::size_t at = 0; at < data.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, data.size() - at);
    file.push_back(std::uint8_t(n));
    file.insert(file.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                data.begin() + static_cast<std::ptrdiff_t>(at + n));
  }
  file.push_back(0);
  file.push_back(';');
  return file;
}

TEST(GifLzw, DecodesAsGiflibDoesAndRefusesWhatItCannot) {
  enum class Make { kGiflib, kSingleIndices };
  const struct {
    const char* name;
    Make make;
    int width, height, code_size;  // the code size: giflib's encoder picks it by the colours
    int pattern;                   // 0 flat, 1 stripes, 2 noise
  } kCases[] = {
      {"flat, 4 colours", Make::kGiflib, 300, 200, 2, 0},
      {"stripes, 16 colours", Make::kGiflib, 257, 33, 4, 1},
      {"noise, 256 colours: cleared many times", Make::kGiflib, 300, 200, 8, 2},
      {"noise, 2 colours", Make::kGiflib, 64, 64, 1, 2},
      {"one pixel", Make::kGiflib, 1, 1, 8, 2},
      {"single indices, code size 0", Make::kSingleIndices, 100, 60, 0, 0},
      {"single indices, code size 1", Make::kSingleIndices, 100, 60, 1, 2},
      {"single indices, code size 2", Make::kSingleIndices, 100, 60, 2, 2},
      {"single indices, code size 8", Make::kSingleIndices, 100, 60, 8, 2},
  };
  std::mt19937 rng(5);
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const int colours = 1 << std::max(c.code_size, 1);
    const int range = c.make == Make::kGiflib ? colours : 1 << c.code_size;
    const std::size_t pixels = std::size_t(c.width) * std::size_t(c.height);
    std::vector<int> values(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
      const int v = c.pattern == 0   ? 1
                    : c.pattern == 1 ? int(i % std::size_t(c.width)) / 9
                                     : int(rng() % 4096);
      values[i] = v % range;
    }
    const Bytes indices(values.begin(), values.end());
    const Bytes file = c.make == Make::kGiflib
                           ? encoded_by_giflib(c.width, c.height, colours, indices)
                           : packed_codes(c.width, c.height, c.code_size, values);
    const fuzz::GifFirstFrame whole = fuzz::read_first_gif_frame(file);
    ASSERT_TRUE(whole.by_giflib);
    ASSERT_TRUE(whole.by_decoder);
    EXPECT_EQ(whole.decoder, whole.giflib);
    EXPECT_EQ(whole.decoder_end, file.size() - 1);  // the trailer follows
    // Cut anywhere, or with a byte changed: refused where giflib refuses it, and what is
    // decoded is giflib's (a code not yet defined, which giflib reads as something, is refused).
    for (int k = 0; k < 60; ++k) {
      Bytes damaged = file;
      const std::size_t at = 13 + rng() % (file.size() - 13);
      if (k % 3 == 0) {
        damaged.resize(at);
      } else {
        damaged[at] = std::uint8_t(rng());
      }
      SCOPED_TRACE("changed at " + std::to_string(at));
      EXPECT_TRUE(fuzz::gif_lzw_input(damaged.data(), damaged.size()));
    }
  }
}

}  // namespace
}  // namespace formats_test
