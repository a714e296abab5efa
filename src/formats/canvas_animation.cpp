/*
 * Holds a canvas of 4 bytes per pixel for frames that are composed here. begin_frame disposes of
 * the previous frame, by clearing its rectangle or copying saved_ back, before it saves what a
 * restore-disposed new frame covers, so saved_ holds the canvas as that frame finds it. key_frame
 * picks a frame to restart from using layouts_ alone.
 */
#include "formats/canvas_animation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace formats {

bool CanvasAnimation::make_canvas(std::int32_t width, std::int32_t height) {
  width_ = width;
  height_ = height;
  try {
    // Zero bytes make the canvas transparent; width_ and height_ are set even when the allocation
    // fails.
    canvas_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void CanvasAnimation::clear() {
  std::fill(canvas_.begin(), canvas_.end(), std::uint8_t{0});
  touch(0, 0, width_, height_);
  // With nothing pending, the next begin_frame disposes of nothing.
  pending_ = false;
  shown_ = -1;
}

void CanvasAnimation::begin_frame(const FrameLayout& frame) {
  // Taken from last_ before last_ is replaced, because the restore copies rows as wide as the
  // frame that saved them.
  const std::size_t line = static_cast<std::size_t>(last_.width) * 4;
  if (pending_ && last_.disposal != Disposal::kKeep) {
    touch(last_.x, last_.y, last_.width, last_.height);
  }
  touch(frame.x, frame.y, frame.width, frame.height);
  if (pending_ && last_.disposal == Disposal::kClear) {
    for (std::int32_t y = 0; y < last_.height; ++y) {
      std::memset(row(last_.y + y) + static_cast<std::size_t>(last_.x) * 4, 0, line);
    }
  } else if (pending_ && last_.disposal == Disposal::kRestore) {
    for (std::int32_t y = 0; y < last_.height; ++y) {
      std::memcpy(row(last_.y + y) + static_cast<std::size_t>(last_.x) * 4,
                  saved_.data() + static_cast<std::size_t>(y) * line, line);
    }
  }
  if (frame.disposal == Disposal::kRestore) {
    // Grows to the largest such frame once, then stays.
    const std::size_t frame_line = static_cast<std::size_t>(frame.width) * 4;
    saved_.resize(std::max(saved_.size(), frame_line * static_cast<std::size_t>(frame.height)));
    for (std::int32_t y = 0; y < frame.height; ++y) {
      std::memcpy(saved_.data() + static_cast<std::size_t>(y) * frame_line,
                  row(frame.y + y) + static_cast<std::size_t>(frame.x) * 4, frame_line);
    }
  }
  last_ = frame;
  pending_ = true;
}

int CanvasAnimation::key_frame(int index) const {
  // Walks back from index, limited to the last layout, so having no layouts or an index of 0 gives
  // 0. With layouts [full, small, full and cleared, small], frame 3 is a key frame because it is
  // drawn on a cleared canvas.
  for (int i = std::min(index, static_cast<int>(layouts_.size()) - 1); i > 0; --i) {
    const FrameLayout& f = layouts_[static_cast<std::size_t>(i)];
    const FrameLayout& before = layouts_[static_cast<std::size_t>(i) - 1];
    // A frame restored afterwards brings back the canvas before it, which is not known.
    if (f.replaces && f.disposal != Disposal::kRestore && covers(f)) return i;
    if (before.disposal == Disposal::kClear && covers(before)) return i;
  }
  return 0;
}

}  // namespace formats
