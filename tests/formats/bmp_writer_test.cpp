/*
 * Tests the BMP writer by checking the bytes it writes. Covered are the exact header, the size,
 * offset and depth fields for each depth and for empty sizes, header arithmetic at extreme sizes,
 * 16-bit packing read back through the loader, and palette index search for single and zoned 8-bit
 * tables. Replacement goes through a temporary file, and a failed save leaves the old file intact.
 * Picture fills a store and forwards to save_bmp, and each test writes into its own TempDir and
 * reads fields back with get_le.
 */
#include "formats/bmp_writer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <memory>

#include "formats/loader.h"
#include "test_files.h"

namespace formats_test {
namespace {

using platform::Status;

struct Picture {
  img::ImageStore store;
  Picture(std::int32_t w, std::int32_t h, std::initializer_list<img::Pixel> pixels) {
    // The store is made 64x64 before width and height are narrowed, so later tests can set other
    // sizes on the same backing without reallocating.
    make_store(store, 64, 64);
    store.width = w;
    store.height = h;
    auto it = pixels.begin();
    for (std::int32_t y = 0; y < h; ++y) {
      for (std::int32_t x = 0; x < w; ++x) {
        // Listed pixels are used row by row from the top-left. Once the list runs out, the pattern
        // make_pixel(x, y, x ^ y) fills the rest, so a large picture needs no list.
        store.working().at(x, y) = it != pixels.end() ? *it++ : img::make_pixel(x, y, x ^ y);
      }
    }
  }
  // With no keys and pal_size 0, an 8-bit save maps every pixel to index 0 (see the pal_size 0
  // case below).
  Status save(const std::string& path, int depth, std::span<const std::uint32_t> keys = {},
              std::int32_t pal_size = 0) {
    return formats::save_bmp(
        path, depth, store.working_picture(),
        {.palette_keys = keys, .pal_size = pal_size, .row_buffer = store.row_buffer()});
  }
};

TEST(BmpWriter, HeaderIsByteExact) {
  TempDir dir;
  Picture pic(1, 1, {img::make_pixel(30, 20, 10)});
  ASSERT_EQ(pic.save(dir.file("a.bmp"), 24), Status::kFileSaved);
  // 58 bytes is the 54-byte header plus one 3-byte pixel padded to a 4-byte row. Pixels are stored
  // blue, green, red, so make_pixel(30, 20, 10) becomes 10, 20, 30.
  const Bytes expected = {'B',  'M',  58, 0, 0,    0,    0, 0, 0, 0, 54, 0, 0, 0,  // file header
                          40,   0,    0,  0, 1,    0,    0, 0, 1, 0, 0,  0, 1, 0,  // w, h, planes
                          24,   0,    0,  0, 0,    0,    4, 0, 0, 0,               // bits, size
                          0xC4, 0x0E, 0,  0, 0xC4, 0x0E, 0, 0,  // 3780 pixels per metre
                          0,    0,    0,  0, 0,    0,    0, 0,  // colours
                          10,   20,   30, 0};                   // pixel row
  EXPECT_EQ(read_bytes(dir.file("a.bmp")), expected);
}

TEST(BmpWriter, SizesStridesAndDepthFields) {
  struct Case {
    const char* name;
    int depth;
    std::int32_t w, h;
    std::size_t file_size;  // 0: an empty picture, not saved
    std::uint32_t pixel_offset, image_size;
  };
  // Rows pad to 4 bytes and 8-bit files add a 1024-byte table. For 8-bit 2x2 that gives 2 padded
  // to 4, times 2 rows, 8 bytes at offset 1078. For 16-bit 3x2 it is 6 padded to 8, times 2, 16
  // bytes. For 24-bit 5x3 it is 15 padded to 16, times 3, 48 bytes.
  const Case cases[] = {
      {"24-bit 1x1", 24, 1, 1, 58, 54, 4},
      {"8-bit 2x2", 8, 2, 2, 1086, 1078, 8},
      {"16-bit 3x2", 16, 3, 2, 70, 54, 16},
      {"24-bit 5x3", 24, 5, 3, 54 + 48, 54, 48},
      {"24-bit empty", 24, 0, 3, 0, 0, 0},
      {"8-bit empty", 8, 4, 0, 0, 0, 0},
      {"most negative height", 24, 1, INT32_MIN, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Picture pic(0, 0, {});
    pic.store.width = c.w;
    pic.store.height = c.h;
    // Every case gets 256 keys, but only the 8-bit case's table shows in the pixel offset.
    const std::vector<std::uint32_t> keys(256, 0);
    if (c.file_size == 0) {
      EXPECT_EQ(pic.save(dir.file("a.bmp"), c.depth, keys, 16), Status::kFileNotSaved);
      // A rejected size writes nothing at the target path.
      EXPECT_FALSE(std::filesystem::exists(dir.file("a.bmp")));
      continue;
    }
    ASSERT_EQ(pic.save(dir.file("a.bmp"), c.depth, keys, 16), Status::kFileSaved);
    const Bytes b = read_bytes(dir.file("a.bmp"));
    ASSERT_EQ(b.size(), c.file_size);
    EXPECT_EQ(get_le(b, 2, 4), c.file_size);
    EXPECT_EQ(get_le(b, 10, 4), c.pixel_offset);
    EXPECT_EQ(get_le(b, 28, 2), static_cast<std::uint32_t>(c.depth));
    EXPECT_EQ(get_le(b, 34, 4), c.image_size);
  }
}

// The header's size fields for every side a header can name are the products modulo 2^32,
// computed without overflow (the sanitizer build checks).
TEST(BmpWriter, HeaderOfExtremeSizesWraps) {
  std::uint8_t header[54];
  formats::encode_bmp_header(24, INT32_MAX, INT32_MIN, header);
  // The stride is 3 * INT32_MAX rounded up to a multiple of 4. Multiplying it by the 2^31 rows of
  // INT32_MIN needs 64 bits before the cut to 32.
  const std::uint64_t stride = (3ull * INT32_MAX + 3) & ~3ull;
  const auto image_size = static_cast<std::uint32_t>(0x80000000ull * stride);
  EXPECT_EQ(get_le(Bytes(header, header + 54), 34, 4), image_size);
  // The height field keeps INT32_MIN's bit pattern as given.
  EXPECT_EQ(get_le(Bytes(header, header + 54), 22, 4), 0x80000000u);
}

TEST(BmpWriter, SixteenBitsRoundTripThroughTheReader) {
  TempDir dir;
  Picture pic(
      3, 1, {img::make_pixel(255, 255, 255), img::make_pixel(8, 7, 255), img::make_pixel(0, 0, 0)});
  ASSERT_EQ(pic.save(dir.file("w.bmp"), 16), Status::kFileSaved);
  const Bytes b = read_bytes(dir.file("w.bmp"));
  // 3 pixels at 2 bytes each is 6, padded to 8.
  ASSERT_EQ(b.size(), 54u + 8u);  // stride 8 for 3 pixels
  // Each channel keeps its top 5 bits in 5-5-5 order with the high bit clear, so white packs to
  // 0x7FFF.
  EXPECT_EQ(get_le(b, 54, 2), 0x7FFFu);
  EXPECT_EQ(get_le(b, 56, 2), (1u << 10) | 31u);  // red 8 -> 1, green 7 -> 0, blue 255 -> 31

  img::ImageStore back;
  make_store(back, 8, 8);
  formats::JpegDecoder jpeg;
  ASSERT_EQ(formats::load_picture(dir.file("w.bmp"), back, jpeg).message, Status::kFileLoaded);
  // The reader widens 5 bits by shifting left 3, so 31 comes back as 248 and 1 as 8.
  EXPECT_EQ(back.working().at(0, 0), img::make_pixel(248, 248, 248));
  EXPECT_EQ(back.working().at(1, 0), img::make_pixel(8, 0, 248));
}

TEST(BmpWriter, EightBitPaletteAndIndexSearch) {
  // Keys hold blue in bits 12-17, green 6-11, red 0-5.
  auto key = [](int r, int g, int b) {
    return static_cast<std::uint32_t>((b << 12) | (g << 6) | r);
  };
  std::vector<std::uint32_t> keys(256, key(1, 1, 1));
  keys[0] = key(63, 0, 0);
  keys[1] = key(0, 63, 0);
  keys[2] = key(0, 63, 0);  // duplicate: the first one wins
  keys[3] = key(10, 20, 30);
  keys[255] = key(0, 0, 63);
  // Keys take each channel's top 6 bits: 255 >> 2 is 63, 41 >> 2 is 10, 82 >> 2 is 20, and 123 >>
  // 2 is 30.
  const img::Pixel red = img::make_pixel(255, 1, 2);      // key(63, 0, 0)
  const img::Pixel green = img::make_pixel(0, 252, 3);    // key(0, 63, 0)
  const img::Pixel other = img::make_pixel(41, 82, 123);  // key(10, 20, 30)
  const img::Pixel blue = img::make_pixel(0, 0, 255);     // key(0, 0, 63): entry 255 only

  struct Case {
    std::int32_t pal_size;
    std::vector<std::uint8_t> indexes;  // for red, green, other, blue
  };
  // A pixel gets the first entry among the first pal_size keys that matches exactly, otherwise
  // pal_size itself. With pal_size 4, blue finds no match and gets 4. A pal_size of -5 behaves as
  // 0 and 1000 as 256.
  const Case cases[] = {
      {256, {0, 1, 3, 255}}, {4, {0, 1, 3, 4}},  {3, {0, 1, 3, 3}},      {1, {0, 1, 1, 1}},
      {0, {0, 0, 0, 0}},     {-5, {0, 0, 0, 0}}, {1000, {0, 1, 3, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pal_size);
    TempDir dir;
    Picture pic(4, 1, {red, green, other, blue});
    ASSERT_EQ(pic.save(dir.file("p.bmp"), 8, keys, c.pal_size), Status::kFileSaved);
    const Bytes b = read_bytes(dir.file("p.bmp"));
    // 1078 is 54 plus the 1024-byte table, and the 4-byte row needs no padding.
    ASSERT_EQ(b.size(), 1078u + 4u);
    EXPECT_EQ(Bytes(b.begin() + 1078, b.end()), c.indexes);
    // Entry 3: blue 30, green 20, red 10, each times 4; all 256 entries are written.
    EXPECT_EQ(Bytes(b.begin() + 54 + 12, b.begin() + 54 + 16), (Bytes{120, 80, 40, 0}));
    // Entry 255 holds key(0, 0, 63), so blue is 63 * 4 = 252.
    EXPECT_EQ(Bytes(b.begin() + 54 + 1020, b.begin() + 54 + 1024), (Bytes{252, 0, 0, 0}));
    // Entry 10 is the filler key(1, 1, 1), written as 4, 4, 4.
    EXPECT_EQ(Bytes(b.begin() + 54 + 40, b.begin() + 54 + 44), (Bytes{4, 4, 4, 0}));
  }
}

// A multipalette picture: the table in blocks of k, every zone's indexes in its palette's
// block, and the file reads back as the same pixels.
TEST(BmpWriter, EightBitMultipaletteLayout) {
  TempDir dir;
  // 23x13 with zones of 8x4 gives 3 zones across and 4 down.
  Picture pic(23, 13, {});
  for (std::int32_t y = 0; y < 13; ++y)
    for (std::int32_t x = 0; x < 23; ++x)
      pic.store.working().at(x, y) = img::make_pixel(x * 11, y * 19, (x * y) % 256);
  img::ColourSettings s;
  s.use_palette = s.multipalette = true;
  s.pal_size = 5;
  s.palettes = 3;
  s.zone_width = 8;
  s.zone_height = 4;
  img::Multipalette stage;
  // reserve must succeed before build_and_map is given the 23x13 picture.
  ASSERT_TRUE(stage.reserve(23, 13));
  stage.build_and_map(pic.store.working(), 23, 13, s);
  const img::ZonedPalettes zones = stage.result();
  ASSERT_EQ(formats::save_bmp(dir.file("m.bmp"), 8, {pic.store.working(), 23, 13},
                              {.zones = &zones, .row_buffer = pic.store.row_buffer()}),
            Status::kFileSaved);
  const Bytes b = read_bytes(dir.file("m.bmp"));
  // Each 23-byte row pads to 24 bytes, and there are 13 rows.
  ASSERT_EQ(b.size(), 1078u + 13u * 24u);
  for (std::size_t e = 0; e < 256; ++e) {
    const std::uint32_t key = zones.table[e];
    // Each table entry is written as its 6-bit channels times 4, in blue, green, red order.
    EXPECT_EQ(Bytes(b.begin() + 54 + 4 * e, b.begin() + 58 + 4 * e),
              (Bytes{static_cast<std::uint8_t>((key >> 12) * 4),
                     static_cast<std::uint8_t>(((key >> 6) & 63) * 4),
                     static_cast<std::uint8_t>((key & 63) * 4), 0}));
  }
  for (std::int32_t y = 0; y < 13; ++y) {
    for (std::int32_t x = 0; x < 23; ++x) {
      // Rows are stored bottom-up, so picture row y is file row 12 - y.
      const std::uint8_t index = b[1078 + static_cast<std::size_t>(12 - y) * 24 + x];
      // Zones are numbered row-major with 3 per zone row.
      const std::int32_t palette = zones.zone_palettes[(y / 4) * 3 + x / 8];
      // Palette p owns entries p * 5 to p * 5 + 4, because the block size is pal_size.
      EXPECT_EQ(index / 5, palette) << x << "," << y;
      EXPECT_LT(index % 5, zones.palette_sizes[palette]);
    }
  }
  img::ImageStore back;
  make_store(back, 64, 64);
  formats::JpegDecoder jpeg;
  // Reading back equals the mapped working picture exactly, so every mapped pixel is a table
  // colour.
  ASSERT_EQ(formats::load_picture(dir.file("m.bmp"), back, jpeg).message, Status::kFileLoaded);
  for (std::int32_t y = 0; y < 13; ++y)
    for (std::int32_t x = 0; x < 23; ++x)
      ASSERT_EQ(back.working().at(x, y), pic.store.working().at(x, y)) << x << "," << y;

  // Zones that do not cover their layout are not used: the single table's rule applies.
  img::ZonedPalettes short_zones = zones;
  // Two zone entries cannot cover the 3x4 layout.
  short_zones.zone_palettes = short_zones.zone_palettes.first(2);
  ASSERT_EQ(formats::save_bmp(dir.file("s.bmp"), 8, {pic.store.working(), 23, 13},
                              {.zones = &short_zones, .row_buffer = pic.store.row_buffer()}),
            Status::kFileSaved);
  // Without keys, the single-table rule puts the first pixel at index 0.
  EXPECT_EQ(read_bytes(dir.file("s.bmp"))[1078], 0);
}

TEST(BmpWriter, ReplacesLongerFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  // The existing file is longer than the new one, so any leftover tail would show in the size.
  write_bytes(dir.file("a.bmp"), Bytes(5000, 0x55));
  Picture pic(1, 1, {0});
  ASSERT_EQ(pic.save(dir.file("a.bmp"), 24), Status::kFileSaved);
  // The 58-byte result shows the file was replaced, not overwritten in place.
  EXPECT_EQ(read_bytes(dir.file("a.bmp")).size(), 58u);
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  // A single entry means the temporary file did not outlive the save.
  EXPECT_EQ(files, 1);
}

TEST(BmpWriter, FailedSaveReportsItAndKeepsTheOldFile) {
  TempDir dir;
  Picture pic(64, 64, {});
  // A folder that does not exist: nothing can be created.
  EXPECT_EQ(pic.save(dir.file("missing/a.bmp"), 24), Status::kFileNotSaved);
  // A name taken by a folder: the temporary file is written but cannot replace it.
  std::filesystem::create_directory(dir.file("taken.bmp"));
  // The failed replace leaves the folder where it was.
  EXPECT_EQ(pic.save(dir.file("taken.bmp"), 24), Status::kFileNotSaved);
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("taken.bmp")));

  // A write that fails half way (file size limit): the old file keeps every byte.
  const Bytes old(3000, 0x77);
  write_bytes(dir.file("old.bmp"), old);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Ignoring SIGXFSZ makes a write past the limit fail with an error rather than end the process.
  const auto previous_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // 4096 bytes is below the 64 * 64 * 3 = 12288 bytes of rows, so the write stops partway.
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const Status m = pic.save(dir.file("old.bmp"), 24);  // 12 KiB of rows
  // The limit and handler are restored before any check, so later tests write normally.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_handler);
  EXPECT_EQ(m, Status::kFileNotSaved);
  EXPECT_EQ(read_bytes(dir.file("old.bmp")), old);

  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 2) << "only old.bmp and the folder taken.bmp remain";
}

}  // namespace
}  // namespace formats_test
