/*
 * Tests run_pipeline, which fills the processed image from the working image over the picture
 * rectangle and applies the enabled stages: colour adjustment, then depth reduction, then the
 * palette. It returns the palette size when the palette stage runs, and -1 when no stage is on or
 * the picture is empty. The fixture allocates 16 x 8 buffers but sets the picture to 11 x 6, so
 * processed cells outside the rectangle must keep kUntouched. shows_processed is tested to depend
 * only on the three stage switches.
 */
#include "image/pipeline.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

namespace img {
namespace {

class Pipeline : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Buffers are 16 x 8 (maxh x maxv); the picture set below is smaller, leaving a margin the
    // pipeline must not write.
    ASSERT_TRUE(store_.allocate(16, 8, error)) << error;
    store_.width = 11;
    store_.height = 6;
    std::mt19937 rng(1);
    for (std::int32_t y = 0; y < store_.maxv; ++y)
      for (std::int32_t x = 0; x < store_.maxh; ++x) store_.working().at(x, y) = rng() & 0xFFFFFF;
    // Every processed cell starts as kUntouched, so any write shows up.
    for (std::int32_t y = 0; y < store_.maxv; ++y)
      for (std::int32_t x = 0; x < store_.maxh; ++x) store_.processed().at(x, y) = kUntouched;
  }
  Pixel working(std::int32_t x, std::int32_t y) const { return store_.working().at(x, y); }
  Pixel processed(std::int32_t x, std::int32_t y) const { return store_.processed().at(x, y); }

  static constexpr Pixel kUntouched = 0x00ABCDEF;
  ImageStore store_;
  PaletteList palette_;
  Multipalette multipalette_;
};

TEST_F(Pipeline, NoStageCopiesThePictureOnly) {
  EXPECT_EQ(run_pipeline(store_, ColourSettings{}, palette_, multipalette_), -1);
  for (std::int32_t y = 0; y < store_.maxv; ++y) {
    for (std::int32_t x = 0; x < store_.maxh; ++x) {
      const bool inside = x < store_.width && y < store_.height;
      EXPECT_EQ(processed(x, y), inside ? working(x, y) : kUntouched) << x << "," << y;
    }
  }
}

TEST_F(Pipeline, EmptyPictureIsLeftAlone) {
  store_.width = 0;
  ColourSettings s;
  s.use_palette = true;
  EXPECT_EQ(run_pipeline(store_, s, palette_, multipalette_), -1);
  // Width 0 means nothing is written, even with the palette on.
  EXPECT_EQ(processed(0, 0), kUntouched);
}

TEST_F(Pipeline, StagesRunInOrderAndNeverAccumulate) {
  // Brightness -100 before 2 levels and then the palette: 200 -> 100 -> 0 -> 0. Reduction
  // before adjustment would give 255 -> 155; palette before reduction 200 -> 200 -> 255.
  store_.working().at(0, 0) = make_pixel(200, 200, 200);
  ColourSettings s;
  s.adjust_color = s.adjust_depth = s.use_palette = true;
  s.brightness = -100;
  s.red_levels = s.green_levels = s.blue_levels = 2;
  const Pixel before = working(3, 2);
  // Two identical runs give identical output, so each run starts again from the working image
  // rather than from the last processed one.
  for (int run = 0; run < 2; ++run) {
    const std::int32_t n = run_pipeline(store_, s, palette_, multipalette_);
    EXPECT_GE(n, 1);
    // The returned count equals the palette's entry count.
    EXPECT_EQ(n, palette_.count());
    EXPECT_EQ(processed(0, 0), make_pixel(0, 0, 0));
  }
  EXPECT_EQ(working(3, 2), before);  // the working image is never changed
}

TEST_F(Pipeline, SwitchingStagesOffRestoresTheWorkingImage) {
  ColourSettings s;
  s.adjust_color = true;
  s.contrast = 90;
  s.use_palette = true;
  s.pal_size = 3;
  // Returns pal_size when the picture has at least 3 colours.
  EXPECT_EQ(run_pipeline(store_, s, palette_, multipalette_), 3);
  EXPECT_NE(processed(5, 5), working(5, 5));
  EXPECT_EQ(run_pipeline(store_, ColourSettings{}, palette_, multipalette_), -1);
  for (std::int32_t y = 0; y < store_.height; ++y)
    for (std::int32_t x = 0; x < store_.width; ++x) EXPECT_EQ(processed(x, y), working(x, y));
}

TEST(PipelineSettings, ShowsProcessedWhenAnyStageIsOn) {
  ColourSettings s;
  EXPECT_FALSE(shows_processed(s));
  s.intensity_bit = s.greyscale = true;  // options of a stage that is off
  s.dithering = Dithering::kOrdered;
  EXPECT_FALSE(shows_processed(s));
  // Each stage switch alone, through a pointer to member, turns the processed view on.
  for (bool ColourSettings::*stage : {&ColourSettings::adjust_color, &ColourSettings::adjust_depth,
                                      &ColourSettings::use_palette}) {
    ColourSettings on;
    on.*stage = true;
    EXPECT_TRUE(shows_processed(on));
  }
}

}  // namespace
}  // namespace img
