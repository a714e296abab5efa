// The lineage of a picture through the upright turn, flips, quarter turns and crops: every
// pixel of the result is the stored pixel the lineage names, whatever the order of the moves.
#include "image/lineage.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "image/flip.h"
#include "image/orient.h"
#include "image/rotate.h"
#include "test_store.h"

namespace img {
namespace {

TEST(Lineage, NamesTheStoredPixelOfEveryPixel) {
  // Moves: x and y flip, r<n> n quarter turns clockwise, c<x>,<y>,<w>,<h> a crop.
  const struct {
    int orientation;
    const char* moves;
  } cases[] = {
      {1, ""},
      {2, ""},
      {3, ""},
      {4, ""},
      {5, ""},
      {6, ""},
      {7, ""},
      {8, ""},
      {1, "r1 x r1 y"},
      {2, "r1 c2,3,5,4"},
      {8, "x c1,1,6,5 r3 y"},
      {3, "c4,0,9,9 r2 c1,1,3,3"},
      {5, "c0,0,1,13 r1"},
      {1, "y c-3,2,40,4 x r3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.orientation) + " then " + c.moves);
    // A stored picture of 13 x 9 whose every pixel tells its place.
    TestStore t(32, 32, 13, 9);
    for (int y = 0; y < 9; ++y) {
      for (int x = 0; x < 13; ++x) t.set(x, y, make_pixel(x, y, 7));
    }
    ASSERT_EQ(orient_picture(t.store, c.orientation), platform::Status::kNone);
    Lineage lineage = file_lineage(1, 13, 9, orientation_turn(c.orientation));
    std::istringstream moves(c.moves);
    for (std::string m; moves >> m;) {
      if (m == "x") {
        flip_x(t.store);
        note_turn(lineage, kMirrorX);
      } else if (m == "y") {
        flip_y(t.store);
        note_turn(lineage, kMirrorY);
      } else if (m[0] == 'r') {
        const int n = std::stoi(m.substr(1));
        ASSERT_EQ(rotate_picture(t.store, 90.0f * static_cast<float>(n)), platform::Status::kNone);
        note_turn(lineage, quarter_turns(n));
      } else {
        PixelRect r;
        char comma = 0;
        std::istringstream parts(m.substr(1));
        parts >> r.x >> comma >> r.y >> comma >> r.w >> comma >> r.h;
        const PixelRect kept = clip_to_picture(r, t.store.width, t.store.height);
        ASSERT_TRUE(crop_picture(t.store, r));
        note_crop(lineage, kept);
      }
    }
    ASSERT_EQ(lineage.width(), t.store.width);
    ASSERT_EQ(lineage.height(), t.store.height);
    const Turn back = inverse(lineage.turn);
    for (std::int32_t y = 0; y < t.store.height; ++y) {
      for (std::int32_t x = 0; x < t.store.width; ++x) {
        const PixelRect from = turned_rect(back, t.store.width, t.store.height, {x, y, 1, 1});
        ASSERT_EQ(t.at(x, y), make_pixel(lineage.crop.x + from.x, lineage.crop.y + from.y, 7))
            << "at " << x << ", " << y;
      }
    }
  }
}

}  // namespace
}  // namespace img
