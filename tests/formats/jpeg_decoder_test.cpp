// The marker loop, the scan and the placement rules, on files built by hand.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>

#include "formats/loader.h"
#include "jpeg_builder.h"
#include "test_files.h"

namespace formats_test {
namespace {

using platform::Status;
constexpr img::Pixel kUntouched = 0x00ABCDEF;

struct Decode {
  std::unique_ptr<img::ImageStore> store = std::make_unique<img::ImageStore>();
  std::unique_ptr<formats::JpegDecoder> decoder = std::make_unique<formats::JpegDecoder>();
  formats::LoadResult result;

  // Pictures larger than the store are cut to it here (reduction is tested on its own).
  Decode(std::int32_t maxh, std::int32_t maxv) {
    make_store(*store, maxh, maxv, kUntouched);
    store->reduce_large = false;
  }
  formats::LoadResult load(const Bytes& file) {
    result = formats::load_picture_bytes(file, *store, *decoder);
    return result;
  }
  img::Pixel at(int x, int y) const { return store->working().at(x, y); }
  static img::Pixel grey(int v) { return img::make_pixel(v, v, v); }
};

// A grey file with flat quantisation 1 and the builder's tables, up to the scan header.
JpegBuilder grey_header(int width, int height) {
  JpegBuilder j;
  j.dqt({{0, JpegBuilder::flat_quant(1)}});
  j.sof0(width, height, {{1, 0x11, 0}});
  j.standard_tables();
  j.sos({1});
  return j;
}

// Grey level of a DC-only block with quantised DC value F (quantisation 1):
// Y' = 32 F + 32768, then >> 8 and clamped.
int dc_grey(int f) {
  return std::clamp((32 * f + 32768) >> 8, 0, 255);
}

TEST(JpegDecoder, MinimalFileWithApplicationSegment) {
  JpegBuilder j;
  j.raw({0xFF, 0xE0, 0, 6, 'J', 'F', 'I', 'F'});  // skipped by its length
  j.dqt({{0, JpegBuilder::flat_quant(2)}});
  j.sof0(8, 8, {{1, 0x11, 0}});
  j.standard_tables();
  j.sos({1});
  j.block({40, {}});  // F = 80: every sample 32768 * 80
  j.eoi();
  Decode run(16, 16);
  const formats::LoadResult r = run.load(j.bytes);
  EXPECT_EQ(r.message, Status::kFileLoaded);
  EXPECT_TRUE(r.name_taken);
  EXPECT_EQ(run.store->width, 8);
  EXPECT_EQ(run.store->height, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) ASSERT_EQ(run.at(x, y), Decode::grey(dc_grey(80)));
  }
  EXPECT_EQ(run.at(8, 0), kUntouched);
}

// Each refusal gives the decode error with the check that refused the file.
TEST(JpegDecoder, RefusedFilesGiveTheDecodeErrorAndTheirFault) {
  using formats::LoadFault;
  struct Case {
    const char* name;
    Bytes file;
    LoadFault fault;
  };
  auto with = [](auto edit) {
    JpegBuilder j;
    edit(j);
    j.eoi();
    return j.bytes;
  };
  auto frame_of = [](std::vector<JpegBuilder::FrameComponent> components) {
    return [components](JpegBuilder& j) {
      j.dqt({{0, JpegBuilder::flat_quant(1)}});
      j.sof0(8, 8, components);
    };
  };
  const Case cases[] = {
      {"start and end only", with([](JpegBuilder&) {}), LoadFault::kNoScan},
      {"nothing after the start", {0xFF, 0xD8}, LoadFault::kCutShort},
      {"stray bytes to the end", {0xFF, 0xD8, 0x12, 0x00, 0xFF, 0xFF}, LoadFault::kCutShort},
      {"quantisation identifier 4", with([](JpegBuilder& j) {
         j.dqt({{4, JpegBuilder::flat_quant(1)}});
       }),
       LoadFault::kQuantisationTableId},
      {"Huffman identifier 4", with([](JpegBuilder& j) { j.dht({JpegBuilder::dc_table(4)}); }),
       LoadFault::kHuffmanTableId},
      {"over-subscribed Huffman table", with([](JpegBuilder& j) {
         auto h = JpegBuilder::dc_table(0);
         h.counts[3] = 17;
         h.symbols.push_back(0);
         j.dht({h});
       }),
       LoadFault::kHuffmanOverSubscribed},
      {"Huffman table of 4080 symbols", with([](JpegBuilder& j) {
         j.dht({{0, 0, std::vector<int>(16, 255), {}}});
       }),
       LoadFault::kHuffmanTooManySymbols},
      {"frame of two components", with(frame_of({{1, 0x11, 0}, {2, 0x11, 0}})),
       LoadFault::kComponentCount},
      {"frame of five components",
       with(frame_of({{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x11, 0}, {5, 0x11, 0}})),
       LoadFault::kComponentCount},
      {"frame component twice", with(frame_of({{7, 0x11, 0}, {8, 0x11, 0}, {7, 0x11, 0}})),
       LoadFault::kComponentRepeated},
      {"12-bit baseline frame", with([](JpegBuilder& j) {
         j.sof0(8, 8, {{1, 0x11, 0}});
         j.bytes[j.bytes.size() - 9] = 12;
       }),
       LoadFault::kPrecision},
      {"frame of no rows", with([](JpegBuilder& j) {
         j.sof0(8, 0, {{1, 0x11, 0}});
       }),
       LoadFault::kEmptyFrame},
      {"frame quantisation table 4", with([](JpegBuilder& j) {
         j.sof0(8, 8, {{1, 0x11, 4}});
       }),
       LoadFault::kQuantisationTableId},
      {"scan component 5", with([](JpegBuilder& j) {
         j.sof0(8, 8, {{1, 0x11, 0}});
         j.sos({5});
       }),
       LoadFault::kComponentId},
      {"scan table 4", with([](JpegBuilder& j) {
         j.sof0(8, 8, {{1, 0x11, 0}});
         j.raw({0xFF, 0xDA, 0, 8, 1, 1, 0x44, 0, 63, 0});
       }),
       LoadFault::kHuffmanTableId},
      {"sampling 0 x 0", with(frame_of({{1, 0x00, 0}})), LoadFault::kSampling},
      {"sampling 1 x 5", with(frame_of({{1, 0x15, 0}})), LoadFault::kSampling},
      {"colour difference 2 x 1 under 3 x 1",
       with(frame_of({{1, 0x31, 0}, {2, 0x21, 0}, {3, 0x11, 0}})), LoadFault::kSampling},
      {"eleven blocks an MCU",
       with(frame_of({{1, 0x22, 0}, {2, 0x22, 0}, {3, 0x21, 0}, {4, 0x11, 0}})),
       LoadFault::kSampling},
      {"scan without a frame", with([](JpegBuilder& j) {
         j.standard_tables();
         j.sos({1});
         j.block({0, {}});
       }),
       LoadFault::kNoFrame},
      {"scan after a lossless frame", with([](JpegBuilder& j) {
         j.dqt({{0, JpegBuilder::flat_quant(1)}});
         j.sof(0xC3, 8, 8, {{1, 0x11, 0}});  // passed over like any other segment
         j.standard_tables();
         j.sos({1});
         j.block({0, {}});
       }),
       LoadFault::kLosslessFrame},
      {"segment length 1", with([](JpegBuilder& j) {
         j.raw({0xFF, 0xE1, 0x00, 0x01});
       }),
       LoadFault::kSegmentLength},
      {"segment longer than the file", with([](JpegBuilder& j) {
         j.raw({0xFF, 0xE1, 0x40, 0});
       }),
       LoadFault::kCutShort},
      {"AC run past coefficient 63", with([](JpegBuilder& j) {
         j.dqt({{0, JpegBuilder::flat_quant(1)}});
         j.sof0(8, 8, {{1, 0x11, 0}});
         j.standard_tables();
         j.sos({1});
         j.put_bits(0, 4);                                 // DC size 0
         for (int i = 0; i < 3; ++i) j.put_bits(0xF0, 8);  // 48 zeros: position 49
         j.put_bits(0xF0, 8);                              // 16 more would end at 64
       }),
       LoadFault::kScanDamaged},
      {"no code matches", with([](JpegBuilder& j) {
         j.dqt({{0, JpegBuilder::flat_quant(1)}});
         j.sof0(8, 8, {{1, 0x11, 0}});
         auto dc = JpegBuilder::dc_table(0);
         dc.counts[3] = 4;  // only 0000 .. 0011
         dc.symbols.resize(4);
         j.dht({dc, JpegBuilder::ac_table(0)});
         j.sos({1});
         j.put_bits(0xFFFF, 16);
         j.put_bits(0xFFFF, 16);
       }),
       LoadFault::kScanDamaged},
      {"scan cut short",
       [] {
         JpegBuilder j = grey_header(16, 8);
         j.block({1, {}});
         j.flush_bits();
         return j.bytes;  // the second block is missing, and so is the end marker
       }(),
       LoadFault::kCutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Decode run(16, 16);
    run.store->width = 5;
    run.store->height = 6;
    const formats::LoadResult r = run.load(c.file);
    EXPECT_EQ(r.message, Status::kJpegDecodeError);
    EXPECT_EQ(r.fault, c.fault) << formats::fault_text(r.fault);
    EXPECT_FALSE(r.name_taken);
  }
}

TEST(JpegDecoder, FailureBeforeTheFrameKeepsThePictureAndAfterItLimitsTheSize) {
  Decode run(16, 16);
  run.store->width = 5;
  run.store->height = 6;
  JpegBuilder refused;
  refused.dqt({{4, JpegBuilder::flat_quant(1)}});
  refused.sof0(8, 8, {{1, 0x11, 0}});
  run.load(refused.bytes);
  EXPECT_EQ(run.store->width, 5);
  EXPECT_EQ(run.store->height, 6);
  EXPECT_EQ(run.at(0, 0), kUntouched);

  JpegBuilder big = grey_header(100, 30);
  big.put_bits(0xFFFF, 16);  // DC size 15 then junk: runs out of data
  run.load(big.bytes);
  EXPECT_EQ(run.result.message, Status::kJpegDecodeError);
  EXPECT_EQ(run.store->width, 16);
  EXPECT_EQ(run.store->height, 16);
}

TEST(JpegDecoder, TruncatedScanKeepsTheBlocksPlacedBeforeIt) {
  JpegBuilder j = grey_header(24, 8);
  j.block({10, {}});
  j.block({10, {}});
  j.flush_bits();
  Decode run(32, 32);
  EXPECT_EQ(run.load(j.bytes).message, Status::kJpegDecodeError);
  EXPECT_EQ(run.at(0, 0), Decode::grey(dc_grey(10)));
  EXPECT_EQ(run.at(15, 7), Decode::grey(dc_grey(20)));
  EXPECT_EQ(run.at(16, 0), kUntouched);
  EXPECT_EQ(run.store->width, 24);
}

TEST(JpegDecoder, TableSegmentsHoldSeveralTables) {
  Decode run(16, 16);
  JpegBuilder j;
  std::vector<int> q0(64), q1(64);
  for (int i = 0; i < 64; ++i) {
    q0[i] = i;
    q1[i] = 255 - i;
  }
  j.dqt({{0, q0}, {1, q1}});                 // length 132
  j.dqt({{3, JpegBuilder::flat_quant(7)}});  // length 67
  j.raw({0xFF, 0xDB, 0, 131, 0x12});         // table 2 of 16-bit entries
  for (int i = 0; i < 64; ++i) j.u16(300 + i);
  auto dc1 = JpegBuilder::dc_table(1);
  dc1.counts = std::vector<int>(16, 0);
  dc1.counts[0] = 1;
  dc1.symbols = {7};
  j.dht({JpegBuilder::dc_table(0), JpegBuilder::ac_table(0), dc1, JpegBuilder::ac_table(3)});
  j.eoi();
  run.load(j.bytes);
  const auto& t = run.decoder->tables();
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(t.quant[0][i], i);
    EXPECT_EQ(t.quant[1][i], 255 - i);
  }
  EXPECT_EQ(t.quant[2][0], 300);
  EXPECT_EQ(t.quant[2][63], 363);
  EXPECT_EQ(t.quant[3][63], 7);
  EXPECT_EQ(t.huffman[0].symbol_count, 16);
  EXPECT_EQ(t.huffman[4].symbol_count, 255);
  EXPECT_EQ(t.huffman[1].symbol_count, 1);
  EXPECT_EQ(t.huffman[1].symbols[0], 7);
  EXPECT_EQ(t.huffman[7].symbol_count, 255);
  EXPECT_EQ(t.huffman[5].symbol_count, 0);
}

TEST(JpegDecoder, DcPredictionAndBlockEnds) {
  // Four blocks in a row: DC differences 10, 0 (the predictor repeats), -30, and a block
  // whose AC coefficients run to position 63 without an end-of-block symbol.
  JpegBuilder head = grey_header(32, 8);
  head.block({10, {}});
  head.block({0, {}});
  head.block({-30, {}});
  head.put_bits(0, 4);                                 // DC difference 0
  for (int i = 0; i < 3; ++i) head.put_bits(0xF0, 8);  // positions 1..48 zero
  head.put_bits(0xE0, 8);  // 14 zeros and a zero coefficient: positions 49..63
  head.eoi();
  Decode run(40, 16);
  EXPECT_EQ(run.load(head.bytes).message, Status::kFileLoaded);
  EXPECT_EQ(run.at(0, 0), Decode::grey(dc_grey(10)));
  EXPECT_EQ(run.at(8, 0), Decode::grey(dc_grey(10)));
  EXPECT_EQ(run.at(16, 0), Decode::grey(dc_grey(-20)));
  EXPECT_EQ(run.at(31, 7), Decode::grey(dc_grey(-20)));
}

TEST(JpegDecoder, RestartIntervalOneResetsThePredictors) {
  for (const bool restarts : {false, true}) {
    SCOPED_TRACE(restarts);
    JpegBuilder j;
    j.dqt({{0, JpegBuilder::flat_quant(1)}});
    j.sof0(24, 8, {{1, 0x11, 0}});
    j.standard_tables();
    if (restarts) j.dri(1);
    j.sos({1});
    for (int i = 0; i < 3; ++i) {
      j.block({20, {}});
      if (restarts && i < 2) j.restart_marker(i);
    }
    j.eoi();
    Decode run(32, 8);
    EXPECT_EQ(run.load(j.bytes).message, Status::kFileLoaded);
    for (int b = 0; b < 3; ++b) {
      EXPECT_EQ(run.at(8 * b + 4, 4), Decode::grey(dc_grey(restarts ? 20 : 20 * (b + 1)))) << b;
    }
  }
}

TEST(JpegDecoder, RestartAfterStuffedBytes) {
  // Every MCU ends in 0xFF bytes (DC difference 32767 is 19 one bits) before its restart
  // marker, so the reader has stuffed bytes buffered when the restart skips the marker.
  JpegBuilder j;
  j.dqt({{0, JpegBuilder::flat_quant(1)}});
  j.sof0(8 * 12, 8, {{1, 0x11, 0}});
  j.standard_tables();
  j.dri(1);
  j.sos({1});
  for (int i = 0; i < 12; ++i) {
    j.block({i % 3 == 0 ? -5 : 32767, {}});
    if (i < 11) j.restart_marker(i);
  }
  j.eoi();
  Decode run(100, 8);
  EXPECT_EQ(run.load(j.bytes).message, Status::kFileLoaded);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(run.at(8 * i + 2, 6), Decode::grey(i % 3 == 0 ? dc_grey(-5) : 255)) << i;
  }
}

TEST(JpegDecoder, StuffedBytesAnywhereInTheScan) {
  // Blocks with DC differences +32767 and -32767 put runs of 19 one bits (so 0xFF bytes
  // with their stuffed zeros) all through a scan of about 5000 bytes. Leading plain blocks
  // shift the bytes until a 0xFF lands on the last byte of the first 4096.
  bool boundary_seen = false;
  for (int lead = 0; lead < 16 && !boundary_seen; ++lead) {
    JpegBuilder j = grey_header(320, 280);
    const std::size_t scan_start = j.bytes.size();
    const int blocks = 40 * 35;
    std::vector<int> values;
    int predictor = 0;
    for (int b = 0; b < blocks; ++b) {
      const int diff = b < lead ? 0 : ((b - lead) % 2 == 0 ? 32767 : -32767);
      predictor += diff;
      values.push_back(predictor);
      j.block({diff, {}});
    }
    j.eoi();
    if (j.bytes.size() < scan_start + 4097 || j.bytes[scan_start + 4095] != 0xFF) continue;
    boundary_seen = true;
    Decode run(328, 280);
    ASSERT_EQ(run.load(j.bytes).message, Status::kFileLoaded);
    for (int b = 0; b < blocks; ++b) {
      ASSERT_EQ(run.at((b % 40) * 8 + 3, (b / 40) * 8 + 5), Decode::grey(dc_grey(values[b])))
          << "block " << b;
    }
  }
  EXPECT_TRUE(boundary_seen);
}

TEST(JpegDecoder, McuWalkForEverySampling) {
  // 17 x 9 pictures: the number of MCUs follows the luminance factors; each MCU has
  // h x v luminance blocks, then one block of each colour difference.
  struct Case {
    int sampling, mcus;
  };
  for (const Case c :
       {Case{0x11, 3 * 2}, Case{0x21, 2 * 2}, Case{0x12, 3 * 1}, Case{0x22, 2 * 1}}) {
    SCOPED_TRACE(c.sampling);
    const int h = c.sampling >> 4, v = c.sampling & 15;
    JpegBuilder j;
    j.dqt({{0, JpegBuilder::flat_quant(1)}});
    j.sof0(17, 9, {{1, c.sampling, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
    j.standard_tables();
    j.sos({1, 2, 3});
    for (int m = 0; m < c.mcus; ++m) {
      for (int b = 0; b < h * v; ++b) j.block({m == 0 && b == 0 ? 8 : 0, {}});
      j.block({0, {}});
      j.block({0, {}});
    }
    const Bytes without_end = j.bytes;
    j.eoi();
    Decode run(40, 40);
    EXPECT_EQ(run.load(j.bytes).message, Status::kFileLoaded);
    // Whole MCUs are written, also beyond the picture's 17 x 9.
    const int covered_w = ((17 + 8 * h - 1) / (8 * h)) * 8 * h;
    const int covered_h = ((9 + 8 * v - 1) / (8 * v)) * 8 * v;
    EXPECT_EQ(run.at(covered_w - 1, covered_h - 1), Decode::grey(dc_grey(8)));
    EXPECT_EQ(run.at(covered_w, 0), kUntouched);
    EXPECT_EQ(run.at(0, covered_h), kUntouched);

    // One MCU fewer than the walk needs: the scan runs out.
    JpegBuilder shorter;
    shorter.bytes = without_end;
    shorter.bytes.resize(without_end.size() - 7);
    Decode run2(40, 40);
    EXPECT_EQ(run2.load(shorter.bytes).message, Status::kJpegDecodeError);
  }
}

TEST(JpegDecoder, PlacementLimits) {
  struct Case {
    const char* name;
    int width, height, maxh, maxv;
    Status message;
    int final_width, final_height;
    int last_written_x, last_written_y;  // inclusive; beyond them the store is untouched
  };
  const Case cases[] = {
      {"fits", 20, 12, 32, 32, Status::kFileLoaded, 20, 12, 23, 15},
      {"exactly maxh wide", 16, 8, 16, 16, Status::kFileLoaded, 16, 8, 15, 7},
      // The last blocks reach past the store: cut to it.
      {"exactly maxh wide, maxh 20", 20, 8, 20, 16, Status::kFileLoaded, 20, 8, 19, 7},
      {"exactly maxv high, maxv 20", 8, 20, 16, 20, Status::kFileLoaded, 8, 20, 7, 19},
      {"exactly 13 x 11", 13, 11, 13, 11, Status::kFileLoaded, 13, 11, 12, 10},
      {"120 wide, maxh 100", 120, 8, 100, 16, Status::kSizeTooLarge, 100, 8, 95, 7},
      {"taller than maxv", 8, 40, 16, 20, Status::kSizeTooLarge, 8, 20, 7, 15},
      {"no block fits across", 12, 40, 6, 20, Status::kSizeTooLarge, 6, 20, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    JpegBuilder j = grey_header(c.width, c.height);
    const int blocks = ((c.width + 7) / 8) * ((c.height + 7) / 8);
    for (int b = 0; b < blocks; ++b) j.block({b == 0 ? 16 : 0, {}});
    j.eoi();
    Decode run(c.maxh, c.maxv);
    const formats::LoadResult r = run.load(j.bytes);
    EXPECT_EQ(r.message, c.message);
    EXPECT_TRUE(r.name_taken);
    EXPECT_EQ(run.store->width, c.final_width);
    EXPECT_EQ(run.store->height, c.final_height);
    for (int y = 0; y < c.maxv; ++y) {
      for (int x = 0; x < c.maxh; ++x) {
        const bool written = x <= c.last_written_x && y <= c.last_written_y;
        ASSERT_EQ(run.at(x, y) == kUntouched, !written) << x << "," << y;
      }
    }
  }
}

// A picture exactly as large as the store loads whole in every layout, its last MCUs cut
// to the store: the same pixels as in a larger store.
TEST(JpegDecoder, PicturesAsLargeAsTheStoreLoadWhole) {
  using Components = std::vector<JpegBuilder::FrameComponent>;
  const Components yuv420 = {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}};
  const struct {
    const char* name;
    int frame, width, height;
    Components components;
  } cases[] = {
      {"grey", 0xC0, 13, 11, {{1, 0x11, 0}}},
      {"4:2:0", 0xC0, 20, 12, yuv420},
      {"4:2:0, extended sequential", 0xC1, 13, 11, yuv420},
      {"'R' 'G' 'B'", 0xC0, 9, 7, {{'R', 0x11, 0}, {'G', 0x11, 0}, {'B', 0x11, 0}}},
      {"CMYK, C and K 2 x 2",
       0xC0,
       13,
       11,
       {{1, 0x22, 0}, {2, 0x11, 0}, {3, 0x11, 0}, {4, 0x22, 0}}},
  };
  std::mt19937 rng(31);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int hmax = 1, vmax = 1, blocks = 0;
    for (const auto& k : c.components) {
      hmax = std::max(hmax, k.sampling >> 4);
      vmax = std::max(vmax, k.sampling & 15);
      blocks += (k.sampling >> 4) * (k.sampling & 15);
    }
    if (c.components.size() == 1) hmax = vmax = blocks = 1;
    const int mcus =
        ((c.width + 8 * hmax - 1) / (8 * hmax)) * ((c.height + 8 * vmax - 1) / (8 * vmax));
    JpegBuilder j;
    j.dqt({{0, JpegBuilder::flat_quant(2)}});
    j.sof(c.frame, c.width, c.height, c.components);
    j.standard_tables();
    std::vector<int> ids;
    for (const auto& k : c.components) ids.push_back(k.id);
    j.sos(ids);
    for (int b = 0; b < mcus * blocks; ++b) {
      j.block({static_cast<int>(rng() % 41) - 20, {{1, static_cast<int>(rng() % 61) - 30}}});
    }
    j.eoi();
    Decode large(32, 32);
    ASSERT_EQ(large.load(j.bytes).message, Status::kFileLoaded);
    for (const int threads : {1, 2}) {
      Decode exact(c.width, c.height);
      exact.decoder->set_threads(threads);
      EXPECT_EQ(exact.load(j.bytes).message, Status::kFileLoaded);
      EXPECT_EQ(exact.store->width, c.width);
      EXPECT_EQ(exact.store->height, c.height);
      for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(exact.at(x, y), large.at(x, y)) << x << "," << y;
      }
    }
  }
}

TEST(JpegDecoder, TablesPersistAndGreyFollowsColour) {
  Decode run(16, 16);
  JpegBuilder colour;
  colour.dqt({{0, JpegBuilder::flat_quant(1)}});
  colour.sof0(8, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
  colour.standard_tables();
  colour.sos({1, 2, 3});
  colour.block({0, {}});
  colour.block({0, {}});
  colour.block({800, {}});  // Cr sample 800 * 32768 = 100 << 18
  colour.eoi();
  ASSERT_EQ(run.load(colour.bytes).message, Status::kFileLoaded);
  EXPECT_EQ(run.at(3, 3), img::make_pixel(255, 56, 128));

  // A grey file that defines no tables of its own: the colour file's tables decode it.
  JpegBuilder grey;
  grey.sof0(8, 8, {{1, 0x11, 0}});
  grey.sos({1});
  grey.block({-100, {}});
  grey.eoi();
  ASSERT_EQ(run.load(grey.bytes).message, Status::kFileLoaded);
  EXPECT_EQ(run.at(3, 3), Decode::grey(dc_grey(-100)));
}

// A grey row of blocks, block i flat at dc_grey(values[i]), in restart intervals of
// `interval` blocks, as a baseline or an extended sequential frame. between(i) gives the
// bytes after the data of block i that ends an interval (by default its restart marker),
// between(-1) those before each marker segment (by default none).
Bytes restart_row(int frame, int interval, const std::vector<int>& values,
                  const std::function<Bytes(int)>& between) {
  JpegBuilder j;
  const auto gap = [&](int i) {
    const Bytes b = between(i);
    j.bytes.insert(j.bytes.end(), b.begin(), b.end());
  };
  gap(-1);
  j.dqt({{0, JpegBuilder::flat_quant(1)}});
  gap(-1);
  j.sof(frame, 8 * static_cast<int>(values.size()), 8, {{1, 0x11, 0}});
  gap(-1);
  j.standard_tables();
  gap(-1);
  j.dri(interval);
  gap(-1);
  j.sos({1});
  for (std::size_t i = 0; i < values.size(); ++i) {
    const bool first = i % interval == 0;
    j.block({values[i] - (first ? 0 : values[i - 1]), {}});
    if ((i + 1) % interval != 0 || i + 1 == values.size()) continue;
    j.flush_bits();
    gap(static_cast<int>(i));
  }
  j.flush_bits();
  gap(-1);
  j.eoi();
  return j.bytes;
}

// The restart marker that ends the interval with block i, for the row above.
Bytes restart_marker(int i, int interval) {
  return {0xFF, static_cast<std::uint8_t>(0xD0 + (i / interval) % 8)};
}

// Fill bytes before a marker and stray bytes between segments are passed over, as libjpeg
// does: the file loads as it would without them.
TEST(JpegDecoder, FillAndStrayBytesBeforeMarkers) {
  const std::vector<int> values = {10, 20, 30, 40};
  const struct {
    const char* name;
    Bytes before_segment;
  } cases[] = {
      {"none", {}},
      {"fill bytes", {0xFF, 0xFF, 0xFF}},
      {"stray bytes", {0x12, 0x00, 0x34}},
      {"0xFF 0x00", {0xFF, 0x00}},
  };
  for (const int frame : {0xC0, 0xC1}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (frame == 0xC0 ? ", baseline" : ", extended"));
      const Bytes file = restart_row(frame, 1, values, [&](int i) {
        if (i >= 0) return restart_marker(i, 1);
        return c.before_segment;
      });
      Decode run(40, 8);
      EXPECT_EQ(run.load(file).message, Status::kFileLoaded);
      for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(run.at(8 * static_cast<int>(i) + 3, 4), Decode::grey(dc_grey(values[i]))) << i;
      }
    }
  }
}

// Restart markers are checked; after damaged data, or a marker out of place, the scan goes
// on at a later marker as libjpeg does (the MCUs in between are left out: flat grey 128),
// the rest of the picture is kept, and the load says "picture damaged". The same with both
// kinds of single-scan decoding, on one thread or two.
TEST(JpegDecoder, RestartMarkersResynchroniseAfterDamage) {
  const std::vector<int> values = {10, 20, 30, 40, 50, 60};
  // Restart marker after each interval, but `replace` after block `at`.
  const auto with = [](int interval, int at, Bytes replace) {
    return [=](int i) {
      if (i < 0) return Bytes{};
      return i == at ? replace : restart_marker(i, interval);
    };
  };
  const struct {
    const char* name;
    int interval;
    std::function<Bytes(int)> between;
    Status message;
    std::vector<int> shown;  // per block: its value, 0 where left out, -1 not checked
  } cases[] = {
      {"markers in place", 1, with(1, -1, {}), Status::kFileLoaded, values},
      {"fill bytes before a restart marker", 1, with(1, 1, {0xFF, 0xFF, 0xFF, 0xD1}),
       Status::kFileLoaded, values},
      {"stray bytes before a restart marker", 1, with(1, 1, {0x55, 0x66, 0xFF, 0xD1}),
       Status::kPictureDamaged, values},
      // Then no code matches: the rest of that interval is left out. (What the MCU where
      // the damage shows decoded before it may stay.)
      {"damaged data",
       2,
       with(2, 1, {0xFF, 0xD0, 0xFF, 0x00, 0xFF, 0x00}),
       Status::kPictureDamaged,
       {10, 20, -1, 0, 50, 60}},
      {"marker 1 missing", 1, with(1, 1, {}), Status::kPictureDamaged, {10, 20, 0, 40, 50, 60}},
      {"marker 0 again for 1",
       1,
       with(1, 1, {0xFF, 0xD0}),
       Status::kPictureDamaged,
       {10, 20, 0, 40, 50, 60}},
      {"marker 5 for 1, taken for it", 1, with(1, 1, {0xFF, 0xD5}), Status::kPictureDamaged,
       values},
      {"end marker for 2",
       1,
       with(1, 2, {0xFF, 0xD9}),
       Status::kPictureDamaged,
       {10, 20, 30, 0, 0, 0}},
  };
  for (const int frame : {0xC0, 0xC1}) {
    for (const int threads : {1, 2}) {
      for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (frame == 0xC0 ? ", baseline" : ", extended") +
                     (threads == 1 ? "" : ", two threads"));
        Decode run(48, 8);
        run.decoder->set_threads(threads);
        const formats::LoadResult r = run.load(restart_row(frame, c.interval, values, c.between));
        EXPECT_EQ(r.message, c.message);
        EXPECT_TRUE(r.name_taken);
        for (std::size_t i = 0; i < values.size(); ++i) {
          if (c.shown[i] < 0) continue;
          EXPECT_EQ(run.at(8 * static_cast<int>(i) + 3, 4), Decode::grey(dc_grey(c.shown[i]))) << i;
        }
      }
    }
  }
}

TEST(JpegDecoder, TwoStartMarkersAreAccepted) {
  JpegBuilder j;
  j.raw({0xFF, 0xD8});
  JpegBuilder rest = grey_header(8, 8);
  j.bytes.insert(j.bytes.end(), rest.bytes.begin() + 2, rest.bytes.end());
  j.block({0, {}});
  j.eoi();
  Decode run(8, 16);
  EXPECT_EQ(run.load(j.bytes).message, Status::kFileLoaded);
  EXPECT_EQ(run.at(7, 7), Decode::grey(128));
}

}  // namespace
}  // namespace formats_test
