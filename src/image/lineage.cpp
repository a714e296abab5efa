#include "image/lineage.h"

#include <algorithm>

namespace img {

Turn then(Turn first, Turn second) {
  return {second.xx * first.xx + second.xy * first.yx, second.xx * first.xy + second.xy * first.yy,
          second.yx * first.xx + second.yy * first.yx, second.yx * first.xy + second.yy * first.yy};
}

// The matrices are orthogonal: the inverse is the transpose.
Turn inverse(Turn t) {
  return {t.xx, t.yx, t.xy, t.yy};
}

Turn quarter_turns(int n) {
  Turn t = kNoTurn;
  for (int i = 0; i < ((n % 4) + 4) % 4; ++i) t = then(t, kQuarterClockwise);
  return t;
}

// 5 and 7 are the quarter turns of 6 and 8 mirrored left to right.
Turn orientation_turn(int orientation) {
  switch (orientation) {
    case 2:
      return kMirrorX;
    case 3:
      return quarter_turns(2);
    case 4:
      return kMirrorY;
    case 5:
      return then(quarter_turns(1), kMirrorX);
    case 6:
      return quarter_turns(1);
    case 7:
      return then(quarter_turns(3), kMirrorX);
    case 8:
      return quarter_turns(3);
    default:
      return kNoTurn;
  }
}

PixelRect turned_rect(Turn t, std::int32_t w, std::int32_t h, PixelRect r) {
  // Each new coordinate is a signed sum of the old ones, offset so that the smallest is 0.
  const auto axis = [&](int a, int b, std::int64_t x, std::int64_t y) {
    const std::int64_t offset = -(std::min<std::int64_t>(0, a * std::int64_t{w - 1}) +
                                  std::min<std::int64_t>(0, b * std::int64_t{h - 1}));
    return a * x + b * y + offset;
  };
  const std::int64_t x0 = r.x, y0 = r.y, x1 = r.x + std::int64_t{r.w} - 1,
                     y1 = r.y + std::int64_t{r.h} - 1;
  const std::int64_t ax = axis(t.xx, t.xy, x0, y0), bx = axis(t.xx, t.xy, x1, y1);
  const std::int64_t ay = axis(t.yx, t.yy, x0, y0), by = axis(t.yx, t.yy, x1, y1);
  return {static_cast<std::int32_t>(std::min(ax, bx)), static_cast<std::int32_t>(std::min(ay, by)),
          static_cast<std::int32_t>(std::max(ax, bx) - std::min(ax, bx) + 1),
          static_cast<std::int32_t>(std::max(ay, by) - std::min(ay, by) + 1)};
}

Lineage file_lineage(std::uint32_t source, std::int32_t w, std::int32_t h, Turn upright) {
  return {true, source, w, h, {0, 0, w, h}, upright};
}

void note_turn(Lineage& lineage, Turn t) {
  lineage.turn = then(lineage.turn, t);
}

void note_crop(Lineage& lineage, PixelRect r) {
  // The rectangle goes back through the turn onto the kept part of the stored picture.
  const PixelRect back = turned_rect(inverse(lineage.turn), lineage.width(), lineage.height(), r);
  lineage.crop = {lineage.crop.x + back.x, lineage.crop.y + back.y, back.w, back.h};
}

}  // namespace img
