// TIFF files through libtiff: the first page, strip by strip or tile by tile.
#pragma once

#include <cstdint>
#include <span>

#include "formats/format_table.h"
#include "formats/load_result.h"
#include "image/image_store.h"

namespace formats {

// `file` is the whole file, starting "II*\0", "MM\0*" or BigTIFF's "II+\0", "MM\0+". Every
// compression libtiff decodes; grey, palette, RGB and CMYK pictures at 1 to 16 bits a sample
// are converted here (CMYK by the program's one CMYK rule), the other colour models by
// libtiff. Alpha is composited over black, 16-bit samples rounded to 8. The rows go to the
// store as they are read (reduced to fit when larger), then the picture is turned upright as
// its orientation tag says. The ICC profile goes to the result's `profile`. The picture
// replaces the working image only once it is complete.
LoadResult read_tiff(std::span<const std::uint8_t> file, img::ImageStore& store);

// The first page's size as stored, and whether its orientation turns it a quarter.
bool measure_tiff(std::span<const std::uint8_t> file, HeaderSize& size);

}  // namespace formats
