/*
 * Checks start_up across display modes, fallbacks, the image store, palettes, argument joining,
 * the settings file and the order of start-up steps. Most cases give a Harness a
 * settings_text(mode, depth, maxh, maxv) and start it, then read app.screen_record, store and
 * warnings. A mode or depth start-up cannot use falls back with exactly one warning that names
 * VELDRAN.INI. Two tests build an App on a ScriptedScreen and call start_up directly, to read a
 * file a first run wrote and to watch when the display is connected.
 */
#include "core/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "support/harness.h"

namespace {

using support::Harness;
using support::settings_text;

// In every row columns = width / 8 and rows = height / row_height, rounded down: 300 / 8 = 37, and
// 201 / 8 = 25 with one line spare.
TEST(StartUp, DisplayModesGiveTheirSizesGridsAndRowHeights) {
  struct Case {
    int mode, width, height, columns, rows, row_height;
  };
  const std::vector<Case> cases = {
      {13, 320, 200, 40, 25, 8},
      {14, 320, 240, 40, 30, 8},
      {15, 400, 300, 50, 37, 8},
      {16, 512, 384, 64, 24, 16},
      {17, 640, 400, 80, 25, 16},
      {18, 640, 480, 80, 30, 16},
      {19, 800, 600, 100, 37, 16},
      {20, 1024, 768, 128, 48, 16},
      {21, 1280, 1024, 160, 64, 16},
      {11520864, 1152, 864, 144, 54, 16},
      {6400400, 640, 400, 80, 50, 8},
      {3200201, 320, 201, 40, 25, 8},  // 201 / 25 rows: 8-pixel rows with one spare line
      {2720184, 272, 184, 34, 23, 8},  // the smallest grid every panel fits in
      {3190199, 319, 199, 39, 24, 8},
  };
  for (const Case& c : cases) {
    Harness h(settings_text(c.mode, 32, 64, 64));
    ASSERT_TRUE(h.start()) << h.error;
    const core::ScreenRecord& r = h.app.screen_record;
    EXPECT_EQ(r.width, c.width) << c.mode;
    EXPECT_EQ(r.height, c.height) << c.mode;
    EXPECT_EQ(r.text_columns, c.columns) << c.mode;
    EXPECT_EQ(r.text_rows, c.rows) << c.mode;
    EXPECT_EQ(r.row_height, c.row_height) << c.mode;
    EXPECT_EQ(r.last_x, c.width - 1);
    EXPECT_EQ(r.last_y, c.height - 1);
    // The back buffer holds one entry per screen pixel, 640 * 480 = 307200 for mode 18.
    EXPECT_EQ(h.app.back_buffer.size(), static_cast<std::size_t>(c.width) * c.height);
    EXPECT_TRUE(h.warnings.empty()) << c.mode;
  }
}

// Modes 12 and 22 lie outside 13 to 21, and 2710184 and 2720183 sit just below 2720184, the
// smallest grid of the sizes test; all four fall back to width 640. Depths 24 and 0 become 32.
// Mode 19 at depth 7 keeps its 800 width but takes depth 32, while 99990100 falls to 640 and keeps
// depth 16.
TEST(StartUp, UnsupportedModesAndDepthsFallBackWithAWarning) {
  struct Case {
    int mode, depth;
    int width, depth_obtained;
  };
  const std::vector<Case> cases = {
      {12, 32, 640, 32}, {22, 32, 640, 32}, {2710184, 32, 640, 32}, {2720183, 32, 640, 32},
      {18, 24, 640, 32}, {18, 0, 640, 32},  {19, 7, 800, 32},       {99990100, 16, 640, 16},
  };
  for (const Case& c : cases) {
    Harness h(settings_text(c.mode, c.depth, 64, 64));
    ASSERT_TRUE(h.start()) << h.error;
    EXPECT_EQ(h.app.screen_record.width, c.width) << c.mode << " " << c.depth;
    EXPECT_EQ(h.app.screen_record.depth, c.depth_obtained) << c.mode << " " << c.depth;
    ASSERT_EQ(h.warnings.size(), 1u) << c.mode << " " << c.depth;
    EXPECT_NE(h.warnings[0].find("VELDRAN.INI"), std::string::npos);
  }
}

TEST(StartUp, ImageStoreFollowsTheSettingsAndRefusesEmptySizes) {
  Harness h(settings_text(18, 32, 100, 50));
  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.app.store.maxh, 100);
  EXPECT_EQ(h.app.store.maxv, 50);
  // The working picture's stride equals maxh, so its rows lie 100 pixels apart.
  EXPECT_EQ(h.app.store.working().stride, 100);

  // A zero in either maxh or maxv stops start-up, and the error names maxh in both cases.
  for (const auto& [maxh, maxv] : std::vector<std::pair<int, int>>{{0, 10}, {10, 0}}) {
    Harness bad(settings_text(18, 32, maxh, maxv));
    EXPECT_FALSE(bad.start());
    EXPECT_NE(bad.error.find("maxh"), std::string::npos) << bad.error;
  }
}

TEST(StartUp, EightBitScreensGetTheInterfacePalette) {
  Harness h(settings_text(18, 8, 64, 64));
  ASSERT_TRUE(h.start());
  EXPECT_EQ(h.screen.palette_entry(0), 0x000000u);
  EXPECT_EQ(h.screen.palette_entry(255), 0xFFFFFFu);
  EXPECT_EQ(h.screen.palette_entry(0x1C), 0x007700u);
  EXPECT_EQ(h.screen.palette_entry(0xA2), 0xAA88AAu);
  // At depth 8 interface_colours hold palette indexes rather than colours, and entry 0 is index 0.
  EXPECT_EQ(h.app.interface_colours[1], 0x51u);
  EXPECT_EQ(h.app.interface_colours[5], 0xB2u);
  EXPECT_EQ(h.app.interface_colours[0], 0u);

  Harness rgb(settings_text(18, 16, 64, 64));
  ASSERT_TRUE(rgb.start());
  EXPECT_EQ(rgb.app.interface_colours[5], 0x80C080u);  // other depths keep 0x00RRGGBB
}

TEST(StartUp, ArgumentsAreJoinedWithSingleBlanks) {
  EXPECT_EQ(core::join_arguments({"a", "b.bmp"}), "a b.bmp");
  EXPECT_EQ(core::join_arguments({}), "");
  EXPECT_EQ(core::join_arguments({"one"}), "one");
  // An empty argument still gets a blank on each side, so x and y end up two blanks apart.
  EXPECT_EQ(core::join_arguments({"x", "", "y"}), "x  y");
}

TEST(StartUp, FirstRunWritesTheSettingsFileAndTheSecondReadsIt) {
  // With an empty settings text start-up writes the 498-byte default file, yet this run uses
  // built-in mode 18: 640 x 480, depth 32, an 80 x 30 grid.
  Harness first("");
  ASSERT_TRUE(first.start());
  EXPECT_EQ(first.dir.read("VELDRAN.INI").size(), 498u);
  EXPECT_EQ(first.app.screen_record.width, 640);
  EXPECT_EQ(first.app.screen_record.depth, 32);
  EXPECT_EQ(first.app.screen_record.text_columns, 80);
  EXPECT_EQ(first.app.screen_record.text_rows, 30);

  // A second App in the same folder reads mode 19.
  platform::ScriptedScreen screen;
  core::App second(screen);
  std::string error;
  std::vector<std::string> warnings;
  // The empty third argument asks for no picture.
  ASSERT_TRUE(core::start_up(second, "VELDRAN.INI", "", error, warnings)) << error;
  EXPECT_EQ(second.screen_record.width, 800);
  EXPECT_EQ(second.screen_record.height, 600);
}

// Counts this process's threads as the entries of the Linux /proc/self/task folder.
std::ptrdiff_t thread_count() {
  return std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                       std::filesystem::directory_iterator());
}

// The display is reached while the process still has its threads of before start-up (the
// picture's reading starts after it), and a display that cannot be reached ends start-up
// with its reason.
TEST(StartUp, TheDisplayIsReachedBeforeAnyThreadStarts) {
  struct Screen : platform::ScriptedScreen {
    bool refuse = false;
    std::ptrdiff_t threads_at_connect = -1;
    // Records the thread count at the moment start_up connects. When refuse is set, it fails with
    // a reason.
    bool connect(std::string& error) override {
      threads_at_connect = thread_count();
      if (refuse) error = "no display";
      return !refuse;
    }
  };
  for (const bool refuse : {false, true}) {
    support::TempDir dir;
    dir.write("VELDRAN.INI", settings_text(18, 32, 64, 64));
    Screen screen;
    screen.refuse = refuse;
    core::App app(screen);
    std::string error;
    std::vector<std::string> warnings;
    const std::ptrdiff_t before = thread_count();
    // Equal counts before start_up and at connect show that no thread had started yet. A refused
    // display makes start_up return false with the screen's own reason as the error.
    EXPECT_EQ(
        core::start_up(app, (dir.path() / "VELDRAN.INI").string(), "missing.jpg", error, warnings),
        !refuse);
    EXPECT_EQ(screen.threads_at_connect, before);
    EXPECT_EQ(error, refuse ? "no display" : "");
  }
}

TEST(StartUp, NoArgumentsStartWithNoPicture) {
  Harness h;
  ASSERT_TRUE(h.start());
  // With no picture the current name is default.bmp and the store stays empty.
  EXPECT_EQ(h.app.current_name, "default.bmp");
  EXPECT_FALSE(h.app.store.has_picture());
  EXPECT_EQ(h.app.frame.reprocess_request, 1);
  EXPECT_EQ(h.app.menus.option_flags, 0x200u);
}

}  // namespace
