// An animation played in the window: each frame after its delay, the loops the file asks
// for, Space to pause, "," and "." to step, and an edit that ends the playback on its frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/operations.h"
#include "formats/loader.h"
#include "image/compose.h"
#include "image/present.h"
#include "image/view.h"
#include "support/harness.h"

namespace {

using core::Playback;
using support::Harness;

// The animation files of the formats' tests, and the frames Pillow composes of each.
void make_cases(const Harness& h) {
  ASSERT_EQ(std::system(("/usr/bin/python3 " VELDRAN_SOURCE_DIR
                         "/tests/formats/make_animation_cases.py " +
                         h.dir.path().string())
                            .c_str()),
            0);
}

// The working image is frame `index` of the strip of frames.
void expect_frame(const Harness& h, const img::ImageStore& strip, int index) {
  SCOPED_TRACE("frame " + std::to_string(index));
  EXPECT_EQ(h.app.animation.frame, index);
  const img::ImageStore& s = h.app.store;
  for (std::int32_t y = 0; y < s.height; ++y) {
    for (std::int32_t x = 0; x < s.width; ++x) {
      ASSERT_EQ(s.working().at(x, y), strip.working().at(x, index * s.height + y));
    }
  }
}

// The back buffer is the picture composed whole, and the screen shows it on every row that
// the menus and the status line left alone: composing and showing only what each frame
// changed gives what a whole redraw would.
void expect_shown_whole(const Harness& h) {
  const core::App& app = h.app;
  const std::int32_t w = app.screen_record.width, ht = app.screen_record.height;
  std::vector<img::Pixel> whole(app.back_buffer.size(), 0);
  img::ViewState view = app.view;
  img::ComposeWorkspace workspace;
  ASSERT_TRUE(workspace.reserve(app.store.width, w));
  img::view_update(view, img::Redraw::kFull, false, app.store.working_picture(),
                   {{whole.data(), w}, w, ht}, workspace);
  ASSERT_EQ(whole, app.back_buffer);
  const int size = img::bytes_per_pixel(app.screen_record.depth);
  std::vector<std::uint8_t> row(static_cast<std::size_t>(w) * 4);
  for (std::int32_t y = 0; y < ht; ++y) {
    if (h.screen.drawn_row(y)) continue;
    img::present(whole.data() + std::size_t(y) * w, row.data(), w, app.screen_record.depth);
    ASSERT_EQ(std::memcmp(row.data(), h.screen.pixels().data() + std::size_t(y) * w * size,
                          std::size_t(w) * size),
              0)
        << "row " << y;
  }
}

void load_strip(const std::string& path, img::ImageStore& strip) {
  std::string error;
  ASSERT_TRUE(strip.allocate(64, 256, error));
  formats::JpegDecoder jpeg;
  ASSERT_EQ(formats::load_picture(path, strip, jpeg).message, platform::Status::kFileLoaded);
}

TEST(AnimationEndToEnd, FramesFollowTheirDelaysForTheLoopsAsked) {
  Harness h;
  make_cases(h);
  ASSERT_TRUE(h.start("disposals.gif"));
  img::ImageStore strip;
  load_strip(h.dir.file("disposals.gif.frames.bmp"), strip);
  // Every step: when the frame shown changed, and to which.
  std::vector<std::pair<double, int>> changes;
  for (int i = 0; i < 80; ++i) {
    h.screen.idle().then([&] {
      if (changes.empty() || changes.back().second != h.app.animation.frame) {
        changes.emplace_back(h.screen.timer(), h.app.animation.frame);
      }
      expect_shown_whole(h);
    });
  }
  h.screen.idle().then([&] {
    EXPECT_EQ(h.app.animation.playback, Playback::kEnded);
    expect_frame(h, strip, 5);
    EXPECT_EQ(h.screen.title(), "disposals.gif (frame 6/6)");
  });
  EXPECT_EQ(h.run(), 0);
  const int kDelays[] = {50, 100, 120, 70, 100, 200};  // 0 and 10 ms shown for 100
  ASSERT_EQ(changes.size(), 18u);                      // the file loops twice: three plays
  for (std::size_t i = 1; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].second, static_cast<int>(i % 6));
    EXPECT_NEAR(changes[i].first - changes[i - 1].first, kDelays[(i - 1) % 6] / 1000.0, 0.002)
        << "change " << i;
  }
}

TEST(AnimationEndToEnd, SpacePausesTheKeysStepAndAnEditEndsThePlayback) {
  Harness h;
  make_cases(h);
  ASSERT_TRUE(h.start("blends.png"));
  img::ImageStore strip;
  load_strip(h.dir.file("blends.png.frames.bmp"), strip);
  int paused_on = 0;
  h.screen.idle(7).key(" ");
  h.screen.idle(20).then([&] {
    EXPECT_EQ(h.app.animation.playback, Playback::kPaused);
    paused_on = h.app.animation.frame;
    expect_frame(h, strip, paused_on);
    EXPECT_EQ(h.text(23, 27, 35), "frame " + std::to_string(paused_on + 1) + "/6");
    EXPECT_EQ(h.screen.title(), "blends.png (frame " + std::to_string(paused_on + 1) + "/6)");
  });
  h.screen.key(".").idle().then([&] { expect_frame(h, strip, (paused_on + 1) % 6); });
  h.screen.key(",").key(",").idle().then([&] { expect_frame(h, strip, (paused_on + 5) % 6); });
  h.screen.key(" ").idle(6).then([&] {
    EXPECT_EQ(h.app.animation.playback, Playback::kPlaying);
    EXPECT_EQ(h.screen.title(), "blends.png");
    EXPECT_NE(h.app.animation.frame, (paused_on + 5) % 6);
    core::flip_x(h.app);  // as the menu's command does
  });
  int stopped_on = 0;
  h.screen.idle(2).then([&] {
    stopped_on = h.app.animation.frame;
    EXPECT_EQ(h.app.animation.playback, Playback::kStopped);
    EXPECT_EQ(h.screen.title(), "blends.png (frame " + std::to_string(stopped_on + 1) + "/6)");
  });
  h.screen.idle(10).key(" ").key(".").then([&] {
    // The flipped frame stays, and the keys no longer play.
    EXPECT_EQ(h.app.animation.frame, stopped_on);
    EXPECT_EQ(h.app.animation.animation, nullptr);
  });
  EXPECT_EQ(h.run(), 0);
}

}  // namespace
