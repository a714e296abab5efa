// PNG, GIF, WebP, HEIC, AVIF, JPEG XL and TIFF files: decoding against Pillow's or the
// format's own tools', broken and odd files, damage that leaves the picture as it was, and
// the PNG writer's depths read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "formats/bmp_writer.h"
#include "formats/format_table.h"
#include "formats/loader.h"
#include "formats/save.h"
#include "formats/scratch.h"
#include "image/resize.h"
#include "test_files.h"

namespace formats_test {
namespace {

using platform::Status;

// The pictures of make_picture_cases.py, made once for the whole test program.
const TempDir& cases() {
  static const TempDir dir;
  static const int made =
      std::system(("/usr/bin/python3 " VELDRAN_SOURCE_DIR "/tests/formats/make_picture_cases.py " +
                   dir.path().string())
                      .c_str());
  EXPECT_EQ(made, 0) << "make_picture_cases.py needs python3 and Pillow (python3-pil)";
  return dir;
}

// A picture of make_picture_cases.py, or of make_library_cases.py (kept in the repository).
std::string case_file(const std::string& name) {
  const std::string kept = VELDRAN_SOURCE_DIR "/tests/formats/library_cases/" + name;
  return std::filesystem::exists(kept) ? kept : cases().file(name);
}

struct Loaded {
  std::unique_ptr<img::ImageStore> store = std::make_unique<img::ImageStore>();
  Status message = Status::kNone;
  bool whole = false;
};

// Loads `path` into a 256 x 256 store whose working image holds a 5 x 4 marker picture.
Loaded load(const std::string& path) {
  Loaded l;
  make_store(*l.store, 256, 256);
  l.store->width = 5;
  l.store->height = 4;
  formats::JpegDecoder jpeg;
  const formats::LoadResult r = formats::load_picture(path, *l.store, jpeg);
  l.message = r.message;
  l.whole = r.whole();
  return l;
}

void expect_same_picture(const img::ImageStore& a, const img::ImageStore& b) {
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  for (std::int32_t y = 0; y < a.height; ++y) {
    for (std::int32_t x = 0; x < a.width; ++x) {
      ASSERT_EQ(a.working().at(x, y), b.working().at(x, y)) << "at " << x << ", " << y;
    }
  }
}

// A failed load leaves the marker picture and its size exactly as they were.
void expect_marker_kept(const Loaded& l) {
  EXPECT_EQ(l.store->width, 5);
  EXPECT_EQ(l.store->height, 4);
  for (std::int32_t y = 0; y < l.store->maxv; ++y) {
    for (std::int32_t x = 0; x < l.store->maxh; ++x) {
      ASSERT_EQ(l.store->working().at(x, y), 0x00ABCDEFu) << "at " << x << ", " << y;
    }
  }
}

// The mean difference of two pictures of the same size, per component, in levels x 100.
std::int64_t mean_difference(const img::ImageStore& a, const img::ImageStore& b) {
  std::int64_t difference = 0;
  for (std::int32_t y = 0; y < a.height; ++y) {
    for (std::int32_t x = 0; x < a.width; ++x) {
      const img::Pixel p = a.working().at(x, y), q = b.working().at(x, y);
      for (int shift : {0, 8, 16}) {
        difference +=
            std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
      }
    }
  }
  return difference * 100 / (3 * std::int64_t{a.width} * a.height);
}

TEST(PictureFormats, RowCompositingMatchesThePlainRule) {
  // Every colour byte at every alpha, one row, converted in place as the WebP reader does.
  std::vector<img::Pixel> row(256 * 256);
  std::vector<img::Pixel> want(row.size());
  for (std::uint32_t a = 0; a < 256; ++a) {
    for (std::uint32_t c = 0; c < 256; ++c) {
      const std::uint32_t r = c, g = 255 - c, b = (c * 7) & 255;
      row[a * 256 + c] = r | (g << 8) | (b << 16) | (a << 24);
      want[a * 256 + c] = formats::pixel_over_black(r, g, b, a);
      ASSERT_EQ(formats::over_black_fast(c, a), formats::over_black(c, a));
    }
  }
  formats::rgba_row_over_black(reinterpret_cast<const std::uint8_t*>(row.data()), row.data(),
                               static_cast<std::int32_t>(row.size()));
  EXPECT_EQ(row, want);
}

TEST(PictureFormats, DecodeAsPillowDoesCompositedOverBlack) {
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cases().path())) {
    const std::string name = entry.path().filename().string();
    const std::string::size_type dot = name.find(".expected.bmp");
    if (dot == std::string::npos) continue;
    for (const char* ext : {".png", ".gif", ".webp"}) {
      const std::string picture = cases().file(name.substr(0, dot) + ext);
      if (!std::filesystem::exists(picture)) continue;
      SCOPED_TRACE(picture);
      const Loaded got = load(picture);
      const Loaded want = load(entry.path().string());
      EXPECT_EQ(got.message, Status::kFileLoaded);
      ASSERT_EQ(want.message, Status::kFileLoaded);
      expect_same_picture(*got.store, *want.store);
      ++compared;
    }
  }
  EXPECT_EQ(compared, 39);  // every case the script writes
}

// Each file against its reference decode, NAME.ref.png (libheif's, djxl's, ImageMagick's or
// Pillow's, alpha composited over black and deep samples rounded by the PNG reader): lossy
// files within half a level on average, deep samples within a quarter (cutting them instead
// of rounding is half a level off), the rest exactly.
TEST(PictureFormats, DecodeAsTheFormatsOwnToolsDo) {
  const struct {
    const char* name;
    int most_mean_difference;  // in levels x 100
  } kCases[] = {
      {"plain.heic", 50},
      {"alpha.heic", 50},
      {"ten_bit.heic", 25},
      {"plain.avif", 50},
      {"twelve_bit.avif", 25},
      {"turned_alpha.avif", 50},
      {"lossy.jxl", 50},
      {"alpha.jxl", 0},
      {"sixteen_bit.jxl", 0},
      {"turned.jxl", 0},
      {"grey.jxl", 0},
      {"none.tif", 0},
      {"lzw.tif", 0},
      {"deflate.tif", 0},
      {"packbits.tif", 0},
      {"jpeg.tif", 50},
      {"grey.tif", 0},
      {"bilevel.tif", 0},
      {"min_is_white.tif", 0},
      {"palette.tif", 0},
      {"alpha.tif", 0},
      {"premultiplied.tif", 2},
      {"sixteen_bit.tif", 0},
      {"tiled.tif", 0},
      {"separate.tif", 0},
      {"tiled_separate.tif", 0},
      {"turned.tif", 0},
      {"big_endian.tif", 0},
      {"bigtiff.tif", 0},
      {"two_pages.tif", 0},
      {"lab.tif", 0},  // CIE L*a*b*, through libtiff's own conversion
      {"floating.tif", 0},
      {"half_grey.tif", 0},
      {"four_bit.tif", 0},
      // ImageMagick rounds CMYK at 16 bits: within a level of the rule's 8-bit rounding.
      {"cmyk.tif", 50},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Loaded got = load(case_file(c.name));
    const Loaded want = load(case_file(std::string(c.name) + ".ref.png"));
    EXPECT_EQ(got.message, Status::kFileLoaded);
    ASSERT_EQ(want.message, Status::kFileLoaded);
    ASSERT_EQ(got.store->width, want.store->width);
    ASSERT_EQ(got.store->height, want.store->height);
    EXPECT_LE(mean_difference(*got.store, *want.store), c.most_mean_difference);
  }
}

// The colour profile a file carries comes with its picture, byte for byte, for the loader to
// convert from; a file described by colour numbers, or by none, brings none, nor does a lossy
// JPEG XL, whose pixels libjxl gives in sRGB.
TEST(PictureFormats, TheFilesProfileComesWithItsPicture) {
  const Bytes icc = read_bytes(case_file("wide.icc"));
  ASSERT_FALSE(icc.empty());
  for (const auto& [name, tagged] : {std::pair{"tagged.heic", true},
                                     {"tagged.avif", true},
                                     {"tagged.jxl", true},
                                     {"tagged.tif", true},
                                     {"tagged_lossy.jxl", false},
                                     {"plain.heic", false},
                                     {"lossy.jxl", false},
                                     {"alpha.jxl", false},
                                     {"lzw.tif", false}}) {
    SCOPED_TRACE(name);
    img::ImageStore store;
    make_store(store, 64, 64);
    formats::JpegDecoder jpeg;
    const formats::LoadResult r = formats::load_picture(case_file(name), store, jpeg);
    EXPECT_EQ(r.message, Status::kFileLoaded);
    EXPECT_EQ(r.profile, tagged ? icc : Bytes{});
  }
}

TEST(PictureFormats, OddPngFilesGiveTheOutcomeTheirNameSays) {
  const struct {
    const char* prefix;
    Status message;
  } kOutcomes[] = {{"loaded-", Status::kFileLoaded},
                   {"damaged-", Status::kPictureDamaged},
                   {"too_large-", Status::kSizeTooLarge},
                   {"unrecognized-", Status::kUnrecognizedFile}};
  int replayed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(cases().path() / "odd")) {
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const Loaded l = load(entry.path().string());
    bool named = false;
    for (const auto& o : kOutcomes) {
      if (name.rfind(o.prefix, 0) != 0) continue;
      named = true;
      EXPECT_EQ(l.message, o.message);
    }
    EXPECT_TRUE(named);
    if (l.message != Status::kFileLoaded) expect_marker_kept(l);
    ++replayed;
  }
  EXPECT_EQ(replayed, 31);
}

TEST(PictureFormats, CutFilesAreDamagedAndKeepThePicture) {
  // (A cut after an animation's first frame leaves that frame whole.)
  for (const char* name :
       {"rgb8.png", "rgba16_interlaced.png", "still.gif", "see_through.gif", "lossy.webp",
        "lossless_alpha.webp", "animated.webp", "plain.heic", "turned_alpha.avif", "lossy.jxl",
        "alpha.jxl", "none.tif", "jpeg.tif", "tiled.tif", "big_endian.tif"}) {
    const Bytes whole = read_bytes(case_file(name));
    for (const double part : {0.5, 0.8}) {
      SCOPED_TRACE(std::string(name) + " cut to " + std::to_string(part));
      TempDir dir;
      const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(
                                                         static_cast<double>(whole.size()) * part));
      write_bytes(dir.file("cut"), cut);
      const Loaded l = load(dir.file("cut"));
      EXPECT_EQ(l.message, Status::kPictureDamaged);
      expect_marker_kept(l);
    }
  }
}

// An animation shows its first frame, which is not the whole file: it must not replace it.
TEST(PictureFormats, AnAnimationsFirstFrameIsNotTheWholeFile) {
  for (const auto& [name, whole] : {std::pair{"still.gif", true},
                                    {"see_through.gif", true},
                                    {"lossy.webp", true},
                                    {"flipbook.gif", false},
                                    {"animated.webp", false},
                                    {"plain.heic", true},
                                    {"animated.jxl", false},
                                    {"two_pages.tif", false}}) {
    SCOPED_TRACE(name);
    const Loaded l = load(case_file(name));
    EXPECT_EQ(l.message, Status::kFileLoaded);
    EXPECT_EQ(l.whole, whole);
  }
}

// A picture larger than the store is reduced to the largest size of its shape that fits:
// the exact area average of the whole picture, row by row (libwebp scales its own, within a
// level on average). The result says so, and is not the whole file.
TEST(PictureFormats, LargerPicturesAreReducedToFit) {
  const struct {
    const char* name;
    std::int32_t maxh, maxv, width, height;  // the store, and the size the picture takes
    int most_mean_difference;                // in levels x 100
  } kCases[] = {
      {"rgb8.png", 5, 5, 5, 3, 0},
      {"rgba16.png", 6, 9, 6, 3, 0},
      {"pal8.png", 13, 4, 7, 4, 0},
      {"grey1.png", 4, 4, 4, 2, 0},
      {"rgb8_interlaced.png", 8, 8, 8, 5, 0},
      {"rgba16_interlaced.png", 9, 9, 5, 9, 0},
      {"still.gif", 16, 16, 16, 10, 0},
      {"see_through.gif", 11, 30, 11, 7, 0},
      {"lossy.webp", 16, 16, 16, 10, 250},
      {"lossless_alpha.webp", 25, 9, 15, 9, 250},
      {"animated.webp", 16, 16, 16, 10, 0},
      {"large.heic", 32, 32, 32, 21, 0},
      {"large.jxl", 40, 24, 36, 24, 0},
      {"large_tiled.tif", 32, 32, 32, 21, 0},
      {"large_turned.tif", 32, 32, 21, 32, 0},  // 96 x 64 stored, upright by its tag
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Loaded full = load(case_file(c.name));
    ASSERT_EQ(full.message, Status::kFileLoaded);
    img::ImageStore store;
    make_store(store, c.maxh, c.maxv);
    formats::JpegDecoder jpeg;
    const formats::LoadResult r = formats::load_picture(case_file(c.name), store, jpeg);
    EXPECT_EQ(r.message, Status::kFileLoaded);
    EXPECT_FALSE(r.whole());
    // The file's size as stored (a picture turned upright has its sides the other way).
    EXPECT_EQ(std::minmax(r.file_width, r.file_height),
              std::minmax(full.store->width, full.store->height));
    ASSERT_EQ(store.width, c.width);
    ASSERT_EQ(store.height, c.height);
    img::ResizeWorkspace workspace;
    ASSERT_TRUE(workspace.reserve(full.store->maxh));
    ASSERT_EQ(img::resize_picture(*full.store, c.width, c.height, workspace), Status::kNone);
    EXPECT_LE(mean_difference(store, *full.store), c.most_mean_difference);
  }
}

// A store that does not reduce refuses a larger picture before anything changes, and one that
// does refuses a header that claims 100000 x 100000 pixels.
TEST(PictureFormats, SizeIsCheckedBeforeThePixels) {
  for (const auto& [name, reduces] : {std::pair{"rgb8_interlaced.png", false},
                                      {"still.gif", false},
                                      {"lossy.webp", false},
                                      {"animated.webp", false},
                                      {"plain.heic", false},
                                      {"plain.avif", false},
                                      {"lossy.jxl", false},
                                      {"lzw.tif", false},
                                      {"turned.tif", false},
                                      {"bomb.heic", true},
                                      {"bomb.jxl", true},
                                      {"bomb.tif", true}}) {
    SCOPED_TRACE(name);
    img::ImageStore store;
    make_store(store, 16, 16);  // every case is wider or taller than 16 pixels
    store.reduce_large = reduces;
    store.width = 5;
    store.height = 4;
    formats::JpegDecoder jpeg;
    EXPECT_EQ(formats::load_picture(case_file(name), store, jpeg).message, Status::kSizeTooLarge);
    EXPECT_EQ(store.width, 5);
    EXPECT_EQ(store.height, 4);
  }
}

// A picture of colours from the palette keys (6 bits a component), with every tenth pixel
// a colour the first `pal_size` keys lack.
struct Painted {
  std::unique_ptr<img::ImageStore> store = std::make_unique<img::ImageStore>();
  std::vector<std::uint32_t> keys;
};

Painted paint(std::int32_t width, std::int32_t height) {
  Painted p;
  make_store(*p.store, 64, 64);
  p.store->width = width;
  p.store->height = height;
  std::mt19937 random(15);
  for (int k = 0; k < 256; ++k) p.keys.push_back(random() & 0x3FFFF);
  for (std::int32_t y = 0; y < height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      const std::uint32_t key = p.keys[random() % 40];
      img::Pixel v =
          img::make_pixel(static_cast<int>((key & 63) * 4), static_cast<int>(((key >> 6) & 63) * 4),
                          static_cast<int>(((key >> 12) & 63) * 4));
      if ((x + y) % 10 == 0) v = random() & 0xFFFFFF;
      p.store->working().at(x, y) = v;
    }
  }
  return p;
}

TEST(PngWriter, EachDepthReadsBackAsTheBmpOfThatDepth) {
  const Painted p = paint(37, 23);
  TempDir dir;
  for (const int depth : {24, 16, 8}) {
    SCOPED_TRACE(depth);
    const std::string png = dir.file("out" + std::to_string(depth) + ".PNG");
    const std::string bmp = dir.file("out" + std::to_string(depth) + ".bmp");
    for (const std::string& path : {png, bmp}) {
      ASSERT_EQ(formats::save_picture(
                    path, depth, {p.store->working(), 37, 23},
                    {.palette_keys = p.keys, .pal_size = 30, .row_buffer = p.store->row_buffer()}),
                Status::kFileSaved);
    }
    const Bytes file = read_bytes(png);
    ASSERT_GE(file.size(), 33u);
    EXPECT_EQ(file[1], 'P');
    EXPECT_EQ(file[25], depth == 8 ? 3 : 2);  // indexed or RGB, 8 bits a sample
    const std::string text(file.begin(), file.end());
    // sBIT 5, 5, 5 at 16; a 256-entry palette (768 bytes) at 8.
    EXPECT_EQ(text.find(std::string("\0\0\0\3sBIT\5\5\5", 11)) != std::string::npos, depth == 16);
    EXPECT_EQ(text.find(std::string("\0\0\3\0PLTE", 8)) != std::string::npos, depth == 8);
    const Loaded from_png = load(png);
    const Loaded from_bmp = load(bmp);
    EXPECT_EQ(from_png.message, Status::kFileLoaded);
    expect_same_picture(*from_png.store, *from_bmp.store);
  }
}

TEST(PngWriter, NameDecidesTheFormatAndAnEmptyPictureIsNotSaved) {
  const Painted p = paint(3, 2);
  TempDir dir;
  for (const auto& [name, is_png] : {std::pair{"a.png", true},
                                     {"b.Png", true},
                                     {"c.PNG", true},
                                     {"d.png.bmp", false},
                                     {"png", false},
                                     {"e.pn", false}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(formats::writer_for(name).name, is_png ? "PNG" : "BMP");
    ASSERT_EQ(formats::save_picture(
                  dir.file(name), 24, {p.store->working(), 3, 2},
                  {.palette_keys = p.keys, .pal_size = 30, .row_buffer = p.store->row_buffer()}),
              Status::kFileSaved);
    EXPECT_EQ(read_bytes(dir.file(name))[0], is_png ? 0x89 : 'B');
  }
  EXPECT_EQ(formats::save_picture(
                dir.file("empty.png"), 24, {p.store->working(), 0, 2},
                {.palette_keys = p.keys, .pal_size = 30, .row_buffer = p.store->row_buffer()}),
            Status::kFileNotSaved);
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
}

}  // namespace
}  // namespace formats_test
