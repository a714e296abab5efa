// Animations frame by frame against Pillow's composed frames, forward and back, with their
// delays and loop counts; still pictures and damaged files.
#include "formats/animation.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "formats/loader.h"
#include "test_files.h"

namespace formats_test {
namespace {

// The files of make_animation_cases.py, made once for the whole test program.
const TempDir& cases() {
  static const TempDir dir;
  static const int made = std::system(("/usr/bin/python3 " VELDRAN_SOURCE_DIR
                                       "/tests/formats/make_animation_cases.py " +
                                       dir.path().string())
                                          .c_str());
  EXPECT_EQ(made, 0) << "make_animation_cases.py needs python3 and Pillow (python3-pil)";
  return dir;
}

// Frame `index` placed into `store` against its part of the reference strip.
void expect_frame(formats::Animation& a, int index, img::ImageStore& store,
                  const img::ImageStore& strip) {
  SCOPED_TRACE("frame " + std::to_string(index));
  ASSERT_TRUE(a.seek(index));
  EXPECT_EQ(a.shown(), index);
  ASSERT_EQ(formats::place_canvas(a, store), platform::Status::kFileLoaded);
  ASSERT_EQ(store.width, strip.width);
  for (std::int32_t y = 0; y < store.height; ++y) {
    for (std::int32_t x = 0; x < store.width; ++x) {
      ASSERT_EQ(store.working().at(x, y), strip.working().at(x, index * store.height + y))
          << "at " << x << ", " << y;
    }
  }
}

TEST(Animation, FramesAsPillowComposesThemForwardAndBack) {
  const struct {
    const char* name;
    int plays;
    std::vector<int> delays;  // ms; 0 and 10 are shown for 100
  } kCases[] = {
      {"disposals.gif", 3, {50, 100, 120, 70, 100, 200}},  // loops 2: plays 3 times
      {"blends.png", 0, {50, 100, 120, 70, 100, 200}},
      {"opaque.png", 3, {80, 80, 80, 80, 80, 80}},
      {"lossless.webp", 0, {50, 100, 120, 70, 100, 200}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes file = read_bytes(cases().file(c.name));
    img::ImageStore strip, store;
    make_store(strip, 64, 256);
    make_store(store, 64, 64);
    formats::JpegDecoder jpeg;
    ASSERT_EQ(formats::load_picture(cases().file(std::string(c.name) + ".frames.bmp"), strip, jpeg)
                  .message,
              platform::Status::kFileLoaded);
    // A load shows the first frame and says it is only that.
    const formats::LoadResult loaded = formats::load_picture_bytes(file, store, jpeg);
    EXPECT_TRUE(loaded.first_frame_only);

    const std::unique_ptr<formats::Animation> a = formats::open_animation(file);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frame_count(), static_cast<int>(c.delays.size()));
    EXPECT_EQ(a->plays(), c.plays);
    // Only the part of the canvas each frame changed, placed over the frame before, gives
    // the frame too.
    img::ImageStore parts;
    make_store(parts, 64, 64);
    const auto expect_part = [&](int index) {
      SCOPED_TRACE("part of frame " + std::to_string(index));
      ASSERT_TRUE(formats::place_canvas_change(*a, parts));
      for (std::int32_t y = 0; y < store.height; ++y) {
        for (std::int32_t x = 0; x < store.width; ++x) {
          ASSERT_EQ(parts.working().at(x, y), store.working().at(x, y)) << "at " << x << ", " << y;
        }
      }
    };
    for (int i = 0; i < a->frame_count(); ++i) {
      expect_frame(*a, i, store, strip);
      EXPECT_EQ(a->delay_ms(), c.delays[static_cast<std::size_t>(i)]);
      if (i == 0) {
        ASSERT_EQ(formats::place_canvas(*a, parts), platform::Status::kFileLoaded);
      } else {
        expect_part(i);
      }
    }
    EXPECT_FALSE(a->advance());  // after the last frame
    // Back, a frame at a time: each from its key frame or from the start.
    for (int i = a->frame_count() - 1; i >= 0; --i) {
      expect_frame(*a, i, store, strip);
      expect_part(i);
    }
  }
}

// A still picture is no animation; a damaged one stops at the frame it cannot read.
TEST(Animation, StillAndDamagedFiles) {
  const Bytes gif = read_bytes(cases().file("disposals.gif"));
  const Bytes png = read_bytes(cases().file("blends.png"));
  const Bytes webp = read_bytes(cases().file("lossless.webp"));
  const std::string still = support::bmp24(4, 4, img::Pixel{0});
  EXPECT_EQ(formats::open_animation(Bytes(still.begin(), still.end())), nullptr);
  for (const Bytes& file : {gif, png, webp}) {
    for (const std::size_t keep : {file.size() / 3, file.size() * 2 / 3, file.size() - 20}) {
      const Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(keep));
      const std::unique_ptr<formats::Animation> a = formats::open_animation(cut);
      if (a == nullptr) continue;
      int shown = 0;
      while (a->advance()) ++shown;
      EXPECT_LT(shown, 6) << keep << " bytes of " << file.size();
    }
  }
  // The last byte of the PNG's last frame data (its deflate stream's own check) changed.
  Bytes changed = png;
  const std::string png_text(png.begin(), png.end());
  const std::size_t last = png_text.rfind("fdAT");
  ASSERT_NE(last, std::string::npos);
  const std::size_t length = std::size_t{png[last - 4]} << 24 | std::size_t{png[last - 3]} << 16 |
                             std::size_t{png[last - 2]} << 8 | png[last - 1];
  changed[last + 4 + length - 1] ^= 1;
  const std::unique_ptr<formats::Animation> a = formats::open_animation(changed);
  ASSERT_NE(a, nullptr);
  int shown = 0;
  while (a->advance()) ++shown;
  EXPECT_EQ(shown, 5);
}

}  // namespace
}  // namespace formats_test
