// JPEG files written through libjpeg-turbo's TurboJPEG API: a picture encoded at the quality
// and subsampling chosen, or a JPEG file turned, mirrored and cropped by moving its coded
// blocks, which loses nothing. Either way the source's Exif block is kept (see exif.h).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/save_extras.h"
#include "image/lineage.h"
#include "image/plane.h"
#include "platform/files.h"
#include "platform/status.h"

namespace formats {

// A move of a JPEG file's coded blocks: one of TurboJPEG's eight transform operations, then
// the part of the turned picture kept (the whole of it unless `cropped`).
struct BlockMove {
  int operation = 0;
  bool cropped = false;
  img::PixelRect crop;
};

// The move that gives the picture `lineage` describes from a file of blocks (MCUs) of
// mcu_width x mcu_height stored pixels; false when there is none: a partial block at the
// right or bottom edge would have to move to another edge, or the kept part would not start
// on the turned picture's block grid.
bool plan_block_move(const img::Lineage& lineage, int mcu_width, int mcu_height, BlockMove& move);

// Saves `picture` as a JPEG (depth 24, 16 or 8; always written as 8-bit colour) through the
// file service's safe save. When extras.source holds the JPEG file the picture came from by
// exact moves alone, its blocks are moved instead (with its colour profile, which describes
// them); when that cannot be done for this picture, it is encoded and the result is
// kFileSavedReencoded. kFileNotSaved when the picture is empty, the encoder fails or the file
// cannot be written; the old file then stays as it was.
platform::Status save_jpeg(const std::string& path, int depth, img::ConstPicture picture,
                           const SaveExtras& extras,
                           const platform::BeforeReplace& before_replace = {});

}  // namespace formats
