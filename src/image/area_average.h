// The exact area average, streamed: rows of a picture go in one at a time, in order, and each
// row of the resampled picture is written as soon as the rows it covers are in. Resize runs
// it over the whole picture; the readers run it over the rows they decode, so a picture
// larger than the store is reduced without ever being held whole.
#pragma once

#include <cstdint>
#include <vector>

#include "image/plane.h"

namespace img {

// Scratch of the average, sized once for the widest resampled picture: the windows of
// source columns, one source row's horizontal sums and one new row's totals.
class ResizeWorkspace {
 public:
  // Returns false when the memory cannot be had (the workspace then stays empty).
  bool reserve(std::int32_t maxh);
  // The widest new picture the workspace serves.
  std::int32_t columns() const { return columns_; }

 private:
  friend class AreaAverage;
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

// Resamples a w x h picture to new_w x new_h (new_w at most the workspace's columns, all
// sizes at least 1) into `target`. Each new pixel is the mean of the old picture over the
// area it covers, every old pixel weighted by the area the two share, rounded with halves
// up: a flat colour stays the same at any size. Only blue, green and red of a source pixel
// count. Rows come top first, or bottom first when `bottom_up` (the result is the same).
class AreaAverage {
 public:
  AreaAverage(ResizeWorkspace& ws, std::int32_t w, std::int32_t h, Plane target, std::int32_t new_w,
              std::int32_t new_h, bool bottom_up = false);

  // The next source row (w pixels); nullptr for a black one. Pixels from `valid` on count as
  // black and are not read.
  void add_row(const Pixel* row, std::int32_t valid = INT32_MAX);
  // Black rows for those never added (a picture cut short).
  void finish();
  // Source rows added so far.
  std::int32_t rows_in() const { return in_; }

 private:
  void horizontal_sums(const Pixel* row, std::int32_t valid);
  void add_sums(std::uint32_t weight, bool first);
  void divide(Pixel* out) const;
  Pixel* out_row(std::int32_t k) const { return target_.row(bottom_up_ ? new_h_ - 1 - k : k); }

  ResizeWorkspace& ws_;
  std::int32_t w_, h_;
  Plane target_;
  std::int32_t new_w_, new_h_;
  bool bottom_up_;
  std::int32_t in_ = 0;          // source rows added
  std::int32_t out_ = 0;         // new rows written
  std::int32_t single_row = -1;  // the one source row of the last new row written, if one
};

}  // namespace img
