// The JPEG, WebP, GIF and PNG writers: each picked by its name in any letter case, read back by
// our reader and by another program (lossy formats close, lossless ones exact, GIF with its exact
// palette), and an encode that fails leaving the old file as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "formats/format_table.h"
#include "formats/loader.h"
#include "formats/save.h"
#include "image/palette.h"
#include "jpeg_tools.h"
#include "test_files.h"

namespace formats_test {
namespace {

using platform::Status;

// The mean (in hundredths of a level) and largest difference of each component between a
// picture and a raster (PPM) or another picture.
struct Difference {
  std::int64_t mean = -1;
  int most = -1;
};

Difference difference(img::ConstPicture a, const std::function<img::Pixel(int, int)>& b) {
  std::int64_t sum = 0;
  Difference d{0, 0};
  for (std::int32_t y = 0; y < a.height; ++y) {
    for (std::int32_t x = 0; x < a.width; ++x) {
      const img::Pixel p = a.plane.at(x, y), q = b(x, y);
      for (int shift : {0, 8, 16}) {
        const int e =
            std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF));
        sum += e;
        d.most = std::max(d.most, e);
      }
    }
  }
  d.mean = sum * 100 / (3 * std::int64_t{a.width} * a.height);
  return d;
}

// The other program's decode of `path`: `command` with {in} and {out} replaced, writing a PPM.
Difference peer_difference(std::string command, const std::string& path, img::ConstPicture a) {
  const std::string out = path + ".ppm";
  for (const auto& [key, value] :
       {std::pair<std::string, std::string>{"{in}", path}, {"{out}", out}}) {
    command.replace(command.find(key), key.size(), value);
  }
  Raster r;
  if (!run(command + " 2>/dev/null") || !read_pnm(out, r) || r.width != a.width ||
      r.height != a.height || r.channels != 3) {
    return {};
  }
  return difference(a, [&](int x, int y) {
    const std::uint8_t* p = &r.data[(static_cast<std::size_t>(y) * r.width + x) * 3];
    return img::make_pixel(p[0], p[1], p[2]);
  });
}

TEST(Writers, EachFormatReadsBackHereAndInAnotherProgram) {
  if (!tools_available({"djpeg", "dwebp"})) GTEST_SKIP() << "djpeg or dwebp not installed";
  const std::string pillow =
      "/usr/bin/python3 -c \"import sys; from PIL import Image; "
      "Image.open(sys.argv[1]).convert('RGB').save(sys.argv[2])\" {in} {out}";
  // The photograph, and a picture of 40 palette colours (as after the palette stage).
  auto photo = std::make_unique<img::ImageStore>();
  make_store(*photo, 640, 480);
  formats::JpegDecoder jpeg;
  ASSERT_EQ(formats::load_picture(VELDRAN_SOURCE_DIR "/samples/p03_640x480_420.jpg", *photo, jpeg)
                .message,
            Status::kFileLoaded);
  auto painted = std::make_unique<img::ImageStore>();
  make_store(*painted, 64, 64);
  painted->width = 61;
  painted->height = 37;
  std::mt19937 random(3);
  std::vector<std::uint32_t> keys;
  for (int k = 0; k < 40; ++k) keys.push_back(random() & 0x3FFFF);
  for (std::int32_t y = 0; y < 37; ++y) {
    for (std::int32_t x = 0; x < 61; ++x)
      painted->working().at(x, y) = img::key_colour(keys[random() % 40]);
  }
  const struct {
    const char* name;
    const char* format;
    bool palettised;
    formats::EncodeSettings encode;
    std::string peer;
    int most_mean;  // hundredths of a level
  } cases[] = {
      {"photo.jpg", "JPEG", false, {}, "djpeg -ppm -outfile {out} {in}", 150},
      {"photo.JPEG",
       "JPEG",
       false,
       {95, formats::Subsampling::k444},
       "djpeg -ppm -outfile {out} {in}",
       120},
      {"photo.Jpg",
       "JPEG",
       false,
       {60, formats::Subsampling::k422},
       "djpeg -ppm -outfile {out} {in}",
       500},
      {"photo.webp", "WebP", false, {}, "dwebp {in} -ppm -o {out}", 250},
      {"photo.WEBP",
       "WebP",
       false,
       {90, formats::Subsampling::k420, true},
       "dwebp {in} -ppm -o {out}",
       0},
      {"photo.png", "PNG", false, {}, pillow, 0},
      {"painted.PNG", "PNG", true, {}, "convert-im6.q16 {in} ppm:{out}", 0},
      {"painted.GIF", "GIF", true, {}, pillow, 0},
      {"painted.gif", "GIF", true, {}, "convert-im6.q16 {in} ppm:{out}", 0},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const img::ImageStore& source = c.palettised ? *painted : *photo;
    const img::ConstPicture picture = source.working_picture();
    const formats::SaveExtras extras{.palette_keys = keys,
                                     .pal_size = 40,
                                     .row_buffer = source.row_buffer(),
                                     .encode = c.encode};
    ASSERT_EQ(formats::save_picture(dir.file(c.name), 24, picture, extras), Status::kFileSaved);
    const Bytes file = read_bytes(dir.file(c.name));
    ASSERT_NE(formats::format_of(file), nullptr);
    EXPECT_EQ(formats::format_of(file)->name, c.format);

    auto back = std::make_unique<img::ImageStore>();
    make_store(*back, 640, 480);
    ASSERT_EQ(formats::load_picture(dir.file(c.name), *back, jpeg).message, Status::kFileLoaded);
    ASSERT_EQ(back->width, picture.width);
    ASSERT_EQ(back->height, picture.height);
    const img::ConstPicture ours = back->working_picture();
    const Difference here = difference(picture, [&](int x, int y) { return ours.plane.at(x, y); });
    const Difference there = peer_difference(c.peer, dir.file(c.name), picture);
    EXPECT_LE(here.mean, c.most_mean);
    EXPECT_GE(there.mean, 0) << "the other program could not read it";
    EXPECT_LE(there.mean, c.most_mean);
    if (c.most_mean == 0) {
      EXPECT_EQ(here.most, 0);
      EXPECT_EQ(there.most, 0);
    }
  }
}

// Sizes the format cannot hold fail in the encoder, once the save has begun: the old file
// stays byte for byte and no temporary file is left.
TEST(Writers, AFailedEncodeLeavesTheOldFile) {
  const struct {
    const char* name;
    std::int32_t width;
  } cases[] = {{"wide.jpg", 65536}, {"wide.webp", 16384}, {"wide.gif", 65536}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    img::ImageStore store;
    make_store(store, c.width, 1);
    store.width = c.width;
    store.height = 1;
    TempDir dir;
    dir.write(c.name, "the old file");
    const std::vector<std::uint32_t> keys = {0, 63};
    EXPECT_EQ(formats::save_picture(
                  dir.file(c.name), 24, store.working_picture(),
                  {.palette_keys = keys, .pal_size = 2, .row_buffer = store.row_buffer()}),
              Status::kFileNotSaved);
    EXPECT_EQ(dir.read(c.name), "the old file");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                            std::filesystem::directory_iterator()),
              1);
  }
}

}  // namespace
}  // namespace formats_test
