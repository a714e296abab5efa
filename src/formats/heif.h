// HEIC and AVIF files through libheif: the primary picture, turned and mirrored as the file's
// own transform boxes say.
#pragma once

#include <cstdint>
#include <span>

#include "formats/format_table.h"
#include "formats/load_result.h"
#include "image/image_store.h"

namespace formats {

// `file` is the whole file, an ISO media file whose brands name a HEIF picture. libheif
// decodes the picture whole, checked against the store first; only then are its rows placed
// (reduced to fit when larger), so a file that fails leaves the working image as it was.
// Alpha is composited over black, samples of more than 8 bits rounded to 8. An ICC profile
// the file carries goes to the result's `profile`.
LoadResult read_heif(std::span<const std::uint8_t> file, img::ImageStore& store);

// The primary picture's size as libheif reports it, turns included.
bool measure_heif(std::span<const std::uint8_t> file, HeaderSize& size);

}  // namespace formats
