// Multipalette through the window: the color Palette panel's check box and values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/multipalette.h"
#include "platform/keys.h"
#include "support/harness.h"
#include "support/pictures.h"

namespace {

using support::Harness;

// Smooth colours that four colours per 8 x 8 zone show better than four for the picture.
img::Pixel scene(int x, int y) {
  return img::make_pixel((x * 5 + y) % 256, (y * 3 + 40) % 256, ((x ^ y) * 2) % 256);
}

std::vector<img::Pixel> back_buffer(const Harness& h) {
  return h.app.back_buffer;
}

TEST(MultipaletteEndToEnd, TogglingChangesTheScreenAndOffRestoresTheSinglePalette) {
  Harness h(support::settings_text(18, 32, 512, 512));
  h.dir.write("pic.bmp", support::bmp24(120, 80, scene));
  ASSERT_TRUE(h.start("pic.bmp"));
  const std::string enter(1, platform::kEnter);
  // Colors, color Palette, Use palette, Pal size 4.
  h.screen.hold({platform::scan::kAlt}).hold({}).keys("cpu").key("p").keys("4").key(enter);
  std::vector<img::Pixel> single;
  h.screen.then([&] { single = back_buffer(h); });
  // The zone values alone change nothing while Multipalette is off.
  h.screen.key("s").keys("4").key(enter).key("w").keys("8").key(enter);
  h.screen.key("h").keys("8").key(enter).then([&] { EXPECT_EQ(back_buffer(h), single); });
  h.screen.key("m").then([&] {
    EXPECT_NE(back_buffer(h), single);
    // The processed picture is the stage's own result on the working image.
    img::Multipalette stage;
    ASSERT_TRUE(stage.reserve(120, 80));
    std::vector<img::Pixel> pic(120 * 80);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x) pic[y * 120 + x] = h.app.store.working().at(x, y);
    img::ColourSettings s;
    s.use_palette = s.multipalette = true;
    s.pal_size = s.palettes = 4;
    s.zone_width = s.zone_height = 8;
    stage.build_and_map({pic.data(), 120}, 120, 80, s);
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x)
        ASSERT_EQ(h.app.store.processed().at(x, y), pic[y * 120 + x]) << x << "," << y;
  });
  h.screen.key("m").then([&] { EXPECT_EQ(back_buffer(h), single); });
  EXPECT_EQ(h.run(), 0);
}

// Colors, color Palette: Use palette with 16 colours, 16 palettes of zone x zone pixels.
void palette_settings(Harness& h, int zone) {
  const std::string enter(1, platform::kEnter);
  const std::string side = std::to_string(zone);
  h.screen.hold({platform::scan::kAlt}).hold({}).keys("cpu").key("p").keys("16").key(enter);
  h.screen.key("s").keys("16").key(enter).key("w").keys(side).key(enter);
  h.screen.key("h").keys(side).key(enter);
}

// From here on every rebuild goes on in the background, however short.
void rebuild_in_background(Harness& h) {
  h.screen.then([&h] { h.app.work_grace_ms = -1; });
}

struct ShownState {
  std::vector<img::Pixel> back_buffer;
  std::uint32_t options = 0;
  std::string status;
};

ShownState shown(const Harness& h) {
  return {h.app.back_buffer, h.app.menus.option_flags, h.text(23, 1, 12)};
}

// A rebuild on the worker ends with the picture a rebuild within the pass gives; Esc stops
// one, leaving the picture as it was shown before: after a change of the settings, the
// settings go back; after a load, the picture shows without the palette.
TEST(MultipaletteEndToEnd, BackgroundRebuildEndsAsInThePassAndEscLeavesThePictureAsShown) {
  const int kBig = 256;
  struct Case {
    const char* name;
    bool background, cancel_setting, cancel_load;
  };
  const Case kCases[] = {{"in the pass", false, false, false},
                         {"background, to its end", true, false, false},
                         {"Esc after a setting", true, true, false},
                         {"Esc after a load", true, false, true}};
  std::vector<ShownState> ends;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Harness h(support::settings_text(18, 32, 512, 512));
    h.dir.write("big.bmp", support::bmp24(kBig, kBig, scene));
    h.dir.write("small.bmp", support::bmp24(16, 16, scene));
    ASSERT_TRUE(h.start(c.cancel_load ? "small.bmp" : "big.bmp"));
    h.app.background_work = c.background;
    h.app.work_grace_ms = 60'000;
    const std::string escape(1, platform::kEscape);
    ShownState before;
    if (c.cancel_setting) {
      palette_settings(h, 1);
      h.screen.then([&] { before = shown(h); });
      rebuild_in_background(h);
      h.screen.key("m").key(escape).then([&] {
        const ShownState after = shown(h);
        EXPECT_EQ(after.back_buffer, before.back_buffer);
        EXPECT_EQ(after.options, before.options);  // Multipalette back off
        EXPECT_EQ(after.status, "Canceled.   ");
      });
    } else if (c.cancel_load) {
      palette_settings(h, 1);
      h.screen.key("m");
      rebuild_in_background(h);
      h.screen.drop(h.dir.file("big.bmp")).key(escape).then([&] {
        EXPECT_FALSE(h.app.option(core::option::kUsePalette));
        EXPECT_TRUE(h.app.option(core::option::kMultipalette));
        EXPECT_EQ(h.app.store.width, kBig);
        Harness plain(support::settings_text(18, 32, 512, 512));
        plain.dir.write("big.bmp", support::bmp24(kBig, kBig, scene));
        ASSERT_TRUE(plain.start("big.bmp"));
        EXPECT_EQ(plain.run(), 0);
        EXPECT_EQ(h.app.back_buffer, plain.app.back_buffer);
      });
    } else {
      palette_settings(h, 8);
      h.screen.key("m").then([&] { ends.push_back(shown(h)); });
    }
    EXPECT_EQ(h.run(), 0);
  }
  ASSERT_EQ(ends.size(), 2u);
  EXPECT_EQ(ends[0].back_buffer, ends[1].back_buffer);
  EXPECT_NE(ends[0].back_buffer, std::vector<img::Pixel>());
}

}  // namespace
