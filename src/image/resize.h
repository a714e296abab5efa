// Resize: the working image resampled to a new width and height by an exact area average.
#pragma once

#include <cstdint>

#include "image/area_average.h"
#include "image/image_store.h"
#include "image/progress.h"
#include "platform/status.h"

namespace img {

// Copies the picture into the processed image and resamples it from there into the working
// image, which then holds a new_w x new_h picture (the caller asks for the processed image to
// be rebuilt). Each new pixel is the mean of the old picture over the area it covers, every
// old pixel weighted by the area the two share, rounded with halves up: a flat colour stays
// the same at any size. A size beyond the store's columns or rows (or the workspace's
// columns) gives kSizeTooLarge, otherwise one below 1 in either direction kSizeTooSmall;
// either changes nothing. An empty picture resizes to black. With `progress`, it is told how
// far the resize has come and may stop it, leaving the working image unfinished.
platform::Status resize_picture(ImageStore& store, std::int32_t new_w, std::int32_t new_h,
                                ResizeWorkspace& workspace, Progress* progress = nullptr);

}  // namespace img
