// The frame sizes that AV1 sequence headers and HEVC sequence parameter sets announce, and
// HEIF files whose codec headers claim far larger frames than their size boxes: refused
// before a decoder sees them, while the real files of the encoders still load.
#include "formats/heif_boxes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>

#include "formats/coded_frame_size.h"
#include "formats/heif.h"
#include "formats/scratch.h"
#include "test_files.h"

namespace formats_test {
namespace {

using platform::Status;

// Bits most significant first.
struct BitWriter {
  Bytes bytes;
  int used = 8;  // bits used of the last byte
  void put(std::uint64_t value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      if (used == 8) {
        bytes.push_back(0);
        used = 0;
      }
      const std::uint64_t bit = i < 64 ? (value >> i) & 1 : 0;  // runs of zeros may be longer
      bytes.back() = static_cast<std::uint8_t>(bytes.back() | bit << (7 - used++));
    }
  }
  void ue(std::uint32_t value) {  // exp-Golomb
    int bits = 0;
    while ((std::uint64_t{value} + 1) >> (bits + 1)) ++bits;
    put(0, bits);
    put(std::uint64_t{value} + 1, bits + 1);
  }
};

std::uint64_t take(std::span<const std::uint8_t> bytes, std::size_t& position, int count) {
  std::uint64_t v = 0;
  for (int i = 0; i < count; ++i, ++position) {
    v = v << 1 | ((bytes[position / 8] >> (7 - position % 8)) & 1);
  }
  return v;
}

std::uint32_t take_ue(std::span<const std::uint8_t> bytes, std::size_t& position) {
  int zeros = 0;
  while (take(bytes, position, 1) == 0) ++zeros;
  return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + take(bytes, position, zeros));
}

int bits_for(std::uint32_t value) {
  int bits = 1;
  while (value >> bits) ++bits;
  return bits;
}

// `original` with its bits from `from` on added to `w`, up to its last 1 bit (where the
// trailing bits begin), then zeros to the end of a byte, and put back over `original`'s
// bytes from `offset` on: cut short when the result is longer.
void finish(BitWriter& w, std::span<const std::uint8_t> original, std::size_t from,
            std::span<std::uint8_t> out) {
  std::size_t end = original.size() * 8;
  while (end > from && ((original[(end - 1) / 8] >> (7 - (end - 1) % 8)) & 1) == 0) --end;
  while (from < end) w.put(take(original, from, 1), 1);
  std::copy_n(w.bytes.begin(), std::min(w.bytes.size(), out.size()), out.begin());
}

// A reduced still-picture sequence header, as the AV1 encoders write for a still AVIF,
// made to announce `width` x `height` in as few bits as it takes.
void rewrite_av1_size(std::span<std::uint8_t> payload, std::uint32_t width, std::uint32_t height) {
  const Bytes original(payload.begin(), payload.end());
  std::size_t at = 0;
  const std::uint64_t start = take(original, at, 10);  // profile, still, reduced, level
  ASSERT_EQ(start & 0x60, 0x60u);
  const int width_bits = static_cast<int>(take(original, at, 4)) + 1;
  const int height_bits = static_cast<int>(take(original, at, 4)) + 1;
  at += static_cast<std::size_t>(width_bits + height_bits);
  BitWriter w;
  w.put(start, 10);
  w.put(static_cast<std::uint64_t>(bits_for(width - 1) - 1), 4);
  w.put(static_cast<std::uint64_t>(bits_for(height - 1) - 1), 4);
  w.put(width - 1, bits_for(width - 1));
  w.put(height - 1, bits_for(height - 1));
  finish(w, original, at, payload);
}

// Emulation prevention: a 3 before any byte up to 3 that follows two zeros.
Bytes escaped(const Bytes& rbsp) {
  Bytes out;
  for (const std::uint8_t b : rbsp) {
    if (out.size() >= 2 && out.end()[-1] == 0 && out.end()[-2] == 0 && b <= 3) out.push_back(3);
    out.push_back(b);
  }
  return out;
}

// A sequence parameter set of one layer made to announce `width` x `height`.
void rewrite_hevc_size(std::span<std::uint8_t> nal, std::uint32_t width, std::uint32_t height) {
  Bytes rbsp;  // without the NAL header and emulation prevention
  for (std::size_t i = 2; i < nal.size(); ++i) {
    if (rbsp.size() >= 2 && nal[i] == 3 && nal[i - 1] == 0 && nal[i - 2] == 0) continue;
    rbsp.push_back(nal[i]);
  }
  ASSERT_EQ(rbsp[0] & 0x0E, 0) << "one layer";
  std::size_t at = 13 * 8;  // ids, layers, profile_tier_level
  const std::uint32_t id = take_ue(rbsp, at);
  const std::uint32_t chroma = take_ue(rbsp, at);
  ASSERT_NE(chroma, 3u);
  take_ue(rbsp, at);
  take_ue(rbsp, at);
  BitWriter w;
  for (std::size_t i = 0; i < 13; ++i) w.put(rbsp[i], 8);
  w.ue(id);
  w.ue(chroma);
  w.ue(width);
  w.ue(height);
  Bytes rewritten(rbsp.size() + 16);
  finish(w, rbsp, at, rewritten);
  rewritten.resize(w.bytes.size());
  const Bytes out = escaped(rewritten);
  std::copy_n(out.begin(), std::min(out.size(), nal.size() - 2), nal.begin() + 2);
}

TEST(HeifBoxes, SequenceHeadersAnnounceTheirLargestFrame) {
  struct Case {
    const char* name;
    bool reduced, timing, decoder_model, display_delay;
    int operating_points, width_bits;
    std::uint32_t width, height;
  };
  const Case kCases[] = {
      {"reduced still picture", true, false, false, false, 1, 5, 24, 16},
      {"one operating point", false, false, false, false, 1, 12, 4000, 3000},
      {"timing, decoder model, delays", false, true, true, true, 3, 16, 65536, 2},
      {"display delays only", false, false, false, true, 2, 9, 333, 217},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.put(0, 3);  // seq_profile
    w.put(1, 1);  // still_picture
    w.put(c.reduced, 1);
    if (c.reduced) {
      w.put(8, 5);
    } else {
      w.put(c.timing, 1);
      if (c.timing) {
        w.put(0xFFFFFFFF, 32);
        w.put(90000, 32);
        w.put(1, 1);     // equal_picture_interval
        w.put(0x10, 9);  // num_ticks_per_picture_minus_1 = 15 as uvlc(): 4 zeros, 1, 0000
        w.put(c.decoder_model, 1);
        if (c.decoder_model) {
          w.put(5, 5);  // buffer delays of 6 bits
          w.put(0x12345678, 32);
          w.put(0x3FF, 10);
        }
      }
      w.put(c.display_delay, 1);
      w.put(static_cast<std::uint64_t>(c.operating_points - 1), 5);
      for (int i = 0; i < c.operating_points; ++i) {
        w.put(0x101, 12);
        const int level = 4 + 4 * i;
        w.put(static_cast<std::uint64_t>(level), 5);
        if (level > 7) w.put(1, 1);  // seq_tier
        if (c.decoder_model) {
          w.put(1, 1);
          w.put(0xABC, 6 + 6 + 1);
        }
        if (c.display_delay) {
          w.put(i & 1, 1);
          if (i & 1) w.put(9, 4);
        }
      }
    }
    w.put(static_cast<std::uint64_t>(c.width_bits - 1), 4);
    w.put(static_cast<std::uint64_t>(c.width_bits - 1), 4);
    w.put(c.width - 1, c.width_bits);
    w.put(c.height - 1, c.width_bits);
    const std::optional<formats::CodedSize> got = formats::av1_sequence_frame(w.bytes);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    w.bytes.pop_back();  // a header cut short announces nothing
    EXPECT_FALSE(formats::av1_sequence_frame(w.bytes).has_value());
  }
}

TEST(HeifBoxes, ParameterSetsAnnounceTheirCodedPicture) {
  struct Case {
    const char* name;
    int sub_layers;  // above the first, each with profile and level present when odd
    std::uint32_t chroma_format;
    std::uint32_t width, height;
  };
  const Case kCases[] = {
      {"4:2:0, one layer", 0, 1, 64, 64},
      {"4:4:4, two layers", 1, 3, 4032, 3024},
      {"monochrome, seven layers", 6, 0, 8, 65536},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    BitWriter w;
    w.put(0x4201, 16);  // NAL header: SPS
    w.put(0, 4);
    w.put(static_cast<std::uint64_t>(c.sub_layers), 3);
    w.put(1, 1);
    w.put(0x0160000000, 40);  // profile space, tier, idc, compatibility
    w.put(0, 48);             // constraint flags
    w.put(93, 8);             // general_level_idc
    for (int i = 0; i < c.sub_layers; ++i) w.put(i & 1 ? 3 : 0, 2);
    if (c.sub_layers > 0) w.put(0, 2 * (8 - c.sub_layers));
    for (int i = 0; i < c.sub_layers; ++i) {
      if (i & 1) w.put(0, 88 + 8);  // zeros, for emulation prevention to step in
    }
    w.ue(0);
    w.ue(c.chroma_format);
    if (c.chroma_format == 3) w.put(0, 1);
    w.ue(c.width);
    w.ue(c.height);
    w.put(1, 1);
    Bytes nal = escaped(w.bytes);
    const std::optional<formats::CodedSize> got = formats::hevc_sps_frame(nal);
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->width, c.width);
    EXPECT_EQ(got->height, c.height);
    nal[0] = 0x40;  // a video parameter set
    EXPECT_FALSE(formats::hevc_sps_frame(nal).has_value());
  }
}

// The encoders' own files from a small picture, their codec headers rewritten to announce
// a larger frame: beyond the size box's rounding to the codec's block, beyond the grid's
// size rounded up to 1024 for a tile, or beyond the pixels a picture may have (or a grid
// described larger than its size box), they are refused as too large before anything is
// decoded; within it, the decoder is handed the file and its frame is found to be damaged.
TEST(HeifBoxes, FramesLargerThanTheFileSaysAreRefused) {
  const struct {
    const char* name;  // a 24 x 16 picture: plain.heic's hvc1 tile is 64 x 64
    std::uint32_t width, height;
    Status message;
    int tile_box = 0;  // plain.heic's tile size box: kept (0), removed (-1), or this square
    std::uint8_t grid_rows = 0;  // plain.heic's grid description of 24 x 16: rows made taller
    bool no_handler = false;     // the handler box renamed: libheif reads the file without it
  } kCases[] = {
      {"plain.avif", 24, 16, Status::kFileLoaded},  // the size it has
      {"plain.avif", 128, 128, Status::kPictureDamaged},
      {"plain.avif", 129, 16, Status::kSizeTooLarge},
      {"plain.avif", 24, 129, Status::kSizeTooLarge},
      {"plain.avif", 16384, 16384, Status::kSizeTooLarge},
      {"plain.avif", 16384, 16384, Status::kSizeTooLarge, 0, 0, true},
      {"plain.heic", 64, 64, Status::kFileLoaded},
      {"plain.heic", 72, 64, Status::kSizeTooLarge},
      {"plain.heic", 64, 65536, Status::kSizeTooLarge},
      {"plain.heic", 16384, 16384, Status::kSizeTooLarge},
      {"plain.heic", 1088, 1088, Status::kSizeTooLarge, 1088},  // larger than its grid
      {"plain.heic", 1088, 64, Status::kSizeTooLarge, -1},
      {"plain.heic", 64, 64, Status::kSizeTooLarge, 0, 0x40},  // 24 x 16400 under 24 x 16
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.width) + "x" +
                 std::to_string(c.height));
    Bytes file =
        read_bytes(VELDRAN_SOURCE_DIR "/tests/formats/library_cases/" + std::string(c.name));
    const std::string text(file.begin(), file.end());
    const std::size_t tile_box = text.find("ispe");  // the tile's comes first
    if (c.tile_box < 0) file[tile_box + 2] = '.';
    if (c.grid_rows != 0) file[text.find("idat") + 4 + 6] = c.grid_rows;
    if (c.no_handler) file[text.find("hdlr") + 1] = '\'';
    for (int i = 0; i < 8 && c.tile_box > 0; ++i) {
      file[tile_box + 8 + static_cast<std::size_t>(i)] =
          static_cast<std::uint8_t>(c.tile_box >> (24 - 8 * (i % 4)));
    }
    if (text.find("avif") != std::string::npos) {
      // The item's data: a temporal delimiter, then the sequence header OBU.
      const std::size_t obu = text.find("mdat") + 6;
      ASSERT_EQ(file[obu], 0x0A);
      rewrite_av1_size(std::span(file).subspan(obu + 2, file[obu + 1]), c.width, c.height);
    } else {
      // hvcC's arrays: the parameter sets, one of each, after 23 bytes of configuration.
      std::size_t at = text.find("hvcC") + 4 + 23;
      while ((file[at] & 0x3F) != 33) at += 5 + (std::size_t{file[at + 3]} << 8 | file[at + 4]);
      const std::size_t length = std::size_t{file[at + 3]} << 8 | file[at + 4];
      rewrite_hevc_size(std::span(file).subspan(at + 5, length), c.width, c.height);
    }
    EXPECT_EQ(formats::check_coded_frames(file, formats::kLargestDecodedWhole),
              c.message == Status::kSizeTooLarge ? formats::CodedFrames::kTooLarge
                                                 : formats::CodedFrames::kFit);
    img::ImageStore store;
    make_store(store, 64, 64);
    EXPECT_EQ(formats::read_heif(file, store).message, c.message);
  }
}

}  // namespace
}  // namespace formats_test
