// How the picture came from its file while only exact moves changed it: the file's pixels as
// stored, cut to a rectangle, then turned and mirrored. A writer that can move a file's
// coded blocks the same way (a JPEG's) saves without encoding the pixels again.
#pragma once

#include <cstdint>

#include "image/crop.h"

namespace img {

// One of the eight ways to turn and mirror a picture: pixel (x, y) goes to
// (xx * x + xy * y, yx * x + yy * y), moved back onto the top-left corner.
struct Turn {
  int xx = 1, xy = 0, yx = 0, yy = 1;
  bool operator==(const Turn&) const = default;
  bool swaps_sides() const { return xx == 0; }
};

inline constexpr Turn kNoTurn{};
inline constexpr Turn kMirrorX{-1, 0, 0, 1};
inline constexpr Turn kMirrorY{1, 0, 0, -1};
inline constexpr Turn kQuarterClockwise{0, -1, 1, 0};

// `second` after `first`.
Turn then(Turn first, Turn second);
// The turn that undoes `t`.
Turn inverse(Turn t);
// n quarter turns clockwise (any whole n).
Turn quarter_turns(int n);
// What makes a picture stored with this Exif orientation upright (1 and unknown values: none).
Turn orientation_turn(int orientation);

// Where the rectangle r of a w x h picture lies once the picture is turned by `t`.
PixelRect turned_rect(Turn t, std::int32_t w, std::int32_t h, PixelRect r);

struct Lineage {
  bool exact = false;                            // nothing but exact moves since the load
  std::uint32_t source = 0;                      // which loaded file (a count the caller keeps)
  std::int32_t file_width = 0, file_height = 0;  // the file's picture as stored
  PixelRect crop;                                // the part kept, in the stored picture's pixels
  Turn turn;                                     // then turned and mirrored so

  std::int32_t width() const { return turn.swaps_sides() ? crop.h : crop.w; }
  std::int32_t height() const { return turn.swaps_sides() ? crop.w : crop.h; }
};

// A picture loaded whole from a file of w x h stored pixels, then turned upright by `upright`.
Lineage file_lineage(std::uint32_t source, std::int32_t w, std::int32_t h, Turn upright);
// The picture was turned by `t`.
void note_turn(Lineage& lineage, Turn t);
// The picture was cut to r (in its pixels, within it).
void note_crop(Lineage& lineage, PixelRect r);

}  // namespace img
