// The BMP reader: the files ImageMagick and Pillow write and read, layouts built here, and
// every file that is not a picture refused with its reason before anything changes.
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

#include "formats/loader.h"
#include "formats/save.h"
#include "image/resize.h"
#include "jpeg_builder.h"
#include "test_files.h"

namespace formats_test {
namespace {

using formats::LoadFault;
using platform::Status;

struct Loaded {
  formats::LoadResult result;
  std::unique_ptr<img::ImageStore> store;
};

// Loads into a maxh x maxv store whose working image holds a 3 x 4 marker picture; a
// larger picture is refused unless `reduce`.
Loaded load(const Bytes& file, std::int32_t maxh = 16, std::int32_t maxv = 16,
            bool reduce = false) {
  Loaded l{{}, std::make_unique<img::ImageStore>()};
  make_store(*l.store, maxh, maxv);
  l.store->reduce_large = reduce;
  l.store->width = 3;
  l.store->height = 4;
  formats::JpegDecoder jpeg;
  l.result = formats::load_picture_bytes(file, *l.store, jpeg);
  return l;
}

// The picture loaded whole, as `pixels` gives it (top row first), and (unless another reader
// wrote it) nothing beside it.
void expect_picture(const Loaded& l, std::int32_t width, const std::vector<img::Pixel>& pixels,
                    bool bmp_rows = true) {
  EXPECT_EQ(l.result.message, Status::kFileLoaded);
  EXPECT_TRUE(l.result.whole());
  EXPECT_EQ(l.result.fault, LoadFault::kNone);
  ASSERT_EQ(l.store->width, width);
  ASSERT_EQ(l.store->height, static_cast<std::int32_t>(pixels.size()) / width);
  for (std::int32_t y = 0; y < l.store->height; ++y) {
    for (std::int32_t x = 0; x < width; ++x) {
      EXPECT_EQ(l.store->working().at(x, y), pixels[y * width + x]) << x << "," << y;
    }
    if (bmp_rows && width < l.store->maxh) {
      EXPECT_EQ(l.store->working().at(width, y), 0x00ABCDEFu) << "beside the picture";
    }
  }
}

// `a` followed by `b` (a loop: vector insert trips GCC 12's bounds warnings here).
Bytes with(Bytes a, const Bytes& b) {
  for (const std::uint8_t v : b) a.push_back(v);
  return a;
}

// A BMP whose information header is `header` bytes long (12: OS/2 1.x, 16-bit sizes), the
// fields past that length left out, then `extra` (masks, palette) and `rows`, which start
// right after it.
Bytes bmp(std::uint32_t header, std::int32_t width, std::int32_t height, int bits,
          std::uint32_t compression, std::uint32_t colours, const Bytes& extra, const Bytes& rows,
          std::array<std::uint32_t, 4> masks = {}) {
  Bytes b(14 + std::max<std::uint32_t>(header, 56), 0);
  b[0] = 'B';
  b[1] = 'M';
  put_le(b, 10, static_cast<std::uint32_t>(14 + header + extra.size()), 4);
  put_le(b, 14, header, 4);
  if (header == 12) {
    put_le(b, 18, static_cast<std::uint32_t>(width), 2);
    put_le(b, 20, static_cast<std::uint32_t>(height), 2);
    put_le(b, 22, 1, 2);
    put_le(b, 24, static_cast<std::uint32_t>(bits), 2);
  } else {
    put_le(b, 18, static_cast<std::uint32_t>(width), 4);
    put_le(b, 22, static_cast<std::uint32_t>(height), 4);
    put_le(b, 26, 1, 2);
    put_le(b, 28, static_cast<std::uint32_t>(bits), 2);
    put_le(b, 30, compression, 4);
    put_le(b, 46, colours, 4);
    for (std::size_t i = 0; i < 4; ++i) put_le(b, 54 + 4 * i, masks[i], 4);
  }
  b.resize(14 + header);
  return with(with(b, extra), rows);
}

// Palette entries (4 bytes, or 3 for OS/2 1.x) of the given colours.
Bytes palette(const std::vector<img::Pixel>& colours, int entry = 4) {
  Bytes p;
  for (const img::Pixel c : colours) {
    for (int i = 0; i < entry; ++i)
      p.push_back(i < 3 ? static_cast<std::uint8_t>(c >> (8 * i)) : 0);
  }
  return p;
}

Bytes words(std::initializer_list<std::uint32_t> values, int bytes = 4) {
  Bytes b;
  for (const std::uint32_t v : values) put_le(b, b.size(), v, bytes);
  return b;
}

constexpr img::Pixel kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The 40-byte header's uncompressed 8-bit (256 entries), 16-bit 5-5-5 and 24-bit rows read as
// they always were.
TEST(BmpReader, PlainFilesReadAsTheyAlwaysWere) {
  struct Case {
    const char* name;
    Bytes file;
    std::int32_t width;
    std::vector<img::Pixel> pixels;  // top row first
  };
  // 8 bits: palette of 256 entries (blue, green, red, reserved); index 255 must be usable.
  Bytes pal8(1024, 0);
  pal8[4 * 7 + 0] = 1;
  pal8[4 * 7 + 1] = 2;
  pal8[4 * 7 + 2] = 3;
  pal8[4 * 7 + 3] = 99;  // the reserved byte never reaches the picture
  pal8[4 * 255 + 2] = 200;
  Bytes body8 = pal8;
  // 5 pixels wide: stride 8; bottom row then top row; padding bytes are junk.
  const Bytes rows8 = {7, 255, 0, 7, 255, 9, 9, 9, 255, 7, 7, 7, 0, 9, 9, 9};
  body8.insert(body8.end(), rows8.begin(), rows8.end());
  const img::Pixel c7 = img::make_pixel(3, 2, 1);
  const img::Pixel c255 = img::make_pixel(200, 0, 0);

  // 16 bits, 3 wide: stride 8. 0x7FFF -> 248 each (not 255), 0x8000 -> black, 0x001F ->
  // blue 248, 0x03E0 -> green 248, 0x7C00 -> red 248, 0x0421 -> 8, 8, 8.
  const Bytes body16 = {0xFF, 0x7F, 0x00, 0x80, 0x1F, 0x00, 0xEE, 0xEE,
                        0xE0, 0x03, 0x00, 0x7C, 0x21, 0x04, 0xEE, 0xEE};

  // 24 bits, 1 wide: stride 4; the pixel is the first three bytes of each row.
  const Bytes body24 = {10, 20, 30, 0xEE, 40, 50, 60, 0xEE};

  const Case cases[] = {
      {"8-bit 5 wide", bmp_file(5, 2, 8, body8), 5, {c255, c7, c7, c7, 0, c7, c255, 0, c7, c255}},
      {"16-bit 3 wide",
       bmp_file(3, 2, 16, body16),
       3,
       {img::make_pixel(0, 248, 0), img::make_pixel(248, 0, 0), img::make_pixel(8, 8, 8),
        img::make_pixel(248, 248, 248), 0, img::make_pixel(0, 0, 248)}},
      {"24-bit 1 wide",
       bmp_file(1, 2, 24, body24),
       1,
       {img::make_pixel(60, 50, 40), img::make_pixel(30, 20, 10)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_picture(load(c.file), c.width, c.pixels);
  }
}

// Every file of bmp_cases (made by make_bmp_cases.py) as the program named in expected.txt
// decodes it, composited over black.
TEST(BmpReader, DecodeAsImageMagickOrPillowDoes) {
  const std::string folder = VELDRAN_SOURCE_DIR "/tests/formats/bmp_cases/";
  std::ifstream expected(folder + "expected.txt");
  std::string line;
  int compared = 0;
  while (std::getline(expected, line)) {
    std::istringstream in(line);
    std::string name, program, hex;
    std::int32_t width = 0, height = 0;
    in >> name >> width >> height >> program;
    SCOPED_TRACE(name + " as " + program + " reads it");
    std::vector<img::Pixel> pixels;
    while (in >> hex) pixels.push_back(static_cast<img::Pixel>(std::stoul(hex, nullptr, 16)));
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(width * height));
    expect_picture(load(read_bytes(folder + name + ".bmp")), width, pixels);
    ++compared;
  }
  EXPECT_EQ(compared, 34);
}

// Header sizes, depths and codings that neither program reads right: the pixels by the rules.
TEST(BmpReader, LayoutsBuiltHere) {
  struct Case {
    const char* name;
    Bytes file;
    std::vector<img::Pixel> pixels;  // 3 wide, top row first
  };
  const std::array<std::uint32_t, 4> k4444 = {0xF00, 0xF0, 0xF, 0xF000};
  const Case cases[] = {
      {"OS/2 1.x, 2 bits, 3-byte entries",
       bmp(12, 3, 2, 2, 0, 0, palette({kRed, kGreen, kBlue, kWhite}, 3),
           {0xE4, 0, 0, 0, 0x18, 0, 0, 0}),
       {kRed, kGreen, kBlue, kWhite, kBlue, kGreen}},
      {"OS/2 2.x of 16 bytes, 4 bits, 16 entries",
       bmp(16, 3, 1, 4, 0, 0, with(palette(std::vector<img::Pixel>(15, 0)), palette({kGreen})),
           {0xF0, 0xF0, 0, 0}),
       {kGreen, 0, kGreen}},
      {"OS/2 2.x of 36 bytes, 8 bits, 3 entries",
       bmp(36, 3, 1, 8, 0, 3, palette({kRed, kGreen, kBlue}), {2, 1, 0, 0}),
       {kBlue, kGreen, kRed}},
      {"OS/2 1.x, 16 bits: 5-5-5 widened",
       bmp(12, 3, 1, 16, 0, 0, {}, words({0x7FFF, 0x4210, 0x1F, 0}, 2)),
       {kWhite, 0x848484, kBlue}},
      {"52 bytes, 16 bits without masks: 5-5-5 widened",
       bmp(52, 3, 1, 16, 0, 0, {}, words({0x7FFF, 0x4210, 0x1F, 0}, 2)),
       {kWhite, 0x848484, kBlue}},
      {"V4, 4-4-4-4: each field repeated",
       bmp(108, 3, 1, 16, 3, 0, {}, words({0xFA50, 0xF00F, 0xF123, 0}, 2), k4444),
       {0xAA5500, kBlue, 0x112233}},
      {"V5, 10-10-10-2: the top 8 bits",
       bmp(124, 3, 1, 32, 3, 0, {}, words({0xFFF80403, 0xC00FFC00, 0xC00003FF}),
           {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}),
       {0xFF8000, kGreen, kBlue}},
      {"40 bytes and four masks (alpha bitfields), 5-5-5-1",
       bmp(40, 3, 1, 16, 6, 0, words({0x7C00, 0x3E0, 0x1F, 0x8000}),
           words({0xFFFF, 0x7FFF, 0x801F, 0}, 2)),
       {kWhite, 0, kBlue}},
      {"40 bytes, 24 bits under masks, red in the first byte",
       bmp(40, 3, 1, 24, 3, 0, words({0xFF, 0xFF00, 0xFF0000}),
           {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}),
       {0x010203, 0x040506, 0x070809}},
      {"V5, 32 bits without masks: the fourth byte is unused",
       bmp(124, 3, 1, 32, 0, 0, {}, words({0x00102030, 0xFF405060, 0x80708090}),
           {0, 0, 0, 0xFF000000}),
       {0x102030, 0x405060, 0x708090}},
      {"pixels after a gap past the palette",
       bmp(40, 3, 1, 1, 0, 2, with(palette({kRed, kBlue}), {9, 9, 9}), {0x40, 0, 0, 0}),
       {kRed, kBlue, kRed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_picture(load(c.file), 3, c.pixels);
  }
}

// Every palette length at every depth: an index past the palette is black, whatever lies
// after the palette in the file.
TEST(BmpReader, PalettesOfEverySize) {
  for (const int bits : {1, 2, 4, 8}) {
    const int most = 1 << bits;
    const int per_row = 16;  // pixels: every index once per 16 (8-bit: rows of 16)
    std::vector<img::Pixel> colours;
    for (int k = 0; k < most; ++k) colours.push_back(img::make_pixel(k, 255 - k, 7));
    Bytes rows;
    for (int r = 0; r < (most + per_row - 1) / per_row; ++r) {
      std::uint32_t acc = 0;
      for (int x = 0; x < per_row; ++x) {
        acc = (acc << bits) | static_cast<std::uint32_t>((r * per_row + x) % most);
        if ((x + 1) * bits % 8 == 0) {
          rows.push_back(static_cast<std::uint8_t>(acc));
          acc = 0;
        }
      }
      while (rows.size() % 4 != 0) rows.push_back(0);
    }
    const auto height = static_cast<std::int32_t>(rows.size() / ((per_row * bits / 8 + 3) / 4 * 4));
    for (int count = 1; count <= most; ++count) {
      SCOPED_TRACE(std::to_string(bits) + " bits, " + std::to_string(count) + " entries");
      const std::vector<img::Pixel> used(colours.begin(), colours.begin() + count);
      const Loaded l =
          load(bmp(40, per_row, height, bits, 0, count == most ? 0 : count, palette(used), rows));
      std::vector<img::Pixel> want;
      for (std::int32_t y = height - 1; y >= 0; --y) {
        for (int x = 0; x < per_row; ++x) {
          const int index = (y * per_row + x) % most;
          want.push_back(index < count ? colours[static_cast<std::size_t>(index)] : 0);
        }
      }
      expect_picture(l, per_row, want);
      if (testing::Test::HasFailure()) return;
    }
  }
}

// Alpha over black, unless every alpha value of the file is 0: then the picture is opaque.
TEST(BmpReader, AlphaOverBlackUnlessAllAlphaIsZero) {
  struct Case {
    const char* name;
    std::int32_t height;  // negative: top-down
    Bytes rows;           // file order
    std::vector<img::Pixel> pixels;
  };
  const Bytes zero = words({0x00102030, 0x00FFFFFF});
  const Bytes some = words({0x80102030, 0xFFFFFFFF});
  const img::Pixel half = 0x081018;  // 0x10, 0x20, 0x30 at alpha 128
  const Case cases[] = {
      {"every alpha 0: opaque", 2, with(zero, zero), {0x102030, kWhite, 0x102030, kWhite}},
      {"rows of alpha 0 before the first other value", 2, with(zero, some), {half, kWhite, 0, 0}},
      {"the same top-down", -2, with(zero, some), {0, 0, half, kWhite}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expect_picture(
        load(bmp(124, 2, c.height, 32, 3, 0, {}, c.rows, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})), 2,
        c.pixels);
  }
}

// Runs of 8 and 4 bits on a palette whose entry 0 is white: pixels the runs do not reach are
// black all the same.
TEST(BmpReader, RleRunsEscapesAndDeltas) {
  struct Case {
    const char* name;
    int bits;
    Bytes data;
    Status message;
    std::vector<img::Pixel> pixels;  // 4 x 3, top row first
  };
  const img::Pixel B = 0;
  const Case cases[] = {
      {"delta: right 1, up 1",
       8,
       {2, 1, 0, 2, 1, 1, 1, 2, 0, 1},
       Status::kFileLoaded,
       {B, B, B, B, B, B, B, kGreen, kRed, kRed, B, B}},
      {"end of line early, then end of picture",
       8,
       {1, 3, 0, 0, 4, 2, 0, 1},
       Status::kFileLoaded,
       {B, B, B, B, kGreen, kGreen, kGreen, kGreen, kBlue, B, B, B}},
      {"run past the row's end, and literal indices padded to 16 bits",
       8,
       {6, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 1, 0, 0, 1},
       Status::kFileLoaded,
       {kWhite, B, B, B, kRed, kGreen, kBlue, B, kRed, kRed, kRed, kRed}},
      {"4 bits: two alternating indices, an odd literal run",
       4,
       {4, 0x12, 0, 0, 0, 3, 0x31, 0x20, 0, 1},
       Status::kFileLoaded,
       {B, B, B, B, kBlue, kRed, kGreen, B, kRed, kGreen, kRed, kGreen}},
      {"no end marker after the last row's end",
       8,
       {4, 1, 0, 0, 4, 2, 0, 0, 4, 3, 0, 0},
       Status::kFileLoaded,
       {kBlue, kBlue, kBlue, kBlue, kGreen, kGreen, kGreen, kGreen, kRed, kRed, kRed, kRed}},
      {"delta beyond the last row ends the picture",
       8,
       {4, 1, 0, 2, 0, 9, 4, 2},
       Status::kFileLoaded,
       {B, B, B, B, B, B, B, B, kRed, kRed, kRed, kRed}},
      {"file ends inside the runs: the rows it has",
       8,
       {4, 1, 0, 0, 2, 2, 0, 3, 3},
       Status::kPictureDamaged,
       {B, B, B, B, kGreen, kGreen, kBlue, B, kRed, kRed, kRed, kRed}},
      {"file ends inside a delta",
       8,
       {4, 1, 0, 2, 1},
       Status::kPictureDamaged,
       {B, B, B, B, B, B, B, B, kRed, kRed, kRed, kRed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = load(bmp(40, 4, 3, c.bits, c.bits == 8 ? 1 : 2, 4,
                              palette({kWhite, kRed, kGreen, kBlue}), c.data));
    if (c.message == Status::kFileLoaded) {
      expect_picture(l, 4, c.pixels);
      continue;
    }
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_EQ(l.result.fault, LoadFault::kCutShort);
    EXPECT_TRUE(l.result.name_taken);
    EXPECT_FALSE(l.result.whole());
    for (std::int32_t y = 0; y < 3; ++y) {
      for (std::int32_t x = 0; x < 4; ++x) {
        EXPECT_EQ(l.store->working().at(x, y), c.pixels[static_cast<std::size_t>(y * 4 + x)]);
      }
    }
  }
}

// A JPEG or PNG stream in place of the rows loads as that file would.
TEST(BmpReader, JpegAndPngStreamsGoToTheirReaders) {
  JpegBuilder j;
  j.dqt({{0, JpegBuilder::flat_quant(1)}});
  j.sof0(16, 8, {{1, 0x11, 0}, {2, 0x11, 0}, {3, 0x11, 0}});
  j.standard_tables();
  j.sos({1, 2, 3});
  for (int b = 0; b < 2; ++b) {
    j.block({b == 0 ? 40 : -90, {}});
    j.block({30, {}});
    j.block({b == 0 ? 800 : 0, {{1, 5}}});
  }
  j.eoi();
  TempDir dir;
  img::ImageStore picture;
  make_store(picture, 5, 3);
  picture.working().at(1, 2) = kBlue;
  ASSERT_EQ(formats::save_picture(dir.file("p.png"), 24, {picture.working(), 5, 3},
                                  {.row_buffer = picture.row_buffer()}),
            Status::kFileSaved);
  for (const auto& [compression, stream] :
       {std::pair{4u, j.bytes}, std::pair{5u, read_bytes(dir.file("p.png"))}}) {
    SCOPED_TRACE(compression);
    const Loaded direct = load(stream, 24, 24);
    ASSERT_EQ(direct.result.message, Status::kFileLoaded);
    const Loaded wrapped =
        load(bmp(40, 0, 0, 0, compression, 0, {}, with(stream, {1, 2, 3})), 24, 24);
    std::vector<img::Pixel> pixels;
    for (std::int32_t y = 0; y < direct.store->height; ++y) {
      for (std::int32_t x = 0; x < direct.store->width; ++x) {
        pixels.push_back(direct.store->working().at(x, y));
      }
    }
    expect_picture(wrapped, direct.store->width, pixels, false);
    // The other format's stream, or none, is refused.
    const Loaded wrong = load(bmp(40, 1, 1, 0, 9 - compression, 0, {}, stream));
    EXPECT_EQ(wrong.result.fault, LoadFault::kBmpStream);
  }
}

// A header that makes no sense changes nothing and says why; a file that ends early shows
// the rows it has; a picture larger than the store is "too large".
TEST(BmpReader, DamagedAndOddHeaders) {
  struct Case {
    const char* name;
    Bytes file;
    Status message;
    LoadFault fault;  // kNone with a picture loaded or too large
  };
  const Bytes rows24(4 * 2, 0x40);
  const Bytes pal2 = palette({kRed, kBlue});
  auto at = [](Bytes b, std::size_t offset, std::uint32_t v, int width) {
    put_le(b, offset, v, width);
    return b;
  };
  const Bytes good24 = bmp(40, 1, 2, 24, 0, 0, {}, rows24);
  const Bytes good1 = bmp(40, 1, 2, 1, 0, 2, pal2, rows24);
  const Bytes good8 = bmp(40, 1, 2, 8, 0, 2, pal2, rows24);
  const Bytes good16 = bmp(124, 1, 2, 16, 3, 0, {}, rows24, {0xF800, 0x7E0, 0x1F, 0});
  const Bytes masks_after = bmp(40, 1, 2, 16, 3, 0, words({0xF800, 0x7E0, 0x1F}), rows24);
  const Case cases[] = {
      {"the reference", good24, Status::kFileLoaded, LoadFault::kNone},
      {"header size 66", at(good24, 14, 66, 4), Status::kPictureDamaged, LoadFault::kBmpHeaderSize},
      {"header size 4 GiB", at(good24, 14, 0xFFFFFFFF, 4), Status::kPictureDamaged,
       LoadFault::kBmpHeaderSize},
      {"file ends in the file header",
       {'B', 'M', 0, 0, 0},
       Status::kPictureDamaged,
       LoadFault::kCutShort},
      {"file ends in the information header", Bytes(good24.begin(), good24.begin() + 40),
       Status::kPictureDamaged, LoadFault::kCutShort},
      {"file ends in the masks after the header",
       Bytes(masks_after.begin(), masks_after.begin() + 58), Status::kPictureDamaged,
       LoadFault::kCutShort},
      {"bit count 30000", at(good24, 28, 30000, 2), Status::kPictureDamaged,
       LoadFault::kBmpBitCount},
      {"bit count 0 without a stream", at(good24, 28, 0, 2), Status::kPictureDamaged,
       LoadFault::kBmpBitCount},
      {"compression 7", at(good24, 30, 7, 4), Status::kPictureDamaged, LoadFault::kBmpCompression},
      {"RLE8 at 24 bits", at(good24, 30, 1, 4), Status::kPictureDamaged,
       LoadFault::kBmpCompression},
      {"RLE4 at 1 bit", at(good1, 30, 2, 4), Status::kPictureDamaged, LoadFault::kBmpCompression},
      {"masks at 1 bit", at(good1, 30, 3, 4), Status::kPictureDamaged, LoadFault::kBmpCompression},
      {"OS/2 2.x Huffman coding", at(at(with(good24, Bytes(24, 0)), 14, 64, 4), 30, 3, 4),
       Status::kPictureDamaged, LoadFault::kBmpCompression},
      {"width 0", at(good24, 18, 0, 4), Status::kPictureDamaged, LoadFault::kBmpDimensions},
      {"height -2^31", at(good24, 22, 0x80000000, 4), Status::kPictureDamaged,
       LoadFault::kBmpDimensions},
      {"rows just past 4 GiB", at(at(good24, 18, 0x10000, 4), 22, 0x5556, 4),
       Status::kPictureDamaged, LoadFault::kBmpTooManyBytes},
      {"rows just within 4 GiB: too large", at(at(good24, 18, 0x10000, 4), 22, 0x5555, 4),
       Status::kSizeTooLarge, LoadFault::kNone},
      {"width beyond the store", at(good24, 18, 17, 4), Status::kSizeTooLarge, LoadFault::kNone},
      {"3 palette entries at 1 bit", at(good1, 46, 3, 4), Status::kPictureDamaged,
       LoadFault::kBmpPaletteCount},
      {"pixels inside the header", at(good24, 10, 20, 4), Status::kPictureDamaged,
       LoadFault::kBmpPixelOffset},
      {"pixels at offset 0", at(good24, 10, 0, 4), Status::kPictureDamaged,
       LoadFault::kBmpPixelOffset},
      {"pixels inside the palette", at(good1, 10, 54 + 4, 4), Status::kPictureDamaged,
       LoadFault::kBmpPixelOffset},
      {"palette of 2^bits entries without room for it", at(good8, 46, 0, 4),
       Status::kPictureDamaged, LoadFault::kBmpPixelOffset},
      {"mask of two runs", at(good16, 54, 0xF0F0, 4), Status::kPictureDamaged,
       LoadFault::kBmpMasks},
      {"mask beyond the pixel's bits", at(good16, 54, 0x10000, 4), Status::kPictureDamaged,
       LoadFault::kBmpMasks},
      {"no colour masks", at(at(at(good16, 54, 0, 4), 58, 0, 4), 62, 0, 4), Status::kPictureDamaged,
       LoadFault::kBmpMasks},
      {"a JPEG stream that is not one", bmp(40, 1, 1, 0, 4, 0, {}, rows24), Status::kPictureDamaged,
       LoadFault::kBmpStream},
      {"a stream past the file's end", at(bmp(40, 1, 1, 0, 5, 0, {}, rows24), 10, 99, 4),
       Status::kPictureDamaged, LoadFault::kCutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = load(c.file);
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_EQ(l.result.fault, c.fault);
    if (c.message == Status::kFileLoaded) continue;
    // Nothing changed: the name, the size, the pixels.
    EXPECT_FALSE(l.result.name_taken);
    EXPECT_FALSE(l.result.picture_touched);
    EXPECT_EQ(l.store->width, 3);
    EXPECT_EQ(l.store->height, 4);
    EXPECT_EQ(l.store->working().at(0, 0), 0x00ABCDEFu);
  }
}

// A file cut short shows what it holds but says it is damaged: it is not the whole picture.
TEST(BmpReader, RowsMissingFromATruncatedFileAreBlack) {
  // 2 x 3 at 24 bits: stride 8; the file holds the bottom row and half of the middle one.
  const Bytes body = {1, 1, 1, 2, 2, 2, 0, 0, 3, 3, 3};
  const Loaded l = load(bmp_file(2, 3, 24, body));
  EXPECT_EQ(l.result.message, Status::kPictureDamaged);
  EXPECT_EQ(l.result.fault, LoadFault::kCutShort);
  EXPECT_TRUE(l.result.name_taken);
  EXPECT_FALSE(l.result.whole());
  const img::Plane p = l.store->working();
  EXPECT_EQ(p.at(0, 2), 0x010101u);
  EXPECT_EQ(p.at(1, 2), 0x020202u);
  EXPECT_EQ(p.at(0, 1), 0x030303u);
  EXPECT_EQ(p.at(1, 1), 0u);
  EXPECT_EQ(p.at(0, 0), 0u);
  EXPECT_EQ(p.at(1, 0), 0u);

  // An 8-bit file cut inside its palette: its rows are missing, so black, although palette
  // entry 0 is not.
  Bytes cut_palette(300, 0x40);
  const Loaded l8 = load(bmp_file(2, 1, 8, cut_palette));
  EXPECT_EQ(l8.result.message, Status::kPictureDamaged);
  EXPECT_EQ(l8.store->working().at(0, 0), 0u);
  EXPECT_EQ(l8.store->working().at(1, 0), 0u);

  // A 16-bit pixel of which the file holds one byte of two is black too; so are 4-bit pixels
  // past the last byte.
  const Loaded l16 = load(bmp_file(2, 1, 16, {0xFF, 0x7F, 0xFF}));
  EXPECT_EQ(l16.store->working().at(0, 0), 0xF8F8F8u);
  EXPECT_EQ(l16.store->working().at(1, 0), 0u);
  const Loaded l4 = load(bmp(40, 3, 1, 4, 0, 2, palette({kRed, kBlue}), {0x11}));
  EXPECT_EQ(l4.result.message, Status::kPictureDamaged);
  EXPECT_EQ(l4.store->working().at(1, 0), kBlue);
  EXPECT_EQ(l4.store->working().at(2, 0), 0u);
}

// A picture larger than a store that reduces is its exact area average, whichever order its
// rows come in, however they are coded; with alpha, cut short, all alike.
TEST(BmpReader, LargerPicturesAreReducedAsTheWholeWouldBe) {
  std::mt19937 random(7);
  Bytes rows24, rows32, rle;
  for (int i = 0; i < 12 * 9 * 3; ++i) rows24.push_back(static_cast<std::uint8_t>(random()));
  for (int i = 0; i < 12 * 9 * 4; ++i) rows32.push_back(static_cast<std::uint8_t>(random()));
  for (int y = 0; y < 9; ++y) {  // each row: runs, a literal of 3, end of row
    for (const std::uint8_t v : {4, 1, 5, 2, 0, 3, 9, 8, 7, 0, 0, 0}) rle.push_back(v);
  }
  const Bytes grey = palette({0x000000, 0x404040, 0x808080, 0xC0C0C0, 0xFFFFFF, 0xFF0000, 0x00FF00,
                              0x0000FF, 0xFFFF00, 0x00FFFF});
  const struct {
    const char* name;
    Bytes file;
  } kCases[] = {
      {"24 bits, bottom row first", bmp(40, 12, 9, 24, 0, 0, {}, rows24)},
      {"24 bits, top row first", bmp(40, 12, -9, 24, 0, 0, {}, rows24)},
      {"32 bits with alpha",
       bmp(56, 12, 9, 32, 3, 0, {}, rows32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000})},
      {"RLE8", bmp(40, 12, 9, 8, 1, 10, grey, rle)},
      {"cut short", bmp(40, 12, 9, 24, 0, 0, {}, Bytes(rows24.begin(), rows24.begin() + 150))},
      {"RLE8 ending after 4 rows and a half",
       bmp(40, 12, 9, 8, 1, 10, grey, with(Bytes(rle.begin(), rle.begin() + 54), {2, 7, 0, 1}))},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Loaded whole = load(c.file, 16, 16);
    const Loaded reduced = load(c.file, 5, 5, true);
    EXPECT_EQ(reduced.result.message, whole.result.message);
    EXPECT_TRUE(reduced.result.reduced());
    EXPECT_FALSE(reduced.result.whole());
    ASSERT_EQ(reduced.store->width, 5);
    ASSERT_EQ(reduced.store->height, 4);
    img::ResizeWorkspace workspace;
    ASSERT_TRUE(workspace.reserve(16));
    ASSERT_EQ(img::resize_picture(*whole.store, 5, 4, workspace), Status::kNone);
    for (std::int32_t y = 0; y < 4; ++y) {
      for (std::int32_t x = 0; x < 5; ++x) {
        EXPECT_EQ(reduced.store->working().at(x, y), whole.store->working().at(x, y))
            << x << "," << y;
      }
    }
  }
}

TEST(BmpReader, Identification) {
  struct Case {
    const char* name;
    Bytes file;
    Status message;
  };
  const Case cases[] = {
      {"MB", {'M', 'B', 0, 0}, Status::kUnrecognizedFile},
      {"BA", {'B', 'A', 0, 0}, Status::kUnrecognizedFile},
      {"one byte", {'B'}, Status::kUnrecognizedFile},
      {"empty", {}, Status::kUnrecognizedFile},
      {"JPEG signature, then junk", {0xFF, 0xD8, 'B', 'M'}, Status::kJpegDecodeError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Loaded l = load(c.file);
    EXPECT_EQ(l.result.message, c.message);
    EXPECT_FALSE(l.result.name_taken);
    EXPECT_EQ(l.store->width, 3);
    EXPECT_EQ(l.store->working().at(0, 0), 0x00ABCDEFu);
  }
  // Exactly the store's size loads.
  EXPECT_EQ(load(bmp_file(16, 1, 24, Bytes(48, 0))).result.message, Status::kFileLoaded);
  EXPECT_EQ(load(bmp_file(1, -16, 24, Bytes(64, 0))).result.message, Status::kFileLoaded);
  EXPECT_EQ(load(bmp_file(1, -17, 24, Bytes(68, 0))).result.message, Status::kSizeTooLarge);
}

TEST(Loader, FileThatCannotBeReadIsUnrecognised) {
  TempDir dir;
  img::ImageStore store;
  make_store(store, 8, 8);
  formats::JpegDecoder jpeg;
  EXPECT_EQ(formats::load_picture(dir.file("missing.bmp"), store, jpeg).message,
            Status::kUnrecognizedFile);
  EXPECT_FALSE(std::filesystem::exists(dir.file("missing.bmp")));
  EXPECT_EQ(formats::load_picture(dir.path().string(), store, jpeg).message,
            Status::kUnrecognizedFile);

  // A real file through the same entry.
  write_bytes(dir.file("a.bmp"), bmp_file(1, 1, 24, {9, 8, 7, 0}));
  EXPECT_EQ(formats::load_picture(dir.file("a.bmp"), store, jpeg).message, Status::kFileLoaded);
  EXPECT_EQ(store.working().at(0, 0), img::make_pixel(7, 8, 9));
}

}  // namespace
}  // namespace formats_test
