// Resize: the working image resampled to a new width and height by an exact area average.
#pragma once

#include <cstdint>
#include <vector>

#include "image/image_store.h"
#include "platform/status.h"

namespace img {

// Scratch of the resize, sized once (at start-up) for the store's widest picture: the
// windows of source columns, one source row's horizontal sums and one new row's totals.
class ResizeWorkspace {
 public:
  // Returns false when the memory cannot be had (the workspace then stays empty).
  bool reserve(std::int32_t maxh);
  // The widest new picture the workspace serves.
  std::int32_t columns() const { return columns_; }

 private:
  friend class ResizeRun;
  // The source columns of one new column: `count` from `first`, the first weighing `head`,
  // the last `tail` and those between the new width.
  struct Window {
    std::int32_t first = 0;
    std::int32_t count = 0;
    std::uint32_t head = 0;
    std::uint32_t tail = 0;
  };
  std::int32_t columns_ = 0;
  std::vector<Window> windows_;
  std::vector<std::uint32_t> sums_;    // blue, green, red of each new column
  std::vector<std::uint64_t> totals_;  // the same summed down the rows
};

// Copies the picture into the processed image and resamples it from there into the working
// image, which then holds a new_w x new_h picture (the caller asks for the processed image to
// be rebuilt). Each new pixel is the mean of the old picture over the area it covers, every
// old pixel weighted by the area the two share, rounded with halves up: a flat colour stays
// the same at any size. A size beyond the store's columns or rows (or the workspace's
// columns) gives kSizeTooLarge, otherwise one below 1 in either direction kSizeTooSmall;
// either changes nothing. An empty picture resizes to black.
platform::Status resize_picture(ImageStore& store, std::int32_t new_w, std::int32_t new_h,
                                ResizeWorkspace& workspace);

}  // namespace img
