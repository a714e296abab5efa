// Photographs turned upright by their Exif orientation tag: all eight orientations against
// plain index transforms of the untagged decode, and damaged Exif blocks that load as stored.
#include "formats/exif.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "formats/jpeg/decoder.h"
#include "formats/loader.h"
#include "jpeg_tools.h"
#include "test_files.h"

namespace {

using formats_test::Bytes;
using formats_test::camera_exif;
using formats_test::exif_payload;
using formats_test::with_app1;
using platform::Status;

// The 640 x 480 sample photograph from the source tree, read afresh on each call.
Bytes sample() {
  return formats_test::read_bytes(std::string(VELDRAN_SOURCE_DIR) + "/samples/p03_640x480_420.jpg");
}

struct Decoded {
  Status status;
  std::int32_t width, height;
  std::vector<img::Pixel> pixels;  // row by row
};

// Loads a file into a store of the given maximum size and copies the working image out row by row.
// upright chooses whether the decoder applies the Exif orientation.
Decoded decode(const Bytes& file, std::int32_t maxh, std::int32_t maxv, bool upright = true) {
  img::ImageStore store;
  formats_test::make_store(store, maxh, maxv);
  store.reduce_large = false;  // a picture larger than the store is cut
  auto jpeg = std::make_unique<formats::JpegDecoder>();
  jpeg->set_upright(upright);
  const Status status = formats::load_picture_bytes(file, store, *jpeg).message;
  // Width and height are read from the store after loading, so they give the size actually kept,
  // turned or not.
  Decoded d{status, store.width, store.height, {}};
  for (std::int32_t y = 0; y < store.height; ++y) {
    for (std::int32_t x = 0; x < store.width; ++x) d.pixels.push_back(store.working().at(x, y));
  }
  return d;
}

TEST(Exif, EachOrientationIsTheIndexTransformOfTheStoredPicture) {
  const Bytes plain = sample();
  const Decoded stored = decode(plain, 700, 700);
  ASSERT_EQ(stored.status, Status::kFileLoaded);
  const std::int32_t w = stored.width, h = stored.height;
  // Where upright pixel (x, y) comes from in the stored picture, for each orientation.
  using Source = std::function<std::pair<int, int>(int, int)>;
  // Index 0 is empty because orientations run from 1 to 8. For orientation 6 the upright picture
  // is h wide, and upright (x, y) reads stored (y, h - 1 - x). So upright top-left (0, 0) comes
  // from stored (0, h - 1), the bottom-left: a clockwise turn.
  const Source from[9] = {
      {},
      [&](int x, int y) {
        return std::pair{x, y};
      },
      [&](int x, int y) {
        return std::pair{w - 1 - x, y};
      },
      [&](int x, int y) {
        return std::pair{w - 1 - x, h - 1 - y};
      },
      [&](int x, int y) {
        return std::pair{x, h - 1 - y};
      },
      [&](int x, int y) {
        return std::pair{y, x};
      },
      [&](int x, int y) {
        return std::pair{y, h - 1 - x};
      },
      [&](int x, int y) {
        return std::pair{w - 1 - y, h - 1 - x};
      },
      [&](int x, int y) {
        return std::pair{w - 1 - y, x};
      },
  };
  for (int orientation = 1; orientation <= 8; ++orientation) {
    // Each orientation is written in both TIFF byte orders, so the reader must honour the order
    // mark.
    for (const bool big_endian : {false, true}) {
      SCOPED_TRACE(testing::Message() << "orientation " << orientation << " big " << big_endian);
      const Decoded d =
          decode(with_app1(plain, exif_payload(big_endian, 0x0112, 3, 1, orientation)), 700, 700);
      ASSERT_EQ(d.status, Status::kFileLoaded);
      // Orientations 5 to 8 include a transpose, so width and height swap.
      const bool swapped = orientation >= 5;
      ASSERT_EQ(d.width, swapped ? h : w);
      ASSERT_EQ(d.height, swapped ? w : h);
      // Mismatches are counted rather than asserted pixel by pixel, so a failure reports one
      // number instead of thousands.
      int wrong = 0;
      for (int y = 0; y < d.height; ++y) {
        for (int x = 0; x < d.width; ++x) {
          const auto [sx, sy] = from[orientation](x, y);
          wrong += d.pixels[static_cast<std::size_t>(y) * d.width + x] !=
                   stored.pixels[static_cast<std::size_t>(sy) * w + sx];
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }
  // Turned off, the tag is ignored.
  const Decoded kept =
      decode(with_app1(plain, exif_payload(false, 0x0112, 3, 1, 6)), 700, 700, false);
  EXPECT_EQ(kept.pixels, stored.pixels);
}

// An upright picture that does not fit the store stays as stored, reported too large.
TEST(Exif, UprightSizeIsCheckedAgainstTheStore) {
  // Orientation 8 would make the 640 x 480 photo 480 x 640, taller than the store's 500 rows.
  // Loading therefore reports the picture too large and keeps the stored 640 x 480, which does
  // fit.
  const Decoded d = decode(with_app1(sample(), exif_payload(false, 0x0112, 3, 1, 8)), 700, 500);
  EXPECT_EQ(d.status, Status::kSizeTooLarge);
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);
}

TEST(Exif, DamagedBlocksMeanAsStored) {
  // at(i, v) builds an edit that sets byte i of the payload to v; it is passed to exif_payload to
  // damage the block that function builds.
  auto at = [](std::size_t i, std::uint8_t v) { return [=](Bytes& p) { p.at(i) = v; }; };
  const struct {
    const char* name;
    Bytes payload;
  } cases[] = {
      {"wrong byte order mark", exif_payload(false, 0x0112, 3, 1, 6, at(6, 'X'))},
      {"mixed byte order mark", exif_payload(false, 0x0112, 3, 1, 6, at(7, 'M'))},
      {"wrong magic number", exif_payload(false, 0x0112, 3, 1, 6, at(8, 43))},
      {"IFD offset past the segment", exif_payload(false, 0x0112, 3, 1, 6, at(12, 200))},
      {"entry cut off", exif_payload(false, 0x0112, 3, 1, 6, [](Bytes& p) { p.resize(26); })},
      {"tag count 65535", exif_payload(false, 0x0112, 3, 65535, 6)},
      {"IFD entry count 65535",
       exif_payload(false, 0x0110, 3, 1, 6, [](Bytes& p) { p.at(14) = p.at(15) = 0xFF; })},
      {"not a short", exif_payload(false, 0x0112, 4, 1, 6)},
      {"orientation 0", exif_payload(false, 0x0112, 3, 1, 0)},
      {"orientation 9", exif_payload(false, 0x0112, 3, 1, 9)},
      {"another tag", exif_payload(false, 0x0110, 3, 1, 6)},
      {"not Exif", exif_payload(false, 0x0112, 3, 1, 6, at(0, 'e'))},
      {"only the signature", Bytes{'E', 'x', 'i', 'f', 0, 0}},
  };
  // Every damaged case must read as orientation 1 and load pixel for pixel the same as the
  // untagged file.
  const Bytes plain = sample();
  const Decoded stored = decode(plain, 700, 700);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(formats::exif_orientation(c.payload), 1);
    const Decoded d = decode(with_app1(plain, c.payload), 700, 700);
    EXPECT_EQ(d.status, Status::kFileLoaded);
    EXPECT_EQ(d.pixels, stored.pixels);
  }
}

// The block a saved picture carries: the camera's data, no thumbnail, the new size and, after
// the upright turn, orientation 1; a block whose structure leaves it or overlaps is dropped.
TEST(Exif, SavedBlocksKeepTheCameraAndDropTheThumbnail) {
  // little(i, v) builds an edit that writes v as four little-endian bytes at offset i of the
  // payload.
  auto little = [](std::size_t i, std::uint32_t v) {
    return [=](Bytes& p) {
      for (int k = 0; k < 4; ++k) p.at(i + k) = static_cast<std::uint8_t>(v >> (8 * k));
    };
  };
  // An orientation of 0 expects exif_for_saving to return an empty block. Otherwise the saved
  // orientation is 1 after an upright turn, and the stored tag when the picture is kept as stored.
  const struct {
    const char* name;
    Bytes payload;
    bool upright;
    int orientation;  // 0: the block is dropped
  } cases[] = {
      {"turned upright", camera_exif(false, 6, 4000, 3000, 40), true, 1},
      {"kept as stored, big-endian", camera_exif(true, 6, 4000, 3000, 40), false, 6},
      {"an empty thumbnail", camera_exif(false, 8, 4000, 3000, 0), true, 1},
      {"IFD count past the block", camera_exif(false, 6, 1, 1, 40, little(14, 200)), true, 0},
      {"Exif IFD past the block", camera_exif(false, 6, 1, 1, 40, little(48, 9000)), true, 0},
      {"thumbnail past the block", camera_exif(false, 6, 1, 1, 40, little(116, 41)), true, 0},
      {"maker over the first IFD", camera_exif(false, 6, 1, 1, 40, little(24, 8)), true, 0},
      {"a type not known", camera_exif(false, 6, 1, 1, 40, little(30, 99)), true, 0},
      {"not Exif", camera_exif(false, 6, 1, 1, 40, little(0, 'e')), true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The new size of 640 x 480 is passed in, so the saved block's pixel dimensions are rewritten
    // to it.
    const Bytes saved = formats::exif_for_saving(c.payload, 640, 480, c.upright);
    if (c.orientation == 0) {
      EXPECT_TRUE(saved.empty());
      continue;
    }
    ASSERT_EQ(saved.size(), 6u + 88);  // cut where the thumbnail's IFD began
    EXPECT_EQ(formats::exif_orientation(saved), c.orientation);
    // Bytes 56 to 63 of the payload must be copied unchanged into the saved block.
    EXPECT_EQ(Bytes(saved.begin() + 56, saved.begin() + 64),
              Bytes(c.payload.begin() + 56, c.payload.begin() + 64));
    // Byte 6 is the first byte of the TIFF order mark; 'M' means big-endian, and u32 reads the
    // saved block in that order.
    const bool big = c.payload[6] == 'M';
    const auto u32 = [&](std::size_t at) {
      std::uint32_t v = 0;
      for (int k = 0; k < 4; ++k) v |= std::uint32_t{saved[at + (big ? 3 - k : k)]} << (8 * k);
      return v;
    };
    EXPECT_EQ(u32(6 + 46), 0u);    // no link to the thumbnail's IFD
    EXPECT_EQ(u32(6 + 68), 640u);  // pixel width
    EXPECT_EQ(u32(6 + 80), 480u);  // pixel height
  }
}

}  // namespace
