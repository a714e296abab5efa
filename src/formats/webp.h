// WebP files through libwebp: lossy and lossless pictures, and the first frame of an
// animation as it shows on the canvas; the writer saves lossy or lossless pictures.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/load_result.h"
#include "formats/save_extras.h"
#include "image/image_store.h"
#include "image/plane.h"
#include "platform/files.h"

namespace formats {

// `file` is the whole file, starting "RIFF" with "WEBP" at byte 8. Alpha is composited over
// black. The picture replaces the working image only once it is complete.
LoadResult read_webp(std::span<const std::uint8_t> file, img::ImageStore& store);

// Saves `picture` (depth 24, 16 or 8; always 8-bit colour) as a WebP through the file
// service's safe save: lossy at extras.encode.quality, or lossless. kFileNotSaved for an
// empty picture, one over 16383 pixels a side (the format's limit), or a failed write.
platform::Status save_webp(const std::string& path, int depth, img::ConstPicture picture,
                           const SaveExtras& extras,
                           const platform::BeforeReplace& before_replace = {});

}  // namespace formats
