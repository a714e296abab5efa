/*
 * Resamples the picture to a new size. It first copies the colour bytes of the working image into
 * the processed image. It then feeds those rows to an area averager whose target is the working
 * image. The stored width and height change only when the copy-and-feed loop finishes.
 */
#include "image/resize.h"

#include <algorithm>

namespace img {
platform::Status resize_picture(ImageStore& store, std::int32_t new_w, std::int32_t new_h,
                                ResizeWorkspace& workspace, Progress* progress) {
  // Too-large is tested first, so a width of 0 together with an oversized height gives
  // kSizeTooLarge.
  if (new_w > store.maxh || new_h > store.maxv || new_w > workspace.columns()) {
    return platform::Status::kSizeTooLarge;
  }
  if (new_w < 1 || new_h < 1) return platform::Status::kSizeTooSmall;
  // The processed image is the resampler's source; only blue, green and red are copied.
  const Plane working = store.working();
  const Plane processed = store.processed();
  const std::int32_t w = std::clamp(store.width, 0, store.maxh);
  const std::int32_t h = std::clamp(store.height, 0, store.maxv);
  for (std::int32_t y = 0; y < h; ++y) {
    const Pixel* in = working.row(y);
    Pixel* out = processed.row(y);
    // The mask clears byte 3 of every source pixel.
    for (std::int32_t x = 0; x < w; ++x) out[x] = in[x] & 0x00FFFFFF;
  }
  if (w >= 1 && h >= 1) {
    AreaAverage average(workspace, w, h, working, new_w, new_h);
    for (std::int32_t y = 0; y < h; ++y) {
      // The stop check runs once every 64 rows; a stop returns kNone and leaves width and height
      // unchanged.
      if (y % 64 == 0) {
        if (stop_requested(progress)) return platform::Status::kNone;
        report_progress(progress, static_cast<std::int32_t>(std::int64_t{1000} * y / h));
      }
      average.add_row(processed.row(y));
    }
  } else {
    // With no old picture, the new area is filled with black.
    for (std::int32_t y = 0; y < new_h; ++y) std::fill_n(working.row(y), new_w, Pixel{0});
  }
  store.width = new_w;
  store.height = new_h;
  return platform::Status::kNone;
}

}  // namespace img
