// The canvas of the animations whose frames this program composes itself: each frame covers
// a rectangle, is blended onto what is there, and when the next frame comes leaves its
// rectangle as it is, cleared, or as it was before the frame.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/animation.h"

namespace formats {

enum class Disposal : std::uint8_t { kKeep, kClear, kRestore };

// A frame's place and what it does to the canvas, known before it is decoded.
struct FrameLayout {
  std::int32_t x = 0, y = 0, width = 0, height = 0;
  Disposal disposal = Disposal::kKeep;
  // Every pixel of the rectangle replaces the canvas's (no transparency drawn over it).
  bool replaces = false;
};

class CanvasAnimation : public Animation {
 public:
  const std::uint8_t* canvas() const override { return canvas_.data(); }

 protected:
  // False when the canvas cannot be had.
  bool make_canvas(std::int32_t width, std::int32_t height);
  // Before frame `frame` is drawn: the frame before it is disposed of, and what this one
  // covers is kept when it is to be restored. The layout's rectangle lies on the canvas.
  void begin_frame(const FrameLayout& frame);
  // The canvas's row y, from column 0.
  std::uint8_t* row(std::int32_t y) {
    return canvas_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) * 4;
  }
  // Whether the frame's rectangle is the whole canvas.
  bool covers(const FrameLayout& f) const {
    return f.x == 0 && f.y == 0 && f.width == width_ && f.height == height_;
  }
  // A transparent canvas with nothing to dispose of.
  void clear();
  // The last frame at or before `index` drawn on a canvas that no earlier frame shows
  // through, from the frames' layouts.
  int key_frame(int index) const override;

  std::vector<FrameLayout> layouts_;  // one per frame, from the scan of the file

 private:
  std::vector<std::uint8_t> canvas_;
  std::vector<std::uint8_t> saved_;  // what a frame to be restored covers
  FrameLayout last_;                 // the frame drawn last, still to be disposed of
  bool pending_ = false;
};

}  // namespace formats
