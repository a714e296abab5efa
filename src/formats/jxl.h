// JPEG XL files through libjxl: the first frame, turned upright as the file says.
#pragma once

#include <cstdint>
#include <span>

#include "formats/format_table.h"
#include "formats/load_result.h"
#include "image/image_store.h"

namespace formats {

// `file` is the whole file, a bare codestream or the container. The pixels come in the file's
// own colour encoding, with its ICC profile in the result's `profile`; a picture stored in
// the format's internal colour space (lossy files) comes as sRGB, with no profile. Alpha is
// composited over black, samples rounded to 8 bits. The picture replaces the working image
// only once it is complete.
LoadResult read_jxl(std::span<const std::uint8_t> file, img::ImageStore& store);

// The upright picture's size from the codestream header.
bool measure_jxl(std::span<const std::uint8_t> file, HeaderSize& size);

}  // namespace formats
