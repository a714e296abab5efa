// Files decoded scan by scan: progressive and extended sequential files, Huffman or
// arithmetic-coded, made losslessly by jpegtran from cjpeg's baseline files decode to the
// baseline file's pixels over the whole plane; damaged, cut and refused files report as
// baseline ones do.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "formats/loader.h"
#include "jpeg_builder.h"
#include "jpeg_tools.h"
#include "test_files.h"

namespace formats_test {
namespace {

using platform::Status;
constexpr img::Pixel kUntouched = 0x00ABCDEF;

// Scan scripts for jpegtran -scans, for three components or one.
std::string scan_script(const std::string& name, bool colour) {
  if (name == "refine") {  // spectral splits and successive approximation down to bit 0
    std::string s = colour ? "0,1,2: 0-0, 0, 2;\n" : "0: 0-0, 0, 2;\n";
    s += "0: 1-2, 0, 3;\n0: 3-9, 0, 2;\n0: 10-63, 0, 1;\n";
    if (colour) s += "1: 1-63, 0, 1;\n2: 1-5, 0, 0;\n2: 6-63, 0, 0;\n";
    s += colour ? "0,1,2: 0-0, 2, 1;\n0,1,2: 0-0, 1, 0;\n" : "0: 0-0, 2, 1;\n0: 0-0, 1, 0;\n";
    s += "0: 1-2, 3, 2;\n0: 1-2, 2, 1;\n0: 1-2, 1, 0;\n0: 3-9, 2, 1;\n0: 3-9, 1, 0;\n";
    s += "0: 10-63, 1, 0;\n";
    if (colour) s += "1: 1-63, 1, 0;\n";
    return s;
  }
  if (name == "apart") {  // every DC scan on its own
    return colour ? "0: 0-0, 0, 0;\n1: 0-0, 0, 0;\n2: 0-0, 0, 0;\n0: 1-63, 0, 0;\n"
                    "2: 1-63, 0, 0;\n1: 1-63, 0, 0;\n"
                  : "0: 0-0, 0, 0;\n0: 1-63, 0, 0;\n";
  }
  if (name == "dc") return colour ? "0,1,2: 0-0, 0, 2;\n" : "0: 0-0, 0, 2;\n";  // refine's first
  // Sequential, one scan per component.
  return colour ? "0: 0-63, 0, 0;\n1: 0-63, 0, 0;\n2: 0-63, 0, 0;\n" : "0: 0-63, 0, 0;\n";
}

// The position of the first marker after the entropy-coded data that starts at `at`.
std::size_t next_marker(const Bytes& b, std::size_t at) {
  for (; at + 1 < b.size(); ++at) {
    if (b[at] == 0xFF && b[at + 1] != 0 && (b[at + 1] < 0xD0 || b[at + 1] > 0xD7)) return at;
  }
  return b.size();
}

std::size_t find_marker(const Bytes& b, int kind) {
  for (std::size_t at = 0; at + 1 < b.size(); ++at) {
    if (b[at] == 0xFF && b[at + 1] == kind) return at;
  }
  return b.size();
}

// Files made in a scratch folder from the synthetic photograph.
class Maker {
 public:
  // A baseline file from cjpeg.
  Bytes baseline(int width, int height, const std::string& options) {
    write_source(dir_.file("source.ppm"), width, height);
    colour_ = options.find("-grayscale") == std::string::npos;
    EXPECT_TRUE(run("cjpeg " + options + " -outfile " + dir_.file("base.jpg") + " " +
                    dir_.file("source.ppm")));
    return read_bytes(dir_.file("base.jpg"));
  }
  // The last baseline file through jpegtran: "@name" stands for a scan script, and a
  // leading "sof1" turns the frame marker into the extended sequential one.
  Bytes transform(std::string options) {
    const bool sof1 = options.rfind("sof1", 0) == 0;
    if (sof1) options.erase(0, 4);
    const std::size_t at = options.find('@');
    if (at != std::string::npos) {
      const std::size_t end = options.find(' ', at);
      const std::string name = options.substr(at + 1, end - at - 1);
      write_bytes(dir_.file("script"), to_bytes(scan_script(name, colour_)));
      options.replace(at, end - at, dir_.file("script"));
    }
    EXPECT_TRUE(run("jpegtran -copy none " + options + " -outfile " + dir_.file("out.jpg") + " " +
                    dir_.file("base.jpg")));
    Bytes b = read_bytes(dir_.file("out.jpg"));
    if (sof1) {
      const std::size_t frame = find_marker(b, 0xC0);
      EXPECT_LT(frame, find_marker(b, 0xDA));
      b[frame + 1] = 0xC1;
    }
    return b;
  }

 private:
  static Bytes to_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
  TempDir dir_;
  bool colour_ = true;
};

struct Loaded {
  formats::LoadResult result;
  std::int32_t width, height;
};

Loaded load(const Bytes& file, img::ImageStore& store, formats::JpegDecoder& decoder) {
  const formats::LoadResult r = formats::load_picture_bytes(file, store, decoder);
  return {r, store.width, store.height};
}

bool tools() {
  return tools_available({"cjpeg", "jpegtran"});
}

// A decoder on one thread and one on two, each keeping its tables from file to file.
struct ThreadPair {
  ThreadPair() {
    for (int t = 0; t < 2; ++t) {
      decoder[t] = std::make_unique<formats::JpegDecoder>();
      decoder[t]->set_threads(t + 1);
      store[t] = std::make_unique<img::ImageStore>();
    }
  }
  // Decodes `file` on each into a fresh maxh x maxv store: the same outcome and plane.
  void expect_same(const Bytes& file, std::int32_t maxh, std::int32_t maxv) {
    Loaded got[2];
    for (int t = 0; t < 2; ++t) {
      make_store(*store[t], maxh, maxv, kUntouched);
      got[t] = load(file, *store[t], *decoder[t]);
    }
    ASSERT_EQ(got[1].result.message, got[0].result.message);
    ASSERT_EQ(got[1].result.fault, got[0].result.fault);
    ASSERT_EQ(got[1].result.name_taken, got[0].result.name_taken);
    ASSERT_EQ(got[1].width, got[0].width);
    ASSERT_EQ(got[1].height, got[0].height);
    for (std::int32_t y = 0; y < maxv; ++y) {
      for (std::int32_t x = 0; x < maxh; ++x) {
        ASSERT_EQ(store[1]->working().at(x, y), store[0]->working().at(x, y)) << x << "," << y;
      }
    }
  }
  std::unique_ptr<formats::JpegDecoder> decoder[2];
  std::unique_ptr<img::ImageStore> store[2];
};

TEST(JpegProgressive, DecodesLikeTheBaselineFileItWasMadeFrom) {
  if (!tools()) GTEST_SKIP() << "cjpeg/jpegtran (libjpeg-turbo-progs) not installed";
  struct Case {
    int width, height;
    std::string cjpeg, jpegtran;
    std::int32_t maxh, maxv;
    // The blocks that pad the last MCUs are carried by interleaved scans only: without
    // them only the picture itself matches.
    bool padding = true;
  };
  const Case cases[] = {
      {64, 48, "-sample 1x1 -quality 90", "-progressive", 72, 64},
      {61, 45, "-sample 2x1 -quality 97", "-progressive", 72, 60},
      {50, 70, "-sample 1x2 -quality 55", "-progressive -restart 1", 72, 80},
      {90, 40, "-sample 2x2 -quality 100", "-scans @refine", 96, 48},
      {47, 33, "-grayscale -quality 93", "-scans @refine -restart 2B", 64, 64},
      {17, 9, "-sample 2x2", "-progressive", 32, 32},
      {1, 1, "-sample 2x2", "-progressive", 16, 16},
      {101, 67, "-sample 2x2 -quality 85", "-scans @apart -restart 3B", 112, 80, false},
      {120, 80, "-sample 1x1 -quality 75", "-scans @refine -restart 1", 128, 80},
      {77, 51, "-sample 2x1 -quality 98", "-scans @refine -restart 5B", 80, 56},
      {45, 29, "-grayscale -quality 70", "-progressive -restart 1B", 48, 32},
      {64, 48, "-sample 2x2 -quality 90", "-progressive", 64, 64},    // width = maxh
      {40, 30, "-sample 2x2 -quality 90", "-scans @refine", 46, 30},  // padding crosses maxv
      {33, 20, "-sample 2x2 -restart 1B", "sof1", 40, 32},
      {60, 44, "-sample 1x1 -quality 80", "sof1 -scans @sequential -restart 2B", 64, 48},
      {35, 26, "-grayscale", "sof1 -scans @sequential", 40, 32},
      {53, 37, "-sample 2x2 -quality 60", "sof1 -scans @sequential", 64, 48, false},
      // Arithmetic-coded, sequential and progressive.
      {64, 48, "-sample 2x2 -quality 90", "-arithmetic", 72, 64},
      {61, 45, "-sample 2x1 -quality 97", "-arithmetic -restart 1", 72, 60},
      {50, 70, "-sample 1x2 -quality 55", "-arithmetic -progressive", 72, 80},
      {90, 40, "-sample 2x2 -quality 100", "-arithmetic -scans @refine -restart 2B", 96, 48},
      {47, 33, "-grayscale -quality 93", "-arithmetic -scans @refine", 64, 64},
      {101, 67, "-sample 1x1 -quality 85", "-arithmetic -scans @apart -restart 3B", 112, 80, false},
  };
  Maker make;
  auto baseline_store = std::make_unique<img::ImageStore>();
  auto store = std::make_unique<img::ImageStore>();
  auto decoder = std::make_unique<formats::JpegDecoder>();  // one for all: tables persist
  ThreadPair threads;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.cjpeg + " | " +
                 c.jpegtran);
    const Bytes baseline = make.baseline(c.width, c.height, c.cjpeg);
    const Bytes other = make.transform(c.jpegtran);
    make_store(*baseline_store, c.maxh, c.maxv, kUntouched);
    make_store(*store, c.maxh, c.maxv, kUntouched);
    const Loaded want = load(baseline, *baseline_store, *decoder);
    const Loaded got = load(other, *store, *decoder);
    ASSERT_NE(want.result.message, Status::kJpegDecodeError);
    ASSERT_EQ(got.result.message, want.result.message);
    ASSERT_EQ(got.result.name_taken, want.result.name_taken);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (std::int32_t y = 0; y < (c.padding ? c.maxv : got.height); ++y) {
      for (std::int32_t x = 0; x < (c.padding ? c.maxh : got.width); ++x) {
        ASSERT_EQ(store->working().at(x, y), baseline_store->working().at(x, y))
            << "pixel " << x << "," << y;
      }
    }
    threads.expect_same(other, c.maxh, c.maxv);
    threads.expect_same(other, c.maxh / 2, c.maxv / 2);  // larger than the store
  }
}

// The file with each Huffman table segment written `copies` times in its place (0 drops
// them): every copy restates the table as it stands, so the pixels stay the same.
Bytes repeat_table_segments(const Bytes& file, int copies) {
  Bytes out(file.begin(), file.begin() + 2);
  for (std::size_t at = 2; at + 1 < file.size();) {
    const int kind = file[at + 1];
    std::size_t end = kind == 0xD9 ? at + 2 : at + 2 + (file[at + 2] << 8 | file[at + 3]);
    if (kind == 0xDA) end = next_marker(file, end);
    for (int k = 0; k < (kind == 0xC4 ? copies : 1); ++k) {
      out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(at),
                 file.begin() + static_cast<std::ptrdiff_t>(end));
    }
    at = end;
  }
  return out;
}

// A table segment only stores its table; each scan builds the lookup structures of the
// tables it uses that are not built yet. So a hundred thousand table segments cost their
// reading alone and decode as the file without them, and tables left by an earlier file
// serve a later one, also on a decoder that took them with set_tables.
TEST(JpegTables, RepeatedTableSegmentsAreBuiltOncePerScan) {
  if (!tools()) GTEST_SKIP() << "cjpeg/jpegtran (libjpeg-turbo-progs) not installed";
  Maker make;
  const Bytes baseline = make.baseline(96, 64, "-sample 2x2 -quality 90");
  const Bytes progressive = make.transform("-progressive");
  // Tables alone: the baseline file cut before its scan, which fails but leaves them.
  Bytes tables_only = repeat_table_segments(baseline, 25'000);
  tables_only.resize(find_marker(tables_only, 0xDA));
  tables_only.insert(tables_only.end(), {0xFF, 0xD9});
  struct Case {
    const char* what;
    Bytes file;
    const Bytes* earlier;  // decoded first on another decoder, whose tables this one takes
  };
  const Case cases[] = {
      {"baseline, 100,000 table segments", repeat_table_segments(baseline, 25'000), nullptr},
      {"progressive, 10,000 segments before each scan", repeat_table_segments(progressive, 10'000),
       nullptr},
      {"baseline without tables, after a file of 100,000", repeat_table_segments(baseline, 0),
       &tables_only},
  };
  auto want = std::make_unique<img::ImageStore>();
  auto store = std::make_unique<img::ImageStore>();
  make_store(*want, 112, 80, kUntouched);
  ASSERT_EQ(load(baseline, *want, *std::make_unique<formats::JpegDecoder>()).result.message,
            Status::kFileLoaded);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto decoder = std::make_unique<formats::JpegDecoder>();
    if (c.earlier != nullptr) {
      auto other = std::make_unique<formats::JpegDecoder>();
      make_store(*store, 112, 80, kUntouched);
      EXPECT_EQ(load(*c.earlier, *store, *other).result.message, Status::kJpegDecodeError);
      decoder->set_tables(other->tables());
    }
    make_store(*store, 112, 80, kUntouched);
    const std::uint64_t builds = decoder->tables().huffman_builds;
    ASSERT_EQ(load(c.file, *store, *decoder).result.message, Status::kFileLoaded);
    std::uint64_t scans = 0;  // no table or scan data holds the scan marker's two bytes
    for (std::size_t at = 0; at + 1 < c.file.size(); ++at) {
      scans += c.file[at] == 0xFF && c.file[at + 1] == 0xDA;
    }
    EXPECT_LE(decoder->tables().huffman_builds - builds, 4 * scans);
    for (std::int32_t y = 0; y < 80; ++y) {
      for (std::int32_t x = 0; x < 112; ++x) {
        ASSERT_EQ(store->working().at(x, y), want->working().at(x, y)) << x << "," << y;
      }
    }
  }
}

// The Exif orientation turns a progressive picture upright as it does the baseline one.
TEST(JpegProgressive, OrientationTagTurnsItUpright) {
  if (!tools()) GTEST_SKIP() << "cjpeg/jpegtran (libjpeg-turbo-progs) not installed";
  TempDir dir;
  auto baseline_store = std::make_unique<img::ImageStore>();
  auto store = std::make_unique<img::ImageStore>();
  auto decoder = std::make_unique<formats::JpegDecoder>();
  for (const char* name : {"exif_orientation_5.jpg", "exif_orientation_6.jpg"}) {
    SCOPED_TRACE(name);
    const std::string tagged = std::string(VELDRAN_SOURCE_DIR) + "/fuzz/corpus/fuzz_loader/" + name;
    ASSERT_TRUE(
        run("jpegtran -copy all -progressive -outfile " + dir.file("p.jpg") + " " + tagged));
    make_store(*baseline_store, 64, 64, kUntouched);
    make_store(*store, 64, 64, kUntouched);
    const Loaded want = load(read_bytes(tagged), *baseline_store, *decoder);
    const Loaded got = load(read_bytes(dir.file("p.jpg")), *store, *decoder);
    ASSERT_EQ(want.result.message, Status::kFileLoaded);
    ASSERT_EQ(got.result.message, want.result.message);
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    for (std::int32_t y = 0; y < want.height; ++y) {
      for (std::int32_t x = 0; x < want.width; ++x) {
        ASSERT_EQ(store->working().at(x, y), baseline_store->working().at(x, y)) << x << "," << y;
      }
    }
  }
}

// A cut file reports the decode error and keeps the frame's size, as a cut baseline file
// does; the scans before the cut are shown, so a file cut after its DC scan shows what the
// DC scan alone gives.
TEST(JpegProgressive, CutFilesReportLikeBaselineOnesAndShowTheScansBeforeTheCut) {
  if (!tools()) GTEST_SKIP() << "cjpeg/jpegtran (libjpeg-turbo-progs) not installed";
  Maker make;
  const Bytes baseline = make.baseline(70, 50, "-sample 2x2 -quality 90");
  const Bytes progressive = make.transform("-scans @refine -restart 1");
  auto store = std::make_unique<img::ImageStore>();
  auto decoder = std::make_unique<formats::JpegDecoder>();
  ThreadPair threads;
  for (const Bytes* file : {&baseline, &progressive}) {
    for (int percent : {20, 45, 70, 90, 99}) {
      SCOPED_TRACE(std::string(file == &baseline ? "baseline" : "progressive") + " cut at " +
                   std::to_string(percent) + "%");
      make_store(*store, 80, 64, kUntouched);
      const Bytes cut(file->begin(),
                      file->begin() + static_cast<std::ptrdiff_t>(file->size() * percent / 100));
      const Loaded r = load(cut, *store, *decoder);
      EXPECT_EQ(r.result.message, Status::kJpegDecodeError);
      EXPECT_FALSE(r.result.name_taken);
      EXPECT_EQ(r.width, 70);
      EXPECT_EQ(r.height, 50);
      threads.expect_same(cut, 80, 64);
    }
  }

  // The same DC scan heads the refining script; cut the file where its second scan begins.
  const Bytes whole = make.transform("-scans @refine");
  const std::size_t first_scan = find_marker(whole, 0xDA);
  const Bytes cut(whole.begin(),
                  whole.begin() + static_cast<std::ptrdiff_t>(next_marker(whole, first_scan + 2)));
  auto dc_store = std::make_unique<img::ImageStore>();
  make_store(*dc_store, 80, 64, kUntouched);
  make_store(*store, 80, 64, kUntouched);
  ASSERT_EQ(load(make.transform("-scans @dc"), *dc_store, *decoder).result.message,
            Status::kFileLoaded);
  ASSERT_EQ(load(cut, *store, *decoder).result.message, Status::kJpegDecodeError);
  EXPECT_NE(store->working().at(0, 0), kUntouched);
  for (std::int32_t y = 0; y < 64; ++y) {
    for (std::int32_t x = 0; x < 80; ++x) {
      ASSERT_EQ(store->working().at(x, y), dc_store->working().at(x, y)) << x << "," << y;
    }
  }
}

// Damaged scan data never crashes (the sanitizer build runs this) and either loads, goes on
// at a later restart marker and says the picture is damaged, or reports the decode error.
TEST(JpegProgressive, DamagedScansLoadOrReportTheDecodeError) {
  if (!tools()) GTEST_SKIP() << "cjpeg/jpegtran (libjpeg-turbo-progs) not installed";
  Maker make;
  std::mt19937 rng(77);
  auto store = std::make_unique<img::ImageStore>();
  auto decoder = std::make_unique<formats::JpegDecoder>();
  ThreadPair threads;
  make_store(*store, 96, 80);
  int failed = 0;
  for (const char* script :
       {"-scans @refine -restart 2B", "-progressive", "-arithmetic -progressive -restart 2B"}) {
    make.baseline(90, 70, "-sample 2x1 -quality 85");
    const Bytes original = make.transform(script);
    for (int variant = 0; variant < 150; ++variant) {
      Bytes file = original;
      const int edits = 1 + static_cast<int>(rng() % 4);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = 200 + rng() % (file.size() - 200);
        file[at] = static_cast<std::uint8_t>(rng() % 3 == 0 ? 0xFF : rng());
      }
      const Status m = load(file, *store, *decoder).result.message;
      ASSERT_TRUE(m == Status::kFileLoaded || m == Status::kJpegDecodeError ||
                  m == Status::kPictureDamaged)
          << variant;
      failed += m != Status::kFileLoaded;
      threads.expect_same(file, 96, 80);
    }
  }
  EXPECT_GT(failed, 30);
}

// Hand-made frames and scans: a grey 8 x 8 frame (or a colour one) with the builder's
// tables, then scans given by their header bytes and bits.
struct Scan {
  std::vector<int> ids;
  int ss, se, ah, al;
};

void progressive_scan(JpegBuilder& j, const Scan& s, int blocks) {
  j.raw({0xFF, 0xDA});
  j.u16(6 + 2 * static_cast<int>(s.ids.size()));
  j.raw({static_cast<int>(s.ids.size())});
  for (int id : s.ids) j.raw({id, 0x00});
  j.raw({s.ss, s.se, (s.ah << 4) | s.al});
  for (int b = 0; b < blocks; ++b) {
    if (s.ss == 0) j.put_bits(0, s.ah == 0 ? 4 : 1);  // DC difference 0, or refinement bit 0
    if (s.se > 0) j.put_bits(0x00, 8);                // end of band
  }
  j.flush_bits();
}

Bytes frame_file(int marker, int precision, const std::vector<JpegBuilder::FrameComponent>& comps,
                 const std::vector<Scan>& scans, bool end = true) {
  JpegBuilder j;
  j.dqt({{0, JpegBuilder::flat_quant(1)}});
  j.sof(marker, 8, 8, comps);
  j.bytes[j.bytes.size() - 6 - 3 * comps.size()] = static_cast<std::uint8_t>(precision);
  j.standard_tables();
  for (const Scan& s : scans) progressive_scan(j, s, static_cast<int>(s.ids.size()));
  if (end) j.eoi();
  return j.bytes;
}

// Every refusal is the decode error with the check that refused the file.
TEST(JpegProgressive, RefusedFramesAndScansOutOfTurn) {
  using formats::LoadFault;
  const std::vector<JpegBuilder::FrameComponent> grey = {{1, 0x11, 0}};
  const std::vector<JpegBuilder::FrameComponent> colour = {
      {1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}};
  const Scan dc{{1}, 0, 0, 0, 0};
  const Scan dc_colour{{1, 2, 3}, 0, 0, 0, 0};
  const Scan ac{{1}, 1, 63, 0, 0};
  // Each coefficient in turn refined one bit at a time from bit 13: 513 scans, all in turn.
  std::vector<Scan> refinements;
  for (int k = 0; refinements.size() < 513; ++k) {
    for (int al = 13; al >= 0 && refinements.size() < 513; --al) {
      refinements.push_back({{1}, k, k, al == 13 ? 0 : al + 1, al});
    }
  }
  // The file without its n-th byte from the end.
  const auto without = [](Bytes b, std::size_t n) {
    b.erase(b.end() - static_cast<std::ptrdiff_t>(n));
    return b;
  };
  struct Case {
    const char* name;
    Bytes file;
    LoadFault fault;  // kNone: loaded
  };
  const Case cases[] = {
      {"grey, DC and AC", frame_file(0xC2, 8, grey, {dc, ac}), LoadFault::kNone},
      {"colour, extended sequential", frame_file(0xC1, 8, colour, {{{1, 2, 3}, 0, 63, 0, 0}}),
       LoadFault::kNone},
      {"12-bit samples", frame_file(0xC2, 12, grey, {dc}), LoadFault::kPrecision},
      {"12-bit extended", frame_file(0xC1, 12, grey, {{{1}, 0, 63, 0, 0}}), LoadFault::kPrecision},
      {"arithmetic-coded lossless", frame_file(0xCB, 8, grey, {dc}), LoadFault::kLosslessFrame},
      {"arithmetic-coded hierarchical", frame_file(0xCE, 8, grey, {dc}),
       LoadFault::kHierarchicalFrame},
      {"lossless", frame_file(0xC3, 8, grey, {dc}), LoadFault::kLosslessFrame},
      {"hierarchical", frame_file(0xC6, 8, grey, {dc}), LoadFault::kHierarchicalFrame},
      {"two components", frame_file(0xC2, 8, {{1, 0x11, 0}, {2, 0x11, 0}}, {dc}),
       LoadFault::kComponentCount},
      {"luminance 3 x 1 over 2 x 1",
       frame_file(0xC2, 8, {{1, 0x31, 0}, {2, 0x21, 0}, {3, 0x11, 0}}, {}), LoadFault::kSampling},
      {"identifiers 0, 1, 2",
       frame_file(0xC2, 8, {{0, 0x11, 0}, {1, 0x11, 0}, {2, 0x11, 0}}, {{{0, 1, 2}, 0, 0, 0, 0}}),
       LoadFault::kNone},
      {"identifiers 1, 1, 2", frame_file(0xC2, 8, {{1, 0x11, 0}, {1, 0x11, 0}, {2, 0x11, 0}}, {}),
       LoadFault::kComponentRepeated},
      {"frame quantisation table 4", frame_file(0xC2, 8, {{1, 0x11, 4}}, {dc}),
       LoadFault::kQuantisationTableId},
      {"AC before DC", frame_file(0xC2, 8, grey, {ac}), LoadFault::kOutOfTurn},
      {"DC scan with AC", frame_file(0xC2, 8, grey, {{{1}, 0, 5, 0, 0}}),
       LoadFault::kSpectralSelection},
      {"band ending before its start", frame_file(0xC2, 8, grey, {dc, {{1}, 9, 3, 0, 0}}),
       LoadFault::kSpectralSelection},
      {"AC scan of two components", frame_file(0xC2, 8, colour, {dc_colour, {{1, 2}, 1, 63, 0, 0}}),
       LoadFault::kScanComponentCount},
      {"component twice in a scan", frame_file(0xC2, 8, colour, {{{1, 1, 2}, 0, 0, 0, 0}}),
       LoadFault::kComponentRepeated},
      {"first scan twice", frame_file(0xC2, 8, grey, {dc, dc}), LoadFault::kOutOfTurn},
      {"refinement skipping a bit",
       frame_file(0xC2, 8, grey, {{{1}, 0, 0, 0, 3}, {{1}, 0, 0, 3, 1}}), LoadFault::kApproximation},
      {"refinement before the first scan", frame_file(0xC2, 8, grey, {{{1}, 0, 0, 1, 0}}),
       LoadFault::kOutOfTurn},
      {"bit position 14", frame_file(0xC2, 8, grey, {{{1}, 0, 0, 0, 14}}),
       LoadFault::kApproximation},
      {"513 scans", frame_file(0xC2, 8, grey, refinements), LoadFault::kTooManyScans},
      {"component outside the frame", frame_file(0xC2, 8, grey, {{{2}, 0, 0, 0, 0}}),
       LoadFault::kComponentId},
      {"sequential component twice",
       frame_file(0xC1, 8, grey, {{{1}, 0, 63, 0, 0}, {{1}, 0, 63, 0, 0}}), LoadFault::kOutOfTurn},
      {"no end marker", frame_file(0xC2, 8, grey, {dc}, false), LoadFault::kCutShort},
      // The AC scan's one byte of data left out: at the end of the file, or before its marker.
      {"scan data cut short", without(frame_file(0xC2, 8, grey, {dc, ac}, false), 1),
       LoadFault::kCutShort},
      {"scan data short of the end marker", without(frame_file(0xC2, 8, grey, {dc, ac}), 3),
       LoadFault::kScanDamaged},
      {"a frame after a scan",
       [&] {
         Bytes b = frame_file(0xC2, 8, grey, {dc}, false);
         JpegBuilder rest;
         rest.sof0(8, 8, grey);
         b.insert(b.end(), rest.bytes.begin() + 2, rest.bytes.end());
         return b;
       }(),
       LoadFault::kSecondFrame},
  };
  auto store = std::make_unique<img::ImageStore>();
  auto decoder = std::make_unique<formats::JpegDecoder>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    make_store(*store, 16, 16, kUntouched);
    store->width = 5;
    store->height = 6;
    const formats::LoadResult r = formats::load_picture_bytes(c.file, *store, *decoder);
    const bool loaded = c.fault == LoadFault::kNone;
    EXPECT_EQ(r.message, loaded ? Status::kFileLoaded : Status::kJpegDecodeError);
    EXPECT_EQ(r.fault, c.fault) << formats::fault_text(r.fault);
    EXPECT_EQ(r.name_taken, loaded);
    // Frames of a kind, precision or layout not decoded are refused before anything changes.
    const LoadFault frame_faults[] = {LoadFault::kPrecision, LoadFault::kLosslessFrame,
                                      LoadFault::kHierarchicalFrame, LoadFault::kComponentCount,
                                      LoadFault::kSampling};
    if (std::find(std::begin(frame_faults), std::end(frame_faults), c.fault) !=
        std::end(frame_faults)) {
      EXPECT_FALSE(r.picture_touched);
      EXPECT_EQ(store->width, 5);
      EXPECT_EQ(store->height, 6);
      EXPECT_EQ(store->working().at(0, 0), kUntouched);
    }
  }
}

// A frame larger than a store that does not reduce is refused before anything changes.
TEST(JpegProgressive, FrameLargerThanTheStoreChangesNothing) {
  auto store = std::make_unique<img::ImageStore>();
  auto decoder = std::make_unique<formats::JpegDecoder>();
  for (const auto& [width, height] : {std::pair{17, 8}, std::pair{8, 17}}) {
    make_store(*store, 16, 16, kUntouched);
    store->reduce_large = false;
    store->width = 5;
    store->height = 6;
    JpegBuilder j;
    j.dqt({{0, JpegBuilder::flat_quant(1)}});
    j.sof(0xC2, width, height, {{1, 0x11, 0}});
    const formats::LoadResult r = formats::load_picture_bytes(j.bytes, *store, *decoder);
    EXPECT_EQ(r.message, Status::kSizeTooLarge);
    EXPECT_FALSE(r.name_taken);
    EXPECT_EQ(store->width, 5);
    EXPECT_EQ(store->height, 6);
  }
}

}  // namespace
}  // namespace formats_test
