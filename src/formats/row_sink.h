// Where a reader puts the rows it decodes. A picture that fits the store goes straight into
// the plane; one larger than the store, when the store reduces (ImageStore::reduce_large),
// goes through an exact area average to the largest size of the same shape that fits, a row
// at a time, so the whole picture is never held.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "formats/load_result.h"
#include "image/area_average.h"
#include "image/image_store.h"

namespace formats {

// The size a width x height picture is stored at.
struct StoredSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool reduced = false;  // smaller than the picture
  bool fits = true;      // false: larger than the store, which does not reduce
};

// The picture itself when it fits the store (and its fit box, when it has one); otherwise,
// when the store reduces, the largest size with the same proportions (each side rounded, at
// least 1) that fits; `turns` for a picture turned upright after the load, whose sides trade
// places. Otherwise (and for a picture of more than 2^31 pixels, or a side over 2^20, which is
// refused rather than reduced) `fits` is false.
StoredSize stored_size(const img::ImageStore& store, std::int32_t width, std::int32_t height,
                       bool turns = false);

// A width x height picture within max_w x max_h (each at least 1): itself when it fits,
// otherwise the largest size with its proportions that fits, `reduced`.
StoredSize fit_within(std::int32_t width, std::int32_t height, std::int32_t max_w,
                      std::int32_t max_h);

// Marks a load's result with the size the file's picture has when the store holds less.
void note_reduction(LoadResult& result, std::int32_t width, std::int32_t height,
                    const StoredSize& size);

class RowSink {
 public:
  // Rows of a width x height picture into `target`, at `size` (from stored_size). Rows come
  // top first, or bottom first when `bottom_up`; when the picture is reduced they must come in
  // that order, one after another.
  RowSink(img::ImageStore& store, img::Plane target, std::int32_t width, std::int32_t height,
          const StoredSize& size, bool bottom_up = false);

  // False when the memory for a source row could not be had.
  bool ok() const { return !size_.reduced || !row_.empty(); }
  bool reduced() const { return size_.reduced; }
  // Where row y is to be written (width pixels): its place in the plane, or a row of the
  // sink's own when the picture is reduced.
  img::Pixel* row(std::int32_t y) { return size_.reduced ? row_.data() : target_.row(y); }
  // Row y is written (when reduced, its pixels from `valid` on are black, written or not).
  void put(const img::Pixel* row) {
    if (average_) average_->add_row(row);
  }
  void put() { put(row_.data()); }
  void put(std::int32_t valid) {
    if (average_) average_->add_row(row_.data(), valid);
  }
  // Rows never put are black in the reduced picture.
  void finish() {
    if (average_) average_->finish();
  }

 private:
  img::Plane target_;
  StoredSize size_;
  std::vector<img::Pixel> row_;
  std::optional<img::AreaAverage> average_;
};

}  // namespace formats
